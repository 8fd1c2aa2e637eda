#pragma once

// Premultiplying a colour of four 16-bit channels (fields blue, green, red, alpha, each
// 0..255), such as the renderer's WidePixel, as the text renderer does for its solid colour
// sources.

#include <cstdint>

namespace vx {

// Leaves an opaque colour alone and returns false; otherwise multiplies blue, green and red
// by (alpha + 1) >> 8 and returns true (the colour is translucent).
template <typename WideColor>
bool premultiplyWideColor(WideColor& color)
{
    if (color.alpha == 255)
        return false;
    uint32_t scale = uint32_t(color.alpha) + 1;
    color.blue = uint16_t((uint32_t(color.blue) * scale) >> 8);
    color.green = uint16_t((uint32_t(color.green) * scale) >> 8);
    color.red = uint16_t((uint32_t(color.red) * scale) >> 8);
    return true;
}

}  // namespace vx
