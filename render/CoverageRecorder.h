#pragma once

#include "render/CoverageRun.h"

#include <cstdint>

namespace vx {

// Collects the spans of a pixel row's sub-rows and turns them into coverage runs once,
// after the last sub-row.
//
// Splitting the row's runs at every span boundary as each sub-row is drawn walks and
// copies the whole run list on every sub-row. The runs that splitting ends up with are
// exactly the pieces of the clip's width cut at every boundary of every recorded span,
// each piece holding, in sub-row order, the list of every sub-row span that covers it.
// Pieces no span covers hold nothing and are never painted, so they are not made. The
// recorder keeps each sub-row's spans in x order (the order they are emitted in) and
// merges the sub-rows into those pieces in one pass.
class CoverageRecorder {
public:
    static constexpr int kMaxSubRows = 4;

    CoverageRecorder() = default;
    CoverageRecorder(const CoverageRecorder&) = delete;
    CoverageRecorder& operator=(const CoverageRecorder&) = delete;
    ~CoverageRecorder();

    // Forgets every recorded span (a new pixel row).
    void clear();
    // Room for a list of up to `count` sources for the next span of sub-row `subRow`;
    // null when memory runs out or an earlier span of this sub-row could not be stored
    // (the rest of that sub-row is then not recorded).
    ColorSource** listSpace(int subRow, int count);
    // Records the span x0..x1 (x1 exclusive, to the right of the sub-row's earlier
    // spans) with the `n` sources just written into listSpace and what they make of a
    // run.
    void addSpan(int subRow, int32_t x0, int32_t x1, int n, uint8_t perPixel, uint8_t composite, uint8_t special);

    // Builds the runs of the recorded spans from `pool`, left to right, and returns the
    // first (null when nothing was recorded). When the pool runs dry the runs built so
    // far are returned.
    CoverageRun* buildRuns(CoverageRunPool& pool) const;

    // Frees the storage (the end of a flush).
    void release();

private:
    struct Span {
        int32_t x0;
        int32_t x1;
        uint32_t list; // first source in the list storage
        uint8_t n;
        uint8_t perPixel;
        uint8_t composite;
        uint8_t special;
    };
    struct SubRow {
        Span* spans = nullptr;
        int32_t count = 0;
        int32_t capacity = 0;
        bool failed = false;
    };

    bool growSpans(SubRow& row);
    bool growLists(uint32_t needed);

    SubRow m_rows[kMaxSubRows];
    ColorSource** m_lists = nullptr;
    uint32_t m_listsUsed = 0;
    uint32_t m_listsCapacity = 0;
};

} // namespace vx
