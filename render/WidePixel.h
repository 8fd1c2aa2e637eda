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

// Splits a 32-bit colour into the four channel fields, byte 0 (bits 0-7) into the first.
inline void unpackColor(uint32_t colour, WidePixel& out)
{
    out.blue = uint16_t(colour & 0xff);
    out.green = uint16_t((colour >> 8) & 0xff);
    out.red = uint16_t((colour >> 16) & 0xff);
    out.alpha = uint16_t(colour >> 24);
}

// Joins the four channel fields into a 32-bit colour, the first in bits 0-7. The fields
// are not masked: a field above 255 spills its high bits into the next byte.
inline uint32_t packColor(const WidePixel& p)
{
    return uint32_t(p.blue) | (uint32_t(p.green) << 8) | (uint32_t(p.red) << 16) | (uint32_t(p.alpha) << 24);
}

// Builds a wide pixel from a 32-bit premultiplied 0xAARRGGBB value.
inline WidePixel widePixelFromArgb(uint32_t argb)
{
    WidePixel p;
    unpackColor(argb, p);
    return p;
}

// Packs a wide pixel into 0xAARRGGBB keeping only each channel's low byte (span writers
// store pixels whose channels are already 0..255).
inline uint32_t widePixelToArgb(const WidePixel& p)
{
    return packColor(WidePixel{uint16_t(p.blue & 0xff), uint16_t(p.green & 0xff), uint16_t(p.red & 0xff),
                               uint16_t(p.alpha & 0xff)});
}

} // namespace vx
