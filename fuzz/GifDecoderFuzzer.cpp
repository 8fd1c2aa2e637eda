// GIF data decoded into a bitmap: header, blocks, extensions, LZW codes, interlacing.

#include "ImageDecoderFuzzers.h"
#include "render/image/GifDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::Bitmap bitmap;
    vx::GifDecoder decoder(data, size, &bitmap);
    if (!decoder.readHeader() || int64_t(decoder.screenWidth()) * decoder.screenHeight() > vx::fuzz::kFuzzMaxPixels)
        return 0;
    decoder.readBlocks();
    vx::fuzz::touchPixels(bitmap);
    return 0;
}
