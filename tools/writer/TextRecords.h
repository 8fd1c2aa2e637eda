#pragma once

// The text tags of the writer: edit-text definitions, embedded fonts (glyph outlines,
// code table, layout block and kerning), font information and static text.

#include "tools/writer/MovieRecords.h"
#include "tools/writer/MovieWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// ---- Edit text (tag 37) ---------------------------------------------------------------

// Bits of the edit-text flags word (its first byte is the low byte).
namespace EditTextFlag {
inline constexpr uint16_t HasFont = 0x0001;
inline constexpr uint16_t HasMaxLength = 0x0002;
inline constexpr uint16_t HasTextColor = 0x0004;
inline constexpr uint16_t ReadOnly = 0x0008;
inline constexpr uint16_t Password = 0x0010;
inline constexpr uint16_t Multiline = 0x0020;
inline constexpr uint16_t WordWrap = 0x0040;
inline constexpr uint16_t HasText = 0x0080;
inline constexpr uint16_t EmbedFonts = 0x0100;
inline constexpr uint16_t Html = 0x0200;
inline constexpr uint16_t Unused = 0x0400;
inline constexpr uint16_t Border = 0x0800;
inline constexpr uint16_t NoSelect = 0x1000;
inline constexpr uint16_t HasLayout = 0x2000;
inline constexpr uint16_t AutoSize = 0x4000;
inline constexpr uint16_t Background = 0x8000;
}  // namespace EditTextFlag

struct EditTextLayout {
    uint8_t align = 0;  // 0 left, 1 right, 2 center, 3 justify
    uint16_t leftMargin = 0;
    uint16_t rightMargin = 0;
    int16_t indent = 0;
    int16_t leading = 0;
};

struct EditTextSpec {
    uint16_t id = 1;
    RectRecord bounds;
    // Behaviour bits (ReadOnly, Password, Multiline, WordWrap, EmbedFonts, Html, Border,
    // NoSelect, AutoSize, Background, Unused). The has-bits are set from the optional
    // parts below and cleared here, so the record always matches its flags.
    uint16_t flags = 0;
    std::optional<uint16_t> fontId;  // HasFont: the font id and the height in twips
    uint16_t fontHeight = 240;
    std::optional<RgbaColor> color;  // HasTextColor
    std::optional<uint16_t> maxChars;  // HasMaxLength
    std::optional<EditTextLayout> layout;  // HasLayout
    std::string variable;
    std::optional<std::string> text;  // HasText
};

// The flags word the record gets (behaviour bits plus the has-bits of the parts present).
uint16_t editTextFlags(const EditTextSpec& s);
void writeEditText(TimelineWriter& t, const EditTextSpec& s);

// ---- Fonts (tags 10, 48, 75) and font information (13, 62) ----------------------------

struct GlyphDefSpec {
    uint16_t code = 0;                       // character code (forms 2 and 3)
    std::vector<ShapeRecordSpec> records;    // fill index 1 is the glyph's fill
    int16_t advance = 0;                     // font units (with layout)
    RectRecord bounds;                       // font units (with layout)
};

struct KerningSpec {
    uint16_t first = 0;
    uint16_t second = 0;
    int16_t adjustment = 0;
};

struct FontLayoutSpec {
    uint16_t ascent = 0;
    uint16_t descent = 0;
    int16_t leading = 0;
    std::vector<KerningSpec> kerning;
};

struct FontDefSpec {
    uint16_t id = 1;
    int form = 2;           // 1: FontDef (10, glyphs only), 2: FontDef2 (48), 3: FontDef3 (75; em 20480)
    // Forms 2 and 3: the flags byte. Bit 7 (layout) follows `layout`; bits 3 (wide
    // offsets) and 2 (wide codes) are added when the tables need them and may be forced.
    uint8_t flags = 0;
    uint8_t language = 1;
    std::string name;
    std::vector<GlyphDefSpec> glyphs;
    std::optional<FontLayoutSpec> layout;
};

// Font flags byte of forms 2 and 3.
namespace FontFlag {
inline constexpr uint8_t Bold = 0x01;
inline constexpr uint8_t Italic = 0x02;
inline constexpr uint8_t WideCodes = 0x04;
inline constexpr uint8_t WideOffsets = 0x08;
inline constexpr uint8_t Ansi = 0x10;
inline constexpr uint8_t SmallText = 0x20;
inline constexpr uint8_t ShiftJis = 0x40;
inline constexpr uint8_t HasLayout = 0x80;
}  // namespace FontFlag

// The body of a font definition (from the id on) and the tag itself.
std::vector<uint8_t> fontDefBody(const FontDefSpec& s);
void writeFontDef(TimelineWriter& t, const FontDefSpec& s);

struct FontInfoSpec {
    uint16_t fontId = 1;
    bool second = false;        // FontInfoDef2 (62): a language byte follows the flags
    std::string name;
    uint8_t flags = 0;          // 0x01 wide codes, 0x02 bold, 0x04 italic, 0x20 Shift-JIS (0x10 ANSI)
    uint8_t language = 1;
    std::vector<uint16_t> codes; // one a glyph, 16-bit with the wide-codes bit
};
void writeFontInfo(TimelineWriter& t, const FontInfoSpec& s);

// ---- Static text (tags 11, 33) --------------------------------------------------------

struct TextGlyphSpec {
    uint32_t index = 0;
    int32_t advance = 0;  // twips
};

struct TextRecordSpec {
    std::optional<uint16_t> fontId;  // with the height
    uint16_t height = 240;
    std::optional<RgbaColor> color;
    std::optional<int16_t> x;
    std::optional<int16_t> y;
    std::vector<TextGlyphSpec> glyphs;  // at most 255
};

struct StaticTextSpec {
    uint16_t id = 1;
    bool second = false;  // StaticTextDef2 (33): colours with alpha
    RectRecord bounds;
    MatrixRecord matrix;
    std::vector<TextRecordSpec> records;
    // Index and advance field widths; 0 chooses the fewest that hold every value.
    int glyphBits = 0;
    int advanceBits = 0;
};
void writeStaticText(TimelineWriter& t, const StaticTextSpec& s);

}  // namespace vx
