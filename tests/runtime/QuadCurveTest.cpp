#include "runtime/QuadCurve.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

Rect box(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    Rect r;
    r.xmin = xmin;
    r.xmax = xmax;
    r.ymin = ymin;
    r.ymax = ymax;
    return r;
}

TEST(QuadCurve, LinesKeepTheirControlAtTheMidpoint)
{
    Curve line = Curve::makeLine({ 0, 0 }, { 3, 5 });
    EXPECT_EQ(line.control, (Point { 1, 2 }));
    EXPECT_NE(line.isLine, 0);
    EXPECT_EQ(Curve::makeLine({ -3, -5 }, { 0, 0 }).control, (Point { -2, -3 }));  // arithmetic shift
    EXPECT_EQ(Curve::flatness(line), 0);
    EXPECT_FALSE(Curve::bendsSharply(line));
    // A line's box ignores the control point.
    EXPECT_EQ(Curve::bounds(line), box(0, 3, 0, 5));
}

TEST(QuadCurve, BoundsAndExtremes)
{
    Curve arch = Curve::makeCurve({ 0, 0 }, { 100, 200 }, { 200, 0 });
    EXPECT_EQ(Curve::exactBounds(arch), box(0, 200, 0, 100));
    EXPECT_EQ(Curve::bounds(arch), box(0, 200, 0, 200));
    EXPECT_EQ(Curve::axisExtreme(0, 100, 0), 50);
    EXPECT_EQ(Curve::axisExtreme(0, 50, 100), 0);    // monotonic
    EXPECT_EQ(Curve::axisExtreme(0, -100, 0), -50);
    EXPECT_EQ(Curve::axisExtreme(0, 300, 100), 180);  // maximum at t = 0.6
    EXPECT_EQ(Curve::axisExtreme(0, 100, 150), 0);    // |s| < |u|: the turn lies beyond the end
    EXPECT_EQ(Curve::axisExtreme(10, 20, 100), 10);   // s and u disagree: monotonic
}

TEST(QuadCurve, Splitting)
{
    Curve c = Curve::makeCurve({ 0, 0 }, { 100, 200 }, { 200, 0 });
    Curve first, second;
    Curve::splitHalf(c, first, second);
    EXPECT_EQ(first, Curve::makeCurve({ 0, 0 }, { 50, 100 }, { 100, 100 }));
    EXPECT_EQ(second, Curve::makeCurve({ 100, 100 }, { 150, 100 }, { 200, 0 }));

    Curve::splitAt(c, 0x8000, first, second);
    EXPECT_EQ(first, Curve::makeCurve({ 0, 0 }, { 50, 100 }, { 100, 100 }));
    Curve::splitAt(c, 0x4000, first, second);
    EXPECT_EQ(first.end, (Point { 50, 75 }));
    EXPECT_EQ(second.anchor, first.end);
    EXPECT_EQ(second.end, c.end);

    // Splitting into the source itself works.
    Curve self = c;
    Curve::splitHalf(self, self, second);
    EXPECT_EQ(second.end, c.end);
    EXPECT_EQ(self.end, (Point { 100, 100 }));

    Curve line = Curve::makeLine({ 0, 0 }, { 10, 10 });
    Curve::splitHalf(line, first, second);
    EXPECT_NE(first.isLine, 0);
    EXPECT_NE(second.isLine, 0);
}

TEST(QuadCurve, CubicFlatnessReverseFit)
{
    CubicCurve cubic = Curve::toCubic(Curve::makeCurve({ 0, 0 }, { 300, 0 }, { 300, 300 }));
    EXPECT_EQ(cubic.control1, (Point { 200, 0 }));
    EXPECT_EQ(cubic.control2, (Point { 300, 100 }));
    EXPECT_EQ(cubic.end, (Point { 300, 300 }));

    Curve bent = Curve::makeCurve({ 0, 0 }, { 10, 40 }, { 20, 0 });
    EXPECT_EQ(Curve::flatness(bent), 40);  // dx 0, dy 40
    EXPECT_EQ(Curve::flatness(Curve::makeCurve({ 0, 0 }, { 30, 20 }, { 20, 0 })), 20 + 20 - 10);
    EXPECT_TRUE(Curve::bendsSharply(bent));                                   // chord 20 < 80
    EXPECT_FALSE(Curve::bendsSharply(Curve::makeCurve({ 0, 0 }, { 50, 6 }, { 100, 0 })));
    EXPECT_FALSE(Curve::bendsSharply(Curve::makeCurve({ 0, 0 }, { 50, 40 }, { 100, 0 })));  // chord 100 >= 80

    Curve reversed;
    Curve::reverse(bent, reversed);
    EXPECT_EQ(reversed, Curve::makeCurve({ 20, 0 }, { 10, 40 }, { 0, 0 }));
    Curve::reverse(reversed, reversed);
    EXPECT_EQ(reversed, bent);

    // Doubling the chord doubles the longer tangent, from the new anchor.
    Curve c = Curve::makeCurve({ 0, 0 }, { 60, 10 }, { 100, 0 });
    Curve fitted = Curve::fitToEnds(c, { 10, 10 }, { 210, 10 });
    EXPECT_EQ(fitted, Curve::makeCurve({ 10, 10 }, { 130, 30 }, { 210, 10 }));
    // The end tangent wins when it is the longer one.
    Curve other = Curve::fitToEnds(Curve::makeCurve({ 0, 0 }, { 10, 10 }, { 100, 0 }), { 0, 0 }, { 200, 0 });
    EXPECT_EQ(other.control, (Point { 20, 20 }));
    EXPECT_EQ(other.isLine, 0);
    // A zero-length chord keeps the scale.
    Curve closed = Curve::fitToEnds(Curve::makeCurve({ 5, 5 }, { 5, 50 }, { 5, 5 }), { 0, 0 }, { 0, 0 });
    EXPECT_EQ(closed.control, (Point { 0, 45 }));
}

TEST(QuadCurve, Crossings)
{
    Curve vertical = Curve::makeLine({ 0, 0 }, { 0, 100 });
    struct Case {
        Point p;
        int expected;
    } cases[] = {
        { { -10, 0 }, 1 },    // lower anchor's y counts
        { { -10, 100 }, 0 },  // upper anchor's y does not
        { { -10, 50 }, 1 },
        { { 10, 50 }, 0 },    // ray starts right of the line
        { { -10, -1 }, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Curve::crossings(vertical, c.p, 0), c.expected) << c.p.x << "," << c.p.y;

    // A bulging curve from (0,0) through x = 100 back to (0,200): a point inside the bulge
    // sees one crossing, a point left of everything sees the curve once too, and a point
    // right of the bulge none.
    Curve bulge = Curve::makeCurve({ 0, 0 }, { 200, 100 }, { 0, 200 });
    EXPECT_EQ(Curve::crossings(bulge, { 50, 100 }, 0), 1);
    EXPECT_EQ(Curve::crossings(bulge, { -50, 100 }, 0), 1);
    EXPECT_EQ(Curve::crossings(bulge, { 150, 100 }, 0), 0);
    // Horizontal edges never count.
    EXPECT_EQ(Curve::crossings(Curve::makeLine({ 0, 5 }, { 100, 5 }), { -1, 5 }, 0), 0);

    // A huge curve still ends after 12 levels and gives a sensible count.
    Curve huge = Curve::makeCurve({ 0, -0x1000000 }, { 0x3000000, 0 }, { 0, 0x1000000 });
    EXPECT_EQ(Curve::crossings(huge, { 10, 0 }, 0) & 1, 1);
    EXPECT_EQ(Curve::crossings(huge, { 10, 0 }, 12), 1);  // at the depth limit: the chord test
}

}  // namespace
}  // namespace vx
