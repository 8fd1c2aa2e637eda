// JPEG data through our glue: the first byte chooses a whole picture, or a tables stream
// followed by a picture that uses them (split at the second byte's proportion).

#include "ImageDecoderFuzzers.h"
#include "render/image/JpegDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool shared = data[0] & 1;
    const size_t split = shared ? (size - 2) * data[1] / 255 : 0;
    data += 2;
    size -= 2;
    if (vx::fuzz::declaresLargeJpeg(data, size))
        return 0;
    vx::JpegDecoder decoder;
    if (!decoder.create(data, shared ? split : size))
        return 0;
    if (shared)
        decoder.setSource(data + split, size - split);
    if (int64_t(decoder.imageWidth()) * decoder.imageHeight() > vx::fuzz::kFuzzMaxPixels)
        return 0;
    vx::Bitmap bitmap;
    decoder.decodeToBitmap(bitmap);
    vx::fuzz::touchPixels(bitmap);
    // A second picture through the same decoder after whatever the first left.
    vx::Bitmap again;
    decoder.setSource(data, size);
    decoder.decodeToBitmap(again);
    return 0;
}
