// Screen-video packets of both versions, frame after frame, into a decoder drawing into a
// 32-bit bitmap: every block list, palette, primed and differential block must stay
// inside its bytes and its block.

#include "fuzz/VideoFrames.h"
#include "media/video/ScreenVideoDecoder.h"
#include "tools/video/MemoryVideoBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vx;
    testvideo::TestVideoObject object(video::kCodecScreenVideo, 0, 0);
    video::VideoDecoder* decoder = video::VideoDecoder::create(video::kCodecScreenVideo2);
    vx::fuzzvideo::forEachFrame(data, size, [&](const uint8_t* frame, size_t length) {
        decoder->decodeMessage(&object, frame, length, true);
    });
    decoder->release();
    return 0;
}
