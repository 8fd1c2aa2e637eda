/*
 * Compares and builds colour lists, and shares palette records through a linked list with
 * reference counts. Acquiring a palette first looks for a cached record with equal colours;
 * failing that, it copies the list, derives the inverse table from the copy and links the new
 * record at the head. Each acquire must be matched by one release, since the last release unlinks
 * and frees the record.
 */
#include "render/bitmap/Palette.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vx {

bool colorListsEqual(const ColorList& a, const ColorList& b)
{
    if (a.count != b.count)
        return false;
    uint32_t n = std::min<uint32_t>(a.count, 256);
    for (uint32_t i = 0; i < n; ++i) {
        if ((a.entries[i] ^ b.entries[i]) & 0x00ffffffu)
            return false;
    }
    return true;
}

void buildColorCube(ColorList& list)
{
    static const uint32_t kLevels[6] = {0x00, 0x33, 0x66, 0x99, 0xcc, 0xff};
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 6; ++r) {
                uint32_t& e = list.entries[b * 36 + g * 6 + r];
                // For r = 1, g = 2, b = 3 this is entry 3 * 36 + 2 * 6 + 1 = 121, with the colour
                // 0x336699.
                e = (e & 0xff000000u) | kLevels[r] << 16 | kLevels[g] << 8 | kLevels[b];
            }
    list.count = 216;
}

void buildInverseColorTable(const ColorList& list, uint8_t table[4096])
{
    const uint32_t count = std::min<uint32_t>(list.count, 256);
    if (count == 0)
        return;
    uint8_t distance[4096];
    // 255 marks a cell that no entry has reached, which is why real distances are capped at 254
    // below.
    std::memset(distance, 255, sizeof distance);
    int unassigned = 4096;
    // The top cell stands for 255 rather than 240, so a full channel matches at distance 0.
    auto representative = [](int n) { return n == 15 ? 255 : n * 16; };
    // The count is tested only between passes, so every entry gets its turn at a radius. At radius
    // 15 an entry's box spans the whole table, so no cell stays unassigned.
    for (int radius = 3; radius <= 15 && unassigned > 0; ++radius) {
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t e = list.entries[j];
            const int red = int((e >> 16) & 0xff), green = int((e >> 8) & 0xff), blue = int(e & 0xff);
            const int ri = red >> 4, gi = green >> 4, bi = blue >> 4;
            for (int i = std::max(0, ri - radius); i <= std::min(15, ri + radius); ++i) {
                const int dr = std::abs(representative(i) - red);
                for (int k = std::max(0, gi - radius); k <= std::min(15, gi + radius); ++k) {
                    const int dg = dr + std::abs(representative(k) - green);
                    uint8_t* cells = &distance[i << 8 | k << 4];
                    uint8_t* out = &table[i << 8 | k << 4];
                    for (int l = std::max(0, bi - radius); l <= std::min(15, bi + radius); ++l) {
                        const int d = std::min(254, dg + std::abs(representative(l) - blue));
                        // Wider passes revisit the inner cells, but the strict comparison leaves
                        // them unchanged and lets the earlier entry win ties.
                        if (d < cells[l]) {
                            if (cells[l] == 255)
                                --unassigned;
                            cells[l] = uint8_t(d);
                            out[l] = uint8_t(j);
                        }
                    }
                }
            }
        }
    }
}

PaletteCache::~PaletteCache()
{
    // Frees every record whatever its reference count, so no palette pointer may be used
    // afterwards.
    while (m_first) {
        Palette* next = m_first->next;
        delete m_first;
        m_first = next;
    }
}

PaletteCache& PaletteCache::instance()
{
    static PaletteCache cache;
    return cache;
}

Palette* PaletteCache::acquire(const ColorList& list, bool forceNew)
{
    if (!forceNew) {
        for (Palette* p = m_first; p; p = p->next) {
            if (colorListsEqual(p->colors, list)) {
                ++p->references;
                return p;
            }
        }
    }
    Palette* p = new (std::nothrow) Palette();
    if (!p)
        return nullptr;
    p->colors.count = std::min<uint32_t>(list.count, 256);
    std::copy(list.entries, list.entries + p->colors.count, p->colors.entries);
    buildInverseColorTable(p->colors, p->inverse);
    p->references = 1;
    p->next = m_first;
    m_first = p;
    ++m_count;
    return p;
}

int32_t PaletteCache::release(Palette* palette)
{
    if (!palette)
        return 0;
    if (--palette->references > 0)
        return palette->references;
    // Walking the links rather than the records lets the head be unlinked like any other record.
    for (Palette** link = &m_first; *link; link = &(*link)->next) {
        if (*link == palette) {
            *link = palette->next;
            --m_count;
            delete palette;
            break;
        }
    }
    return 0;
}

} // namespace vx
