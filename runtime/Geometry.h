#pragma once

// The integer geometry of the stage: points and rectangles in twips (1/20 pixel) and the
// 2-D affine matrix, kept either in 16.16 fixed point (content of movie version 7 and
// below) or in 32-bit floats (version 8 and above). Every operation is exact about its
// rounding:
// - 16.16 products are `fixmul` (rounded half up), quotients `fixedDiv` (rounded, saturated);
// - float sums are computed in double and rounded once to float, then to the nearest
//   integer with ties to even, as the player's 53-bit floating point did.
//
// Operations that depend on the running movie's matrix form take `useFloat`, which the
// caller reads from the core player (float matrices from movie version 8 on).

#include "runtime/Numeric.h"

#include <cstdint>

namespace vx {

struct FloatPoint {
    float x = 0;
    float y = 0;
};

struct Point {
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const Point&) const = default;

    // Fast Euclidean length from a table of sqrt(1 + r^2); exact for ratios on the table's
    // nodes. The most negative coordinate counts as 0x7FFFFFFF.
    static int32_t length(Point v);
    static float lengthFloat(FloatPoint v);
    // |x| + |y| - min(|x|, |y|) / 2.
    static int32_t approxLength(Point v);
    static int32_t approxDistance(Point p, Point q);
    static int32_t distance(Point p, Point q);
    // Both coordinates times the 16.16 factor f.
    static Point scaleBy(Point v, int32_t f);
    // q + t (p - q) per axis for a 16.16 ratio t: 0 gives q, 0x10000 gives p.
    static Point interpolate(Point p, Point q, int32_t t);
    // The angle of p (relative to origin when given) in 16.16 degrees.
    static int32_t angle(Point p, const Point* origin = nullptr);
    // The point at radius r and angle (16.16 degrees), offset by origin when given.
    static Point fromPolar(int32_t r, int32_t angle, const Point* origin = nullptr);
    // Rescales this vector to the length n (nothing changes for a zero vector).
    void setLength(int32_t n);
};

// The coordinate every field of an empty rectangle holds.
constexpr int32_t kRectEmptyCoord = 0x7FFFFFF;

struct Rect {
    int32_t xmin = kRectEmptyCoord;
    int32_t xmax = kRectEmptyCoord;
    int32_t ymin = kRectEmptyCoord;
    int32_t ymax = kRectEmptyCoord;

    bool operator==(const Rect&) const = default;

    // The emptiness test looks at xmin only.
    bool isEmpty() const { return xmin == kRectEmptyCoord; }

    // Each axis ordered (min, max).
    void set(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void setFromPoints(Point p, Point q);
    void setEmpty();
    // -0x400000 to 0x3FFFFF on both axes.
    void setHuge();
    // Moves a non-empty rectangle.
    void offset(int32_t dx, int32_t dy);
    // 0 (xmin, ymax), 1 (xmax, ymax), 2 (xmax, ymin), 3 (xmin, ymin), 4 to 7 the edge
    // midpoints bottom, right, top, left; anything else the centre.
    Point corner(int index) const;
    // An empty rectangle becomes the point; otherwise grows to take it in.
    void includePoint(Point p);
    // Edges of a non-empty rectangle move inwards (outwards) by n; inverted becomes empty.
    void inset(int32_t n);
    void expand(int32_t n);
    // All four edges times k; an inverted result (or an empty rectangle) is empty.
    void scaleBy(int32_t k);

    // Empty when either is empty or the result is inverted; shared edges give zero width.
    static Rect intersect(const Rect& r, const Rect& s);
    static bool intersects(const Rect& r, const Rect& s);
    static bool containsPoint(const Rect& r, Point p);
    // No emptiness test.
    static bool containsRect(const Rect& r, const Rect& s);
    static bool nearlyEquals(const Rect& r, const Rect& s, int32_t tolerance);
    static Rect unite(const Rect& r, const Rect& s);
    static int32_t diagonal(const Rect& r);
    // The length of the gap between two rectangles (0 when they overlap on both axes).
    static int32_t distance(const Rect& r, const Rect& s);
    // Moves r's edges by the movement of the frame's edges from `from` to `to`, scaled by
    // r's size over the frame's size (32-bit arithmetic, truncating division).
    static void mapBetween(const Rect& from, const Rect& to, Rect& r);
    // Each field r + t (s - r) for a 16.16 ratio t.
    static Rect interpolate(const Rect& r, const Rect& s, int32_t t);
};

struct FloatMatrix {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    // x' = c·y + a·x + tx, y' = b·x + d·y + ty.
    FloatPoint transform(FloatPoint p) const;
};

enum class MatrixForm : int32_t {
    Fixed = 0,
    Float = 1,
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty. The elements a to d hold either signed 16.16
// values (`a`) or floats (`fa`), as `form` says; tx and ty are twips in both forms.
struct Matrix {
    union {
        int32_t a = kFixedOne;
        float fa;
    };
    union {
        int32_t b = 0;
        float fb;
    };
    union {
        int32_t c = 0;
        float fc;
    };
    union {
        int32_t d = kFixedOne;
        float fd;
    };
    int32_t tx = 0;
    int32_t ty = 0;
    MatrixForm form = MatrixForm::Fixed;

    bool isFloat() const { return form == MatrixForm::Float; }

    static Matrix identity(bool useFloat);
    void setIdentity(bool useFloat);

    // Stored in the current form; fixed elements are truncated toward zero.
    void set(double a, double b, double c, double d, int32_t tx, int32_t ty);

    // Elements as doubles (fixed: value / 65536).
    double getA() const;
    double getB() const;
    double getC() const;
    double getD() const;
    // In the current form; fixed elements rounded (to single precision, then to nearest).
    void setA(double value);
    void setB(double value);
    void setC(double value);
    void setD(double value);

    // Convert the four elements in place and set the form.
    void toFloat();
    void toFixed();

    // Scale and rotation matrices, without translation.
    void setScale(int32_t sx, int32_t sy);       // 16.16 factors, fixed form
    void setScaleFloat(float sx, float sy);      // float form
    void setRotationFixed(int32_t angle);        // 16.16 degrees
    void setRotationFloat(float degrees);

    // Float: |b|, |c| <= 1/4096 and a, d > 0; fixed: |b|, |c| <= 16 and a, d > 0.
    bool isScaleOnly() const;
    // a and d within 1/4096 (16 in fixed) of 1, b and c of 0; translation ignored.
    bool isLinearIdentity() const;
    // False when b and c are both 0 or a and d are both 0: the matrix rotates or skews.
    bool isNonDegenerate() const;

    FloatMatrix toFloatMatrix() const;

    // The same form and the same element words (no tolerance).
    static bool sameWords(const Matrix& m, const Matrix& n)
    {
        return m.form == n.form && m.a == n.a && m.b == n.b && m.c == n.c && m.d == n.d && m.tx == n.tx &&
               m.ty == n.ty;
    }

    static Point transformPoint(const Matrix& m, Point p);
    static Point transformVector(const Matrix& m, Point v);
    // Empty stays empty; else the bounding box of the four transformed corners.
    static Rect transformRect(const Matrix& m, const Rect& r);
    // Whether p lies on the rectangle as m maps it (the parallelogram of its four
    // transformed corners, edges included); false for an empty rectangle.
    static bool mappedRectContains(const Matrix& m, const Rect& r, Point p);
    // The length n transformed as a distance (never below 1 for a positive n).
    static int32_t transformDistance(const Matrix& m, int32_t n);

    // The matrix that applies first, then second. When either is in float form, the other
    // is converted to float form in place first (both operands may change).
    static Matrix concat(Matrix& first, Matrix& second);
    // The same products, always in float form; the operands are not changed.
    static Matrix concatFloat(const Matrix& first, const Matrix& second);
    // The inverse in the matrix's own form; a singular matrix gives the identity (of the
    // player's form when the matrix is a float one).
    static Matrix invert(const Matrix& m, bool useFloat);

    struct Decomposition {
        int32_t xScale = 0;    // 16.16
        int32_t yScale = 0;    // 16.16
        int32_t rotation = 0;  // 16.16 degrees
        bool skewed = false;   // only computed when asked for
    };
    static Decomposition decompose(const Matrix& m, bool wantSkew);

    // The scale-and-translate matrix that maps `from` onto `to` (source sizes below 1
    // count as 1), in the player's form.
    static Matrix mapRect(const Rect& from, const Rect& to, bool useFloat);

    // All six words within an integer tolerance (raw words, whatever the form).
    static bool nearlyEqualsFixed(const Matrix& m, const Matrix& n, int32_t tolerance);
    // a to d, tx and ty within a float tolerance.
    static bool nearlyEqualsFloat(const Matrix& m, const Matrix& n, float tolerance);
    // Converts both operands in place to the player's form, then compares a to d only
    // (tolerance in the units of that form).
    static bool nearlyEquals(Matrix& m, Matrix& n, double tolerance, bool useFloat);

    // m + t (n - m) for a 16.16 ratio t, in the player's form (both operands converted in
    // place); translations always interpolated with fixmul.
    static Matrix interpolate(Matrix& m, Matrix& n, int32_t t, bool useFloat);
};

// Four 16-bit channels, each from + t (to - from) for a 16.16 ratio t.
void interpolateColor(const uint16_t from[4], const uint16_t to[4], int32_t t, uint16_t out[4]);

// Four bytes of a packed colour: t <= 0 gives from, t >= 0x10000 gives to, else each byte
// moves by its 32-bit product (to - from) x t, shifted right by 16 and rounded half up.
uint32_t interpolateRgba(uint32_t from, uint32_t to, int32_t t);

}  // namespace vx
