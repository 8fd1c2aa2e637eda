/*
 * Builds, compares and runs an ordered chain of owned filters. Records or clones fill the list,
 * and a failure part-way leaves the filters already added. Both the size methods and apply feed
 * one filter's result to the next, so order matters. apply also sums the offsets, so the caller
 * can place the larger picture against its source.
 */
#include "movie/display/FilterList.h"

#include "movie/records/FilterRecords.h"

#include <new>

namespace vx {

void FilterList::readFromRecords(const FilterRecords& records)
{
    m_filters.clear();
    const std::vector<uint8_t>& bytes = records.bytes();
    if (bytes.empty())
        return;
    FilterReader reader(bytes.data(), int32_t(bytes.size()));
    const int32_t count = reader.u8();
    for (int32_t i = 0; i < count && !reader.atEnd(); ++i) {
        const int32_t id = reader.u8();
        // An id above the range costs only its own byte, so the next byte is read as another id.
        if (id > kGradientBevelFilter)
            continue;
        std::unique_ptr<BitmapFilter> f = BitmapFilter::readFromMovie(id, reader);
        if (!f)
            return;
        try {
            m_filters.push_back(std::move(f));
        } catch (const std::bad_alloc&) {
            return;
        }
    }
}

bool FilterList::appendClone(const BitmapFilter& filter)
{
    std::unique_ptr<BitmapFilter> copy = filter.clone();
    if (!copy)
        return false;
    try {
        m_filters.push_back(std::move(copy));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void FilterList::assign(const FilterList& other)
{
    // Without this check, clear() would destroy the filters about to be cloned.
    if (&other == this)
        return;
    m_filters.clear();
    for (const auto& f : other.m_filters)
        if (!appendClone(*f))
            return;
}

bool FilterList::equals(const FilterList& other) const
{
    if (&other == this)
        return true;
    if (other.m_filters.size() != m_filters.size())
        return false;
    for (size_t i = 0; i < m_filters.size(); ++i) {
        const BitmapFilter& a = *m_filters[i];
        const BitmapFilter& b = *other.m_filters[i];
        if (a.filterType() != b.filterType() || !a.equals(b))
            return false;
    }
    return true;
}

Rect FilterList::grow(const Rect& rect, int32_t multiplier, FilterScale scale) const
{
    Rect r = rect;
    for (const auto& f : m_filters) {
        if (r.isEmpty())
            break;
        // An empty result keeps the previous rectangle, so the growth so far is not lost.
        const Rect grown = f->growBounds(r, r, multiplier, scale);
        if (!grown.isEmpty())
            r = grown;
    }
    return r;
}

void FilterList::growthOrigin(FilterScale scale, int32_t& left, int32_t& top) const
{
    // A probe at the origin turns growth into plain offsets: grown to start at (-4, -6), it gives
    // left 4 and top 6.
    const Rect probe = makeRect(0, 0, 100, 100);
    const Rect grown = grow(probe, 1, scale);
    left = grown.isEmpty() ? 0 : -grown.xmin;
    top = grown.isEmpty() ? 0 : -grown.ymin;
}

bool FilterList::apply(const Surface& source, Surface& out, Point& origin, FilterScale scale,
                       bool* filterFailed) const
{
    if (filterFailed)
        *filterFailed = false;
    // out is emptied before source is read, so the two must be different surfaces.
    out.release();
    origin = Point{0, 0};
    const Surface* from = &source;
    Surface scratch[2];
    for (size_t i = 0; i < m_filters.size(); ++i) {
        BitmapFilter& f = *m_filters[i];
        const Rect bounds = from->bounds();
        Rect grown = f.growBounds(bounds, bounds, 1, scale);
        if (grown.isEmpty())
            grown = bounds;
        // The scratch surfaces alternate so a filter never writes over its input: three filters go
        // source, scratch[0], scratch[1], out.
        Surface& to = i + 1 == m_filters.size() ? out : scratch[i & 1];
        if (!to.create(rectWidth(grown), rectHeight(grown), kFormat32Alpha)) {
            out.release();
            return false;
        }
        // The filter lays the value at (-gl, -gt) of its source on the first pixel of a
        // destination rectangle placed at (-gl, -gt); on a zoomed stage its growth is the
        // zoomed one.
        int32_t gl = 0, gt = 0;
        f.placementGrowth(gl, gt, scale);
        // A filter that cannot run leaves its picture empty: the object would vanish.
        if (!f.apply(*from, bounds, to, makeRect(-gl, -gt, rectWidth(grown), rectHeight(grown)), bounds, scale)) {
            out.release();
            if (filterFailed)
                *filterFailed = true;
            return false;
        }
        // Offsets add up: placement growths of 4 and then 6 to the left put origin.x at -10.
        origin.x -= gl;
        origin.y -= gt;
        if (from != &source)
            const_cast<Surface*>(from)->release();
        from = &to;
    }
    // An empty list gives false too, with filterFailed still false.
    return !m_filters.empty() && out.valid();
}

} // namespace vx
