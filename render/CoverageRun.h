#pragma once

#include <cstdint>

namespace vx {

struct ColorSource;

// A sub-row's list of visible sources as recorded into runs (topmost first), with what
// its sources make of a run: computed once per span, shared by every run it reaches.
struct CoverageList {
    static constexpr int kMaxSources = 24;

    ColorSource* sources[kMaxSources];
    int n = 0;
    uint8_t perPixel = 0;  // some source's colour varies per pixel
    uint8_t composite = 0; // some source is not opaque
    uint8_t special = 0;   // some non-opaque source is a glyph run or has layers
};

// One horizontal stretch of a pixel row (in sub-pixel units, x1 exclusive) over which
// the same colour sources are visible in each recorded sub-row. Supersampled
// rendering only.
//
// A run is one cache line: the scan converter walks every run of the row once per
// sub-row, so only what that walk and the common single-source lists need lives here.
// A list of one source (the usual case) sits in `first`; once a run records a longer
// list, every list moves to the run's slot of list storage in its pool block (four rows
// of kMaxSources entries).
struct alignas(64) CoverageRun {
    static constexpr int kMaxSources = CoverageList::kMaxSources;

    int32_t x0 = 0;
    int32_t x1 = 0;
    CoverageRun* next = nullptr;
    uint8_t rows = 0;      // sub-row lists recorded (0..4)
    uint8_t slot = 0;      // index in the pool block (finds the list storage)
    uint8_t perPixel = 0;  // some source's colour varies per pixel
    uint8_t differs = 0;   // some sub-row list differs from the first
    uint8_t composite = 0; // some source is not opaque
    uint8_t special = 0;   // some non-opaque source is a glyph run or has layers
    uint8_t stored = 0;    // the lists live in the block's list storage
    uint8_t counts[4] = {};
    ColorSource* first[4] = {};

    // The list of sub-row r (topmost first), counts[r] entries.
    int count(int r) const { return counts[r]; }
    ColorSource* const* list(int r) const { return stored ? store() + r * kMaxSources : &first[r]; }
    ColorSource* entry(int r, int i) const { return stored ? store()[r * kMaxSources + i] : first[r]; }

    // Clears the recorded lists and flags (the run covers x0..x1 with nothing yet).
    void clearRows()
    {
        rows = perPixel = differs = composite = special = stored = 0;
        counts[0] = counts[1] = counts[2] = counts[3] = 0;
    }
    // Records one sub-row list. Empty lists are not recorded.
    void addRow(const CoverageList& list)
    {
        addRow(list.sources, list.n, list.perPixel, list.composite, list.special);
    }
    // The same for a list of `n` sources (topmost first) and what they make of a run.
    void addRow(ColorSource* const* sources, int n, uint8_t listPerPixel, uint8_t listComposite, uint8_t listSpecial);
    // Becomes a copy of `other` (bounds, link and lists; only the first entries when
    // its lists hold single sources).
    void copyFrom(const CoverageRun& other);

private:
    ColorSource** store() const;
};
static_assert(sizeof(CoverageRun) == 64);

// The runs of a raster, taken in blocks of 40 from a table of 1024 blocks. Rewound after
// each pixel row; blocks are freed at the end of a flush.
class CoverageRunPool {
public:
    static constexpr int kBlockRuns = 40;
    static constexpr int kMaxBlocks = 1024;

    // Runs first, so that a run finds its block from its slot.
    struct Block {
        CoverageRun runs[kBlockRuns];
        ColorSource* lists[kBlockRuns][4 * CoverageRun::kMaxSources];
    };

    CoverageRunPool() = default;
    CoverageRunPool(const CoverageRunPool&) = delete;
    CoverageRunPool& operator=(const CoverageRunPool&) = delete;
    ~CoverageRunPool() { release(); }

    // The next free run (its lists cleared), or null when no more can be had.
    CoverageRun* take()
    {
        if (m_current && m_next < kBlockRuns) {
            CoverageRun* run = &m_current->runs[m_next];
            run->slot = uint8_t(m_next++);
            run->clearRows();
            return run;
        }
        return takeFromNextBlock();
    }
    // Back to the first block; runs are reused.
    void rewindToFirst()
    {
        m_block = 0;
        m_next = 0;
        m_current = m_table ? m_table[0] : nullptr;
    }
    // Frees the blocks (the end of a flush).
    void rewind();
    // Frees blocks and table.
    void release();

private:
    CoverageRun* takeFromNextBlock();

    Block** m_table = nullptr;
    Block* m_current = nullptr; // the block runs are taken from, null before the first
    int m_block = 0;
    int m_next = 0;
};

inline ColorSource** CoverageRun::store() const
{
    auto* block = reinterpret_cast<const CoverageRunPool::Block*>(this - slot);
    return const_cast<ColorSource**>(block->lists[slot]);
}

} // namespace vx
