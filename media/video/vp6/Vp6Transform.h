#pragma once

// The VP6 block kernels that tests reach directly: the inverse transform by selector and
// the prediction filters.

#include <cstddef>
#include <cstdint>

namespace vx::video::vp6 {

// Residual of a block from its coefficients (zig-zag order, undequantised) and factors:
// DC-only for selectors 0 and 1, the reduced 4x4 form for 2 to 10, the full form above.
void inverseTransform(const int16_t* coefficients, const int16_t* factors, int32_t selector, int16_t* residual);

// An 8x8 prediction from the window whose top-left sample is `source` (the vector rounded
// down), with phases in eighths; bicubic taps from the set `selection`.
void filterBlock(const uint8_t* source, ptrdiff_t stride, int32_t phaseX, int32_t phaseY, bool bicubic,
                 int32_t selection, uint8_t* out);

// The variance of the block at p over its even rows and columns.
uint32_t blockVariance(const uint8_t* p, ptrdiff_t stride);

// The edge filter of the smoothed reference: count lines across an edge before p.
void predictionEdgeFilter(uint8_t* p, ptrdiff_t across, ptrdiff_t along, int32_t count, int32_t limit);

}  // namespace vx::video::vp6
