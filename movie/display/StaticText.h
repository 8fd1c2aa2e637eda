#pragma once
// Static text characters (tags 11 and 33): a text matrix and records of glyph runs in
// embedded fonts. The glyph walk reads the records once for every user (the render
// build here, snapshots and bounds); the render build turns the glyphs into outline
// edges with one solid colour source per record that sets a colour.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Geometry.h"

namespace vx {

class DisplayObject;
class EdgeAllocator;
class MoviePlayer;
class Raster;
struct Character;
struct ColorSource;
struct ColorTransform;
struct Edge;
struct FontData;
struct TextFieldDrawRequest;
namespace platform {
class PrintDocument;
}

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
    int32_t recordY = 0;               // the record's baseline in the text's space (twips)
    int32_t textIndex = 0;             // in the whole text
    int32_t x = 0;                     // its origin in the text's space (twips)
    Matrix textMatrix;                 // the text's space to the target space
};

// Static text on the advanced anti-aliasing road: the glyphs of one build placed as glyph
// images of a glyph run that fills the text's rectangle.
class StaticGlyphRun {
public:
    virtual ~StaticGlyphRun() = default;
    // False when the glyph is not drawn on the road (it is drawn as an outline then).
    virtual bool addGlyph(const StaticGlyph& g, uint32_t argb) = 0;
    // Makes `source` the run's source; false when no glyph was placed.
    virtual bool finish(ColorSource& source) = 0;
};
// Makes the run of a text character whose settings ask for the road (null otherwise);
// `textToTarget` maps its text space to raster units.
using StaticGlyphRunMaker = std::unique_ptr<StaticGlyphRun> (*)(const Character& text, const Matrix& textToTarget,
                                                                 Raster* raster);

// The selection of a static text object (its snapshot's setSelected): one flag byte a
// glyph of the whole text, the count of those set and the colour the selected glyphs are
// highlighted in (red bits 0-7 ... alpha 24-31, as glyph colours).
struct TextSelection {
    uint32_t colour = 0xFF00FFFF;
    int32_t glyphCount = 0;
    std::vector<uint8_t> selectedFlags;
    int32_t selectedCount = 0;

    TextSelection(uint32_t colour, int32_t glyphCount);
    // Glyphs from..to inclusive (clamped to the text) selected or not.
    void select(int32_t from, int32_t to, bool on);
    bool isSelected(int32_t index) const
    {
        return index >= 0 && index < glyphCount && selectedFlags[size_t(index)] != 0;
    }
};

// What a snapshot tells of one glyph (getTextRunInfo); lengths in pixels.
struct GlyphRunInfo {
    bool hasFont = false;
    std::string font;             // the font's name
    uint32_t colour = 0;          // 0xAARRGGBB
    int32_t indexInRun = 0;
    double height = 0;
    double a = 0, b = 0, c = 0, d = 0;  // glyph matrix per 1024 units of the text height
    double tx = 0, ty = 0;
    bool selected = false;
    bool hasCorners = false;      // the font has a layout block
    double corners[8] = {};       // x, y of (xmin, ymax), (xmax, ymax), (xmax, ymin), (xmin, ymin)
};

// The render build's services: the edge allocator and raster of the stage, and the
// caller's own colour sources (the caller owns and releases them).
struct StaticTextBuild {
    EdgeAllocator* allocator = nullptr;
    Raster* raster = nullptr;
    int32_t version = 8;
    std::function<ColorSource*()> newSource;
    // The object's selection: selected glyphs get a box of its colour under them.
    const TextSelection* selection = nullptr;
    // Neither the object nor an ancestor is a mask or a clip layer.
    bool glyphRunsAllowed = false;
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
    static void setGlyphRunMaker(StaticGlyphRunMaker maker);
    static DeviceDrawer deviceDrawer();
    // The same text printed as device text onto a page (`toDevice`: the object's twips to
    // the page's device pixels); false for text it does not print, which then prints as
    // outlines or a picture.
    using DevicePrinter = bool (*)(const DisplayObject& object, const Matrix& toDevice, const ColorTransform& cx,
                                   platform::PrintDocument& document);
    static void setDevicePrinter(DevicePrinter printer);
    static DevicePrinter devicePrinter();

    // ---- Snapshot operations on one static text object

    // Glyphs in the text (every glyph of every record).
    static int32_t glyphCount(const Character& text);
    // A glyph's box in font units: 0 to its advance across, from minus the ascent to the
    // descent down. False when the font has no layout block or no such glyph.
    static bool glyphBox(const FontData& font, uint16_t index, Rect& box);

    // The object's selection (null when it has none or is not static text). A selection
    // lives until its object goes or it is cleared.
    static TextSelection* selectionOf(const DisplayObject& object);
    static TextSelection* ensureSelection(DisplayObject& object);
    // Drops the object's selection; the object is drawn again when glyphs were selected.
    static void clearSelection(DisplayObject& object);
    // Selects glyphs from..to inclusive and has the object drawn again.
    static void setSelected(DisplayObject& object, int32_t from, int32_t to, bool on);
    static bool rangeValid(const TextSelection& selection, int32_t from, int32_t to);
    // Any glyph from..to inclusive selected (false without a selection or a valid range).
    static bool rangeSelected(const DisplayObject& object, int32_t from, int32_t to);
    // The union of the selected glyphs' boxes, each grown by 32 font units, under
    // `toTarget`; empty when nothing is selected.
    static Rect selectedBounds(const Character& text, const TextSelection& selection, const Matrix& toTarget);

    // The glyph whose box holds a point of the object's parent space (twips): base plus
    // its index, or -1. Meanwhile the glyph whose box centre lies nearest the point is
    // noted in bestDistance (squared twips) and nearest when they are given.
    static int32_t nearestCharIndex(const DisplayObject& object, int32_t base, Point point,
                                    double* bestDistance = nullptr, int32_t* nearest = nullptr);

    // The characters of glyphs from..to inclusive (to clamped to the last glyph) as UTF-16:
    // 16-bit codes as they are, Shift-JIS and 8-bit codes through their code pages. With
    // a line ending, a record on a lower baseline than the previous one's height reaches
    // starts a new line. False when the text is empty or a code cannot be converted.
    static bool extractText(const Character& text, int32_t from, int32_t to, const char16_t* lineEnd,
                            std::u16string& out, bool* endingsInserted = nullptr);

    // Information on the glyphs from..to inclusive under the object's matrix.
    static std::vector<GlyphRunInfo> runInfo(const DisplayObject& object, int32_t from, int32_t to);
};

}  // namespace vx
