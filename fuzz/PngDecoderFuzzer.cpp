// PNG data decoded into a bitmap: header, chunk walk, inflate, filters, passes.

#include "ImageDecoderFuzzers.h"
#include "render/image/PngDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::Bitmap bitmap;
    vx::PngDecoder decoder(data, size, &bitmap);
    if (!decoder.readHeader() || int64_t(decoder.width()) * decoder.height() > vx::fuzz::kFuzzMaxPixels)
        return 0;
    decoder.decode();
    vx::fuzz::touchPixels(bitmap);
    return 0;
}
