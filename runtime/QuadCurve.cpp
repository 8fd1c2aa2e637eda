/*
 * Builds, measures, splits and hit-tests quadratic segments in integer arithmetic, with ratios in
 * 16.16 fixed point. The routines keep no state between calls, and the small helpers work on each
 * axis separately with wrapping 32-bit sums. crossings drives bounds and splitHalf recursively,
 * while exactBounds relies on axisExtreme to find where the curve turns.
 */
#include "runtime/QuadCurve.h"

#include <algorithm>
#include <cstdlib>

namespace vx {

namespace {

// The shift rounds towards negative infinity, not towards zero: -3 and 0 give -2.
int32_t half(int32_t p, int32_t q)
{
    return wrapAdd(p, q) >> 1;
}

Point midpoint(Point p, Point q)
{
    return { half(p.x, q.x), half(p.y, q.y) };
}

Point difference(Point p, Point q)
{
    return { wrapSub(p.x, q.x), wrapSub(p.y, q.y) };
}

Point sum(Point p, Point q)
{
    return { wrapAdd(p.x, q.x), wrapAdd(p.y, q.y) };
}

int32_t magnitude(int32_t v)
{
    return v < 0 ? wrapNeg(v) : v;
}

Rect anchorBox(const Curve& curve)
{
    Rect box;
    box.setFromPoints(curve.anchor, curve.end);
    return box;
}

}  // namespace

Curve Curve::makeCurve(Point anchor, Point control, Point end)
{
    return { anchor, control, end, 0 };
}

Curve Curve::makeLine(Point anchor, Point end)
{
    return { anchor, midpoint(anchor, end), end, 1 };
}

Rect Curve::bounds(const Curve& curve)
{
    Rect box = anchorBox(curve);
    // A quadratic curve stays inside the triangle of its three points, so this box can be larger
    // than the curve but does not cut it.
    if (!curve.isLine) {
        const Point& c = curve.control;
        if (c.x < box.xmin)
            box.xmin = c.x;
        else if (c.x > box.xmax)
            box.xmax = c.x;
        if (c.y < box.ymin)
            box.ymin = c.y;
        else if (c.y > box.ymax)
            box.ymax = c.y;
    }
    return box;
}

Rect Curve::exactBounds(const Curve& curve)
{
    Rect box = anchorBox(curve);
    if (!curve.isLine) {
        // On an axis without an interior extreme, axisExtreme returns the anchor's coordinate,
        // which is in the box already and widens nothing.
        box.includePoint({ axisExtreme(curve.anchor.x, curve.control.x, curve.end.x),
                           axisExtreme(curve.anchor.y, curve.control.y, curve.end.y) });
    }
    return box;
}

void Curve::splitHalf(const Curve& curve, Curve& first, Curve& second)
{
    Point m1 = midpoint(curve.anchor, curve.control);
    Point m2 = midpoint(curve.control, curve.end);
    // The midpoint of the two midpoints lies on the curve at t = 1/2. Both halves take this same
    // point, so they meet without a gap.
    Point mid = midpoint(m1, m2);
    Curve source = curve;  // first or second may alias the curve
    first = { source.anchor, m1, mid, source.isLine };
    second = { mid, m2, source.end, source.isLine };
}

void Curve::splitAt(const Curve& curve, int32_t t, Curve& first, Curve& second)
{
    // The construction of splitHalf with a ratio in place of halving; each call passes the point
    // further along the curve first.
    Point q1 = Point::interpolate(curve.control, curve.anchor, t);
    Point q2 = Point::interpolate(curve.end, curve.control, t);
    Point mid = Point::interpolate(q2, q1, t);
    Curve source = curve;
    first = { source.anchor, q1, mid, source.isLine };
    second = { mid, q2, source.end, source.isLine };
}

CubicCurve Curve::toCubic(const Curve& curve)
{
    constexpr int32_t kTwoThirds = 43690;
    Point toControl1 = difference(curve.control, curve.anchor);
    Point toControl2 = difference(curve.control, curve.end);
    // The end points are copied unchanged, so neighbouring segments still join; only the inner
    // controls carry rounding.
    return {
        curve.anchor,
        sum(curve.anchor, { fixmul(toControl1.x, kTwoThirds), fixmul(toControl1.y, kTwoThirds) }),
        sum(curve.end, { fixmul(toControl2.x, kTwoThirds), fixmul(toControl2.y, kTwoThirds) }),
        curve.end,
    };
}

int32_t Curve::flatness(const Curve& curve)
{
    if (curve.isLine)
        return 0;
    Point chordMid = midpoint(curve.anchor, curve.end);
    int32_t dx = magnitude(wrapSub(chordMid.x, curve.control.x));
    int32_t dy = magnitude(wrapSub(chordMid.y, curve.control.y));
    // Larger part plus half the smaller, a length estimate without a square root: 30 and 40 give
    // 70 - 15 = 55, where the true length is 50.
    return wrapSub(wrapAdd(dx, dy), std::min(dx, dy) / 2);
}

bool Curve::bendsSharply(const Curve& curve)
{
    if (curve.isLine)
        return false;
    int32_t d = Point::approxDistance(curve.control, midpoint(curve.anchor, curve.end));
    // With d = 11 a chord of 20 passes (20 < 22); with d = 10 it does not. The 64-bit product
    // keeps the doubling from overflowing.
    return d > 6 && static_cast<int64_t>(Point::approxDistance(curve.anchor, curve.end)) < 2 * static_cast<int64_t>(d);
}

void Curve::reverse(const Curve& curve, Curve& out)
{
    Curve source = curve;
    out = { source.end, source.control, source.anchor, source.isLine };
}

Curve Curve::fitToEnds(const Curve& curve, Point newAnchor, Point newEnd)
{
    int32_t oldLength = Point::distance(curve.anchor, curve.end);
    // k is the 16.16 ratio of new chord to old, so 100 growing to 200 gives 131072. Coinciding old
    // ends have no ratio and keep the scale at one.
    int32_t k = oldLength <= 0 ? kFixedOne : fixedDiv(Point::distance(newAnchor, newEnd), oldLength);
    Point startTangent = difference(curve.control, curve.anchor);
    Point endTangent = difference(curve.control, curve.end);
    Point control;
    if (Point::approxLength(startTangent) > Point::approxLength(endTangent))
        control = sum(newAnchor, Point::scaleBy(startTangent, k));
    else
        control = sum(newEnd, Point::scaleBy(endTangent, k));
    return { newAnchor, control, newEnd, 0 };
}

int Curve::crossings(const Curve& curve, Point point, int depth)
{
    Rect box = bounds(curve);
    // The y range is half-open, so a box of no height is rejected here.
    if (!(box.xmax >= point.x && box.ymin <= point.y && point.y < box.ymax))
        return 0;
    // Halving goes on only while the point is inside a box still large enough to matter; otherwise
    // the chord alone decides below.
    if (Rect::containsPoint(box, point) && depth < 12 && Rect::diagonal(box) > 4) {
        Curve first, second;
        splitHalf(curve, first, second);
        uint16_t count = static_cast<uint16_t>(crossings(first, point, depth + 1) + crossings(second, point, depth + 1));
        return count;
    }
    int32_t y0 = curve.anchor.y;
    int32_t y1 = curve.end.y;
    if (y0 == y1)
        return 0;
    // The half-open test gives the shared point of two halves to one of them when y keeps rising
    // or falling through it, so that crossing is not counted twice.
    return std::min(y0, y1) <= point.y && point.y < std::max(y0, y1) ? 1 : 0;
}

// On one axis the curve is s*t*t - 2*u*t + a, which turns at t = u / s. When s is 0 neither sign
// test passes, so a is returned before any division.
int32_t Curve::axisExtreme(int32_t a, int32_t b, int32_t c)
{
    int64_t s = static_cast<int64_t>(a) - 2 * static_cast<int64_t>(b) + c;
    int64_t u = static_cast<int64_t>(a) - b;
    // The extreme lies at t >= 0 only when s and u agree in sign.
    if (!((s > 0 && u >= 0) || (s < 0 && u <= 0)))
        return a;
    // |s| < |u| puts the extreme beyond the end.
    if (std::llabs(s) < std::llabs(u))
        return a;
    int32_t s32 = static_cast<int32_t>(s);
    int32_t u32 = static_cast<int32_t>(u);
    // For a = 0, b = 100, c = 0: s = -200, u = -100 and t is one half, so the result is -50 + 0 +
    // 100 = 50.
    int32_t t = fixedDiv(u32, s32);
    return wrapSub(wrapAdd(fixmul(fixmul(t, t), s32), a), wrapMul(2, fixmul(t, u32)));
}

}  // namespace vx
