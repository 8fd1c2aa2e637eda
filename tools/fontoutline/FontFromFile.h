#pragma once
// Embedded fonts for test movies made from a real outline font file: each wanted
// character's glyph outline, advance and bounds, the font's ascent, descent and
// leading, and the kerning pairs the caller gives.

#include <cstdint>
#include <string>

#include "tools/writer/TextRecords.h"

namespace vx {

// The font that ships with the build machines (fonts-dejavu-core).
inline constexpr const char* kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct FontFromFileOptions {
    uint16_t id = 1;
    int form = 2;               // 1, 2 or 3 (FontDefSpec::form)
    std::string name;           // defaults to "DejaVu Sans"
    std::u16string characters;  // the glyphs, in this order (sorted for the code table)
    uint8_t flags = 0;          // FontFlag bits for forms 2 and 3
    bool layout = true;         // forms 2 and 3
};

// Throws WriterError when the file cannot be read or lacks one of the characters.
FontDefSpec fontFromFile(const std::string& path, const FontFromFileOptions& options);

// The em square of a form: 1024, or 20480 for form 3.
int32_t emSquareOfForm(int form);

// The glyph index of a character in a font made by fontFromFile, or -1.
int32_t glyphIndexOf(const FontDefSpec& font, char16_t code);

}  // namespace vx
