#pragma once

// The accurate integer 8x8 DCT pair of the H.263 codec (the Loeffler-Ligtenberg-Moschytz
// factorisation with 13-bit constants).

#include <cstddef>
#include <cstdint>

namespace vx::video::h263 {

// Inverse transform of 64 coefficients in natural order into an 8x8 block of 16-bit
// samples: each output plus 256, limited to 0 to 511 (the residual bias of the decoder).
void idctIslow(const int32_t* coefficients, uint16_t* block, ptrdiff_t stride);

// The same transform into plain values (no bias, no limit), for the encoder's local
// reconstruction, which limits them itself.
void idctIslowValues(const int32_t* coefficients, int32_t* out);

// Forward transform of an 8x8 block of values (pixels or residuals) into unscaled
// coefficients in natural order.
void fdctIslow(const int32_t* samples, int32_t* coefficients);

}  // namespace vx::video::h263
