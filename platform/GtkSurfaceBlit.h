#pragma once

// The blit of surface pixels through cairo: an image surface is laid over the pixel
// memory itself (no copy for 32-bit pixels; bottom-up rows are read through a negative
// stride) and painted into the target. Other layouts are converted row by row first.

#include "platform/WindowSystem.h"

#include <cstdint>

typedef struct _cairo cairo_t;

namespace vx {

// Paints the rectangle of the pixels at the same place into cr (in cr's user space).
// False when nothing could be painted.
bool paintSurfacePixels(cairo_t* cr, const SurfacePixels& pixels, const ClientRect& rect);

// The same blit into a 32-bit picture in memory (the window format of a 24-bit display):
// dst is its top-left pixel and dstStride its bytes per row.
bool blitToImage(const SurfacePixels& pixels, const ClientRect& rect, uint8_t* dst, int32_t dstWidth,
                 int32_t dstHeight, int32_t dstStride);

}  // namespace vx
