#pragma once

#include <cstddef>
#include <cstdint>

namespace vx::video::vp6 {

// The adjust table's value for a filter value x and a limit: x below the limit, folded back
// toward 0 up to twice the limit, 0 beyond.
int32_t adjustValue(int32_t x, int32_t limit);

// The band deblocking across a horizontal block edge for eight neighbouring columns: ten
// rows of r (the edge between rows -1 and 0, rows `step` apart) give eight rows of out
// (-4 .. 3); answers the activities above and below the edge summed over the columns. The
// plain routine and the one the decoder uses (SSE2 where built for it) give the same.
struct BandActivities {
    int32_t before, after;
};
BandActivities bandColumnsPlain(const uint8_t* r, ptrdiff_t step, uint8_t* out, ptrdiff_t outStep, int32_t limit,
                                int32_t step8, int32_t flatLimit);
BandActivities bandColumns(const uint8_t* r, ptrdiff_t step, uint8_t* out, ptrdiff_t outStep, int32_t limit,
                           int32_t step8, int32_t flatLimit);

// The deringing filter of a strength (0 to 63), strong or weak: the weight of a pair of
// neighbouring samples by their absolute difference.
struct DeringFilter {
    DeringFilter(int32_t strength, bool strong);
    int16_t byDifference[256];
    int32_t base32 = 0;  // the strength's base + 32
    int32_t cap = 0;
    int32_t edgeWeight = 0;
    bool strong = false;
};

// Filters the 8x8 block at p in place, reading its one-sample surround: the plain routine,
// and the one the decoder uses (SSE2 where built for it), which gives the same bytes.
void deringBlockPlain(uint8_t* p, ptrdiff_t stride, const DeringFilter& filter);
void deringBlock(uint8_t* p, ptrdiff_t stride, const DeringFilter& filter);

}  // namespace vx::video::vp6
