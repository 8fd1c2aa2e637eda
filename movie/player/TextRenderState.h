#pragma once
// The tables of distance cutoffs with which glyphs of embedded fonts are drawn on the
// advanced anti-aliasing road, and a movie's own switches for that road. The engine keeps
// the built-in tables; every movie keeps the tables its scripts set.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// One row of a font's table: the cutoffs (device pixels) at one font size.
struct CutoffRow {
    float fontSize = 16;        // device pixels
    int32_t colorType = 0;      // 1 light text, 0 dark text
    float insideCutoff = 0.5f;  // coverage is full at and inside this distance
    float outsideCutoff = -0.56f;  // and zero at and beyond this one
    float exponent = 1.0f;
    // The working copy's cutoffs after interpolation and the text's own settings.
    float insideFinal = 0.5f;
    float outsideFinal = -0.56f;
};

// A font's table: its rows of both colour types.
struct FontSettings {
    std::string name;   // compared byte for byte
    int32_t style = 0;  // 0 normal, 1 bold, 2 italic, 3 bold italic
    std::vector<CutoffRow> rows;
};

struct FontSettingsList {
    std::vector<std::unique_ptr<FontSettings>> entries;

    // The entry of that name and style; when a styled entry is asked for and none
    // matches exactly, the last bold-italic entry of the name. Null when none.
    FontSettings* findEntry(std::string_view name, int32_t style) const
    {
        FontSettings* boldItalic = nullptr;
        for (const auto& e : entries) {
            if (e->name != name)
                continue;
            if (e->style == style)
                return e.get();
            if (style != 0 && e->style == 3)
                boldItalic = e.get();
        }
        return boldItalic;
    }
};

// A movie's switches: the text mode (999 default, 1 on, 0 off), the deepest level of the
// distance fields built for its text (3, 4 or 7) and its own tables.
struct TextRenderState {
    static constexpr int32_t kModeDefault = 999;
    int32_t textMode = kModeDefault;
    int32_t maxLevel = 4;
    FontSettingsList fonts;
};

}  // namespace vx
