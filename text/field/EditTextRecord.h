#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vx {

// The body of an edit-text definition after its id and bounds: the flags word, then
// the parts its has-bits announce. Reading never goes past the body; a body that ends
// early keeps what was read and says so.
struct EditTextRecord {
    // Flags word bits (its first byte is the low byte).
    enum Flags : uint32_t {
        kHasFont = 0x0001,
        kHasMaxLength = 0x0002,
        kHasTextColor = 0x0004,
        kReadOnly = 0x0008,
        kPassword = 0x0010,
        kMultiline = 0x0020,
        kWordWrap = 0x0040,
        kHasText = 0x0080,
        kEmbedFonts = 0x0100,
        kHtml = 0x0200,
        kBorder = 0x0800,
        kNoSelect = 0x1000,
        kHasLayout = 0x2000,
        kAutoSize = 0x4000,
        kBackground = 0x8000,
    };

    uint32_t flags = 0;
    uint16_t fontId = 0;
    uint16_t fontHeight = 0;      // twips
    uint32_t color = 0xFF000000u; // 0xAARRGGBB
    uint16_t maxChars = 0;
    uint8_t align = 0;
    uint16_t leftMargin = 0;
    uint16_t rightMargin = 0;
    int16_t indent = 0;
    int16_t leading = 0;
    std::string variableName;
    std::optional<std::string> initialText;
    bool complete = false;        // every announced part was present

    // Reads a body; the record keeps what fits.
    static EditTextRecord read(const uint8_t* body, size_t size);
};

}  // namespace vx
