// Bitmap tags of a movie decoded as the player decodes a bitmap character on first use:
// the first byte picks the tag (JPEG with shared tables, lossless, full JPEG/PNG/GIF,
// JPEG with alpha, lossless with alpha); for the shared-tables form the second byte
// splits the rest into the tables tag body and the picture.

#include "ImageDecoderFuzzers.h"
#include "movie/BitmapCharacter.h"
#include "render/image/JpegDecoder.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint16_t kCodes[5] = {6, 20, 21, 35, 36};
    if (size < 2)
        return 0;
    const uint16_t code = kCodes[data[0] % 5];
    size_t split = 0;
    vx::JpegDecoder tables;
    bool haveTables = false;
    data += 1;
    size -= 1;
    if (code == 6) {
        split = (size - 1) * data[0] / 255;
        haveTables = tables.create(data + 1, split);
        data += 1 + split;
        size -= 1 + split;
    }
    // Headers name sizes: keep the pictures small enough to be quick.
    if (vx::fuzz::declaresLargeJpeg(data, size))
        return 0;
    if (code == 21 && size > 2 && vx::fuzz::declaresLargeGif(data + 2, size - 2))
        return 0;
    if (code == 35 && size > 6 && vx::fuzz::declaresLargeGif(data + 6, size - 6))
        return 0;
    if ((code == 20 || code == 36) && size >= 7) {
        const uint32_t w = uint32_t(data[3]) | uint32_t(data[4]) << 8, h = uint32_t(data[5]) | uint32_t(data[6]) << 8;
        if (int64_t(w) * h > vx::fuzz::kFuzzMaxPixels)
            return 0;
    }
    std::vector<uint8_t> tag = {uint8_t((code << 6) | 63), uint8_t(code >> 2)};
    for (int i = 0; i < 4; ++i)
        tag.push_back(uint8_t(size >> (8 * i)));
    tag.insert(tag.end(), data, data + size);
    vx::Bitmap bitmap;
    vx::decodeBitmapTag(tag.data(), tag.size(), bitmap, haveTables ? &tables : nullptr);
    vx::fuzz::touchPixels(bitmap);
    return 0;
}
