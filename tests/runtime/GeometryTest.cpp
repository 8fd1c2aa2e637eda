/*
 * Checks integer points, rectangles, 2x3 matrices and colours against exact expected values, so
 * rounding, saturation and the handling of empty or singular input are pinned down to the last
 * unit. Fractions, matrix elements and angles in degrees are mainly 16.16 fixed point, where
 * 0x10000 is 1.0, while matrix translation stays a plain integer even when the elements are
 * floats. Three builders assemble operands field by field, so those inputs don't pass through the
 * setters under test. Each test makes its own operands; within a test the order can matter,
 * because some calls change a rectangle in place or convert a matrix operand to the other form.
 */
#include "runtime/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vx {
namespace {

// Takes both x edges first and then both y edges, unlike Rect::set, which takes two corner points.
// The edges are stored as given, without sorting.
Rect makeRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    Rect r;
    r.xmin = xmin;
    r.xmax = xmax;
    r.ymin = ymin;
    r.ymax = ymax;
    return r;
}

// The elements are raw 16.16 values, so 0x8000 means 0.5. The form is left at the default, which
// is fixed: keepA in MatrixConcat relies on that.
Matrix fixedMatrix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty)
{
    Matrix m;
    m.a = a;
    m.b = b;
    m.c = c;
    m.d = d;
    m.tx = tx;
    m.ty = ty;
    return m;
}

// The form has to be set here, since a default matrix is fixed and would be read through a to d
// instead of fa to fd.
Matrix floatMatrix(float a, float b, float c, float d, int32_t tx, int32_t ty)
{
    Matrix m;
    m.form = MatrixForm::Float;
    m.fa = a;
    m.fb = b;
    m.fc = c;
    m.fd = d;
    m.tx = tx;
    m.ty = ty;
    return m;
}

TEST(Geometry, PointLength)
{
    EXPECT_EQ(Point::length({ 3000, 4000 }), 5000);
    EXPECT_EQ(Point::length({ -4000, 3000 }), 5000);
    EXPECT_EQ(Point::length({ 0, 0 }), 0);
    // The true length is 2147483648, one more than int32_t can hold, so the result saturates
    // instead of wrapping to a negative number.
    EXPECT_EQ(Point::length({ std::numeric_limits<int32_t>::min(), 0 }), 2147483647);
    EXPECT_EQ(Point::length({ 0, -7 }), 7);
    for (int i = 1; i < 200; ++i) {
        Point v { i * 137, i * 61 - 3000 };
        // The length is only approximate for general vectors: one unit of rounding plus a relative
        // error of 2e-5 is accepted.
        EXPECT_NEAR(Point::length(v), std::hypot(v.x, v.y), 1 + std::hypot(v.x, v.y) * 2e-5) << i;
    }
    // The estimate fits the larger magnitude plus half the smaller, 10 + 4 / 2 = 12, where the
    // exact length is about 10.8. The next line has the same deltas, 10 and 4.
    EXPECT_EQ(Point::approxLength({ -10, 4 }), 12);
    EXPECT_EQ(Point::approxDistance({ 10, 10 }, { 0, 14 }), 12);
    EXPECT_EQ(Point::distance({ 1, 1 }, { 3001, 4001 }), 5000);
}

TEST(Geometry, PointScaleInterpolatePolar)
{
    EXPECT_EQ(Point::scaleBy({ 100, -100 }, 0x8000), (Point { 50, -50 }));
    Point p { 100, 200 }, q { 0, 0 };
    // The fraction weights the first point: 0 gives q and 0x10000 gives p. The rectangle, matrix
    // and colour interpolations below run the other way, from the first argument to the second.
    EXPECT_EQ(Point::interpolate(p, q, 0), q);
    EXPECT_EQ(Point::interpolate(p, q, 0x10000), p);
    EXPECT_EQ(Point::interpolate(p, q, 0x8000), (Point { 50, 100 }));
    Point origin { 10, 10 };
    // The angle is measured from the optional origin, so the vector here is (10, 10), which is 45
    // degrees.
    EXPECT_EQ(Point::angle({ 20, 20 }, &origin), 45 << 16);
    EXPECT_EQ(Point::angle({ -5, 0 }), 180 << 16);
    EXPECT_EQ(Point::fromPolar(1000, 90 << 16, &origin), (Point { 10, 1010 }));
    EXPECT_EQ(Point::fromPolar(1000, 180 << 16), (Point { -1000, 0 }));

    Point v { 30, 40 };
    // The vector has length 50, so reaching 100 doubles both parts. A zero vector has no direction
    // to scale along and stays zero.
    v.setLength(100);
    EXPECT_EQ(v, (Point { 60, 80 }));
    Point zero { 0, 0 };
    zero.setLength(100);
    EXPECT_EQ(zero, (Point { 0, 0 }));
}

TEST(Geometry, RectBasics)
{
    // A new rectangle is empty, marked by a large xmin rather than by zero size. The first
    // included point therefore replaces the edges, and later points only widen them.
    Rect r;
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.xmin, 0x7FFFFFF);
    r.includePoint({ 5, -3 });
    EXPECT_EQ(r, makeRect(5, 5, -3, -3));
    r.includePoint({ -1, 10 });
    EXPECT_EQ(r, makeRect(-1, 5, -3, 10));

    // The arguments are two opposite corners, (10, 20) and (0, -20), in any order; the edges are
    // sorted per axis.
    r.set(10, 20, 0, -20);
    EXPECT_EQ(r, makeRect(0, 10, -20, 20));
    r.setHuge();
    EXPECT_EQ(r, makeRect(-0x400000, 0x3FFFFF, -0x400000, 0x3FFFFF));

    Rect c = makeRect(0, 11, 0, 21);
    // Indices 0 to 3 are the corners, starting at (xmin, ymax) and going through (xmax, ymax); 4
    // to 7 are the side midpoints in the same direction, and 8 is the centre. The odd sizes 11 and
    // 21 show midpoints rounding down to 5 and 10.
    Point corners[] = { { 0, 21 }, { 11, 21 }, { 11, 0 }, { 0, 0 }, { 5, 21 }, { 11, 10 }, { 5, 0 }, { 0, 10 }, { 5, 10 } };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(c.corner(i), corners[i]) << i;
    // The sum -3 + 0 halves to -2 when rounded down, whereas integer division would give -1.
    EXPECT_EQ(makeRect(-3, 0, -3, 0).corner(8), (Point { -2, -2 }));  // arithmetic shift

    Rect e;
    // Moving an empty rectangle must not turn its marker into a real position.
    e.offset(5, 5);
    EXPECT_TRUE(e.isEmpty());
    c.offset(1, -1);
    EXPECT_EQ(c, makeRect(1, 12, -1, 20));
}

TEST(Geometry, RectSetOperations)
{
    // Edges are inclusive, so rectangles that share only x = 10 intersect in a zero-width strip
    // that still counts as non-empty. Starting at 11 leaves no common point.
    Rect a = makeRect(0, 10, 0, 10), touching = makeRect(10, 20, 0, 10), apart = makeRect(11, 20, 0, 10);
    Rect edge = Rect::intersect(a, touching);
    EXPECT_FALSE(edge.isEmpty());
    EXPECT_EQ(edge, makeRect(10, 10, 0, 10));
    EXPECT_TRUE(Rect::intersect(a, apart).isEmpty());
    EXPECT_TRUE(Rect::intersect(a, Rect {}).isEmpty());
    EXPECT_TRUE(Rect::intersects(a, touching));
    EXPECT_FALSE(Rect::intersects(a, apart));
    EXPECT_FALSE(Rect::intersects(Rect {}, a));

    // An empty rectangle is the neutral operand of unite on either side, so its marker never leaks
    // into the bounds.
    EXPECT_EQ(Rect::unite(a, Rect {}), a);
    EXPECT_EQ(Rect::unite(Rect {}, apart), apart);
    EXPECT_EQ(Rect::unite(a, apart), makeRect(0, 20, 0, 10));

    EXPECT_TRUE(Rect::containsPoint(a, { 10, 0 }));
    EXPECT_FALSE(Rect::containsPoint(a, { 11, 0 }));
    EXPECT_TRUE(Rect::containsRect(a, makeRect(2, 3, 4, 5)));
    EXPECT_FALSE(Rect::containsRect(a, touching));

    EXPECT_TRUE(Rect::nearlyEquals(Rect {}, Rect {}, 0));
    // Empty and non-empty never match here, however large the tolerance; two empty rectangles
    // match even at 0.
    EXPECT_FALSE(Rect::nearlyEquals(Rect {}, a, 1000));
    EXPECT_TRUE(Rect::nearlyEquals(a, makeRect(1, 9, -1, 11), 1));
    // The tolerance applies to each edge separately: xmin differs by 2, which is enough to fail.
    EXPECT_FALSE(Rect::nearlyEquals(a, makeRect(2, 9, -1, 11), 1));

    EXPECT_EQ(Rect::diagonal(makeRect(0, 3000, 0, 4000)), 5000);
    EXPECT_EQ(Rect::distance(a, makeRect(40, 50, 50, 60)), 50);   // gap (30, 40)
    EXPECT_EQ(Rect::distance(makeRect(40, 50, 50, 60), a), 50);
    EXPECT_EQ(Rect::distance(a, makeRect(5, 50, 5, 60)), 0);
}

TEST(Geometry, RectResizing)
{
    Rect r = makeRect(0, 10, 0, 10);
    // Insetting by half the size leaves the single point (5, 5). One more unit would make the
    // edges cross, and the result becomes empty instead of inverted.
    r.inset(5);
    EXPECT_EQ(r, makeRect(5, 5, 5, 5));
    r.inset(1);
    EXPECT_TRUE(r.isEmpty());
    r = makeRect(0, 10, 0, 10);
    r.expand(2);
    EXPECT_EQ(r, makeRect(-2, 12, -2, 12));
    // The factor is a plain integer here, not 16.16 as in Point::scaleBy: -2 becomes -40 and 12
    // becomes 240. A factor of -1 would swap the edges, which yields an empty rectangle.
    r.scaleBy(20);
    EXPECT_EQ(r, makeRect(-40, 240, -40, 240));
    r.scaleBy(-1);
    EXPECT_TRUE(r.isEmpty());
    Rect empty;
    empty.scaleBy(20);
    EXPECT_TRUE(empty.isEmpty());
    empty.expand(100);
    EXPECT_TRUE(empty.isEmpty());

    // The frame's right edge moves by 50 over a width of 100: a child half the width moves 25.
    Rect child = makeRect(10, 60, 0, 30);
    // Each child edge moves by its frame edge's movement times child size over frame size. In x
    // the left edge stays and the right goes from 60 to 85; in y both frame edges move 10, so the
    // child moves 10 * 30 / 1 = 300.
    Rect::mapBetween(makeRect(0, 100, 0, 0), makeRect(0, 150, 10, 10), child);
    EXPECT_EQ(child, makeRect(10, 85, 300, 330));  // zero frame height counts as 1
    // The fraction 0.25 moves each edge a quarter of the way to the second rectangle: xmax goes
    // from 100 to 100 + 200 / 4 = 150.
    EXPECT_EQ(Rect::interpolate(makeRect(0, 100, 0, 100), makeRect(100, 300, -100, 100), 0x4000),
              makeRect(25, 150, -25, 100));
}

TEST(Geometry, MatrixSettersRoundOrTruncate)
{
    Matrix m;
    // 1.00001 * 65536 is about 65536.66. Setting the whole matrix drops the fraction, while setA
    // rounds it up to 65537.
    m.set(1.00001, 0, 0, 1, 0, 0);
    EXPECT_EQ(m.a, 65536);
    m.setA(1.00001);
    EXPECT_EQ(m.a, 65537);
    m.set(-0.5, 2.75, 0, -1.00001, 7, 8);
    EXPECT_EQ(m.a, -32768);
    EXPECT_EQ(m.b, 180224);
    // Truncation is toward zero: -65536.66 becomes -65536, where rounding down would give -65537.
    EXPECT_EQ(m.d, -65536);
    EXPECT_EQ(m.tx, 7);
    EXPECT_DOUBLE_EQ(m.getB(), 2.75);

    Matrix f = Matrix::identity(true);
    EXPECT_TRUE(f.isFloat());
    f.set(1.00001, 0.5, 0, 1, 1, 2);
    EXPECT_FLOAT_EQ(f.fa, 1.00001f);
    // Converting to fixed rounds to the nearest 1/65536, so going back to float gives 65537/65536
    // and not the original 1.00001f.
    f.toFixed();
    EXPECT_FALSE(f.isFloat());
    EXPECT_EQ(f.a, 65537);
    EXPECT_EQ(f.b, 32768);
    f.toFloat();
    EXPECT_EQ(f.fa, static_cast<float>(65537 / 65536.0));

    // Ties go to even when a float element becomes 16.16.
    Matrix tie = floatMatrix(2.5f / 65536, 3.5f / 65536, 0, 1, 0, 0);
    tie.toFixed();
    EXPECT_EQ(tie.a, 2);
    EXPECT_EQ(tie.b, 4);
}

TEST(Geometry, MatrixTransformInBothForms)
{
    Matrix fixedScale = fixedMatrix(0x18000, 0, 0, 0x8000, 100, -100);
    EXPECT_EQ(Matrix::transformPoint(fixedScale, { 3, 3 }), (Point { 105, -98 }));  // 4.5 -> 5, 1.5 -> 2
    // Fixed ties go toward positive infinity, so -4.5 becomes -4 and -1.5 becomes -1. A vector
    // also ignores the translation.
    EXPECT_EQ(Matrix::transformVector(fixedScale, { -3, -3 }), (Point { -4, -1 }));   // -4.5 -> -4

    Matrix floatScale = floatMatrix(1.5f, 0, 0, 0.5f, 100, -100);
    EXPECT_EQ(Matrix::transformPoint(floatScale, { 3, 3 }), (Point { 104, -98 }));  // ties to even
    // The float form sends 7.5 to 8 but 2.5 to 2, so the two forms can differ by one unit on the
    // same input.
    EXPECT_EQ(Matrix::transformPoint(floatScale, { 5, 5 }), (Point { 108, -98 }));

    // Rotation: x' = a·x + c·y, y' = b·x + d·y.
    Matrix quarter = fixedMatrix(0, 0x10000, -0x10000, 0, 0, 0);
    EXPECT_EQ(Matrix::transformPoint(quarter, { 10, 0 }), (Point { 0, 10 }));
    Matrix quarterF = floatMatrix(0, 1, -1, 0, 0, 0);
    EXPECT_EQ(Matrix::transformPoint(quarterF, { 10, 3 }), (Point { -3, 10 }));

    // A float sum is rounded to a float once: 16777217 is not a float.
    Matrix sum = floatMatrix(1, 0, 1, 1, 0, 0);
    EXPECT_EQ(Matrix::transformVector(sum, { 16777216, 1 }).x, 16777216);

    EXPECT_TRUE(Matrix::transformRect(quarter, Rect {}).isEmpty());
    // This matrix maps (x, y) to (-y, x), so the y range 0..20 becomes x from -20 to 0. The edges
    // are sorted again after the mapping.
    EXPECT_EQ(Matrix::transformRect(quarter, makeRect(0, 10, 0, 20)), makeRect(-20, 0, 0, 10));

    Matrix tiny = fixedMatrix(66, 0, 0, 66, 0, 0);  // about 0.001
    // 20 * 66 / 65536 is about 0.02, yet the result is 1: a non-zero distance does not vanish
    // here, while zero stays zero.
    EXPECT_EQ(Matrix::transformDistance(tiny, 20), 1);
    EXPECT_EQ(Matrix::transformDistance(tiny, 0), 0);
    EXPECT_EQ(Matrix::transformDistance(fixedMatrix(0x20000, 0, 0, 0x20000, 5, 5), 100), 200);

    FloatMatrix fm = floatScale.toFloatMatrix();
    FloatPoint fp = fm.transform({ 2, 4 });
    EXPECT_FLOAT_EQ(fp.x, 103);
    EXPECT_FLOAT_EQ(fp.y, -98);
}

TEST(Geometry, MappedRectContainsOnlyTheMappedShape)
{
    // The box (0..100, 0..20) turned 45 degrees: a point of the box around it is not on it.
    const float h = 0.70710678f;
    const Matrix turned = floatMatrix(h, h, -h, h, 200, 200);
    const Rect box = makeRect(0, 100, 0, 20);
    EXPECT_TRUE(Matrix::mappedRectContains(turned, box, {230, 235}));
    // Undoing the translation and turn gives about (46, -39), outside the box, although the point
    // lies within the bounds of the turned shape. The point before it maps back to about (46,
    // 3.5).
    EXPECT_FALSE(Matrix::mappedRectContains(turned, box, {260, 205}));
    EXPECT_TRUE(Matrix::mappedRectContains(turned, box, {200, 200}));  // a corner
    // Mirrored: the sides turn the other way round.
    const Matrix mirrored = fixedMatrix(-0x10000, 0, 0, 0x10000, 0, 0);
    EXPECT_TRUE(Matrix::mappedRectContains(mirrored, box, {-100, 20}));
    EXPECT_FALSE(Matrix::mappedRectContains(mirrored, box, {50, 10}));
    // Flattened to a line: only the line.
    const Matrix flat = fixedMatrix(0x10000, 0, 0, 0, 0, 0);
    EXPECT_TRUE(Matrix::mappedRectContains(flat, box, {50, 0}));
    EXPECT_FALSE(Matrix::mappedRectContains(flat, box, {50, 1}));
    // An empty rectangle contains nothing, even at the point where the origin lands.
    EXPECT_FALSE(Matrix::mappedRectContains(turned, Rect{}, {200, 200}));
}

TEST(Geometry, MatrixConcat)
{
    Matrix first = fixedMatrix(0x20000, 0, 0, 0x20000, 10, 20);
    Matrix second = fixedMatrix(0, 0x10000, -0x10000, 0, 1, 2);
    // The first argument is applied first. Its translation (10, 20) passes through the second
    // matrix and becomes (-20, 10) before (1, 2) is added.
    Matrix r = Matrix::concat(first, second);
    EXPECT_FALSE(r.isFloat());
    EXPECT_EQ(r.a, 0);
    EXPECT_EQ(r.b, 0x20000);
    EXPECT_EQ(r.c, -0x20000);
    EXPECT_EQ(r.d, 0);
    EXPECT_EQ(r.tx, -20 + 1);
    EXPECT_EQ(r.ty, 10 + 2);
    // Applying the product equals applying both in turn.
    Point p { 7, -3 };
    EXPECT_EQ(Matrix::transformPoint(r, p), Matrix::transformPoint(second, Matrix::transformPoint(first, p)));

    // Mixed forms: the fixed operand is converted in place.
    Matrix fixedOne = fixedMatrix(0x8000, 0, 0, 0x8000, 3, 3);
    Matrix floatOne = floatMatrix(4, 0, 0, 4, 0, 0);
    Matrix mixed = Matrix::concat(fixedOne, floatOne);
    EXPECT_TRUE(fixedOne.isFloat());
    EXPECT_TRUE(floatOne.isFloat());
    EXPECT_TRUE(mixed.isFloat());
    EXPECT_EQ(mixed.fa, 2.0f);
    EXPECT_EQ(mixed.tx, 12);

    Matrix keepA = fixedMatrix(0x8000, 0, 0, 0x8000, 3, 3);
    // Unlike the mixed concat above, concatFloat gives a float result without converting its first
    // operand.
    Matrix cf = Matrix::concatFloat(keepA, second);
    EXPECT_FALSE(keepA.isFloat());
    EXPECT_TRUE(cf.isFloat());
    EXPECT_EQ(cf.fb, 0.5f);
    EXPECT_EQ(cf.fc, -0.5f);
    EXPECT_EQ(cf.tx, -3 + 1);
}

TEST(Geometry, MatrixInvert)
{
    Matrix scale = fixedMatrix(0x20000, 0, 0, 0x40000, 100, 200);
    Matrix inv = Matrix::invert(scale, false);
    EXPECT_EQ(inv.a, 0x8000);
    EXPECT_EQ(inv.d, 0x4000);
    // The inverse translation is the negated translation run through the inverse elements: 100 *
    // 0.5 and 200 * 0.25 both give 50.
    EXPECT_EQ(inv.tx, -50);
    EXPECT_EQ(inv.ty, -50);

    Matrix quarter = fixedMatrix(0, 0x10000, -0x10000, 0, 0, 0);
    inv = Matrix::invert(quarter, false);
    EXPECT_EQ(inv.a, 0);
    EXPECT_EQ(inv.b, -0x10000);
    EXPECT_EQ(inv.c, 0x10000);
    EXPECT_EQ(inv.d, 0);

    Matrix singular = fixedMatrix(0x10000, 0x10000, 0x10000, 0x10000, 5, 5);
    // The determinant is zero, so the identity comes back instead of an error; callers can't tell
    // this from a real identity inverse.
    inv = Matrix::invert(singular, true);
    EXPECT_FALSE(inv.isFloat());
    EXPECT_EQ(inv.a, 0x10000);
    EXPECT_EQ(inv.b, 0);
    EXPECT_EQ(inv.tx, 0);

    Matrix skew = fixedMatrix(0x10000, 0x8000, 0, 0x10000, 40, 0);
    inv = Matrix::invert(skew, false);
    EXPECT_EQ(inv.a, 0x10000);
    EXPECT_EQ(inv.b, -0x8000);
    EXPECT_EQ(inv.d, 0x10000);
    EXPECT_EQ(Matrix::transformPoint(inv, Matrix::transformPoint(skew, { 60, 80 })), (Point { 60, 80 }));

    Matrix floatRot = floatMatrix(0, 2, -2, 0, 10, 20);
    inv = Matrix::invert(floatRot, false);
    EXPECT_TRUE(inv.isFloat());
    EXPECT_EQ(inv.fb, -0.5f);
    EXPECT_EQ(inv.fc, 0.5f);
    EXPECT_EQ(Matrix::transformPoint(inv, Matrix::transformPoint(floatRot, { 6, -8 })), (Point { 6, -8 }));
    Matrix floatSingular = floatMatrix(1, 2, 2, 4, 0, 0);
    // For a singular float matrix the flag picks the form of the result. A singular fixed matrix
    // above stays fixed even with true.
    EXPECT_TRUE(Matrix::invert(floatSingular, true).isFloat());
    EXPECT_FALSE(Matrix::invert(floatSingular, false).isFloat());
    Matrix floatScale = floatMatrix(4, 0, 0, 0.5f, 10, 10);
    inv = Matrix::invert(floatScale, true);
    EXPECT_EQ(inv.fa, 0.25f);
    EXPECT_EQ(inv.fd, 2.0f);
    EXPECT_EQ(inv.tx, -2);  // -round(2.5), ties to even
    EXPECT_EQ(inv.ty, -20);
}

TEST(Geometry, MatrixDecomposeAndPredicates)
{
    Matrix rs;
    rs.setRotationFixed(30 << 16);
    Matrix sc;
    sc.setScale(0x20000, 0x30000);
    // Scaling comes before rotation, which keeps the axes perpendicular and so unskewed. The
    // reverse order with unequal scales would skew them.
    Matrix combined = Matrix::concat(sc, rs);
    Matrix::Decomposition dec = Matrix::decompose(combined, true);
    EXPECT_NEAR(dec.xScale, 0x20000, 4);
    EXPECT_NEAR(dec.yScale, 0x30000, 4);
    EXPECT_NEAR(dec.rotation, 30 << 16, 16);
    EXPECT_FALSE(dec.skewed);
    EXPECT_TRUE(Matrix::decompose(fixedMatrix(0x10000, 0, 0x8000, 0x10000, 0, 0), true).skewed);

    Matrix fr;
    // The angle is in whole degrees here, not 16.16 as in setRotationFixed, and the call switches
    // the matrix to float form.
    fr.setRotationFloat(90);
    EXPECT_TRUE(fr.isFloat());
    EXPECT_NEAR(fr.fa, 0, 1e-6);
    EXPECT_EQ(fr.fb, 1.0f);
    EXPECT_EQ(fr.fc, -1.0f);
    EXPECT_EQ(Matrix::decompose(fr, false).rotation, 90 << 16);

    // Off-diagonal elements up to 16 raw units count as zero, which equals the 1/4096 limit of the
    // float form. A negative scale is rejected.
    EXPECT_TRUE(fixedMatrix(0x10000, 16, -16, 5, 0, 0).isScaleOnly());
    EXPECT_FALSE(fixedMatrix(0x10000, 17, 0, 5, 0, 0).isScaleOnly());
    EXPECT_FALSE(fixedMatrix(-0x10000, 0, 0, 5, 0, 0).isScaleOnly());
    EXPECT_TRUE(floatMatrix(2, 1.0f / 4096, 0, 1, 0, 0).isScaleOnly());
    EXPECT_FALSE(floatMatrix(2, 1.0f / 4000, 0, 1, 0, 0).isScaleOnly());
    // The diagonal may be off by 16 raw units either way, and translation is ignored.
    EXPECT_TRUE(fixedMatrix(0x10010, 0, 0, 0xFFF0, 99, 99).isLinearIdentity());
    EXPECT_FALSE(fixedMatrix(0x10011, 0, 0, 0x10000, 0, 0).isLinearIdentity());
    EXPECT_TRUE(floatMatrix(1.0002f, 0, 0, 1, 5, 5).isLinearIdentity());
    // The raw |a * d - b * c| is 1 in all three cases, yet only the last passes, so the
    // determinant alone does not decide this.
    EXPECT_FALSE(fixedMatrix(1, 0, 0, 1, 0, 0).isNonDegenerate());
    EXPECT_FALSE(fixedMatrix(0, 1, 1, 0, 0, 0).isNonDegenerate());
    EXPECT_TRUE(fixedMatrix(1, 1, 0, 1, 0, 0).isNonDegenerate());
}

TEST(Geometry, MatrixMapRectCompareInterpolate)
{
    Rect from = makeRect(0, 100, 0, 50), to = makeRect(10, 210, 20, 45);
    Matrix fixedMap = Matrix::mapRect(from, to, false);
    EXPECT_EQ(fixedMap.a, 0x20000);
    EXPECT_EQ(fixedMap.d, 0x8000);
    EXPECT_EQ(fixedMap.tx, 10);
    EXPECT_EQ(fixedMap.ty, 20);
    EXPECT_EQ(Matrix::transformPoint(fixedMap, { 100, 50 }), (Point { 210, 45 }));
    Matrix floatMap = Matrix::mapRect(from, to, true);
    EXPECT_EQ(floatMap.fa, 2.0f);
    EXPECT_EQ(floatMap.ty, 20);
    Matrix fromPoint = Matrix::mapRect(makeRect(5, 5, 5, 5), to, false);  // zero size counts as 1
    EXPECT_EQ(fromPoint.a, 200 << 16);

    Matrix f1 = fixedMatrix(0x10000, 0, 0, 0x10000, 0, 0);
    Matrix f2 = floatMatrix(1.0f + 1.0f / 65536, 0, 0, 1, 500, 0);
    EXPECT_FALSE(Matrix::nearlyEqualsFixed(f1, fixedMatrix(0x10000, 0, 0, 0x10000, 0, 2), 1));
    EXPECT_TRUE(Matrix::nearlyEqualsFixed(f1, fixedMatrix(0x10001, 0, 0, 0x10000, 0, 1), 1));
    EXPECT_TRUE(Matrix::nearlyEqualsFloat(f1, floatMatrix(1.0005f, 0, 0, 1, 0, 0), 0.001f));
    // f2 is rounded to a = 65537, one raw unit from f1, so tolerance 1 passes and 0 fails. The
    // differing tx of 500 doesn't count because the last argument is false.
    EXPECT_TRUE(Matrix::nearlyEquals(f1, f2, 1, false));   // translation ignored; converted in place
    EXPECT_FALSE(f2.isFloat());
    EXPECT_FALSE(Matrix::nearlyEquals(f1, f2, 0, false));

    Matrix m = fixedMatrix(0, 0, 0, 0, 0, 0);
    Matrix n = fixedMatrix(0x20000, 0x10000, 0, 0x10000, 100, -100);
    Matrix half = Matrix::interpolate(m, n, 0x8000, false);
    EXPECT_EQ(half.a, 0x10000);
    EXPECT_EQ(half.b, 0x8000);
    EXPECT_EQ(half.tx, 50);
    EXPECT_EQ(half.ty, -50);
    // Asking for a float result also converts the operand m in place. The weight is 0.25, giving
    // 2.0 * 0.25 = 0.5 and 100 * 0.25 = 25.
    Matrix halfF = Matrix::interpolate(m, n, 0x4000, true);
    EXPECT_TRUE(halfF.isFloat());
    EXPECT_TRUE(m.isFloat());
    EXPECT_EQ(halfF.fa, 0.5f);
    EXPECT_EQ(halfF.tx, 25);
}

TEST(Geometry, ColourInterpolation)
{
    uint16_t from[4] = { 0, 255, 100, 255 }, to[4] = { 255, 0, 100, 0 }, out[4];
    interpolateColor(from, to, 0x8000, out);
    EXPECT_EQ(out[0], 128);  // 127.5 rounds up
    EXPECT_EQ(out[1], 128);  // 255 - 127.5 rounds up
    EXPECT_EQ(out[2], 100);
    EXPECT_EQ(interpolateRgba(0x00FF0010u, 0xFF00FF20u, 0), 0x00FF0010u);
    EXPECT_EQ(interpolateRgba(0x00FF0010u, 0xFF00FF20u, 0x10000), 0xFF00FF20u);
    // Each byte is blended on its own, with no carry into its neighbour: 0x00 and 0xFF meet at
    // 0x80 in either direction, and 0x10 and 0x20 at 0x18.
    EXPECT_EQ(interpolateRgba(0x00FF0010u, 0xFF00FF20u, 0x8000), 0x80808018u);
}

}  // namespace
}  // namespace vx
