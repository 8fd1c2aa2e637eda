#pragma once

#include <cstdint>

namespace vx {

struct ColorSource;

// One horizontal stretch of a pixel row (in sub-pixel units, x1 exclusive) over which
// the same colour sources are visible in each recorded sub-row. Supersampled
// rendering only.
struct CoverageRun {
    static constexpr int kMaxSources = 24;

    int32_t x0 = 0;
    int32_t x1 = 0;
    CoverageRun* next = nullptr;
    int32_t rows = 0;      // sub-row lists recorded (0..factor)
    uint8_t perPixel = 0;  // some source's colour varies per pixel
    uint8_t differs = 0;   // some sub-row list differs from the first
    uint8_t composite = 0; // some source is not opaque
    uint8_t special = 0;   // some non-opaque source is a glyph run or has layers
    uint8_t counts[4] = {};
    ColorSource* lists[4][kMaxSources];

    // Records one sub-row list (topmost first). Empty lists are not recorded.
    void addRow(ColorSource* const* sources, int n);
};

// The runs of a raster, taken in blocks of 40 from a table of 1024 blocks. Rewound after
// each pixel row; blocks are freed at the end of a flush.
class CoverageRunPool {
public:
    static constexpr int kBlockRuns = 40;
    static constexpr int kMaxBlocks = 1024;

    CoverageRunPool() = default;
    CoverageRunPool(const CoverageRunPool&) = delete;
    CoverageRunPool& operator=(const CoverageRunPool&) = delete;
    ~CoverageRunPool() { release(); }

    // The next free run, or null when no more can be had.
    CoverageRun* take();
    // Back to the first block; runs are reused.
    void rewindToFirst()
    {
        m_block = 0;
        m_next = 0;
    }
    // Frees the blocks (the end of a flush).
    void rewind();
    // Frees blocks and table.
    void release();

private:
    CoverageRun** m_table = nullptr;
    int m_block = 0;
    int m_next = 0;
};

} // namespace vx
