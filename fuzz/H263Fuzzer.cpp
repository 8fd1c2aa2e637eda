// H.263 frames, one after another, into the video decoder of a video object: headers of
// any size, every macroblock and coefficient path, deblocking with its worker, and both
// ways a picture reaches a bitmap. The first byte sets the object (deblocking bits, and
// whether pixels are taken on demand).

#include "fuzz/VideoFrames.h"
#include "media/video/H263VideoDecoder.h"
#include "tools/video/MemoryVideoBitmap.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vx;
    if (size < 1)
        return 0;
    uint8_t flags = data[0];
    testvideo::TestVideoObject object(video::kCodecH263, 0, 0, static_cast<uint8_t>(flags & 0x0E));
    object.rotated = flags & 0x10;
    video::VideoDecoder* decoder = video::VideoDecoder::createForVideoObject(object);
    if (!decoder)
        return 0;
    std::vector<uint32_t> row;
    vx::fuzzvideo::forEachFrame(data + 1, size - 1, [&](const uint8_t* frame, size_t length) {
        if (!decoder->decodeFrameTag(&object, frame, length))
            return;
        // The renderer's pulls of an on-demand bitmap, inside the picture.
        int32_t w = object.memory.width(), h = object.memory.height();
        if (object.memory.format() == video::kVideoBitmapOnDemand && w > 0 && h > 0) {
            row.resize(static_cast<size_t>(w));
            decoder->fetchPixelRun(1 << 16, (h - 1) << 16, w - 1, row.data());
            uint16_t pixel;
            decoder->samplePixel(w - 1, h - 1, &pixel, true);
        }
    });
    return 0;
}
