#pragma once

#include <cstdint>

namespace vx {

// The renderer's pixel between colour sources, compositing and span writers: four
// unsigned 16-bit channels (blue, green, red, alpha), each 0..255, colour premultiplied
// by alpha. The spare headroom of 16 bits lets blends form sums without overflow.
struct WidePixel {
    uint16_t blue = 0;
    uint16_t green = 0;
    uint16_t red = 0;
    uint16_t alpha = 0;

    friend bool operator==(const WidePixel&, const WidePixel&) = default;
};
static_assert(sizeof(WidePixel) == 8);

// Stack room for a chunk of wide pixels that its user fills before reading them. An
// array of WidePixel is cleared on every call, which the span routines cannot afford.
template <int N>
struct WidePixelBuffer {
    alignas(WidePixel) unsigned char bytes[N * sizeof(WidePixel)];

    WidePixel* data() { return reinterpret_cast<WidePixel*>(bytes); }
    operator WidePixel*() { return data(); }
};

// Builds a wide pixel from a 32-bit premultiplied 0xAARRGGBB value.
inline WidePixel widePixelFromArgb(uint32_t argb)
{
    return WidePixel{uint16_t(argb & 0xff), uint16_t((argb >> 8) & 0xff), uint16_t((argb >> 16) & 0xff),
                     uint16_t(argb >> 24)};
}

// Packs a wide pixel (channels already 0..255) into 0xAARRGGBB.
inline uint32_t widePixelToArgb(const WidePixel& p)
{
    return uint32_t(p.blue & 0xff) | (uint32_t(p.green & 0xff) << 8) | (uint32_t(p.red & 0xff) << 16) |
           (uint32_t(p.alpha & 0xff) << 24);
}

} // namespace vx
