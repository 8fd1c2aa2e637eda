#include "render/Edge.h"

#include "runtime/Numeric.h"

namespace vx {

namespace {

enum StepKind : uint8_t { kStepNone = 0, kStepLine = 1, kStepCurve = 2, kStepCurveExact = 3 };
static_assert(kStepLine == 1 && kStepCurve == 2); // the line and sampled curve steps are inline in the header

// 32-bit arithmetic as the stepper defines it: wrapping, never undefined.
inline int32_t add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t shl16(int32_t a) { return int32_t(uint32_t(a) << 16); }
inline int32_t roundFixed(int32_t f) { return add32(f, 0x8000) >> 16; }

} // namespace

int32_t curveReciprocal(int32_t n)
{
    return n > 0 && n <= 512 ? int32_t(0x1000000 / n) : 0;
}

void ActiveEdge::init(const Edge& e, int32_t row, bool exactCurve)
{
    endY = e.y1;
    source1 = e.source1;
    source2 = e.source2;
    direction = e.direction;
    eventKind = e.eventKind;
    int32_t height = int32_t(e.y1) - e.y0;
    if (e.straight || height <= 0) {
        dx = height > 0 ? int32_t((int64_t(int32_t(e.x1) - e.x0) << 16) / height) : 0;
        fx = shl16(e.x0);
        if (row != e.y0)
            fx = add32(fx, mul32(row - e.y0, dx));
        x = roundFixed(fx);
        stepKind = dx == 0 ? kStepNone : kStepLine;
        return;
    }
    // Curves never exceed 256 rows once built; a taller one is stepped with the
    // shortest step the tables hold rather than reading past them.
    int32_t n = height * 2 > 512 ? 512 : height * 2;
    int64_t r = curveReciprocal(n);
    int32_t s = int32_t((r * r + (int64_t(1) << 23)) >> 24);
    int32_t x0 = e.x0, y0 = e.y0, cx = e.cx, cy = e.cy, x1 = e.x1, y1 = e.y1;
    dx = mul32(int32_t(2 * r), cx - x0);
    ddx = mul32(2 * s, x0 - 2 * cx + x1);
    dy = mul32(int32_t(2 * r), cy - y0);
    ddy = mul32(2 * s, y0 - 2 * cy + y1);
    fx = shl16(x0);
    fy = shl16(y0);
    x = x0;
    steps = n;
    stepKind = exactCurve ? kStepCurveExact : kStepCurve;
    if (row > y0)
        stepTo(row);
}

void ActiveEdge::stepCurve(int32_t y)
{
    // The stepper state is kept in locals while it loops: stores to the record inside
    // the loop would make every step wait on the one before.
    const int32_t target = shl16(y);
    int32_t sx = fx, sy = fy, sdx = dx, sdy = dy, n = steps;
    const int32_t sddx = ddx, sddy = ddy;
    int32_t prevX = sx, prevY = sy;
    bool stepped = false;
    while (sy < target && n >= 0) {
        prevX = sx;
        prevY = sy;
        sy = add32(sy, sdy >> 8);
        sx = add32(sx, sdx >> 8);
        sdy = add32(sdy, sddy);
        sdx = add32(sdx, sddx);
        --n;
        stepped = true;
    }
    fx = sx;
    fy = sy;
    dx = sdx;
    dy = sdy;
    steps = n;
    if (stepKind == kStepCurve || !stepped) {
        x = roundFixed(sx);
        return;
    }
    // Full-pixel rendering: back along the last step to exactly the row's top.
    int64_t product = int64_t(int64_t(target) - sy) * (int64_t(sx) - prevX);
    int32_t num = int32_t((product + 0x8000) >> 16);
    int32_t t = fixedDiv(num, int32_t(uint32_t(sy) - uint32_t(prevY)));
    x = roundFixed(add32(sx, t));
}

} // namespace vx
