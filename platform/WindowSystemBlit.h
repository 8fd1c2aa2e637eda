#pragma once

// Pixel work of the blit that does not depend on a window system: clipping a rectangle
// to the pixels, finding a row in top-down order, and turning rows of any surface layout
// into the 32-bit layout that windows take.

#include "platform/WindowSystem.h"

#include <cstdint>

namespace vx {

// The rectangle clipped to the pixels; empty (width or height 0) when nothing remains.
ClientRect clipToPixels(const SurfacePixels& pixels, const ClientRect& rect);

// The start of picture row y (0 = top), whichever way the rows lie in memory.
inline const uint8_t* pixelRow(const SurfacePixels& pixels, int32_t y)
{
    int32_t memoryRow = pixels.bottomUp ? pixels.height - 1 - y : y;
    return pixels.bits + static_cast<intptr_t>(memoryRow) * pixels.stride;
}

// Converts count pixels of one row, starting at column x, to 0x00RRGGBB words.
void convertRowToXrgb32(const SurfacePixels& pixels, const uint8_t* row, int32_t x, int32_t count,
                        uint32_t* out);

// Copies a (clipped) rectangle into a 32-bit picture at the same position: out points at
// the picture's top-left pixel, outStride is its bytes per row.
void copyRectToXrgb32(const SurfacePixels& pixels, const ClientRect& rect, uint8_t* out, intptr_t outStride);

}  // namespace vx
