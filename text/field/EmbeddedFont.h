#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/HashTable.h"

namespace vx {

// The kerning pairs of a font: a hash table from (first code << 16 | second code) to the
// adjustment in font units, made with the first pair.
class KerningTable {
public:
    KerningTable() = default;

    // A later pair of the same codes replaces an earlier one; `expected` sizes the table.
    void set(uint32_t first, uint32_t second, int16_t adjustment, uint32_t expected = 0);
    // The adjustment of a pair, 0 when the font has none for it.
    int16_t adjustment(uint32_t first, uint32_t second) const;

private:
    std::unique_ptr<HashTable> m_pairs;
};

// The tables of an embedded font's definition (tag codes 10, 48 and 75), read and checked
// once when the font is defined: every glyph offset lies inside the body and does not go
// back, the code table and the layout block lie inside the body. Later lookups index the
// checked tables only.
struct EmbeddedFont {
    // Font flags.
    static constexpr uint8_t kHasLayout = 0x80;
    static constexpr uint8_t kSmallText = 0x20;
    static constexpr uint8_t kWideOffsets = 0x08;
    static constexpr uint8_t kWideCodes = 0x04;

    uint8_t tagCode = 0;
    uint8_t flags = 0;
    uint8_t language = 0;
    std::string name;
    uint16_t glyphCount = 0;
    // glyphCount + 1 offsets from the start of the offset table; the last one is where
    // the code table begins (for tag code 10, where the glyphs end).
    std::vector<uint32_t> glyphOffsets;
    std::vector<uint16_t> codes;  // sorted ascending by the movie (not checked)
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t leading = 0;
    std::vector<int16_t> advances;
    KerningTable kerning;

    // Font units of the em square.
    int32_t emSquare() const { return tagCode == 75 ? 20480 : 1024; }
    bool hasLayout() const { return (flags & kHasLayout) != 0; }

    // The glyph index of a character code, or -1.
    int32_t findGlyphIndex(uint16_t code) const;
    // The shape records of a glyph as offsets into the body: [begin, end).
    bool glyphShape(uint16_t glyph, size_t& begin, size_t& end) const;

    // Reads a definition body (the character id first); false with a reason when the
    // tables do not fit the body.
    static bool read(const uint8_t* body, size_t size, uint8_t tagCode, EmbeddedFont& out, std::string* error);

    size_t offsetTableStart = 0;
};

}  // namespace vx
