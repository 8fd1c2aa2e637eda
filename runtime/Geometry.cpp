/*
 * Does the 2D arithmetic: lengths and angles of points, bounds of rectangles, affine matrices, and
 * colour blending. Coordinates are integers, while blend positions are 16.16 fixed-point. A matrix
 * keeps its four linear elements in 16.16 or as floats, as its form says, with an integer
 * translation either way. The two forms take separate paths, and concat, nearlyEquals and
 * interpolate may convert their arguments in place. Points map as x' = a*x + c*y + tx and y' = b*x
 * + d*y + ty.
 */
#include "runtime/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vx {

namespace {

// round(2^20 * sqrt(1 + (i / 64)^2)) for i = 0 to 64; the last entry repeated so the
// interpolation may read one past the ratio 1.0.
constexpr uint32_t kLengthFactor[66] = {
    1048576u, 1048704u, 1049088u, 1049727u, 1050622u, 1051771u,
    1053174u, 1054829u, 1056736u, 1058893u, 1061299u, 1063951u,
    1066849u, 1069989u, 1073371u, 1076991u, 1080847u, 1084938u,
    1089259u, 1093808u, 1098584u, 1103581u, 1108799u, 1114232u,
    1119880u, 1125737u, 1131801u, 1138069u, 1144537u, 1151202u,
    1158060u, 1165109u, 1172344u, 1179762u, 1187360u, 1195134u,
    1203081u, 1211198u, 1219480u, 1227926u, 1236531u, 1245292u,
    1254206u, 1263269u, 1272479u, 1281832u, 1291325u, 1300956u,
    1310720u, 1320615u, 1330639u, 1340788u, 1351059u, 1361450u,
    1371958u, 1382581u, 1393314u, 1404158u, 1415107u, 1426161u,
    1437317u, 1448572u, 1459924u, 1471371u, 1482910u, 1482910u,
};

// |v| where the most negative integer counts as 0x7FFFFFFF.
int32_t saturatingAbs(int32_t v)
{
    // Negating the most negative integer would overflow.
    if (v == std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::max();
    return v < 0 ? -v : v;
}

uint32_t unsignedAbs(int32_t v)
{
    // Subtracting in unsigned arithmetic gives 2^31 for the most negative integer, with no
    // overflow.
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

int64_t absDiff(int32_t a, int32_t b)
{
    // The difference is taken in 64 bits, so coordinates at opposite ends of the range do not wrap
    // into a small distance.
    return std::llabs(static_cast<int64_t>(a) - b);
}

// 32-bit truncating division, with the one overflowing quotient wrapped.
int32_t divide32(int32_t n, int32_t d)
{
    // The divisor must not be 0; mapBetween, which calls this, replaces zero sizes with 1.
    if (d == -1)
        return wrapNeg(n);
    return n / d;
}

// A float sum from float operands, computed in double and rounded once.
float sum2(float p1, float q1, float p2, float q2)
{
    // A product of two floats is exact in double, so only the sum and the final narrowing can
    // round.
    return static_cast<float>(static_cast<double>(p1) * q1 + static_cast<double>(p2) * q2);
}

float fixedToFloat(int32_t v)
{
    return static_cast<float>(v / 65536.0);
}

int32_t floatToFixedRounded(double v)
{
    // The scaled value is narrowed to float before rounding. A float has 24 significant bits, so
    // from 256.0 upward the lowest 16.16 bits can be lost.
    return roundFloatToInt32(static_cast<float>(v * 65536.0));
}

}  // namespace

// ---------------------------------------------------------------------------------
// Point
// ---------------------------------------------------------------------------------

int32_t Point::length(Point v)
{
    int32_t ax = saturatingAbs(v.x);
    int32_t ay = saturatingAbs(v.y);
    int32_t big = std::max(ax, ay);
    int32_t small = std::min(ax, ay);
    // The zero vector has no ratio to look up, and dividing by big would fail.
    if (big == 0)
        return 0;
    uint32_t ratio = static_cast<uint32_t>(fixedDiv(small, big));  // 16.16 in [0, 1]
    uint32_t i = ratio >> 10;
    uint64_t f = ratio & 0x3FF;
    // The weights add up to 1024 and the table is scaled by 2^20, so shifting 2^30 by 14 leaves a
    // 16.16 factor.
    uint64_t factor = ((1024 - f) * kLengthFactor[i] + f * kLengthFactor[i + 1]) >> 14;
    return fixmul(big, static_cast<int32_t>(factor));
}

float Point::lengthFloat(FloatPoint v)
{
    // Squares of floats fit easily in a double, so large components do not overflow on the way.
    return static_cast<float>(std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y));
}

int32_t Point::approxLength(Point v)
{
    uint32_t ax = unsignedAbs(v.x);
    uint32_t ay = unsignedAbs(v.y);
    // This is the larger part plus half the smaller, rounded up. It never falls below the true
    // length and exceeds it by up to about 12 percent: (30, 40) gives 70 - 15 = 55 instead of 50.
    return static_cast<int32_t>(ax + ay - (std::min(ax, ay) >> 1));
}

int32_t Point::approxDistance(Point p, Point q)
{
    return approxLength({ wrapSub(p.x, q.x), wrapSub(p.y, q.y) });
}

int32_t Point::distance(Point p, Point q)
{
    return length({ wrapSub(p.x, q.x), wrapSub(p.y, q.y) });
}

Point Point::scaleBy(Point v, int32_t f)
{
    return { fixmul(v.x, f), fixmul(v.y, f) };
}

// Here t = 0 gives q and t = 1.0 gives p, the reverse of the Rect and Matrix versions. With p.x =
// 100, q.x = 200 and t = 16384 (0.25), x is 200 - 25 = 175.
Point Point::interpolate(Point p, Point q, int32_t t)
{
    return { wrapAdd(q.x, fixmul(t, wrapSub(p.x, q.x))), wrapAdd(q.y, fixmul(t, wrapSub(p.y, q.y))) };
}

// Measures from origin, or from (0, 0) when origin is null.
int32_t Point::angle(Point p, const Point* origin)
{
    int32_t x = origin ? wrapSub(p.x, origin->x) : p.x;
    int32_t y = origin ? wrapSub(p.y, origin->y) : p.y;
    return fixedAtan2(y, x, 16, 16);
}

// The counterpart of angle(): takes the angle in the same unit and adds the origin when there is
// one.
Point Point::fromPolar(int32_t r, int32_t angle, const Point* origin)
{
    Point p { fixmul(r, fixedCos(angle, 16, 16)), fixmul(r, fixedSin(angle, 16, 16)) };
    if (origin) {
        p.x = wrapAdd(p.x, origin->x);
        p.y = wrapAdd(p.y, origin->y);
    }
    return p;
}

void Point::setLength(int32_t n)
{
    // The squares of two 32-bit coordinates never overflow a double, so the length is
    // always finite here and the fixed-point fallback for an infinite length is not needed.
    double length = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
    float lengthF = static_cast<float>(length);
    // A zero vector has no direction to stretch and stays as it is. Otherwise both parts are
    // scaled by n / length: (3, 4) with n = 10 becomes (6, 8), and a negative n turns the vector
    // round.
    if (!(lengthF > 0))
        return;
    float f = static_cast<float>(static_cast<double>(n) / lengthF);
    x = roundFloatToInt32(static_cast<float>(static_cast<double>(x) * f));
    y = roundFloatToInt32(static_cast<float>(static_cast<double>(y) * f));
}

// ---------------------------------------------------------------------------------
// Rect
// ---------------------------------------------------------------------------------

void Rect::set(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    xmin = std::min(x1, x2);
    xmax = std::max(x1, x2);
    ymin = std::min(y1, y2);
    ymax = std::max(y1, y2);
}

void Rect::setFromPoints(Point p, Point q)
{
    set(p.x, p.y, q.x, q.y);
}

void Rect::setEmpty()
{
    xmin = xmax = ymin = ymax = kRectEmptyCoord;
}

void Rect::setHuge()
{
    // The bounds are -2^22 and 2^22 - 1, far enough from the 32-bit limits that widths and
    // moderate offsets do not wrap.
    xmin = ymin = -0x400000;
    xmax = ymax = 0x3FFFFF;
}

void Rect::offset(int32_t dx, int32_t dy)
{
    // Moving the marker coordinates would make an empty rectangle look like a real one.
    if (isEmpty())
        return;
    xmin = wrapAdd(xmin, dx);
    xmax = wrapAdd(xmax, dx);
    ymin = wrapAdd(ymin, dy);
    ymax = wrapAdd(ymax, dy);
}

// Indices 0 to 3 are the corners in order round the rectangle, and 4 + i is the middle of the side
// from corner i to the next. Any other index gives the centre. transformRect relies on 0 to 3
// being the four corners.
Point Rect::corner(int index) const
{
    // The shift rounds down, also below zero: -3 and 0 give -2.
    int32_t cx = wrapAdd(xmin, xmax) >> 1;
    int32_t cy = wrapAdd(ymin, ymax) >> 1;
    switch (index) {
    case 0: return { xmin, ymax };
    case 1: return { xmax, ymax };
    case 2: return { xmax, ymin };
    case 3: return { xmin, ymin };
    case 4: return { cx, ymax };
    case 5: return { xmax, cy };
    case 6: return { cx, ymin };
    case 7: return { xmin, cy };
    default: return { cx, cy };
    }
}

void Rect::includePoint(Point p)
{
    // The first point turns an empty rectangle into a zero-sized one at that point, which counts
    // as real from then on.
    if (isEmpty()) {
        xmin = xmax = p.x;
        ymin = ymax = p.y;
        return;
    }
    // Since xmin <= xmax, a point can lie beyond only one of the two sides, so else-if is enough.
    if (p.x < xmin)
        xmin = p.x;
    else if (p.x > xmax)
        xmax = p.x;
    if (p.y < ymin)
        ymin = p.y;
    else if (p.y > ymax)
        ymax = p.y;
}

void Rect::inset(int32_t n)
{
    expand(wrapNeg(n));
}

void Rect::expand(int32_t n)
{
    if (isEmpty())
        return;
    xmin = wrapSub(xmin, n);
    xmax = wrapAdd(xmax, n);
    ymin = wrapSub(ymin, n);
    ymax = wrapAdd(ymax, n);
    // A negative n can push the sides past each other: 0..10 with n = -6 becomes 6..4 and turns
    // empty, while n = -5 leaves 5..5, a valid zero width.
    if (xmin > xmax || ymin > ymax)
        setEmpty();
}

// k is a plain integer factor, not 16.16. A negative k swaps the order of any sides that differ,
// so such a rectangle ends up empty; k = 0 leaves a single point at the origin.
void Rect::scaleBy(int32_t k)
{
    // An empty rectangle stays empty: scaling its marker coordinates would make a
    // zero-sized rectangle far away that every later test takes for a real one.
    if (isEmpty())
        return;
    xmin = wrapMul(xmin, k);
    xmax = wrapMul(xmax, k);
    ymin = wrapMul(ymin, k);
    ymax = wrapMul(ymax, k);
    if (xmin > xmax || ymin > ymax)
        setEmpty();
}

Rect Rect::intersect(const Rect& r, const Rect& s)
{
    // Returned as it is when either input is empty, so this relies on a new Rect starting out
    // empty.
    Rect result;
    if (r.isEmpty() || s.isEmpty())
        return result;
    result.xmin = std::max(r.xmin, s.xmin);
    result.xmax = std::min(r.xmax, s.xmax);
    result.ymin = std::max(r.ymin, s.ymin);
    result.ymax = std::min(r.ymax, s.ymax);
    // Rectangles that only touch give a zero-width or zero-height result, not an empty one.
    if (result.xmin > result.xmax || result.ymin > result.ymax)
        result.setEmpty();
    return result;
}

bool Rect::intersects(const Rect& r, const Rect& s)
{
    if (r.isEmpty())
        return false;
    // They are apart only if one ends strictly before the other begins on some axis, so shared
    // edges count as meeting.
    return !(s.xmax < r.xmin || r.xmax < s.xmin || s.ymax < r.ymin || r.ymax < s.ymin);
}

bool Rect::containsPoint(const Rect& r, Point p)
{
    // All four edges belong to the rectangle.
    return r.xmin <= p.x && p.x <= r.xmax && r.ymin <= p.y && p.y <= r.ymax;
}

bool Rect::containsRect(const Rect& r, const Rect& s)
{
    return s.xmin >= r.xmin && s.xmax <= r.xmax && s.ymin >= r.ymin && s.ymax <= r.ymax;
}

bool Rect::nearlyEquals(const Rect& r, const Rect& s, int32_t tolerance)
{
    // An empty rectangle matches only another empty one; the tolerance is not applied to marker
    // coordinates.
    if (r.isEmpty() || s.isEmpty())
        return r.isEmpty() && s.isEmpty();
    return absDiff(r.xmin, s.xmin) <= tolerance && absDiff(r.xmax, s.xmax) <= tolerance
        && absDiff(r.ymin, s.ymin) <= tolerance && absDiff(r.ymax, s.ymax) <= tolerance;
}

Rect Rect::unite(const Rect& r, const Rect& s)
{
    // An empty side adds nothing. Its marker coordinates must stay out of the min and max below,
    // where they would stretch the result.
    if (r.isEmpty())
        return s;
    if (s.isEmpty())
        return r;
    Rect result;
    result.xmin = std::min(r.xmin, s.xmin);
    result.xmax = std::max(r.xmax, s.xmax);
    result.ymin = std::min(r.ymin, s.ymin);
    result.ymax = std::max(r.ymax, s.ymax);
    return result;
}

int32_t Rect::diagonal(const Rect& r)
{
    return Point::length({ wrapSub(r.xmax, r.xmin), wrapSub(r.ymax, r.ymin) });
}

int32_t Rect::distance(const Rect& r, const Rect& s)
{
    // The free space between two ranges on one axis, 0 when they overlap or touch. Gaps of 3 in x
    // and 4 in y give a distance of 5.
    auto gap = [](int32_t rMin, int32_t rMax, int32_t sMin, int32_t sMax) {
        int32_t g = wrapSub(rMin, sMax);
        if (g > 0)
            return g;
        g = wrapSub(sMin, rMax);
        return g > 0 ? g : 0;
    };
    return Point::length({ gap(r.xmin, r.xmax, s.xmin, s.xmax), gap(r.ymin, r.ymax, s.ymin, s.ymax) });
}

// Moves each edge of r by the shift of the same frame edge, scaled by r's size over the size of
// from; where r lies within the frame is not considered. If from is 0..100, to is 0..200 and r is
// 0..50, xmax moves by 100 * 50 / 100 = 50.
void Rect::mapBetween(const Rect& from, const Rect& to, Rect& r)
{
    int32_t w = wrapSub(from.xmax, from.xmin);
    int32_t h = wrapSub(from.ymax, from.ymin);
    if (w == 0)
        w = 1;
    if (h == 0)
        h = 1;
    // The size of r is taken before any edge moves, since both edges of an axis are scaled by the
    // old size.
    int32_t rw = wrapSub(r.xmax, r.xmin);
    int32_t rh = wrapSub(r.ymax, r.ymin);
    auto move = [](int32_t edgeDelta, int32_t size, int32_t frame) {
        return divide32(wrapMul(edgeDelta, size), frame);
    };
    r.xmin = wrapAdd(r.xmin, move(wrapSub(to.xmin, from.xmin), rw, w));
    r.xmax = wrapAdd(r.xmax, move(wrapSub(to.xmax, from.xmax), rw, w));
    r.ymin = wrapAdd(r.ymin, move(wrapSub(to.ymin, from.ymin), rh, h));
    r.ymax = wrapAdd(r.ymax, move(wrapSub(to.ymax, from.ymax), rh, h));
}

// t = 0 gives r and t = 1.0 gives s, edge by edge.
Rect Rect::interpolate(const Rect& r, const Rect& s, int32_t t)
{
    auto mix = [t](int32_t p, int32_t q) { return wrapAdd(p, fixmul(t, wrapSub(q, p))); };
    Rect result;
    result.xmin = mix(r.xmin, s.xmin);
    result.xmax = mix(r.xmax, s.xmax);
    result.ymin = mix(r.ymin, s.ymin);
    result.ymax = mix(r.ymax, s.ymax);
    return result;
}

// ---------------------------------------------------------------------------------
// FloatMatrix
// ---------------------------------------------------------------------------------

FloatPoint FloatMatrix::transform(FloatPoint p) const
{
    return {
        static_cast<float>(static_cast<double>(c) * p.y + static_cast<double>(a) * p.x + tx),
        static_cast<float>(static_cast<double>(b) * p.x + static_cast<double>(d) * p.y + ty),
    };
}

// ---------------------------------------------------------------------------------
// Matrix: elements and forms
// ---------------------------------------------------------------------------------

Matrix Matrix::identity(bool useFloat)
{
    Matrix m;
    m.setIdentity(useFloat);
    return m;
}

void Matrix::setIdentity(bool useFloat)
{
    if (useFloat) {
        fa = fd = 1.0f;
        fb = fc = 0.0f;
        form = MatrixForm::Float;
    } else {
        a = d = kFixedOne;
        b = c = 0;
        form = MatrixForm::Fixed;
    }
    tx = ty = 0;
}

void Matrix::set(double va, double vb, double vc, double vd, int32_t x, int32_t y)
{
    // Writes in the form the matrix already has and leaves the form alone, so the caller picks it
    // beforehand. The fixed elements come straight from double, unlike in setA() to setD(), which
    // pass through float.
    if (isFloat()) {
        fa = static_cast<float>(va);
        fb = static_cast<float>(vb);
        fc = static_cast<float>(vc);
        fd = static_cast<float>(vd);
    } else {
        a = doubleToInt32(va * 65536.0);
        b = doubleToInt32(vb * 65536.0);
        c = doubleToInt32(vc * 65536.0);
        d = doubleToInt32(vd * 65536.0);
    }
    tx = x;
    ty = y;
}

double Matrix::getA() const { return isFloat() ? static_cast<double>(fa) : a / 65536.0; }
double Matrix::getB() const { return isFloat() ? static_cast<double>(fb) : b / 65536.0; }
double Matrix::getC() const { return isFloat() ? static_cast<double>(fc) : c / 65536.0; }
double Matrix::getD() const { return isFloat() ? static_cast<double>(fd) : d / 65536.0; }

void Matrix::setA(double v)
{
    if (isFloat())
        fa = static_cast<float>(v);
    else
        a = floatToFixedRounded(v);
}

void Matrix::setB(double v)
{
    if (isFloat())
        fb = static_cast<float>(v);
    else
        b = floatToFixedRounded(v);
}

void Matrix::setC(double v)
{
    if (isFloat())
        fc = static_cast<float>(v);
    else
        c = floatToFixedRounded(v);
}

void Matrix::setD(double v)
{
    if (isFloat())
        fd = static_cast<float>(v);
    else
        d = floatToFixedRounded(v);
}

void Matrix::toFloat()
{
    if (isFloat())
        return;
    // All four elements are converted before the first is stored, so no store can disturb one
    // still to be read if the two forms share storage. toFixed() does the same.
    float na = fixedToFloat(a), nb = fixedToFloat(b), nc = fixedToFloat(c), nd = fixedToFloat(d);
    fa = na;
    fb = nb;
    fc = nc;
    fd = nd;
    form = MatrixForm::Float;
}

void Matrix::toFixed()
{
    if (!isFloat())
        return;
    int32_t na = floatToFixedRounded(fa), nb = floatToFixedRounded(fb);
    int32_t nc = floatToFixedRounded(fc), nd = floatToFixedRounded(fd);
    a = na;
    b = nb;
    c = nc;
    d = nd;
    form = MatrixForm::Fixed;
}

void Matrix::setScale(int32_t sx, int32_t sy)
{
    a = sx;
    d = sy;
    b = c = 0;
    tx = ty = 0;
    form = MatrixForm::Fixed;
}

void Matrix::setScaleFloat(float sx, float sy)
{
    fa = sx;
    fd = sy;
    fb = fc = 0.0f;
    tx = ty = 0;
    form = MatrixForm::Float;
}

void Matrix::setRotationFixed(int32_t angle)
{
    // b is the sine and c its negative, so a positive angle turns the x axis towards positive y.
    a = d = fixedCos(angle, 16, 16);
    b = fixedSin(angle, 16, 16);
    c = wrapNeg(b);
    tx = ty = 0;
    form = MatrixForm::Fixed;
}

void Matrix::setRotationFloat(float degrees)
{
    // The factor turns degrees into radians; the fixed version takes its angle in the unit of
    // fixedCos instead.
    double theta = static_cast<double>(degrees) * 0.017453292522222223;
    fa = fd = static_cast<float>(std::cos(theta));
    fb = static_cast<float>(std::sin(theta));
    fc = -fb;
    tx = ty = 0;
    form = MatrixForm::Float;
}

// Accepts b and c within 1/4096 of zero, which is 16 steps of 1/65536 in fixed form. Mirroring or
// zero scales do not pass, since a and d must be positive.
bool Matrix::isScaleOnly() const
{
    if (isFloat()) {
        constexpr float limit = 1.0f / 4096.0f;
        return std::fabs(fb) <= limit && std::fabs(fc) <= limit && fa > 0 && fd > 0;
    }
    return std::llabs(b) <= 16 && std::llabs(c) <= 16 && a > 0 && d > 0;
}

// Uses the same 1/4096 tolerance on all four elements; the translation is not looked at.
bool Matrix::isLinearIdentity() const
{
    if (isFloat()) {
        constexpr double limit = 1.0 / 4096.0;
        return std::fabs(fa - 1.0) <= limit && std::fabs(static_cast<double>(fb)) <= limit
            && std::fabs(static_cast<double>(fc)) <= limit && std::fabs(fd - 1.0) <= limit;
    }
    return absDiff(a, kFixedOne) <= 16 && std::llabs(b) <= 16 && std::llabs(c) <= 16
        && absDiff(d, kFixedOne) <= 16;
}

// True only when the matrix neither keeps the axes (b and c both 0) nor swaps them (a and d both
// 0). No determinant is computed: the identity gives false.
bool Matrix::isNonDegenerate() const
{
    if (isFloat())
        return !((fb == 0 && fc == 0) || (fa == 0 && fd == 0));
    return !((b == 0 && c == 0) || (a == 0 && d == 0));
}

FloatMatrix Matrix::toFloatMatrix() const
{
    FloatMatrix m;
    m.a = static_cast<float>(getA());
    m.b = static_cast<float>(getB());
    m.c = static_cast<float>(getC());
    m.d = static_cast<float>(getD());
    // A float holds integers exactly only up to 2^24, so larger translations are rounded here.
    m.tx = static_cast<float>(tx);
    m.ty = static_cast<float>(ty);
    return m;
}

// ---------------------------------------------------------------------------------
// Matrix: transforming
// ---------------------------------------------------------------------------------

Point Matrix::transformVector(const Matrix& m, Point v)
{
    if (m.isFloat()) {
        float x = static_cast<float>(v.x);
        float y = static_cast<float>(v.y);
        if (m.fb == 0 && m.fc == 0) {
            return { roundFloatToInt32(static_cast<float>(static_cast<double>(x) * m.fa)),
                     roundFloatToInt32(static_cast<float>(static_cast<double>(y) * m.fd)) };
        }
        return { roundFloatToInt32(sum2(x, m.fa, y, m.fc)), roundFloatToInt32(sum2(y, m.fd, x, m.fb)) };
    }
    if (m.b == 0 && m.c == 0)
        return { fixmul(m.a, v.x), fixmul(m.d, v.y) };
    // Each product is rounded to an integer before the sum, whereas the float path above rounds
    // once after adding.
    return { wrapAdd(fixmul(m.a, v.x), fixmul(m.c, v.y)), wrapAdd(fixmul(m.b, v.x), fixmul(m.d, v.y)) };
}

Point Matrix::transformPoint(const Matrix& m, Point p)
{
    Point v = transformVector(m, p);
    return { wrapAdd(v.x, m.tx), wrapAdd(v.y, m.ty) };
}

// Gives the bounding box of the four mapped corners, so after a rotation it is larger than the
// mapped shape; mappedRectContains tests the shape itself.
Rect Matrix::transformRect(const Matrix& m, const Rect& r)
{
    Rect result;
    if (r.isEmpty())
        return result;
    Point first = transformPoint(m, r.corner(0));
    result.xmin = result.xmax = first.x;
    result.ymin = result.ymax = first.y;
    for (int i = 1; i < 4; ++i) {
        Point p = transformPoint(m, r.corner(i));
        result.xmin = std::min(result.xmin, p.x);
        result.xmax = std::max(result.xmax, p.x);
        result.ymin = std::min(result.ymin, p.y);
        result.ymax = std::max(result.ymax, p.y);
    }
    return result;
}

bool Matrix::mappedRectContains(const Matrix& m, const Rect& r, Point p)
{
    if (r.isEmpty())
        return false;
    // The corners as transformRect takes them: the point's place along the two sides
    // that leave the first corner, each between 0 and 1 on the shape.
    const Point o = transformPoint(m, Point{r.xmin, r.ymin});
    const Point x = transformPoint(m, Point{r.xmax, r.ymin});
    const Point y = transformPoint(m, Point{r.xmin, r.ymax});
    const double ux = double(x.x) - o.x, uy = double(x.y) - o.y;
    const double vx = double(y.x) - o.x, vy = double(y.y) - o.y;
    const double dx = double(p.x) - o.x, dy = double(p.y) - o.y;
    // Solves d = s*u + t*v by Cramer's rule. With u = (10, 0), v = (0, 20) and d = (5, 5), det is
    // 200, s = 100 / 200 = 0.5 and t = 50 / 200 = 0.25, so the point is inside. Mirroring changes
    // the sign of det and of both numerators, which leaves s and t right.
    const double det = ux * vy - uy * vx;
    if (det == 0) {
        // Flattened to a line or a point: its bounding box is all there is of it.
        return Rect::containsPoint(transformRect(m, r), p);
    }
    const double s = (dx * vy - dy * vx) / det;
    const double t = (ux * dy - uy * dx) / det;
    return s >= 0 && s <= 1 && t >= 0 && t <= 1;
}

// Measures how the matrix stretches a diagonal, so unequal x and y scales are blended into one
// number. At scale 2, n = 100 maps to (200, 200), of length about 283, which comes back to about
// 200. The sign of n is lost.
int32_t Matrix::transformDistance(const Matrix& m, int32_t n)
{
    // 46341 / 65536 is about 1 / sqrt(2): the diagonal vector (n, n) back to length n.
    int32_t result = fixmul(Point::length(transformVector(m, { n, n })), 46341);
    // A positive distance never shrinks to nothing.
    if (n > 0 && result < 1)
        result = 1;
    return result;
}

// ---------------------------------------------------------------------------------
// Matrix: concatenation and inversion
// ---------------------------------------------------------------------------------

namespace {

// Combines two matrices in float form, f applied first and s second; both callers convert to float
// beforehand.
Matrix concatFloatForms(float fa, float fb, float fc, float fd, int32_t ftx, int32_t fty,
                        float sa, float sb, float sc, float sd, int32_t stx, int32_t sty)
{
    Matrix r;
    r.form = MatrixForm::Float;
    float x = static_cast<float>(ftx);
    float y = static_cast<float>(fty);
    // Two pure scales combine element by element, and b and c stay exactly 0, so later calls can
    // take the short paths too.
    if (fb == 0 && fc == 0 && sb == 0 && sc == 0) {
        r.fa = static_cast<float>(static_cast<double>(fa) * sa);
        r.fd = static_cast<float>(static_cast<double>(fd) * sd);
        r.fb = r.fc = 0.0f;
        r.tx = wrapAdd(roundFloatToInt32(static_cast<float>(static_cast<double>(x) * sa)), stx);
        r.ty = wrapAdd(roundFloatToInt32(static_cast<float>(static_cast<double>(y) * sd)), sty);
        return r;
    }
    r.fa = sum2(fa, sa, fb, sc);
    r.fb = sum2(fa, sb, fb, sd);
    r.fc = sum2(fc, sa, fd, sc);
    r.fd = sum2(fc, sb, fd, sd);
    // The first translation goes through the second matrix's linear part and is rounded to an
    // integer before the second translation is added.
    r.tx = wrapAdd(roundFloatToInt32(sum2(x, sa, y, sc)), stx);
    r.ty = wrapAdd(roundFloatToInt32(sum2(x, sb, y, sd)), sty);
    return r;
}

}  // namespace

// The result applies f first, then s. If either is in float form, both arguments are converted to
// float in place, which the caller will see; concatFloat works on copies instead.
Matrix Matrix::concat(Matrix& f, Matrix& s)
{
    if (f.isFloat() || s.isFloat()) {
        f.toFloat();
        s.toFloat();
        return concatFloatForms(f.fa, f.fb, f.fc, f.fd, f.tx, f.ty, s.fa, s.fb, s.fc, s.fd, s.tx, s.ty);
    }
    Matrix r;
    r.form = MatrixForm::Fixed;
    if (f.b == 0 && f.c == 0 && s.b == 0 && s.c == 0) {
        r.a = fixmul(f.a, s.a);
        r.d = fixmul(f.d, s.d);
        r.b = r.c = 0;
        r.tx = wrapAdd(fixmul(f.tx, s.a), s.tx);
        r.ty = wrapAdd(fixmul(f.ty, s.d), s.ty);
        return r;
    }
    // The element a gathers both routes from x to x: straight through f.a and s.a, and by way of y
    // through f.b and s.c. The others follow the same pattern.
    r.a = wrapAdd(fixmul(f.a, s.a), fixmul(f.b, s.c));
    r.b = wrapAdd(fixmul(f.a, s.b), fixmul(f.b, s.d));
    r.c = wrapAdd(fixmul(f.c, s.a), fixmul(f.d, s.c));
    r.d = wrapAdd(fixmul(f.c, s.b), fixmul(f.d, s.d));
    r.tx = wrapAdd(wrapAdd(fixmul(f.tx, s.a), fixmul(f.ty, s.c)), s.tx);
    r.ty = wrapAdd(wrapAdd(fixmul(f.tx, s.b), fixmul(f.ty, s.d)), s.ty);
    return r;
}

Matrix Matrix::concatFloat(const Matrix& f, const Matrix& s)
{
    Matrix ff = f;
    Matrix ss = s;
    ff.toFloat();
    ss.toFloat();
    return concatFloatForms(ff.fa, ff.fb, ff.fc, ff.fd, ff.tx, ff.ty, ss.fa, ss.fb, ss.fc, ss.fd, ss.tx, ss.ty);
}

// The result keeps the form of m; useFloat only chooses the form of the identity returned for a
// float matrix whose determinant is 0. A fixed matrix without a usable determinant gives the fixed
// identity.
Matrix Matrix::invert(const Matrix& m, bool useFloat)
{
    Matrix r;
    if (m.isFloat()) {
        r.form = MatrixForm::Float;
        // The translation enters the sums as an exact integer, unlike transformed points.
        double x = m.tx;
        double y = m.ty;
        if (m.fb == 0 && m.fc == 0) {
            r.fa = 1.0f / m.fa;
            r.fd = 1.0f / m.fd;
            r.fb = r.fc = 0.0f;
            // The inverse must undo the translation after the scale: with scale 2 and tx = 10, fa
            // is 0.5 and the new tx is -5.
            r.tx = wrapNeg(roundFloatToInt32(static_cast<float>(x * r.fa)));
            r.ty = wrapNeg(roundFloatToInt32(static_cast<float>(y * r.fd)));
            return r;
        }
        float det = sum2(m.fd, m.fa, -m.fb, m.fc);
        if (det == 0)
            return identity(useFloat);
        r.fa = m.fd / det;
        r.fb = -m.fb / det;
        r.fc = -m.fc / det;
        r.fd = m.fa / det;
        r.tx = wrapNeg(roundFloatToInt32(static_cast<float>(y * r.fc + x * r.fa)));
        r.ty = wrapNeg(roundFloatToInt32(static_cast<float>(y * r.fd + x * r.fb)));
        return r;
    }

    r.form = MatrixForm::Fixed;
    if (m.b == 0 && m.c == 0) {
        r.a = fixedDiv(kFixedOne, m.a);
        r.d = fixedDiv(kFixedOne, m.d);
        r.b = r.c = 0;
        r.tx = wrapNeg(fixmul(r.a, m.tx));
        r.ty = wrapNeg(fixmul(r.d, m.ty));
        return r;
    }

    // Normalise the elements so the determinant keeps as many bits as 32 bits allow.
    uint32_t magnitude = unsignedAbs(m.a) | unsignedAbs(m.b) | unsignedAbs(m.c) | unsignedAbs(m.d);
    if (magnitude == 0)
        return identity(false);
    int shifts = 0;
    // With the top eight bits clear, a shift by 6 cannot push a set bit out.
    while ((magnitude & 0xFF000000u) == 0) {
        magnitude <<= 6;
        shifts += 6;
    }
    while ((magnitude & 0xE0000000u) == 0) {
        magnitude <<= 1;
        shifts += 1;
    }
    // g is how many low bits each 64-bit product gives up so that the determinant fits in 32 bits.
    // For a quarter turn with elements of 1.0 (65536), shifts is 13, g is 6 and det is 2^32 >> 6 =
    // 2^26.
    int g = 2 * (16 - shifts);
    int32_t det;
    // After 16 or more shifts every element is below 2^14, so the products fit in 32 bits and are
    // kept exact.
    if (g <= 0) {
        g = 0;
        det = wrapSub(wrapMul(m.a, m.d), wrapMul(m.b, m.c));
    } else {
        // Adding half of the dropped part rounds to nearest instead of down.
        int64_t half = int64_t { 1 } << (g - 1);
        int64_t ad = (static_cast<int64_t>(m.a) * m.d + half) >> g;
        int64_t bc = (static_cast<int64_t>(m.b) * m.c + half) >> g;
        det = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ad - bc)));
    }
    if (det == 0)
        return identity(false);
    // The elements are scaled to match the determinant, so the quotient comes out in 16.16. In the
    // quarter turn, scale is 10 and 65536 << 10 is 2^26, which divided by det gives 1.0 again.
    // Large elements make scale negative and are shifted down instead.
    int scale = 16 - g;
    auto scaled = [scale](int32_t e) {
        if (scale >= 0)
            return static_cast<int32_t>(static_cast<uint32_t>(e) << scale);
        return e >> -scale;
    };
    r.a = fixedDiv(scaled(m.d), det);
    r.b = wrapNeg(fixedDiv(scaled(m.b), det));
    r.c = wrapNeg(fixedDiv(scaled(m.c), det));
    r.d = fixedDiv(scaled(m.a), det);
    // The old translation goes through the inverted linear part and is then negated, so r.a to r.d
    // have to be final by this point.
    Point t = transformVector(r, { m.tx, m.ty });
    r.tx = wrapNeg(t.x);
    r.ty = wrapNeg(t.y);
    return r;
}

// ---------------------------------------------------------------------------------
// Matrix: decomposition, mapping, comparison, interpolation
// ---------------------------------------------------------------------------------

Matrix::Decomposition Matrix::decompose(const Matrix& m, bool wantSkew)
{
    Matrix fixed = m;
    fixed.toFixed();
    // Cleared so that the comparison below sees only the linear part; the rebuilt matrix has no
    // translation either.
    fixed.tx = fixed.ty = 0;
    Decomposition result;
    result.xScale = Point::length({ fixed.a, fixed.b });
    result.yScale = Point::length({ fixed.c, fixed.d });
    result.rotation = fixedAtan2(fixed.b, fixed.a, 16, 16);
    if (wantSkew) {
        // Rebuilds the matrix from its scales and rotation; if any element is off by more than
        // 4096 / 65536 = 1/16, the parts do not describe it. Lengths are never negative, so a
        // mirrored matrix counts as skewed too.
        Matrix scale;
        scale.setScale(result.xScale, result.yScale);
        Matrix rotation;
        rotation.setRotationFixed(result.rotation);
        Matrix combined = concat(scale, rotation);
        result.skewed = !nearlyEqualsFixed(combined, fixed, 4096);
    }
    return result;
}

Matrix Matrix::mapRect(const Rect& from, const Rect& to, bool useFloat)
{
    int32_t w = std::max(wrapSub(from.xmax, from.xmin), 1);
    int32_t h = std::max(wrapSub(from.ymax, from.ymin), 1);
    int32_t toWidth = wrapSub(to.xmax, to.xmin);
    int32_t toHeight = wrapSub(to.ymax, to.ymin);
    Matrix r;
    if (useFloat) {
        r.form = MatrixForm::Float;
        r.fa = static_cast<float>(static_cast<double>(toWidth) / w);
        r.fd = static_cast<float>(static_cast<double>(toHeight) / h);
        r.fb = r.fc = 0.0f;
        r.tx = roundFloatToInt32(static_cast<float>(to.xmin - static_cast<double>(from.xmin) * r.fa));
        // x is anchored at xmin but y at ymax, so in y any rounding error of the scale shows at
        // the ymin side.
        r.ty = roundFloatToInt32(static_cast<float>(to.ymax - static_cast<double>(from.ymax) * r.fd));
        return r;
    }
    r.form = MatrixForm::Fixed;
    r.a = fixedDiv(toWidth, w);
    r.d = fixedDiv(toHeight, h);
    r.b = r.c = 0;
    r.tx = wrapSub(to.xmin, fixmul(from.xmin, r.a));
    r.ty = wrapSub(to.ymax, fixmul(from.ymax, r.d));
    return r;
}

bool Matrix::nearlyEqualsFixed(const Matrix& m, const Matrix& n, int32_t tolerance)
{
    // Reads the fixed elements directly, so both matrices must be in fixed form. The one tolerance
    // means 1/65536 steps for the elements but whole units for the translation.
    return absDiff(m.a, n.a) <= tolerance && absDiff(m.b, n.b) <= tolerance
        && absDiff(m.c, n.c) <= tolerance && absDiff(m.d, n.d) <= tolerance
        && absDiff(m.tx, n.tx) <= tolerance && absDiff(m.ty, n.ty) <= tolerance;
}

bool Matrix::nearlyEqualsFloat(const Matrix& m, const Matrix& n, float tolerance)
{
    // Reads through the getters, so the forms may differ and neither matrix is changed; the
    // translation is compared as well.
    auto near = [tolerance](double p, double q) { return std::fabs(p - q) <= tolerance; };
    return near(m.getA(), n.getA()) && near(m.getB(), n.getB()) && near(m.getC(), n.getC())
        && near(m.getD(), n.getD()) && near(static_cast<float>(m.tx), static_cast<float>(n.tx))
        && near(static_cast<float>(m.ty), static_cast<float>(n.ty));
}

// Converts both arguments in place and ignores the translation. The tolerance is a plain
// difference in float form but a count of 1/65536 steps in fixed form: 16 there means 1/4096.
bool Matrix::nearlyEquals(Matrix& m, Matrix& n, double tolerance, bool useFloat)
{
    if (useFloat) {
        m.toFloat();
        n.toFloat();
        auto near = [tolerance](float p, float q) {
            return std::fabs(static_cast<double>(p) - q) <= tolerance;
        };
        return near(m.fa, n.fa) && near(m.fb, n.fb) && near(m.fc, n.fc) && near(m.fd, n.fd);
    }
    m.toFixed();
    n.toFixed();
    auto near = [tolerance](int32_t p, int32_t q) { return static_cast<double>(absDiff(p, q)) <= tolerance; };
    return near(m.a, n.a) && near(m.b, n.b) && near(m.c, n.c) && near(m.d, n.d);
}

// t = 0 gives m and t = 1.0 gives n. Both arguments are left converted to the requested form.
// Elements are blended one by one, so halfway between two rotations the result is generally not a
// pure rotation.
Matrix Matrix::interpolate(Matrix& m, Matrix& n, int32_t t, bool useFloat)
{
    Matrix r;
    if (useFloat) {
        m.toFloat();
        n.toFloat();
        auto mix = [t](float p, float q) {
            return static_cast<float>(p + t * (static_cast<double>(q) - p) / 65536.0);
        };
        r.form = MatrixForm::Float;
        r.fa = mix(m.fa, n.fa);
        r.fb = mix(m.fb, n.fb);
        r.fc = mix(m.fc, n.fc);
        r.fd = mix(m.fd, n.fd);
    } else {
        m.toFixed();
        n.toFixed();
        auto mix = [t](int32_t p, int32_t q) { return wrapAdd(p, fixmul(t, wrapSub(q, p))); };
        r.form = MatrixForm::Fixed;
        r.a = mix(m.a, n.a);
        r.b = mix(m.b, n.b);
        r.c = mix(m.c, n.c);
        r.d = mix(m.d, n.d);
    }
    r.tx = wrapAdd(m.tx, fixmul(t, wrapSub(n.tx, m.tx)));
    r.ty = wrapAdd(m.ty, fixmul(t, wrapSub(n.ty, m.ty)));
    return r;
}

// ---------------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------------

void interpolateColor(const uint16_t from[4], const uint16_t to[4], int32_t t, uint16_t out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint16_t>(from[i] + fixmul(t, static_cast<int32_t>(to[i]) - from[i]));
}

uint32_t interpolateRgba(uint32_t from, uint32_t to, int32_t t)
{
    // Clamping returns the end colours exactly and keeps the product below 2^24 in size.
    if (t <= 0)
        return from;
    if (t >= kFixedOne)
        return to;
    uint32_t result = 0;
    // Each byte is blended on its own, so the order of the channels does not matter.
    for (int shift = 0; shift < 32; shift += 8) {
        int32_t f = static_cast<int32_t>((from >> shift) & 0xFF);
        int32_t g = static_cast<int32_t>((to >> shift) & 0xFF);
        int32_t product = (g - f) * t;
        // Adding bit 15 rounds to nearest. From 0 to 255 at t = 32768 the product is 127.5 in
        // 16.16, giving 127 + 1 = 128; from 255 to 0 it is -128 + 1 = -127, again 128.
        int32_t v = f + (product >> 16) + ((product >> 15) & 1);
        result |= (static_cast<uint32_t>(v) & 0xFF) << shift;
    }
    return result;
}

}  // namespace vx
