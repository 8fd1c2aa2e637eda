#pragma once

#include <cstdint>

namespace vx {

struct ColorSource;
class Raster;

// How a crossing of an edge changes the fills it bounds.
enum EdgeEventKind : uint8_t {
    kEdgeTwoFills = 0, // toggles source1, then source2 (a boundary between two fills)
    kEdgeEvenOdd = 1,  // toggles source1 only
    kEdgeWinding = 2,  // adds the direction to source1's winding count
};

// One y-monotonic segment of an outline, in raster units, stored top-down (y0 <= y1).
// Edges belong to the list that holds them; the raster never frees them.
struct Edge {
    Edge* next = nullptr;
    Edge* rowNext = nullptr; // the raster's chain of edges starting on one row
    ColorSource* source1 = nullptr;
    ColorSource* source2 = nullptr;
    int16_t x0 = 0, y0 = 0, cx = 0, cy = 0, x1 = 0, y1 = 0;
    uint8_t straight = 1;
    uint8_t eventKind = kEdgeTwoFills;
    int8_t direction = 1;
    int16_t lineWidth = 0; // carried for vector output; the raster does not read it
};

// The raster's stepper of an edge crossing the current row. One cache line: the row
// walk reads every active edge of every row.
struct alignas(64) ActiveEdge {
    int32_t x = 0;
    int32_t endY = 0;
    int8_t direction = 1;
    uint8_t eventKind = 0;
    uint8_t stepKind = 0; // see Raster: none, line, curve, exact curve
    int32_t steps = 0;
    ColorSource* source1 = nullptr;
    ColorSource* source2 = nullptr;
    int32_t fx = 0, fy = 0;
    int32_t dx = 0, dy = 0, ddx = 0, ddy = 0;
    ActiveEdge* next = nullptr; // the raster's free list

    // Sets the stepper up for `edge` starting on `row` (>= y0). With `exactCurve`
    // curves are interpolated to the exact row (full-pixel rendering).
    void init(const Edge& edge, int32_t row, bool exactCurve);
    // True when x is the same on every row (an edge that does not step: vertical).
    bool holdsX() const { return stepKind == 0; }
    // Moves the stepper to row `y`.
    void stepTo(int32_t y)
    {
        if (stepKind == kStepLineKind) {
            fx = int32_t(uint32_t(fx) + uint32_t(dx));
            x = int32_t(uint32_t(fx) + 0x8000u) >> 16;
        } else if (stepKind == kStepCurveKind) {
            stepCurveSampled(y);
        } else if (stepKind != 0) {
            stepCurve(y);
        }
    }

private:
    static constexpr uint8_t kStepLineKind = 1;
    static constexpr uint8_t kStepCurveKind = 2;
    // Supersampled rows: steps while the curve lies above row y, then rounds x. The
    // state is kept in locals while it loops: stores to the record inside the loop
    // would make every step wait on the one before.
    void stepCurveSampled(int32_t y)
    {
        const int32_t target = int32_t(uint32_t(y) << 16);
        uint32_t sx = uint32_t(fx), sdx = uint32_t(dx), sdy = uint32_t(dy);
        int32_t sy = fy, n = steps;
        const uint32_t sddx = uint32_t(ddx), sddy = uint32_t(ddy);
        // A curve takes two steps per sub-row on average: nearly always one at least, and
        // a second about four times in five. The first is a branch that is nearly always
        // taken, the second is made without a branch (a step that is not due adds
        // nothing), and only the rare rows needing more enter the loop.
        if (sy < target && n >= 0) {
            sy = int32_t(uint32_t(sy) + uint32_t(int32_t(sdy) >> 8));
            sx += uint32_t(int32_t(sdx) >> 8);
            sdy += sddy;
            sdx += sddx;
            --n;
            const uint32_t due = uint32_t((sy < target) & (n >= 0));
            const uint32_t mask = 0u - due;
            sy = int32_t(uint32_t(sy) + (uint32_t(int32_t(sdy) >> 8) & mask));
            sx += uint32_t(int32_t(sdx) >> 8) & mask;
            sdy += sddy & mask;
            sdx += sddx & mask;
            n -= int32_t(due);
            while (sy < target && n >= 0) {
                sy = int32_t(uint32_t(sy) + uint32_t(int32_t(sdy) >> 8));
                sx += uint32_t(int32_t(sdx) >> 8);
                sdy += sddy;
                sdx += sddx;
                --n;
            }
        }
        fx = int32_t(sx);
        fy = sy;
        dx = int32_t(sdx);
        dy = int32_t(sdy);
        steps = n;
        x = int32_t(sx + 0x8000u) >> 16;
    }
    // Full-pixel rendering: curves interpolated to the exact row.
    void stepCurve(int32_t y);
};

static_assert(sizeof(ActiveEdge) == 64);

// 0x1000000 / n for n in 1..512, 0 for 0: the curve step reciprocals.
int32_t curveReciprocal(int32_t n);

} // namespace vx
