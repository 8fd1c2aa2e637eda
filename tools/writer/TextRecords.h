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

}  // namespace vx
