// PNG data decoded into a bitmap: header, chunk walk, inflate, filters, passes. Most
// inputs get their chunk CRCs mended first (an odd first byte keeps them as they are), so
// that mutations reach the chunk bodies instead of stopping at the checksum.

#include "ImageDecoderFuzzers.h"
#include "render/image/PngDecoder.h"

#include <zlib.h>

#include <vector>

namespace {

void mendChunkCrcs(std::vector<uint8_t>& png)
{
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 |
                                png[at + 3];
        if (length > png.size() - at - 12)
            return;
        const uint32_t crc = uint32_t(crc32(0, png.data() + at + 4, uInt(length) + 4));
        uint8_t* out = png.data() + at + 8 + length;
        out[0] = uint8_t(crc >> 24);
        out[1] = uint8_t(crc >> 16);
        out[2] = uint8_t(crc >> 8);
        out[3] = uint8_t(crc);
        at += size_t(length) + 12;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> png(data + 1, data + size);
    if (!(data[0] & 1))
        mendChunkCrcs(png);
    vx::Bitmap bitmap;
    vx::PngDecoder decoder(png.data(), png.size(), &bitmap);
    if (!decoder.readHeader() || int64_t(decoder.width()) * decoder.height() > vx::fuzz::kFuzzMaxPixels)
        return 0;
    decoder.decode();
    vx::fuzz::touchPixels(bitmap);
    return 0;
}
