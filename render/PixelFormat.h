#pragma once

#include <cstdint>

namespace vx {

// Pixel format codes of surfaces and raster targets.
enum PixelFormat : uint8_t {
    kFormat1Bit = 0,    // palette index, 8 pixels a byte, leftmost in the top bit
    kFormat2Bit = 1,    // palette index, 4 pixels a byte
    kFormat4Bit = 2,    // palette index, 2 pixels a byte, leftmost in the high nibble
    kFormat8Bit = 3,    // palette index, one byte
    kFormat555 = 4,     // 16-bit, bit 15 zero, red 14-10, green 9-5, blue 4-0
    kFormat565 = 5,     // 16-bit, red 15-11, green 10-5, blue 4-0
    kFormat24 = 6,      // bytes blue, green, red
    kFormat32 = 7,      // word 0xXXRRGGBB, opaque
    kFormat32Alpha = 8, // word 0xAARRGGBB, premultiplied
    kFormatNone = 9,    // 32 bits, no span routines
};

constexpr int kPixelFormatCount = 10;

// Bits per pixel of a format code; 0 for codes outside 0..9.
uint8_t bitsPerPixel(int code);

inline bool isPaletteFormat(int code) { return code >= kFormat1Bit && code <= kFormat8Bit; }

// The 8x8 ordered dither of palette targets (values 0..15, added before the 4-bit cut).
extern const uint8_t kDither8[8][8];
// The 4x4 ordered dither of 16-bit targets (values 0..7).
extern const uint8_t kDither4[4][4];
// Expansion of a 5-bit channel to 8 bits, shared with the bitmap samplers.
extern const uint8_t kExpand5[32];

} // namespace vx
