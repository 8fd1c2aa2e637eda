#pragma once
// Static text characters (tags 11 and 33): a text matrix and records of glyph runs in
// embedded fonts. The glyph walk reads the records once for every user (the render
// build here, snapshots and bounds); the render build turns the glyphs into outline
// edges with one solid colour source per record that sets a colour.

#include <cstdint>
#include <functional>

#include "runtime/Geometry.h"

namespace vx {

class EdgeAllocator;
class MoviePlayer;
class Raster;
struct Character;
struct ColorSource;
struct ColorTransform;
struct Edge;
struct FontData;
struct TextFieldDrawRequest;

// What the walk tells about one glyph.
struct StaticGlyph {
    const Character* font = nullptr;   // null in a record that never named a font
    const FontData* fontData = nullptr;
    uint32_t colour = 0xFF000000;      // red bits 0-7 ... alpha 24-31
    uint16_t index = 0;                // glyph index in the font
    int32_t indexInRun = 0;            // within its text record
    int32_t height = 0;                // twips
    int32_t advance = 0;               // twips
    Matrix matrix;                     // font units to the target space
    int32_t record = 0;                // 0-based number of its text record
    int32_t textIndex = 0;             // in the whole text
};

// The render build's services: the edge allocator and raster of the stage, and the
// caller's own colour sources (the caller owns and releases them).
struct StaticTextBuild {
    EdgeAllocator* allocator = nullptr;
    Raster* raster = nullptr;
    int32_t version = 8;
    std::function<ColorSource*()> newSource;
};

class StaticText {
public:
    // Glyph index width and advance width records are read this far at most.
    static constexpr int32_t kMaxBits = 32;

    // Walks the glyphs of a static text character; `toTarget` maps the text's space
    // (after its own text matrix) to the target. With skipOutsideFont, a glyph whose
    // index is not below its font's glyph count (when that is not 0) is not visited
    // and does not advance. False for other characters, damaged records or when the
    // visitor returns false; true at the end of the records.
    static bool forEachGlyph(const Character& text, const Matrix& toTarget,
                             const std::function<bool(const StaticGlyph&)>& visit, bool skipOutsideFont = false);

    // The render build: every glyph's outline as edges under `matrix` (object to raster
    // units). A mask build fills every glyph with maskSource. `chain` receives the
    // sources made. Null when nothing was made.
    static Edge* build(StaticTextBuild& build, const Character& text, const Matrix& matrix,
                       const ColorTransform& colorTransform, ColorSource* maskSource, ColorSource*& chain);

    // Static text in device fonts is drawn by the text engine when it is installed: the
    // drawer answers false for text it does not draw, which then takes the outline build.
    using DeviceDrawer = bool (*)(const TextFieldDrawRequest& request);
    static void setDeviceDrawer(DeviceDrawer drawer);
    static DeviceDrawer deviceDrawer();
};

}  // namespace vx
