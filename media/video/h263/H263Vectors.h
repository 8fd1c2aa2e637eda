#pragma once

// Motion-vector rules the H.263 decoder and encoder share: the median prediction from the
// neighbouring 8x8 vectors and the chroma vectors derived from luma ones (half-pels).

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace vx::video::h263 {

struct MotionVector {
    int32_t x = 0;
    int32_t y = 0;
};

// The prediction of block `block` (0..3) of macroblock (mbx, mby): the component-wise median
// of its left, above and above-right candidates. vectorAt(x, y, block) answers the stored
// block vector of a macroblock inside the picture. A candidate left of the picture counts
// as 0, above-right beyond the last column as 0, and in the first row both candidates
// above take the left one.
template <typename VectorAt>
MotionVector predictVector(int32_t mbx, int32_t mby, int32_t block, int32_t mbColumns, const VectorAt& vectorAt)
{
    struct Candidate {
        int32_t dx, dy, block;
    };
    static constexpr Candidate kCandidates[4][3] = {
        {{-1, 0, 1}, {0, -1, 2}, {1, -1, 2}},
        {{0, 0, 0}, {0, -1, 3}, {1, -1, 2}},
        {{-1, 0, 3}, {0, 0, 0}, {0, 0, 1}},
        {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}},
    };
    MotionVector v[3];
    for (int32_t i = 0; i < 3; ++i) {
        const Candidate& c = kCandidates[block][i];
        int32_t x = mbx + c.dx, y = mby + c.dy;
        if (c.dy < 0 && mby == 0)
            v[i] = v[0];
        else if (x < 0 || x >= mbColumns)
            v[i] = MotionVector{};
        else
            v[i] = vectorAt(x, y, c.block);
    }
    auto median = [](int32_t a, int32_t b, int32_t c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); };
    return {median(v[0].x, v[1].x, v[2].x), median(v[0].y, v[1].y, v[2].y)};
}

// The chroma component of a one-vector macroblock: half the luma one, with its magnitude's
// lowest bit set unless the luma component is a multiple of 4 (sign kept).
inline int32_t chromaFromOne(int32_t v)
{
    int32_t c = v / 2;
    if (v % 4 != 0)
        c = v < 0 ? -(std::abs(c) | 1) : (c | 1);
    return c;
}

// The chroma component of a four-vector macroblock from the sum of its four components.
inline int32_t chromaFromFour(int32_t sum)
{
    static constexpr int32_t kTable[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
    int32_t m = std::abs(sum);
    int32_t c = kTable[m % 16] + 2 * (m / 16);
    return sum < 0 ? -c : c;
}

// Replicates the outer samples of a plane into a border around it.
template <typename Sample>
void extendPlaneBorders(Sample* plane, ptrdiff_t stride, int32_t width, int32_t height, int32_t border)
{
    for (int32_t r = 1; r <= border; ++r) {
        std::copy(plane, plane + width, plane - r * stride);
        std::copy(plane + (height - 1) * stride, plane + (height - 1) * stride + width, plane + (height - 1 + r) * stride);
    }
    for (int32_t r = -border; r < height + border; ++r) {
        Sample* row = plane + r * stride;
        std::fill(row - border, row, row[0]);
        std::fill(row + width, row + width + border, row[width - 1]);
    }
}

}  // namespace vx::video::h263
