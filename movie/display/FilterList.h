#pragma once
// The live filters of a display object, in the order they run on its pixels: built from
// a placement's filter records or taken from a script's array of filter objects. The
// list owns its filters; scripts only ever see clones of them.

#include "render/filter/BitmapFilter.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

class FilterRecords;

class FilterList {
public:
    FilterList() = default;
    FilterList(const FilterList&) = delete;
    FilterList& operator=(const FilterList&) = delete;

    int32_t count() const { return int32_t(m_filters.size()); }
    bool empty() const { return m_filters.empty(); }
    BitmapFilter& at(int32_t i) const { return *m_filters[size_t(i)]; }
    void clear() { m_filters.clear(); }

    // The filters of placement records: ids 0 to 7 read their bodies, any other id is
    // one entry with no body. A filter that cannot be made leaves the list as far as it got.
    void readFromRecords(const FilterRecords& records);
    // Appends a clone of a filter; false when memory is out.
    bool appendClone(const BitmapFilter& filter);
    // Clones of another list's filters (nothing when it is this list).
    void assign(const FilterList& other);
    // The same kinds of filter with equal settings in the same order.
    bool equals(const FilterList& other) const;

    // A rectangle grown by every filter in turn (units of `multiplier` per pixel).
    Rect grow(const Rect& rect, int32_t multiplier, FilterScale scale) const;
    // How far the filtered picture reaches left of and above its source, in pixels.
    void growthOrigin(FilterScale scale, int32_t& left, int32_t& top) const;
    // Runs the filters in order over a whole picture; `out` receives the result (ARGB)
    // and `origin` where its first pixel lies against the source's. False (out without
    // pixels) when a picture cannot be made or a filter cannot run on it; `filterFailed`,
    // when given, tells the second (a picture too large for the filter's own work).
    bool apply(const Surface& source, Surface& out, Point& origin, FilterScale scale,
               bool* filterFailed = nullptr) const;

private:
    std::vector<std::unique_ptr<BitmapFilter>> m_filters;
};

} // namespace vx
