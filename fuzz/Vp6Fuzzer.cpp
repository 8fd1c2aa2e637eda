// VP6 frames, one after another, into the video decoder of a video object of codec id 4
// or 5 (alpha), or as stream messages with crops. The first bytes set the codec, the
// object's size and its post-processing level (fixed, so that runs repeat).
//
// A key frame may claim up to 255 by 255 macroblocks, and the decoder rightly makes five
// frame buffers of that size for it; frames that claim more than a small picture are left
// out, so that runs spend their time in the decoder's paths, not in clearing memory.

#include "fuzz/VideoFrames.h"
#include "media/video/Vp6VideoDecoder.h"
#include "media/video/vp6/Vp6BitReaders.h"
#include "tools/video/MemoryVideoBitmap.h"

#ifndef VX_VP6_ALPHA
#define VX_VP6_ALPHA 0
#endif

namespace {

// Whether one coded frame is an inter frame, or a key frame of at most 64 by 64 macroblocks
// (its rows and columns are the first two literals of its first partition).
bool smallFrame(const uint8_t* frame, size_t length)
{
    if (length < 2 || (frame[0] & 0x80))
        return true;
    const bool separated = frame[0] & 1;
    const int profile = (frame[1] >> 1) & 3;
    const size_t at = (separated || profile == 0) ? 4 : 2;
    if (length < at)
        return true;
    vx::video::vp6::BoolDecoder reader;
    reader.init(frame + at, length - at);
    const uint32_t rows = reader.readLiteral(8), columns = reader.readLiteral(8);
    return rows <= 64 && columns <= 64;
}

// The same for what the decoder gets: an optional stream header (frame type and codec, then
// crops), then with alpha a 24-bit offset, the colour frame and the alpha frame.
bool smallPicture(const uint8_t* data, size_t length, bool message, bool alpha)
{
    if (message) {
        if (length < 2)
            return true;
        alpha = (data[0] & 15) == vx::video::kCodecVp6Alpha;
        data += 2;
        length -= 2;
    }
    if (!alpha)
        return smallFrame(data, length);
    if (length < 3)
        return true;
    const size_t offset = size_t{data[0]} << 16 | size_t{data[1]} << 8 | data[2];
    if (offset > length - 3)
        return true;
    return smallFrame(data + 3, offset) && smallFrame(data + 3 + offset, length - 3 - offset);
}

}  // namespace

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
        if (!smallPicture(frame, length, messages, VX_VP6_ALPHA))
            return;
        if (messages)
            decoder->decodeMessage(&object, frame, length, true);
        else
            decoder->decodeFrameTag(&object, frame, length);
        // The renderer asks for pixels after refused frames too (the bitmap may have taken
        // the size of a frame that was then refused).
        if (object.memory.format() == video::kVideoBitmapOnDemand && object.memory.width() > 0 &&
            object.memory.height() > 0) {
            uint32_t pixels[4];
            int32_t w = object.memory.width(), h = object.memory.height();
            decoder->fetchPixelRun((w > 4 ? w - 4 : 0) << 16, (h - 1) << 16, w >= 4 ? 4 : w, pixels);
        }
    });
    return 0;
}
