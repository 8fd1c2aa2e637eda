#include "render/CoverageColumns.h"

#include <algorithm>
#include <climits>
#include <new>

namespace vx {

void CoverageColumns::release()
{
    delete[] m_cells;
    m_cells = nullptr;
    m_capacity = 0;
}

bool CoverageColumns::reserve(int32_t cells)
{
    if (cells <= m_capacity)
        return true;
    Cell* grown = new (std::nothrow) Cell[size_t(cells)];
    if (!grown)
        return false;
    delete[] m_cells; // clear between rows: nothing to keep
    m_cells = grown;
    m_capacity = cells;
    return true;
}

namespace {

// kPartial for a boundary `f` sub-pixels into its column, kEdge for one at its edge:
// worked out without a branch, the two being about as common.
inline uint8_t boundaryFlag(int32_t f)
{
    static_assert(CoverageColumns::kEdge == CoverageColumns::kPartial + 1);
    return uint8_t(CoverageColumns::kPartial + (uint32_t(f - 1) >> 31));
}

} // namespace

bool CoverageColumns::gather(const CoverageRecorder& recorder, int shift, int32_t width)
{
    // A span's last difference lies one column right of the column its end falls in.
    if (width < 0 || width > INT32_MAX - 2 || !reserve(width + 2))
        return false;
    using Span = CoverageRecorder::Span;
    // Each sub-row's spans come left to right: the row starts at the leftmost first
    // span and ends after the rightmost last one.
    int32_t first = INT32_MAX, last = INT32_MIN;
    for (const CoverageRecorder::SubRow& row : recorder.m_rows) {
        if (row.count == 0)
            continue;
        first = std::min(first, row.spans[0].x0 >> shift);
        last = std::max(last, row.spans[row.count - 1].x1 >> shift);
    }
    if (first > last)
        return false; // nothing recorded
    if (first < 0 || last >= width)
        return false; // cannot happen: spans are cut to the clip

    const int32_t mask = (1 << shift) - 1;
    Cell* const cells = m_cells;
    int32_t reach = first; // the sub-rows added up so far wrote cells first..reach
    for (const CoverageRecorder::SubRow& row : recorder.m_rows) {
        for (const Span* s = row.spans, *end = row.spans + row.count; s != end; ++s) {
            if (s->flags & 5) [[unlikely]] {
                // Per-pixel colours or a special source: the row is walked piece by
                // piece. The spans of this sub-row added so far reach no farther than
                // the last of them.
                if (s != row.spans)
                    reach = std::max(reach, (s[-1].x1 >> shift) + 1);
                for (int32_t c = first; c <= reach; ++c)
                    cells[c] = Cell{};
                return false;
            }
            const uint64_t colour = s->colour;
            const int32_t c0 = s->x0 >> shift, f0 = s->x0 & mask;
            const int32_t c1 = s->x1 >> shift, f1 = s->x1 & mask;
            // The first column takes size - f0 sub-pixels, every further one size, the
            // last f1 (each computed modulo 2^64: the sums only ever add up to what a
            // column holds, so borrows between the packed channels cancel out).
            const uint64_t whole = colour << shift, head = colour * uint64_t(f0), tail = colour * uint64_t(f1);
            cells[c0].sums += whole - head;
            cells[c0 + 1].sums += head;
            cells[c1].sums += tail - whole;
            cells[c1 + 1].sums -= tail;
            cells[c0].spans += 1;
            cells[c1 + (f1 != 0)].spans -= 1;
            cells[c0].flags |= boundaryFlag(f0);
            cells[c1].flags |= boundaryFlag(f1);
        }
        if (row.count)
            reach = std::max(reach, (row.spans[row.count - 1].x1 >> shift) + 1);
    }
    m_first = first;
    m_end = last + 2;
    return true;
}

} // namespace vx
