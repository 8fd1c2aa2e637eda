#pragma once

// What the image decoder fuzz targets share: a decoded bitmap is read back whole (every
// pixel the decoder claims to have made must be addressable) and released.

#include "render/bitmap/Bitmap.h"

#include <cstdint>

namespace vx::fuzz {

// Pictures larger than this are decoded only as far as their header: a tiny input may
// legitimately describe a picture of many megapixels, which costs time, not coverage.
constexpr int64_t kFuzzMaxPixels = 1 << 18;

// True when some start-of-frame marker in the data declares a picture larger than
// kFuzzMaxPixels (a JPEG stream may hide its frame header behind an end marker, so every
// one is looked at).
inline bool declaresLargeJpeg(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 9 <= size; ++i) {
        const uint8_t m = data[i + 1];
        if (data[i] == 0xFF && m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            const int64_t h = int64_t(data[i + 5]) << 8 | data[i + 6], w = int64_t(data[i + 7]) << 8 | data[i + 8];
            if (w * h > kFuzzMaxPixels)
                return true;
        }
    }
    return false;
}

// The same for a GIF's logical screen.
inline bool declaresLargeGif(const uint8_t* data, size_t size)
{
    if (size < 10 || data[0] != 'G')
        return false;
    return int64_t(data[6] | data[7] << 8) * int64_t(data[8] | data[9] << 8) > kFuzzMaxPixels;
}

inline uint32_t touchPixels(Bitmap& b)
{
    uint32_t sum = 0;
    if (!b.hasPixels())
        return 0;
    b.lock();
    for (int32_t y = 0; y < b.height; ++y)
        for (int32_t x = 0; x < b.width; ++x)
            sum += packColor(b.pixelAt(x, y));
    b.unlock();
    return sum;
}

} // namespace vx::fuzz
