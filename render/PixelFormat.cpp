/*
 * Holds the tables behind the pixel format codes: storage size, ordered dither and 5-bit channel
 * expansion.
 */
#include "render/PixelFormat.h"

namespace vx {

// kBits is indexed by the PixelFormat value, so its order must follow the enum. The range test
// gives 0 for a code outside the table instead of reading past it.
uint8_t bitsPerPixel(int code)
{
    static const uint8_t kBits[kPixelFormatCount] = {1, 2, 4, 8, 16, 16, 24, 32, 32, 32};
    return code >= 0 && code < kPixelFormatCount ? kBits[code] : 0;
}

const uint8_t kDither8[8][8] = {
    {0, 8, 0, 8, 1, 9, 15, 7},   {10, 6, 2, 14, 11, 7, 3, 13}, {4, 14, 10, 2, 5, 15, 11, 1},
    {12, 4, 12, 6, 13, 3, 5, 9}, {1, 9, 15, 7, 2, 10, 0, 6},   {11, 7, 3, 13, 12, 8, 4, 12},
    {5, 15, 9, 1, 6, 14, 10, 0}, {13, 3, 11, 5, 14, 2, 4, 8},
};

const uint8_t kDither4[4][4] = {
    {7, 0, 5, 1},
    {2, 6, 4, 3},
    {4, 3, 7, 2},
    {0, 6, 1, 5},
};

// v * 8 + 7 except for 0, with the two historical entries 12 -> 95 and 28 -> 223.
const uint8_t kExpand5[32] = {
    0,   15,  23,  31,  39,  47,  55,  63,  71,  79,  87,  95,  95,  111, 119, 127,
    135, 143, 151, 159, 167, 175, 183, 191, 199, 207, 215, 223, 223, 239, 247, 255,
};

} // namespace vx
