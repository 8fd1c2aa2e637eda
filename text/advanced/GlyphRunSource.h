#pragma once
// Text on the advanced anti-aliasing road reaches the raster as one colour source per
// text: the text's rectangle is filled by a glyph run, which blends the coverage images
// of the glyphs that reach each pixel in their colours.
//
//   AdvancedGlyphs glyphs(settings);          // per text and drawing pass
//   glyphs.drawGlyph(font, index, size, x, y, argb);   // for every glyph
//   ColorSource* source = glyphs.takeSource(raster);   // fills the text's rectangle

#include "render/ColorSource.h"
#include "runtime/Geometry.h"
#include "text/advanced/DistanceField.h"
#include "text/advanced/GlyphCache.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

class MoviePlayer;
class TextEngine;
struct FontData;

// One placed glyph: its image's device columns [left, right) and rows [top, bottom), its
// colour (0xAARRGGBB) and its image (bottom row first).
struct GlyphSlot {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    uint32_t colour = 0;
    std::shared_ptr<const GlyphImage> image;
};

// The type data of a glyph-run source.
struct GlyphRun {
    std::vector<GlyphSlot> slots;
    // The slots that reach the row last painted.
    int32_t activeRow = 0x7fff;
    std::vector<const GlyphSlot*> active;

    const std::vector<const GlyphSlot*>& slotsOnRow(int32_t y);
    // Blends the glyphs reaching pixels x0..x1-1 of row y into premultiplied pixels.
    // Sub-pixel images give each colour channel its own coverage and leave alpha as it
    // is, unless `grey`: then their middle coverage serves all four channels.
    void blend(int32_t y, int32_t x0, int32_t x1, WidePixel* pixels, bool grey = true);
};

// Registers the glyph-run source type with the raster (once per process).
void registerGlyphRunSources();

// The glyphs of one text drawn on the road.
class AdvancedGlyphs {
public:
    struct Settings {
        const MoviePlayer* movie = nullptr;  // whose tables and switches apply
        Matrix toRaster;                     // layout units to raster units
        int32_t factor = 1;                  // raster units per device pixel
        int32_t gridFit = 1;                 // 0 none, 1 pixel, 2 sub-pixel
        int32_t subpixel = 0;                // 1: three coverages per pixel (see subpixelFor)
        float thickness = 0;
        float sharpness = 0;
    };
    explicit AdvancedGlyphs(const Settings& settings);

    // 1 when a movie's text drawn on the raster gets three coverages per pixel: the
    // system smooths text in colour stripes, and the raster's target has no alpha of its
    // own (a transparent bitmap or a cached clip keeps greyscale coverage). Turned text
    // is greyscale too.
    static int32_t subpixelFor(const MoviePlayer* movie, const Raster* raster);

    // Places one glyph with its baseline origin at (x, y) in layout units (twips) and
    // its size in twips; a glyph without outline or field, or too large for an image of
    // its own, is skipped. False then.
    bool drawGlyph(const FontData& font, uint16_t index, int32_t sizeTwips, double x, double y, uint32_t argb);
    // Where the glyph would be placed and how it would be fitted, without drawing it.
    // False when the road cannot draw it.
    bool measureGlyph(const FontData& font, uint16_t index, int32_t sizeTwips, double x, double y,
                      GlyphPlacement& out);
    bool empty() const { return m_run.slots.empty(); }
    // Makes the source a glyph-run source (source-over) of the glyphs placed so far.
    void fillSource(ColorSource& source);

    float scaleX() const { return m_scaleX; }
    float scaleY() const { return m_scaleY; }
    float angle() const { return m_angle; }

private:
    // The glyph's parameters: origin snapped in device pixels, size and cutoffs.
    bool prepare(TextEngine& engine, const FontData& font, int32_t sizeTwips, double x, double y, uint32_t argb,
                 GlyphRenderParams& params) const;

    Settings m_settings;
    double m_device[6] = {1, 0, 0, 1, 0, 0};  // layout units to device pixels: a b c d tx ty
    float m_scaleX = 1, m_scaleY = 1, m_angle = 0;
    int32_t m_subpixel = 0;
    GlyphRun m_run;
};

// Lets static text that asks for advanced anti-aliasing take the road (process-wide).
void installStaticGlyphRuns();

// The outline of a font's glyph in a 1024-unit em, y up; false when it has fewer than two
// points.
bool glyphShapeOf(const FontData& font, uint16_t index, GlyphShape& out);

}  // namespace vx
