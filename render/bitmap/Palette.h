#pragma once

// Palettes of palette targets and bitmaps, the process-wide cache of shared palette
// records, and the 4096-cell inverse tables that map a colour to a near palette index.

#include <cstdint>

namespace vx {

// A count (at most 256) and 256 entries 0xAARRGGBB; only the first count entries mean
// anything.
struct ColorList {
    uint32_t count = 0;
    uint32_t entries[256] = {};
};

// True when the counts are equal and every entry has the same blue, green and red bytes
// (alpha is not compared).
bool colorListsEqual(const ColorList& a, const ColorList& b);

// The 6x6x6 colour cube: entry b * 36 + g * 6 + r gets the levels 0, 51, ... 255 of its
// blue, green and red; alpha bytes stay as they are. Sets the count to 216.
void buildColorCube(ColorList& list);

// Fills the 4096-cell table (cell r4 << 8 | g4 << 4 | b4 from the high nibbles) with the
// index of a near entry: a search that widens from radius 3 to 15 and stops as soon as
// every cell was reached, so a cell takes the nearest entry among those that reached it
// (ties keep the earlier entry). An empty list leaves the table untouched.
void buildInverseColorTable(const ColorList& list, uint8_t table[4096]);

// One shared palette: a colour list with its inverse table, counted by the surfaces and
// rasters that use it.
struct Palette {
    ColorList colors;
    uint8_t inverse[4096] = {};
    Palette* next = nullptr;
    int32_t references = 0;
};

// The process's palettes, newest first. Used on the UI thread only.
class PaletteCache {
public:
    PaletteCache() = default;
    PaletteCache(const PaletteCache&) = delete;
    PaletteCache& operator=(const PaletteCache&) = delete;
    ~PaletteCache();

    // The process's cache (created on first use).
    static PaletteCache& instance();

    // A palette for the list with one more reference: an equal one already cached unless
    // forceNew is set, else a new one. Null when memory is out (the cache is unchanged).
    Palette* acquire(const ColorList& list, bool forceNew = false);
    // Drops one reference; returns what remains (0 when the record was freed or is null).
    int32_t release(Palette* palette);
    int32_t size() const { return m_count; }

private:
    Palette* m_first = nullptr;
    int32_t m_count = 0;
};

} // namespace vx
