#pragma once

#include "render/CoverageRecorder.h"
#include "runtime/Assert.h"

#include <cstdint>

namespace vx {

// A recorded pixel row added up column by column, for rows whose lists all have one
// colour at every pixel (no per-pixel colours, no special sources): the usual row of
// solid fills and strokes.
//
// A partial pixel's samples sum, over every sub-row span reaching its column, the span's
// colour times the sub-pixels the span covers there. Each span adds its share to the
// columns it reaches as differences, at most four of them (where it starts, one column
// on, where its last column starts and one column on), so it costs the same whatever
// its length and whichever spans of other sub-rows cut it; one pass over the row's
// columns adds the differences up. Each column also learns whether a span boundary
// lies inside it (the pixel is partial) or at its left edge (a piece of whole pixels
// may start there), and how many spans reach it.
class CoverageColumns {
public:
    static constexpr uint8_t kPartial = 1; // a span boundary inside the column
    static constexpr uint8_t kEdge = 2;    // a span boundary at the column's left edge

    // What the walk finds at a column.
    struct Column {
        // The samples of every span reaching the column, each colour times the
        // sub-pixels it covers, summed and packed as packWidePixel packs a colour.
        uint64_t sums;
        int32_t spans; // spans reaching the column
        uint8_t flags; // kPartial, kEdge
    };

    CoverageColumns() = default;
    CoverageColumns(const CoverageColumns&) = delete;
    CoverageColumns& operator=(const CoverageColumns&) = delete;
    ~CoverageColumns() { release(); }

    // Adds up the recorded row when every list on it is constant; false, with nothing
    // kept, when one is not or memory runs out. `shift` turns sub-pixel units into
    // pixels (1 at factor 2, 2 at factor 4); every span lies left of pixel `width`.
    bool gather(const CoverageRecorder& recorder, int shift, int32_t width);
    // Calls visit(c, column) for the columns of the gathered row left to right; visit
    // returns the next column to visit, right of c. It may pass the columns after the first one
    // of a piece of whole pixels, up to the piece's end: no span boundary lies in or
    // at the edge of such a column, nor inside the one before it, so nothing there
    // changes the sums. The storage is left clear for the next row.
    template <typename Visit>
    void walk(Visit&& visit)
    {
        Cell* const cells = m_cells;
        uint64_t sums = 0;
        int32_t spans = 0;
        for (int32_t c = m_first, end = m_end; c < end;) {
            Cell& cell = cells[c];
            sums += cell.sums;
            spans += cell.spans;
            const uint8_t flags = cell.flags;
            cell = Cell{};
            const int32_t next = visit(c, Column{sums, spans, flags});
            for (int32_t k = c + 1; k < next && k < end; ++k)
                VX_DEBUG_ASSERT(!cells[k].sums && !cells[k].spans && !cells[k].flags);
            c = next;
        }
    }

    // Frees the storage (the end of a flush).
    void release();

private:
    // Column c's differences from column c - 1.
    struct Cell {
        uint64_t sums = 0;
        int32_t spans = 0;
        uint8_t flags = 0;
    };

    bool reserve(int32_t cells);

    Cell* m_cells = nullptr;
    int32_t m_capacity = 0;
    int32_t m_first = 0;
    int32_t m_end = 0;
};

} // namespace vx
