#pragma once

#include "render/WidePixel.h"

#include <cstdint>

namespace vx {

// A WidePixel held in one 64-bit word: blue, green, red and alpha in 16 bits each from
// the bottom. Sums of samples and source-over work on the four channels at once, as
// long as no channel of a result passes 16 bits.
inline uint64_t packWidePixel(const WidePixel& c)
{
    return uint64_t(c.blue) | uint64_t(c.green) << 16 | uint64_t(c.red) << 32 | uint64_t(c.alpha) << 48;
}

inline WidePixel unpackWidePixel(uint64_t c)
{
    return WidePixel{uint16_t(c & 0xffff), uint16_t((c >> 16) & 0xffff), uint16_t((c >> 32) & 0xffff),
                     uint16_t(c >> 48)};
}

// widePixelFromArgb, packed.
inline uint64_t packedFromArgb(uint32_t argb)
{
    return uint64_t(argb & 0xffu) | uint64_t(argb & 0xff00u) << 8 | uint64_t(argb & 0xff0000u) << 16 |
           uint64_t(argb & 0xff000000u) << 24;
}

// widePixelToArgb, packed: each channel's low byte.
inline uint32_t packedToArgb(uint64_t c)
{
    return uint32_t(c & 0xffu) | uint32_t((c >> 8) & 0xff00u) | uint32_t((c >> 16) & 0xff0000u) |
           uint32_t((c >> 24) & 0xff000000u);
}

// sourceOverPixel, packed, for a source alpha up to 256 and destination channels up to
// 255: a channel times at most 256 stays below 2^16, so no product reaches the channel
// above, and the bytes kept after the shift are each channel's own.
inline uint64_t packedSourceOver(uint64_t source, uint64_t destination)
{
    const uint64_t k = 256 - (source >> 48);
    return source + ((destination * k >> 8) & 0x00ff00ff00ff00ffull);
}

} // namespace vx
