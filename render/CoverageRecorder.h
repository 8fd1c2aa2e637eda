#pragma once

#include "render/PackedWidePixel.h"

#include <cstdint>

namespace vx {

struct ColorSource;

// Collects the spans of a pixel row's sub-rows and hands them out, after the last
// sub-row, as the pieces the row's coverage runs would have.
//
// Splitting the row's runs at every span boundary as each sub-row is drawn walks and
// copies the whole run list on every sub-row. The runs that splitting ends up with are
// exactly the pieces of the clip's width cut at every boundary of every recorded span,
// each piece holding, in sub-row order, the list of every sub-row span that covers it.
// Pieces no span covers hold nothing and are never painted. The recorder keeps each
// sub-row's spans in x order (the order they are emitted in) and merges the sub-rows
// into those pieces in one pass, without making run records.
class CoverageRecorder {
    struct Span {
        int32_t x0;
        int32_t x1;
        uint32_t list; // first source in the list storage
        uint8_t n;
        uint8_t flags; // perPixel, composite and special in bits 0, 1 and 2
        // The list's colour when it is the same at every pixel, packed (packWidePixel),
        // so four sub-rows add in one go.
        uint64_t colour;
    };

public:
    static constexpr int kMaxSubRows = 4;
    // Where a sub-row without spans, and every sub-row after its last span, stands.
    static constexpr int32_t kEndX = INT32_MAX;

    CoverageRecorder() = default;
    CoverageRecorder(const CoverageRecorder&) = delete;
    CoverageRecorder& operator=(const CoverageRecorder&) = delete;
    ~CoverageRecorder();

    // Forgets every recorded span (a new pixel row).
    void clear()
    {
        for (SubRow& row : m_rows) {
            row.count = 0;
            row.failed = false;
            row.limit = row.capacity > 0 ? row.capacity - 1 : 0;
        }
        m_listsUsed = 0;
    }
    // Room for a list of up to `count` sources for the next span of sub-row `subRow`;
    // null when memory runs out or an earlier span of this sub-row could not be stored
    // (the rest of that sub-row is then not recorded).
    ColorSource** listSpace(int subRow, int count)
    {
        SubRow& row = m_rows[subRow];
        if (row.count >= row.limit || uint64_t(m_listsUsed) + uint32_t(count) > m_listsCapacity)
            return growFor(row, count);
        return m_lists + m_listsUsed;
    }
    // Records the span x0..x1 (x1 exclusive; spans of a sub-row come left to right)
    // with the `n` sources just written into listSpace, what they make of a run and,
    // when the list has neither per-pixel colours nor a special source, its colour.
    void addSpan(int subRow, int32_t x0, int32_t x1, int n, uint8_t perPixel, uint8_t composite, uint8_t special,
                 uint64_t colour)
    {
        push(m_rows[subRow], x0, x1, uint8_t(n), uint8_t(perPixel | composite << 1 | special << 2), colour);
    }

    // listSpace and addSpan for a list of one source (the common span), with one test
    // for both kinds of room. `flags` as a Span holds them.
    void addSingle(int subRow, int32_t x0, int32_t x1, ColorSource* source, uint8_t flags, uint64_t colour)
    {
        SubRow& row = m_rows[subRow];
        if ((row.count >= row.limit) | (m_listsUsed >= m_listsCapacity)) [[unlikely]] {
            if (!growFor(row, 1))
                return;
        }
        m_lists[m_listsUsed] = source;
        push(row, x0, x1, 1, flags, colour);
    }

    // One piece of the row as the split runs have it: x0..x1 (sub-pixel units, x1
    // exclusive) with the list of every sub-row span covering it, in sub-row order. The
    // members read like a CoverageRun's.
    struct Piece {
        int32_t x0 = 0;
        int32_t x1 = 0;
        uint8_t rows = 0;
        uint8_t perPixel = 0;
        // Some list differs from the first (in length or any entry). Worked out only
        // where it is read: for pieces that are not constant or that hold a whole pixel.
        uint8_t differs = 0;
        uint8_t composite = 0;
        uint8_t special = 0;
        uint8_t constant = 0; // no list has per-pixel colours or a special source
        // The span covering the piece on each recorded sub-row, in sub-row order; its
        // list is read from the recorder's storage only where a list is needed.
        const Span* spans[kMaxSubRows] = {};
        ColorSource* const* storage = nullptr;
        // Constant pieces: the lists' colours summed, packed (packWidePixel).
        uint64_t packedSums = 0;

        int count(int r) const { return spans[r]->n; }
        ColorSource* const* list(int r) const { return storage + spans[r]->list; }
        ColorSource* entry(int r, int i) const { return list(r)[i]; }
    };

    // Walks the recorded row's pieces left to right; pieces no span covers are passed.
    class Sweep {
    public:
        // Marks the end of each sub-row's spans for the walk. `shift` turns sub-pixel
        // units into pixels (1 at factor 2, 2 at factor 4).
        Sweep(CoverageRecorder& recorder, int shift);
        // The next piece, or null after the last.
        const Piece* next();
        // The piece covering x, which lies right of every piece handed out before;
        // null when no span covers x. Walking on with next() goes on after it.
        const Piece* pieceAt(int32_t x);
        // Where the first span starting at or right of x begins (kEndX when none), for
        // an x that no span covers: the end of a gap between spans.
        int32_t nextStart(int32_t x);

    private:
        // Collects into m_piece what covers x, each sub-row first passing the span
        // it stands at when that ends at or before x; returns the nearest boundary
        // right of x.
        int32_t collect(int32_t x);
        // Completes m_piece as x0..x1.
        void finish(int32_t x0, int32_t x1);

        ColorSource* const* m_lists;
        const Span* m_at[kMaxSubRows];
        int m_shift;
        int32_t m_x;
        Piece m_piece;
    };

    // Frees the storage (the end of a flush).
    void release();

private:
    struct SubRow {
        Span* spans = nullptr;
        int32_t count = 0;
        int32_t capacity = 0;
        // The count at which the next span needs the storage grown: one span more than
        // the spans stays free for the sweep's end marker. 0 once a span of this sub-row
        // could not be stored.
        int32_t limit = 0;
        bool failed = false;
    };

    // Appends a span whose list was just written at the end of the list storage; the
    // sub-row has room. The sweep relies on the order: a span reaching back over the
    // sub-row's last one is cut to what is new.
    void push(SubRow& row, int32_t x0, int32_t x1, uint8_t n, uint8_t flags, uint64_t colour)
    {
        if (row.count > 0 && x0 < row.spans[row.count - 1].x1)
            x0 = row.spans[row.count - 1].x1;
        if (x0 >= x1)
            return;
        row.spans[row.count++] = Span{x0, x1, m_listsUsed, n, flags, colour};
        m_listsUsed += n;
    }
    ColorSource** growFor(SubRow& row, int count);
    bool growSpans(SubRow& row);
    bool growLists(uint32_t needed);

    friend class CoverageColumns; // gathers a row's spans column by column

    SubRow m_rows[kMaxSubRows];
    ColorSource** m_lists = nullptr;
    uint32_t m_listsUsed = 0;
    uint32_t m_listsCapacity = 0;
};

// Called once a piece: inline in the row's resolve loop.
[[gnu::always_inline]] inline int32_t CoverageRecorder::Sweep::collect(int32_t x)
{
    // x stops at every boundary, so a sub-row passes at most one span per step.
    Piece& p = m_piece;
    int32_t next = kEndX;
    int rows = 0;
    uint8_t flags = 0; // perPixel, composite and special in bits 0, 1 and 2
    uint64_t sum = 0;
    for (int i = 0; i < kMaxSubRows; ++i) {
        const Span* s = m_at[i];
        if (s->x1 <= x)
            m_at[i] = ++s;
        int32_t boundary = s->x0;
        if (boundary <= x) {
            boundary = s->x1;
            flags |= s->flags;
            sum += s->colour;
            p.spans[rows] = s;
            ++rows;
        }
        next = next < boundary ? next : boundary;
    }
    const uint8_t perPixel = flags & 1, composite = (flags >> 1) & 1, special = flags >> 2;
    p.packedSums = sum;
    p.rows = uint8_t(rows);
    p.perPixel = perPixel;
    p.composite = composite;
    p.special = special;
    p.constant = uint8_t(!perPixel && !special);
    return next;
}

[[gnu::always_inline]] inline void CoverageRecorder::Sweep::finish(int32_t x0, int32_t x1)
{
    Piece& p = m_piece;
    p.x0 = x0;
    p.x1 = x1;
    p.differs = 0;
    const int32_t mask = (1 << m_shift) - 1;
    if (!p.constant || ((x0 + mask) >> m_shift) < (x1 >> m_shift)) {
        // A list differs from the first in its length or in any entry. The first
        // entries, all a single source's list holds, are compared for every list at
        // once.
        ColorSource* const* first = p.list(0);
        const int n = p.count(0);
        bool differs = false;
        for (int k = 1; k < p.rows; ++k) {
            differs |= p.count(k) != n;
            differs |= p.entry(k, 0) != first[0];
        }
        for (int k = 1; k < p.rows && !differs && n > 1; ++k) {
            ColorSource* const* list = p.list(k);
            for (int e = 1; e < n && !differs; ++e)
                differs = list[e] != first[e];
        }
        p.differs = differs;
    }
}

[[gnu::always_inline]] inline const CoverageRecorder::Piece* CoverageRecorder::Sweep::next()
{
    int32_t x = m_x;
    for (;;) {
        // The next boundary right of x over all sub-rows, and what covers x.
        const int32_t next = collect(x);
        if (next == kEndX) {
            m_x = x;
            return nullptr; // every span passed
        }
        if (!m_piece.rows) {
            x = next;
            continue;
        }
        m_x = next;
        finish(x, next);
        return &m_piece;
    }
}

inline const CoverageRecorder::Piece* CoverageRecorder::Sweep::pieceAt(int32_t x)
{
    for (int i = 0; i < kMaxSubRows; ++i) {
        // Usually one span or none to pass: that step is taken without a branch.
        const Span* s = m_at[i];
        s = reinterpret_cast<const Span*>(reinterpret_cast<uintptr_t>(s) +
                                          (uintptr_t(sizeof(Span)) & (0 - uintptr_t(s->x1 < x))));
        while (s->x1 < x)
            ++s;
        m_at[i] = s; // collect passes a span ending at x
    }
    const int32_t next = collect(x);
    if (!m_piece.rows)
        return nullptr;
    m_x = next;
    finish(x, next);
    return &m_piece;
}

inline int32_t CoverageRecorder::Sweep::nextStart(int32_t x)
{
    int32_t start = kEndX;
    for (int i = 0; i < kMaxSubRows; ++i) {
        const Span* s = m_at[i];
        while (s->x1 <= x)
            ++s;
        m_at[i] = s;
        start = start < s->x0 ? start : s->x0;
    }
    return start;
}

} // namespace vx
