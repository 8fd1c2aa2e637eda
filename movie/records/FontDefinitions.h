#pragma once
// Embedded font characters (tags 10, 48 and 75) and their font information (tags 13 and
// 62). A font's tables are read and checked once when it is defined; drawing, measuring
// and text extraction then index only the checked tables. The font information of a
// plain font definition (its name, style and code table) is attached when its
// information tag arrives. Fonts are also known by name and style: the first font
// registered under a name and style is the one found.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "movie/records/Character.h"
#include "movie/records/EmbeddedFont.h"

namespace vx {

class MovieContext;

struct FontData : CharacterPayload {
    // Registered style bits.
    static constexpr uint8_t kBold = 0x01;
    static constexpr uint8_t kItalic = 0x02;
    static constexpr uint8_t kShiftJis = 0x40;

    EmbeddedFont font;              // glyph offsets, codes, layout and kerning
    const uint8_t* body = nullptr;  // the definition body from the character id on
    size_t bodySize = 0;
    bool outlines = false;          // the glyph tables read; otherwise no glyph draws

    // Font information: for tags 48 and 75 the font's own fields, for tag 10 those of its
    // information tag (infoTag 13 or 62; 0 until one arrives).
    std::string name;
    uint8_t style = 0;              // kBold | kItalic | kShiftJis
    uint8_t infoTag = 0;
    uint8_t infoFlags = 0;          // the information tag's flags byte
    uint8_t language = 1;           // character encoding or language code
    std::vector<uint16_t> infoCodes; // tag 10: the information tag's code per glyph
    uint32_t registration = 0;      // order in which the name was registered; 0 none

    // Static text drawn in this font as a device font: 0 not yet examined, 1 drawable,
    // 2 not (the font has no such verdict until a static text asks).
    uint8_t deviceVerdict = 0;

    // The advanced anti-aliasing road's cache key of the glyph shapes: 0 until computed.
    mutable uint32_t shapeHash = 0;
    // The cutoff table hint of the font's alignment-zones tag: 0 thin, 1 medium, 2 thick;
    // -1 without the tag.
    int8_t cutoffHint = -1;
    // Per glyph, from the same tag: two 16-bit floats in each of the first two words
    // (positions, then sizes: horizontal low, vertical high) and the zone mask (bit 0
    // horizontal, bit 1 vertical). Empty without the tag.
    std::vector<std::array<uint32_t, 3>> zones;

    uint8_t tagCode() const { return font.tagCode; }
    int32_t emSquare() const { return font.emSquare(); }
    uint16_t glyphCount() const { return font.glyphCount; }
    // Character codes are 16-bit (else 8-bit) in the font's code table.
    bool wideCodes() const;
    // Text in the font is Shift-JIS (pre-Unicode double-byte) text.
    bool shiftJis() const;
    // The character code of a glyph; 0 when the font has no code for it.
    uint16_t codeOf(uint16_t glyph) const;
    // The glyph of a character code; -1 when the font has none.
    int32_t glyphOf(uint16_t code) const;
    // The glyph's shape records within body: [begin, end). False without outlines.
    bool glyphShape(uint16_t glyph, size_t& begin, size_t& end) const;
};

// The font data of a font character; null for other characters.
FontData* fontData(Character* c);
const FontData* fontData(const Character* c);

// Reads a font definition body (from the character id on) into a new FontData; never
// null. A body whose tables do not fit keeps no outlines, so it draws nothing.
FontData* readFontDefinition(const uint8_t* body, size_t size, uint8_t tagCode, int32_t version);

// Attaches a font information body (from the character id on) to a plain font's data.
// False when the font already has information or the body is damaged.
bool readFontInformation(FontData& font, const uint8_t* body, size_t size, uint8_t tagCode);

// The registration key of a name and style: one byte (style + 32) then the name.
std::string fontNameKey(std::string_view name, uint8_t style);

// The font of the movie registered under name and style (first registration wins).
Character* findFontByName(MovieContext* movie, std::string_view name, uint8_t style);
// The movies a font name is looked for in after the text's own (the player's levels, in
// order).
class FontSources {
public:
    virtual MovieContext* firstFontSource() const = 0;
    virtual MovieContext* nextFontSource(MovieContext* after) const = 0;

protected:
    ~FontSources() = default;
};

// As above in the given movie first, then in every other source in order.
Character* findFontByName(const FontSources* sources, MovieContext* first, std::string_view name, uint8_t style);

}  // namespace vx
