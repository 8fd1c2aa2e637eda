#pragma once
// Text in embedded fonts as text fields measure and draw it: the font of a run format
// found by linkage name or by name and style, widths from the font's advances and
// kerning, and each glyph's outline turned into edges under the field's layout matrix.
// Lengths are in the field's layout units (twips for embedded fonts).
//
// A field's renderer in embedded mode calls these for every run:
//   const Character* font = findEmbeddedFont(player, movie, name, style);
//   width = EmbeddedGlyphRun::measure(*fontData(font), text, n, next, style);
//   EmbeddedGlyphRun::draw(target, *fontData(font), x, baseline, text, n, next, style,
//                          layoutMatrix, colourSources.sourceFor(colour, &cx, raster, mask));

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/Geometry.h"

namespace vx {

class EdgeAllocator;
class FontSources;
class MovieContext;
struct Character;
struct ColorSource;
struct Edge;
struct FontData;

// What a run format gives the glyph run.
struct GlyphRunStyle {
    int32_t size = -240;        // the run's size, twips (negative as run formats keep it)
    int32_t letterSpacing = 0;  // layout units added after every glyph (version 8 and later)
    bool kerning = false;       // the run format's kerning flag (version 8 and later)
    int32_t version = 8;        // the field's movie version
};

// Where outlines go: the field's edge list and the stage raster's supersampling factor.
struct GlyphRunTarget {
    EdgeAllocator* allocator = nullptr;
    Edge** edges = nullptr;
    int32_t factor = 1;
};

// Text on the glyph-run road: glyphs placed at fractional positions in layout units (no
// rounding to pixels, no small-text snapping), each drawn by the renderer as it chooses.
class GlyphRunRenderer {
public:
    // A glyph fitted to the pixel grid: its horizontal scale over the plain one and the
    // advance it gains, in pixels.
    struct Fit {
        double scale = 1.0;
        double extraPixels = 0.0;
    };
    virtual ~GlyphRunRenderer() = default;
    // True when advances follow each glyph's form fitted to whole pixels.
    virtual bool fitsToPixels() const { return false; }
    // One glyph with its baseline origin at (x, y) in the run's colour (0xAARRGGBB).
    virtual void drawGlyph(const FontData& font, uint16_t index, int32_t size, double x, double y,
                           uint32_t colour) = 0;
    // The glyph as it is fitted when rendered at x.
    virtual Fit fit(const FontData&, uint16_t, int32_t, double) { return {}; }
};

class EmbeddedGlyphRun {
public:
    // The font's ascent and descent at the size, their mean as the average width.
    static void metrics(const FontData& font, int32_t size, int32_t& ascent, int32_t& descent, int32_t& average);

    // The glyph of every code, 0xffff where the font has none.
    static std::vector<uint16_t> glyphIndices(const FontData& font, const char16_t* text, size_t count);

    // Width of the text. `next` is the code that follows the run on its line (-1: none),
    // used for the last character's kerning; lastKerning (when given) receives that
    // kerning in layout units, negated.
    static int32_t measure(const FontData& font, const char16_t* text, size_t count, int32_t next,
                           const GlyphRunStyle& style, int32_t* lastKerning = nullptr);

    // Adds the outlines of the text with its baseline origin at (x, y) (layout units),
    // mapped by the layout matrix, filled by `fill`. Characters the font lacks are
    // skipped without advancing. Returns x after the run.
    static int32_t draw(const GlyphRunTarget& target, const FontData& font, int32_t x, int32_t y,
                        const char16_t* text, size_t count, int32_t next, const GlyphRunStyle& style,
                        const Matrix& layoutMatrix, ColorSource* fill);

    // The glyph-run road: the width as the unrounded sum of the steps (a pixel-fitting
    // renderer adjusts each glyph's step by its fit at the running x from startX).
    static double measureRun(const FontData& font, const char16_t* text, size_t count, int32_t next,
                             const GlyphRunStyle& style, GlyphRunRenderer& renderer, double startX);
    // Hands every glyph of the text to the renderer from (x, y); returns x after the run.
    static double drawRun(GlyphRunRenderer& renderer, const FontData& font, double x, double y, const char16_t* text,
                          size_t count, int32_t next, const GlyphRunStyle& style, uint32_t colour);

    // A version-7 or later field snaps glyphs of a small-text font to whole pixels.
    static bool snaps(const FontData& font, int32_t version);
};

// The embedded font a run format names: a font exported under that linkage name by the
// movie (import placeholders followed), else the font registered under the name and
// style (bold 0x1, italic 0x2) in the movie, then in the other sources (the player's
// levels). Only
// fonts with a layout block serve text fields; null otherwise.
const Character* findEmbeddedFont(const FontSources* sources, MovieContext* movie, std::string_view name, uint8_t style);

}  // namespace vx
