#pragma once

// What the image decoder fuzz targets share: a decoded bitmap is read back whole (every
// pixel the decoder claims to have made must be addressable) and released.

#include "render/bitmap/Bitmap.h"

#include <cstdint>

namespace vx::fuzz {

// Pictures larger than this are decoded only as far as their header: a tiny input may
// legitimately describe a picture of many megapixels, which costs time, not coverage.
constexpr int64_t kFuzzMaxPixels = 1 << 18;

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
