/*
 * Holds the redraw area as a short array of rectangles, with areas[] caching the area of the
 * rectangle at the same index. Adding to a full array first merges a pair to free a slot;
 * consolidating merges pairs, then cuts overlaps. Merge costs read the cache, so each write to
 * rects[] must update areas[] too.
 */
#include "render/DirtyRegion.h"

#include <algorithm>

namespace vx {

int32_t DirtyRegion::area(const Rect& r)
{
    if (r.isEmpty())
        return 0;
    // Unsigned arithmetic makes extreme coordinates wrap instead of overflowing a signed type.
    const uint32_t w = static_cast<uint32_t>(r.xmax) - static_cast<uint32_t>(r.xmin);
    const uint32_t h = static_cast<uint32_t>(r.ymax) - static_cast<uint32_t>(r.ymin);
    return static_cast<int32_t>(w * h);
}

bool DirtyRegion::mergeBest(bool always)
{
    if (count < 2)
        return false;
    int32_t best = always ? 0x7fffffff : 0;
    int bi = -1;
    int bk = -1;
    for (int i = 0; i < count; ++i) {
        for (int k = i + 1; k < count; ++k) {
            // Negative when the union is smaller than both areas together: 10 by 10 squares
            // overlapping by half cost 150 - 100 - 100 = -50, while squares sharing only a side
            // cost 0 and stay apart unless `always` is set.
            const int32_t cost = static_cast<int32_t>(static_cast<uint32_t>(area(Rect::unite(rects[i], rects[k]))) -
                                                      static_cast<uint32_t>(areas[i]) - static_cast<uint32_t>(areas[k]));
            if (cost < best) {
                best = cost;
                bi = i;
                bk = k;
            }
        }
    }
    if (bi < 0)
        return false;
    rects[bi] = Rect::unite(rects[bi], rects[bk]);
    areas[bi] = area(rects[bi]);
    // Closes the gap at bk; bi is lower, so the merged entry stays put.
    for (int j = bk; j + 1 < count; ++j) {
        rects[j] = rects[j + 1];
        areas[j] = areas[j + 1];
    }
    --count;
    return true;
}

void DirtyRegion::add(const Rect& r)
{
    if (count >= kMaxRects)
        mergeBest(true);
    rects[count] = r;
    areas[count] = area(r);
    ++count;
}

namespace {

bool overlapsStrictly(const Rect& a, const Rect& b)
{
    return a.xmin < b.xmax && b.xmin < a.xmax && a.ymin < b.ymax && b.ymin < a.ymax;
}

Rect band(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    Rect r;
    r.xmin = xmin;
    r.xmax = xmax;
    r.ymin = ymin;
    r.ymax = ymax;
    return r;
}

} // namespace

void DirtyRegion::splitOverlap(Rect& a, Rect& b)
{
    const int32_t top = std::min(a.ymin, b.ymin);
    const int32_t midTop = std::max(a.ymin, b.ymin);
    const int32_t midBottom = std::min(a.ymax, b.ymax);
    const int32_t bottom = std::max(a.ymax, b.ymax);
    // The top band takes the x range of the rectangle that starts higher (b's on a tie),
    // the bottom band that of the one that ends lower (a's on a tie).
    const Rect& upper = a.ymin < b.ymin ? a : b;
    const Rect& lower = b.ymax > a.ymax ? b : a;
    const Rect t = band(upper.xmin, upper.xmax, top, midTop);
    const Rect m = band(std::min(a.xmin, b.xmin), std::max(a.xmax, b.xmax), midTop, midBottom);
    const Rect d = band(lower.xmin, lower.xmax, midBottom, bottom);
    // Zero or negative: the area added by joining the middle band to this neighbour. For 0..10 and
    // 5..15 on both axes the bands measure 50, 75 and 50, both savings are -25, and the tie joins
    // middle and bottom.
    const int32_t saveTop = area(t) + area(m) - area(Rect::unite(t, m));
    const int32_t saveBottom = area(d) + area(m) - area(Rect::unite(m, d));
    if (saveBottom < saveTop) {
        a = Rect::unite(t, m);
        b = d;
    } else {
        a = t;
        b = Rect::unite(m, d);
    }
}

void DirtyRegion::consolidate()
{
    while (mergeBest(false)) {
    }
    for (int i = 0; i + 1 < count; ++i) {
        for (int k = i + 1; k < count; ++k) {
            if (overlapsStrictly(rects[i], rects[k])) {
                splitOverlap(rects[i], rects[k]);
                // Later pairs in this pass test the rectangles as already cut.
                areas[i] = area(rects[i]);
                areas[k] = area(rects[k]);
            }
        }
    }
}

} // namespace vx
