/*
 * Builds the outline of a stroked path piece by piece: a piece yields a left side drawn backwards
 * and a right side drawn forwards, and joins and caps link these sides into closed loops.
 * setLineStyle comes first, addSegment then takes the segments in path order, and finishPath
 * closes or caps the path and clears its state for the next one. Thick lines go through
 * outlineSegment, the others through thinLine or thinCurve. Both routes leave their last points in
 * endLeft, endPoint and endRight, where the next piece attaches, while the start points wait for
 * finishPath.
 */
#include "render/Stroker.h"

#include "runtime/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vx {

namespace {

// Angles are degrees in 16.16 fixed point, so this is one degree.
constexpr int32_t kDegree = 1 << 16;
// Five levels of halving give at most 32 pieces for one thick curve; the thin limit below allows
// 4096.
constexpr int kMaxOutlineSplits = 5;
constexpr int kMaxThinSplits = 12;

inline Point add(Point a, Point b) { return Point{a.x + b.x, a.y + b.y}; }
inline Point sub(Point a, Point b) { return Point{a.x - b.x, a.y - b.y}; }

// The clamp comes before the rounding, so that a miter point computed far away still fits 32 bits.
inline int32_t roundToInt(double v) { return int32_t(std::lround(std::clamp(v, -2.0e9, 2.0e9))); }

inline bool samePoint(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// Outlines, joins and caps are worked out in 32-bit raster units: points far beyond any
// stage are held at a distance, and widths at a size, where those sums still fit.
constexpr int32_t kFarthest = 1 << 29;
// With points held to 2^29, a difference of two coordinates is at most 2^30, and half of this
// width adds only 2^19 to a point, which stays inside int32_t.
constexpr int32_t kWidest = 1 << 20;

Point held(Point p) { return Point{std::clamp(p.x, -kFarthest, kFarthest), std::clamp(p.y, -kFarthest, kFarthest)}; }

// The normal of a piece scaled to half the width (components rounded).
Point scaledNormal(Point n, int32_t halfWidth)
{
    // A zero vector has no direction that could be scaled to a length.
    if (n.x == 0 && n.y == 0)
        return n;
    n.setLength(halfWidth);
    return n;
}

} // namespace

// A factor other than 2 or 4 becomes 1, which turns off hinting and snapping: the code below tells
// only these three values apart.
Stroker::Stroker(EdgeAllocator* allocator, Edge** edgeListHead, uint16_t flags, uint16_t limit, int32_t f,
                 int32_t scriptVersion, bool vector)
    : EdgeBuilder(allocator, edgeListHead, scriptVersion, vector), lineFlags(flags), miterLimit(limit),
      factor(f == 2 || f == 4 ? f : 1)
{
    // Pieces, joins and caps of one stroke overlap each other. Non-zero winding fills their union,
    // where an even-odd rule would punch holes into the overlaps.
    eventKind = kEdgeWinding;
}

// Starts a new line style and forgets a path still in progress, so finishPath has to be called
// before the style changes.
void Stroker::setLineStyle(int32_t w, ColorSource* source)
{
    source1 = source;
    source2 = nullptr;
    if (plainVector()) {
        width = std::max(w, factor);
        lineWidth = int16_t(std::clamp(width, -32768, 32767));
        return;
    }
    started = false;
    // Marks "no point yet". A held point stays within 2^29 of zero and can't be mistaken for this
    // value.
    lastPoint = Point{int32_t(0x80000000), int32_t(0x80000000)};
    w = std::clamp(w, factor, kWidest); // never thinner than one device pixel
    // Decided on the width before hinting rounds it down. As w is at least factor here, the
    // rounding can't reach zero: with factor 4, widths 4 to 7 all become 4.
    outline = w > 3;
    if (lineFlags & kPixelHinting) {
        if (factor == 4)
            w &= ~3;
        else if (factor == 2)
            w &= ~1;
    }
    width = w;
}

// Moves a coordinate of the centre line so that the sides of the stroke fall on device pixel
// edges. basis is the width in device pixels: an odd one needs the centre of a pixel, an even one
// a pixel edge. With factor 4 and width 4, v = 5 becomes 6 and the sides lie at 4 and 8; with
// width 8, v = 6 becomes 8 and they lie at 4 and 12.
int32_t Stroker::hintCoordinate(int32_t v, int32_t basis) const
{
    if (factor == 4)
        return (basis & 1) ? ((v & ~3) | 2) : ((v + 2) & ~3);
    if (factor == 2)
        return (basis & 1) ? (v | 1) : ((v + 1) & ~1);
    return v;
}

// Takes the next segment of the path. Points are held in range before any arithmetic, except in
// plain vector output, where the segment goes on unchanged.
void Stroker::addSegment(const Curve& far)
{
    if (plainVector()) {
        addCurve(far);
        return;
    }
    Curve given = far;
    for (Point* p : {&given.anchor, &given.control, &given.end})
        *p = held(*p);
    if (samePoint(given.anchor, given.control) && samePoint(given.control, given.end)) {
        // Ignored, but a path made only of such segments still ends as a dot there.
        if (!started)
            lastPoint = given.end;
        return;
    }
    if (thick()) {
        Curve c = given;
        bool hinted = lineFlags & kPixelHinting;
        if (hinted && factor != 1) {
            int32_t basis = factor == 4 ? width / 4 : width / 2;
            for (Point* p : {&c.anchor, &c.control, &c.end}) {
                p->x = hintCoordinate(p->x, basis);
                p->y = hintCoordinate(p->y, basis);
            }
        } else if (c.isLine && factor != 1) {
            // Unhinted lines of common widths are moved onto pixel centres or edges.
            bool vertical = c.anchor.x == c.end.x && std::abs(c.end.y - c.anchor.y) > 3 * factor;
            bool horizontal = c.anchor.y == c.end.y && std::abs(c.end.x - c.anchor.x) > 3 * factor;
            // Follows the rule of hintCoordinate for widths of one, two and three device pixels;
            // other widths stay where they are. With factor 4 and width 12, 9 becomes 10 and the
            // sides lie at 4 and 16.
            auto snap = [&](int32_t v) -> int32_t {
                if (factor == 4) {
                    if (width == 4 || width == 12)
                        return (v & ~3) | 2;
                    if (width == 8)
                        return (v + 2) & ~3;
                } else {
                    if (width == 2 || width == 6)
                        return v | 1;
                    if (width == 4)
                        return (v + 1) & ~1;
                }
                return v;
            };
            if (vertical)
                c.anchor.x = c.control.x = c.end.x = snap(c.anchor.x);
            else if (horizontal)
                c.anchor.y = c.control.y = c.end.y = snap(c.anchor.y);
        }
        outlineSegment(c);
    } else if (given.isLine) {
        thinLine(given.anchor, given.end);
    } else {
        thinCurve(given, 0);
    }
    // Set even if hinting collapsed the segment to a point. outlineSegment then leaves started
    // false, and finishPath draws a dot here.
    lastPoint = given.end;
}

// ---------------------------------------------------------------------------------
// Emitting
// ---------------------------------------------------------------------------------

void Stroker::line(Point a, Point b) { addCurve(Curve::makeLine(a, b)); }

void Stroker::curve(const Curve& c) { addCurve(c); }

// Draws from a to b around centre with falling angle, as a chain of quadratic curves. Chords under
// 5 units and sweeps outside 1 to 180 degrees become a straight line. At a join the sweeps of the
// two sides add up to a full turn, so a bend of 90 degrees gets its arc on the outer side, while
// the inner side, at 270, gets the line.
void Stroker::arc(Point a, Point b, Point centre)
{
    if (Point::approxDistance(a, b) < 5) {
        line(a, b);
        return;
    }
    int64_t angleA = Point::angle(a, &centre);
    int64_t angleB = Point::angle(b, &centre);
    // Lifts angleA by whole turns above angleB, so that the sweep comes out positive: 10 and 350
    // degrees become 370 and 350, a sweep of 20.
    if (angleA < angleB)
        angleA += ((angleB - angleA) / (360LL * kDegree) + 1) * 360LL * kDegree;
    int64_t sweep = angleA - angleB;
    if (sweep <= kDegree || sweep > 180LL * kDegree) {
        line(a, b);
        return;
    }
    // One curve for about every 45 degrees: a sweep of 90 gives 134 / 45 = 2, one of 180 gives 224
    // / 45 = 4. The sweep is above one degree here, so n is at least 1 and the division by it
    // holds.
    int32_t n = int32_t((sweep + 44LL * kDegree) / (45LL * kDegree));
    int32_t step = int32_t(sweep / n);
    // Control points lie where the tangents of neighbouring curve ends meet, outside the circle by
    // 1 / cos(step / 2). The midpoint of two such controls falls back on the circle and serves as
    // the point between two curves.
    int32_t radius = fixedDiv(width / 2, fixedCos(step / 2, 16, 16));
    Point from = a;
    Point control = Point::fromPolar(radius, int32_t(angleA - step / 2), &centre);
    for (int32_t k = 0; k < n; ++k) {
        // The last curve ends at b itself and not at a computed point, so rounding can't leave a
        // gap in the outline.
        Point to = b;
        Point nextControl{};
        if (k + 1 < n) {
            nextControl = Point::fromPolar(radius, int32_t(angleA - step / 2 - int64_t(k + 1) * step), &centre);
            to = Point{int32_t((int64_t(control.x) + nextControl.x) / 2), int32_t((int64_t(control.y) + nextControl.y) / 2)};
        }
        curve(Curve::makeCurve(from, control, to));
        from = to;
        control = nextControl;
    }
}

// Adds a box half a width deep beyond the chord from a to b. The order of the points decides the
// side: for a line of width 10 going right and ending at (100, 0), a = (100, 5) and b = (100, -5)
// give the corners (105, 5) and (105, -5).
void Stroker::squareCap(Point a, Point b)
{
    int32_t e = (b.x - a.x) / 2, d = (b.y - a.y) / 2;
    Point a2{a.x - d, a.y + e}, b2{b.x - d, b.y + e};
    line(a, a2);
    line(a2, b2);
    line(b2, b);
}

// Joins one side of two pieces with a corner where their edges meet. It collects the points from
// the end of piece1 to the start of piece2 and falls back to a straight line between these two if
// there is no usable corner.
void Stroker::miter(const Curve& piece1, const Curve& piece2, Point centre, bool left)
{
    Curve p1 = piece1, p2 = piece2, scratch;
    // A short stretch of the curve next to the joint stands in for its tangent there.
    if (!p1.isLine)
        Curve::splitAt(piece1, 0xF000, scratch, p1); // the last sixteenth
    if (!p2.isLine)
        Curve::splitAt(piece2, 0x1000, p2, scratch); // the first sixteenth
    const Point end1 = piece1.end, start2 = piece2.anchor;
    Point pts[4];
    int count = 0;
    pts[count++] = end1;
    auto finish = [&] {
        pts[count++] = start2;
        // The left side of the outline runs against the path, so its points are drawn in reverse
        // order.
        if (left) {
            for (int i = count - 1; i > 0; --i)
                line(pts[i], pts[i - 1]);
        } else {
            for (int i = 0; i + 1 < count; ++i)
                line(pts[i], pts[i + 1]);
        }
    };
    double d1x = double(p1.end.x) - p1.anchor.x, d1y = double(p1.end.y) - p1.anchor.y;
    double d2x = double(p2.end.x) - p2.anchor.x, d2y = double(p2.end.y) - p2.anchor.y;
    float cross = float(d2y * d1x - d1y * d2x);
    if (cross == 0) {
        finish();
        return;
    }
    double sx = double(p1.anchor.x) - p2.anchor.x, sy = double(p1.anchor.y) - p2.anchor.y;
    // s and t2 are the positions of the crossing along the two edges, 0 at the start and 1 at the
    // end of each.
    double s = (d2x * sy - sx * d2y) / cross;
    double t2 = (d1x * sy - d1y * sx) / cross;
    // The crossing is a corner only if it lies past the end of the first edge and before the start
    // of the second. This holds on the outer side of the bend; the inner side takes the straight
    // line.
    if (!(s > 1 && t2 < 0)) {
        finish();
        return;
    }
    double mx = std::round(p1.anchor.x + s * d1x), my = std::round(p1.anchor.y + s * d1y);
    double hx = centre.x - mx, hy = centre.y - my;
    double h = std::sqrt(hx * hx + hy * hy);
    // The limit is an 8.8 factor, compared with twice the distance from joint to tip. With
    // miterLimit 768 (3.0) and width 20, j is 60; a right-angled corner has h of about 14, so 2 *
    // h = 28 and it stays sharp.
    double j = double(miterLimit) * width / 256.0;
    if (2 * h <= j) {
        pts[count++] = Point{roundToInt(mx), roundToInt(my)};
        finish();
        return;
    }
    // Cut the miter flat where it lies at j / 2 from the joint.
    double k = 1 - j / (2 * h);
    double kx = mx + k * hx, ky = my + k * hy;
    // Finds where an edge crosses the cut, which runs at right angles to the line from tip to
    // joint. It fails if the edge is parallel to the cut.
    auto meet = [&](double ax, double ay, double dx, double dy, Point& out) {
        double denom = dx * hx + dy * hy;
        if (denom == 0)
            return false;
        double u = ((kx - ax) * hx + (ky - ay) * hy) / denom;
        out = Point{roundToInt(ax + u * dx), roundToInt(ay + u * dy)};
        return true;
    };
    Point u1, u2;
    if (!meet(p1.anchor.x, p1.anchor.y, d1x, d1y, u1) || !meet(p2.anchor.x, p2.anchor.y, d2x, d2y, u2)) {
        finish();
        return;
    }
    pts[count++] = u1;
    pts[count++] = u2;
    finish();
}

// ---------------------------------------------------------------------------------
// Thick paths
// ---------------------------------------------------------------------------------

void Stroker::outlineSegment(const Curve& seg)
{
    if (samePoint(seg.anchor, seg.control) && samePoint(seg.control, seg.end))
        return; // collapsed by hinting
    if (!seg.isLine && Curve::bendsSharply(seg) && splitDepth < kMaxOutlineSplits) {
        Curve a, b;
        Curve::splitHalf(seg, a, b);
        ++splitDepth;
        outlineSegment(a);
        outlineSegment(b);
        --splitDepth;
        return;
    }
    const Point p0 = seg.anchor, c = seg.control, p1 = seg.end;
    // The normal is the tangent turned to the left of travel, (dy, -dx). Where the control point
    // coincides with an end, the tangent there has no length and the chord replaces it.
    Point n0 = samePoint(c, p0) ? Point{p1.y - p0.y, p0.x - p1.x} : Point{c.y - p0.y, p0.x - c.x};
    Point n1 = n0;
    if (!seg.isLine)
        n1 = samePoint(c, p1) ? Point{p1.y - p0.y, p0.x - p1.x} : Point{p1.y - c.y, c.x - p1.x};
    n0 = scaledNormal(n0, width / 2);
    n1 = scaledNormal(n1, width / 2);
    Point l0 = add(p0, n0), l1 = add(p1, n1), r0 = sub(p0, n0), r1 = sub(p1, n1);
    if (seg.isLine) {
        line(l1, l0);
        line(r0, r1);
        currentLeft = Curve::makeLine(l0, l1);
        currentRight = Curve::makeLine(r0, r1);
    } else {
        currentLeft = Curve::fitToEnds(seg, l0, l1);
        currentRight = Curve::fitToEnds(seg, r0, r1);
        Curve reversed;
        Curve::reverse(currentLeft, reversed);
        curve(reversed);
        curve(currentRight);
    }
    // Has to come after currentLeft and currentRight are set and before the previous and end
    // fields are overwritten: the join needs the old end together with the new sides.
    joinTo(l0, p0, r0);
    previousLeft = currentLeft;
    previousRight = currentRight;
    endLeft = l1;
    endPoint = p1;
    endRight = r1;
}

// Links the piece just emitted to the previous one. The first piece has nothing to join, so its
// start is kept for the caps or the closing join in finishPath.
void Stroker::joinTo(Point l0, Point p0, Point r0)
{
    if (!started) {
        startLeft = l0;
        startPoint = p0;
        startRight = r0;
        started = true;
        firstLeft = currentLeft;
        firstRight = currentRight;
        return;
    }
    int join = lineFlags & kJoinMask;
    // Snapping can move one segment and not its neighbour, so that they no longer share a point:
    // with factor 4 and width 4, a vertical line at x = 5 moves to 6 while a slanted one after it
    // still starts at 5. Bevel and miter joins then use the arcs, which still connect the sides.
    bool continuous = samePoint(p0, endPoint);
    if (join == kJoinRound || (!continuous && (join == kJoinBevel || join == kJoinMiter))) {
        arc(l0, endLeft, endPoint);
        arc(endRight, r0, endPoint);
    } else if (join == kJoinBevel || join == kJoinNone) {
        // "No join" still closes the outline: an open outline would fill the rest of
        // every row it crosses.
        line(l0, endLeft);
        line(endRight, r0);
    } else if (join == kJoinMiter) {
        miter(previousLeft, currentLeft, endPoint, true);
        miter(previousRight, currentRight, endPoint, false);
    }
}

// ---------------------------------------------------------------------------------
// Thin paths
// ---------------------------------------------------------------------------------

void Stroker::thinLine(Point p0, Point p1)
{
    thinPiece(Curve::makeLine(p0, p1));
}

// Emits a line of 1 to 3 units by shifting the piece along one axis only, the one it advances less
// in, instead of computing normals.
void Stroker::thinPiece(const Curve& c)
{
    const Point p0 = c.anchor, p1 = c.end;
    const bool minorIsY = std::abs(int64_t(p1.x) - p0.x) >= std::abs(int64_t(p1.y) - p0.y);
    // Whether the left of the direction of travel lies towards smaller minor coordinates.
    const bool leftIsLower = minorIsY ? (p1.x >= p0.x) : (p1.y < p0.y);
    int32_t lo, hi;
    switch (width) {
    case 1:
        lo = 0, hi = 1;
        break;
    case 2:
        lo = -1, hi = 1;
        break;
    default:
        // Three units can't be split evenly. The extra one goes to the right of travel in both
        // cases, so the sides stay matched when the path changes direction.
        lo = leftIsLower ? -1 : -2;
        hi = leftIsLower ? 2 : 1;
        break;
    }
    const int32_t leftOffset = leftIsLower ? lo : hi;
    const int32_t rightOffset = leftIsLower ? hi : lo;
    auto moved = [&](Point p, int32_t off) { return minorIsY ? Point{p.x, p.y + off} : Point{p.x + off, p.y}; };
    Curve left{moved(c.anchor, leftOffset), moved(c.control, leftOffset), moved(c.end, leftOffset), c.isLine};
    Curve right{moved(c.anchor, rightOffset), moved(c.control, rightOffset), moved(c.end, rightOffset), c.isLine};
    Curve reversed;
    Curve::reverse(left, reversed);
    addCurve(reversed);
    addCurve(right);
    // Neighbouring pieces may be shifted along different axes, which leaves their ends apart;
    // these two lines close the gap.
    if (started) {
        line(left.anchor, endLeft);
        line(endRight, right.anchor);
    } else {
        startLeft = left.anchor;
        startPoint = p0;
        startRight = right.anchor;
        started = true;
    }
    endLeft = left.end;
    endPoint = p1;
    endRight = right.end;
}

// Halves a curve until its pieces are flat, or run one way in x and y with the same main axis
// throughout, because thinPiece shifts a whole piece along a single axis. The depth limit ends the
// recursion in any case.
void Stroker::thinCurve(const Curve& c, int depth)
{
    if (depth < kMaxThinSplits && Curve::flatness(c) > 2) {
        auto dominantX = [](Point a, Point b) { return std::abs(b.x - a.x) >= std::abs(b.y - a.y); };
        auto between = [](int32_t a, int32_t v, int32_t b) { return (a <= v && v <= b) || (b <= v && v <= a); };
        bool mixedLegs = dominantX(c.anchor, c.control) != dominantX(c.control, c.end);
        bool monotonic = between(c.anchor.x, c.control.x, c.end.x) && between(c.anchor.y, c.control.y, c.end.y);
        if (mixedLegs || !monotonic) {
            Curve a, b;
            Curve::splitHalf(c, a, b);
            thinCurve(a, depth + 1);
            thinCurve(b, depth + 1);
            return;
        }
    }
    thinPiece(c);
}

// ---------------------------------------------------------------------------------
// Ends of a path
// ---------------------------------------------------------------------------------

void Stroker::finishPath()
{
    if (plainVector())
        return;
    if (started) {
        bool closed = !(lineFlags & kNoClose) && samePoint(endPoint, startPoint);
        int join = lineFlags & kJoinMask;
        if (closed) {
            if (!thick() || join == kJoinBevel || join == kJoinNone) {
                // The first piece takes the part of the next piece here, with the same point order
                // as in joinTo.
                line(startLeft, endLeft);
                line(endRight, startRight);
            } else if (join == kJoinRound) {
                arc(startLeft, endLeft, endPoint);
                arc(endRight, startRight, endPoint);
            } else if (join == kJoinMiter) {
                miter(previousLeft, firstLeft, endPoint, true);
                miter(previousRight, firstRight, endPoint, false);
            }
        } else if (!thick()) {
            // Thin lines get straight ends whatever the cap flags say.
            line(startLeft, startRight);
            line(endRight, endLeft);
        } else {
            switch (lineFlags & kEndCapMask) {
            case kEndCapRound:
                arc(endRight, endLeft, endPoint);
                break;
            case kEndCapSquare:
                squareCap(endRight, endLeft);
                break;
            default:
                // "Nothing" ends like "none": the outline must close.
                line(endRight, endLeft);
                break;
            }
            switch (lineFlags & kStartCapMask) {
            case kStartCapRound:
                arc(startLeft, startRight, startPoint);
                break;
            case kStartCapSquare:
                squareCap(startLeft, startRight);
                break;
            default:
                line(startLeft, startRight);
                break;
            }
        }
    } else if (hasLastPoint()) {
        // A path of one point: a dot.
        const Point p = lastPoint;
        const int32_t c = width / 2;
        // Taking width - c on one side keeps the full height for odd widths: with width 5, c is 2
        // and the dot reaches from p.y - 2 to p.y + 3.
        Point a{p.x, p.y + width - c}, b{p.x, p.y - c};
        if (!thick()) {
            if ((lineFlags & kEndCapMask) != kEndCapNone) {
                // A box as wide as it is tall, like the dots of wider lines.
                int32_t x0 = p.x - c, x1 = x0 + width;
                // Two upright sides in opposite directions are enough: the top and bottom are
                // horizontal and cross no row.
                line(Point{x0, b.y}, Point{x0, a.y});
                line(Point{x1, a.y}, Point{x1, b.y});
            }
        } else {
            if ((lineFlags & kPixelHinting) && factor != 1) {
                int32_t basis = factor == 4 ? width / 4 : c;
                // Hinting made width a multiple of factor, so a and b move by the same amount and
                // the height of the dot is kept.
                a = Point{hintCoordinate(a.x, basis), hintCoordinate(a.y, basis)};
                b = Point{hintCoordinate(b.x, basis), hintCoordinate(b.y, basis)};
            }
            int32_t x = p.x;
            bool startDrawn = true, endDrawn = true;
            // A dot too small for its round caps to bend (one device pixel at the finest
            // quality) would get two straight caps on one line and cover nothing: its
            // caps are then the sides of its box, the same pixel a round dot would fill.
            const bool tooSmallToRound = Point::approxDistance(a, b) < 5;
            switch (lineFlags & kStartCapMask) {
            case kStartCapRound:
                if (!tooSmallToRound) {
                    arc(b, a, p);
                    break;
                }
                [[fallthrough]];
            case kStartCapSquare:
                x = p.x - c;
                line(Point{x, b.y}, Point{x, a.y});
                break;
            default:
                startDrawn = false;
                break;
            }
            switch (lineFlags & kEndCapMask) {
            case kEndCapRound:
                if (!tooSmallToRound) {
                    arc(a, b, p);
                    break;
                }
                [[fallthrough]];
            case kEndCapSquare: {
                // The right side of the dot's box, which is as wide as it is tall.
                int32_t x2 = p.x + width - c;
                line(Point{x2, a.y}, Point{x2, b.y});
                break;
            }
            // With neither cap drawn, nothing is emitted and the dot doesn't appear.
            default:
                endDrawn = false;
                break;
            }
            // A dot with one cap only is closed through its centre (half a dot), never
            // left open.
            if (startDrawn && !endDrawn)
                line(a, b);
            else if (endDrawn && !startDrawn)
                line(b, a);
        }
    }
    started = false;
    lastPoint = Point{int32_t(0x80000000), int32_t(0x80000000)};
}

} // namespace vx
