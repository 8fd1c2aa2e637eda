// VP6 frames, one after another, into the video decoder of a video object of codec id 4
// or 5 (alpha), or as stream messages with crops. The first bytes set the codec, the
// object's size and its post-processing level (fixed, so that runs repeat).

#include "fuzz/VideoFrames.h"
#include "media/video/Vp6VideoDecoder.h"
#include "tools/video/MemoryVideoBitmap.h"

#ifndef VX_VP6_ALPHA
#define VX_VP6_ALPHA 0
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vx;
    if (size < 3)
        return 0;
    int32_t codec = VX_VP6_ALPHA ? video::kCodecVp6Alpha : video::kCodecVp6;
    int32_t level = 1 + data[0] % 5;                  // post-processing modes 1..5
    bool messages = data[0] & 0x80;
    int32_t width = 1 + data[1] % 160, height = 1 + data[2] % 120;
    testvideo::TestVideoObject object(codec, width, height, static_cast<uint8_t>(level << 1));
    video::VideoDecoder* decoder = video::VideoDecoder::createForVideoObject(object);
    if (!decoder)
        return 0;
    vx::fuzzvideo::forEachFrame(data + 3, size - 3, [&](const uint8_t* frame, size_t length) {
        bool decoded = messages ? decoder->decodeMessage(&object, frame, length, true)
                                : decoder->decodeFrameTag(&object, frame, length);
        if (decoded && object.memory.format() == video::kVideoBitmapOnDemand) {
            uint32_t pixels[4];
            int32_t w = object.memory.width(), h = object.memory.height();
            decoder->fetchPixelRun((w > 4 ? w - 4 : 0) << 16, (h - 1) << 16, w >= 4 ? 4 : w, pixels);
        }
    });
    return 0;
}
