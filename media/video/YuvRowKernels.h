#pragma once

// The row routines of the vector arithmetic (ColorConversion.h). One row of 8-bit samples:
// Y from the row's first column, U and V from the chroma sample of that (even) column, and
// optionally an alpha row that limits each colour to at most alpha. Every form writes the
// same bytes as yuvRowVectorReference; the wider forms hand their last few pixels to it.

#include "media/video/CpuFeatures.h"

#include <cstdint>

namespace vx::video {

using YuvRowFn = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* alpha,
                          uint32_t* out, int32_t width);

void yuvRowVectorReference(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* alpha,
                           uint32_t* out, int32_t width);
void yuvRowVectorSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* alpha,
                      uint32_t* out, int32_t width);
void yuvRowVectorAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* alpha,
                      uint32_t* out, int32_t width);

// The routine for a level (the plain one for Plain).
YuvRowFn yuvRowVector(SimdLevel level);

// The vector arithmetic for one pixel, with alpha (255 for opaque).
inline uint32_t vectorPixelAlpha(int32_t y, int32_t u, int32_t v, int32_t alpha)
{
    // Saturating 16-bit lanes, as the vector units compute them.
    auto sat = [](int32_t x) { return x < -32768 ? -32768 : x > 32767 ? 32767 : x; };
    auto channel = [alpha](int32_t x) {
        x >>= 6;
        x = x < 0 ? 0 : x > 255 ? 255 : x;
        return x < alpha ? x : alpha;
    };
    int32_t yy = y - 16;
    int32_t cu = u - 128;
    int32_t cv = v - 128;
    int32_t t = sat(74 * yy + (yy >> 1));
    int32_t r = channel(sat(t + 102 * cv));
    int32_t g = channel(sat(t - sat(25 * cu + 52 * cv)));
    int32_t b = channel(sat(t + 129 * cu));
    return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b);
}

}  // namespace vx::video
