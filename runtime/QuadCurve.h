#pragma once

// The edge primitive of shapes: a quadratic Bezier segment in integer twips, or a straight
// line stored as a degenerate curve whose control point is the midpoint of its anchors.

#include "runtime/Geometry.h"

#include <cstdint>

namespace vx {

// A cubic segment: anchor, first control, second control, end.
struct CubicCurve {
    Point anchor;
    Point control1;
    Point control2;
    Point end;
};

struct Curve {
    Point anchor;
    Point control;
    Point end;
    int32_t isLine = 0;  // non-zero for a straight line

    bool operator==(const Curve&) const = default;

    static Curve makeCurve(Point anchor, Point control, Point end);
    // Control at the midpoint ((x0 + x1) >> 1, (y0 + y1) >> 1), flag set.
    static Curve makeLine(Point anchor, Point end);

    // The box of the anchors, widened by the control point for a curve.
    static Rect bounds(const Curve& curve);
    // The box of the anchors, widened by the curve's true extreme on each axis.
    static Rect exactBounds(const Curve& curve);

    // Halves by shifts; both halves keep the flag.
    static void splitHalf(const Curve& curve, Curve& first, Curve& second);
    // Splits at the 16.16 ratio t.
    static void splitAt(const Curve& curve, int32_t t, Curve& first, Curve& second);

    // Controls at 2/3 of the way from each anchor to the control (43690 / 65536).
    static CubicCurve toCubic(const Curve& curve);

    // How far the control lies from the chord's midpoint (0 for a line).
    static int32_t flatness(const Curve& curve);
    // True when the control lies more than 6 away from the chord's midpoint and the chord
    // is shorter than twice that distance.
    static bool bendsSharply(const Curve& curve);

    // Swaps the anchors; `out` may be the curve itself.
    static void reverse(const Curve& curve, Curve& out);

    // A curve from a new anchor to a new end, its control moved along the longer tangent
    // scaled by the change of the chord's length.
    static Curve fitToEnds(const Curve& curve, Point newAnchor, Point newEnd);

    // Crossings of the ray from `point` towards increasing x, by recursive halving (at
    // most 12 levels). Callers start at depth 0 and test the parity of the sum over all
    // edges. A point at the lower anchor's y counts, one at the upper anchor's y does not.
    static int crossings(const Curve& curve, Point point, int depth);

    // The extreme coordinate of one axis (a, c the anchors', b the control's), or a when
    // the extreme does not lie within the segment.
    static int32_t axisExtreme(int32_t a, int32_t b, int32_t c);
};

}  // namespace vx
