#include "render/EdgeBuilder.h"

#include "render/ColorSource.h"
#include "render/EdgeAllocator.h"
#include "runtime/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vx {

namespace {

constexpr int32_t kMaxSplitDepth = 16;
constexpr int32_t kMaxCurveSpan = 256;
// Edges hold 16-bit coordinates; a piece beyond these limits is clamped into them.
constexpr int32_t kLowLimit = -16320;
constexpr int32_t kHighLimit = 16319;

// Distance from the chord midpoint under which a curve is stepped as a line.
bool nearlyStraight(const Curve& p)
{
    // In 64 bits: damaged shapes can bring coordinates near the integer range.
    const int64_t dx = std::abs(((int64_t(p.anchor.x) + p.end.x) >> 1) - p.control.x);
    const int64_t dy = std::abs(((int64_t(p.anchor.y) + p.end.y) >> 1) - p.control.y);
    return dx + dy - std::min(dx, dy) / 2 < 2;
}

} // namespace

EdgeBuilder::EdgeBuilder(EdgeAllocator* allocator, Edge** edgeListHead, int32_t scriptVersion, bool vector)
    : version(scriptVersion), vectorOutput(vector), edgeList(edgeListHead), m_allocator(allocator)
{
}

void EdgeBuilder::splitAndAdd(const Curve& first, const Curve& second)
{
    if (++splitDepth > kMaxSplitDepth) {
        --splitDepth; // too deep: the piece is dropped
        return;
    }
    addCurve(first);
    addCurve(second);
    --splitDepth;
}

namespace {

// The 16.16 parameter where a quadratic's coordinate turns. The differences are taken in
// 64 bits: a damaged shape's coordinates near the integer range must not overflow them.
int32_t turningPoint(int32_t a, int32_t control, int32_t b)
{
    const int64_t num = int64_t(a) - control;
    const int64_t den = int64_t(a) - 2 * int64_t(control) + b;
    if (num >= INT32_MIN && num <= INT32_MAX && den >= INT32_MIN && den <= INT32_MAX)
        return fixedDiv(int32_t(num), int32_t(den));
    const double t = std::round(double(num) * 65536.0 / double(den));
    return t >= INT32_MAX ? INT32_MAX : t <= INT32_MIN ? INT32_MIN : int32_t(t);
}

}  // namespace

void EdgeBuilder::addCurve(const Curve& given)
{
    Curve c = given; // as passed in, kept for splitting so halves keep their direction
    Curve piece = c;
    int8_t direction = 1;
    if (!vectorOutput) {
        if (piece.anchor.y > piece.end.y) {
            Curve::reverse(piece, piece);
            direction = -1;
        }
        const int32_t y0 = piece.anchor.y, y1 = piece.end.y;
        if (c.isLine) {
            if (y0 == y1)
                return;
        } else {
            if (outsideRange(piece, direction))
                return;
            int32_t cy = piece.control.y;
            if (cy < y0 || cy > y1) {
                int32_t edgeY = cy < y0 ? y0 : y1;
                if (std::abs(int64_t(cy) - edgeY) < 3) {
                    piece.control.y = edgeY;
                    c.control.y = edgeY;
                } else {
                    const int32_t t = turningPoint(c.anchor.y, c.control.y, c.end.y);
                    Curve a, b;
                    Curve::splitAt(c, t, a, b);
                    splitAndAdd(a, b);
                    return;
                }
            }
            if (int64_t(y1) - y0 > kMaxCurveSpan ||
                (version >= 8 && std::abs(int64_t(piece.end.x) - piece.anchor.x) > kMaxCurveSpan)) {
                Curve a, b;
                Curve::splitHalf(c, a, b);
                splitAndAdd(a, b);
                return;
            }
            if (y0 == y1)
                return;
        }
    }
    if (flags) {
        addBounds(piece);
        if (flags & kBoundsOnly)
            return;
    }
    makeEdge(piece, c, direction);
}

bool EdgeBuilder::outsideRange(const Curve& piece, int8_t direction)
{
    // A curve wholly beyond the range the edges can hold is settled before it is split for
    // its size: a zoomed-in outline's far curves would otherwise be halved thousands of times
    // only for every half to be dropped or flattened in makeEdge.
    const Rect b = Curve::bounds(piece);
    const bool offRows = b.ymax < kLowLimit || b.ymin > kHighLimit;
    const bool beside = b.xmax < kLowLimit || b.xmin > kHighLimit;
    if (!offRows && !beside)
        return false;
    if (flags) {
        addBounds(piece); // the exact bounds of the whole curve are those of all its pieces
        if (flags & kBoundsOnly)
            return true;
    }
    if (offRows || piece.anchor.y == piece.end.y)
        return true; // never reaches a row, or crosses each row as often down as up
    // Beside the range only how the curve crosses each row counts, and it crosses every row
    // between its anchors once more in its direction than against it: a vertical line at the
    // limit over those rows that lie in the range.
    const int32_t x = b.xmax < kLowLimit ? kLowLimit : kHighLimit;
    const int32_t y0 = std::max(piece.anchor.y, kLowLimit);
    const int32_t y1 = std::min(piece.end.y, kHighLimit);
    if (y0 < y1) {
        const Curve line = Curve::makeLine(Point{x, y0}, Point{x, y1});
        makeEdge(line, line, direction);
    }
    return true;
}

void EdgeBuilder::addBounds(const Curve& piece)
{
    Curve p = piece;
    if (hasBoundsMatrix) {
        p.anchor = Matrix::transformPoint(boundsMatrix, p.anchor);
        p.control = Matrix::transformPoint(boundsMatrix, p.control);
        p.end = Matrix::transformPoint(boundsMatrix, p.end);
    }
    Rect r = Curve::exactBounds(p);
    for (ColorSource* s : {source1, source2}) {
        if (!s || (s->type != kSourceBitmap && s->type != kSourceGradient))
            continue;
        SourceBounds* b = s->ensureBounds();
        if (!b)
            continue;
        if (flags & kBoundsFirst)
            b->first = Rect::unite(b->first, r);
        if (flags & kBoundsSecond)
            b->second = Rect::unite(b->second, r);
    }
}

void EdgeBuilder::makeEdge(const Curve& original, const Curve& given, int8_t direction)
{
    Curve piece = original;
    const bool straight = piece.isLine || nearlyStraight(piece);
    const int32_t minCoord = vectorOutput ? -32768 : -16384;
    const int32_t maxCoord = vectorOutput ? 32767 : 16383;
    const int32_t lo = vectorOutput ? -32640 : kLowLimit;
    const int32_t hi = vectorOutput ? 32639 : kHighLimit;
    auto outside = [&](int32_t v) { return v < minCoord || v > maxCoord; };
    if (outside(piece.anchor.x) || outside(piece.anchor.y) || outside(piece.control.x) ||
        outside(piece.control.y) || outside(piece.end.x) || outside(piece.end.y)) {
        Rect b = Curve::bounds(piece);
        if (b.ymax < lo || b.ymin > hi)
            return;
        auto clampY = [&] {
            piece.anchor.y = std::max(piece.anchor.y, lo);
            piece.end.y = std::min(piece.end.y, hi);
            piece.control.y = (piece.anchor.y + piece.end.y) / 2;
        };
        if (b.xmax < lo || b.xmin > hi) {
            int32_t x = b.xmax < lo ? lo : hi;
            piece.anchor.x = piece.control.x = piece.end.x = x;
            clampY();
        } else if (splitDepth < kMaxSplitDepth) {
            Curve a, c;
            Curve::splitHalf(given, a, c);
            splitAndAdd(a, c);
            return;
        } else {
            piece.anchor.x = std::clamp(piece.anchor.x, lo, hi);
            piece.end.x = std::clamp(piece.end.x, lo, hi);
            piece.control.x = (piece.anchor.x + piece.end.x) / 2;
            clampY();
        }
    }
    Edge* e = m_allocator ? m_allocator->alloc() : nullptr;
    if (!e)
        return; // the piece is lost; the rest of the geometry still goes in
    e->x0 = int16_t(piece.anchor.x);
    e->y0 = int16_t(piece.anchor.y);
    e->cx = int16_t(piece.control.x);
    e->cy = int16_t(piece.control.y);
    e->x1 = int16_t(piece.end.x);
    e->y1 = int16_t(piece.end.y);
    e->straight = straight ? 1 : 0;
    e->direction = direction;
    e->lineWidth = lineWidth;
    e->eventKind = eventKind;
    e->source1 = source1;
    e->source2 = source2;
    e->next = *edgeList;
    *edgeList = e;
}

} // namespace vx
