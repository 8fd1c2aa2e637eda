#pragma once

#include "movie/records/EmbeddedGlyphRun.h"
#include "runtime/Geometry.h"
#include "text/advanced/GlyphRunSource.h"
#include "text/field/EditText.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class MovieContext;
class MoviePlayer;
class Raster;
class EdgeAllocator;
struct Character;
struct ColorSource;
struct Edge;
struct FontData;

// A text field's renderer for the movie's own fonts: every run's font found among the
// movie's embedded fonts, measured from the glyph advances in the field's twips and
// drawn as glyph outlines into the stage raster under the field's matrix.
//
// Fields that take the glyph-run road (version 8 and later, text rendering settings that
// ask for advanced anti-aliasing, no mask around them, no skew, lines at most 5120 twips
// high on the stage) measure and place glyphs at fractional positions without pixel
// snapping; their glyphs are drawn from distance fields of their outlines through one
// glyph-run source that fills the field's rectangle.
class EmbeddedFieldRenderer : public FieldTextRenderer, private GlyphRunRenderer {
public:
    EmbeddedFieldRenderer(const EditText& field, CorePlayer* player, MoviePlayer* movie);
    ~EmbeddedFieldRenderer() override;

    // True when the field asks for embedded fonts and one of its formats (those its text
    // uses, else the format for new text) names an embedded font the movie has.
    static bool serves(const EditText& field, CorePlayer* player, MoviePlayer* movie);

    Metrics metrics(const FieldRun& run) override;
    int32_t measure(const FieldRun& run, const char16_t* text, size_t count, int32_t next) override;
    void drawText(const FieldRun& run, int32_t x, int32_t baseline, const char16_t* text, size_t count, int32_t next,
                  uint32_t argb) override;
    // Text-layer rectangles (underlines), clipped with the text.
    void fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t argb) override;
    // The box goes to the background layer, which the text rectangle does not clip: the
    // background as a filled rectangle, the border as a hairline one device pixel wide
    // whatever the field's scale.
    void drawBox(const Rect& box, bool border, uint32_t borderColour, bool background,
                 uint32_t backgroundColour) override;
    void clipTo(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void reset() override;
    bool hasGlyph(const FieldRun& run, char16_t code) override;
    // A hairline: one device pixel whatever the field's scale.
    void drawCaret(int32_t x, int32_t top, int32_t bottom, uint32_t argb) override;

    // A drawing pass: outlines go to edge lists through `matrix` (field twips to raster
    // units), filled by solid sources kept in `sources`.
    struct Pass {
        EdgeAllocator* allocator = nullptr;
        int32_t movieVersion = 8;
        Raster* raster = nullptr;
        Matrix matrix;
        uint32_t (*transformColour)(const void* context, uint32_t argb) = nullptr;
        const void* context = nullptr;
        std::vector<std::unique_ptr<ColorSource>>* sources = nullptr;
    };
    // What a pass made, each list with the chain of its sources (null when empty): the
    // box, the clip layer of the text rectangle (a clip source) and the text under it.
    struct Output {
        Edge* background = nullptr;
        ColorSource* backgroundChain = nullptr;
        Edge* clip = nullptr;
        ColorSource* clipSource = nullptr;
        Edge* text = nullptr;
        ColorSource* textChain = nullptr;
    };
    void beginDraw(const Pass& pass);
    Output endDraw();

    // Chooses the road for the field as it is drawn now: `toRaster` maps its twips to
    // raster units of a raster with the supersampling factor, tallestLine is the height
    // of its tallest line from the scroll line on (twips). True when the choice changed,
    // so that the field must be laid out again.
    bool chooseGlyphRuns(const Matrix& toRaster, int32_t factor, int32_t tallestLine);
    bool usesGlyphRuns() const { return m_glyphRuns; }

private:
    // Edges with the chain of the solid sources that fill them, one source a colour.
    struct Layer {
        Edge* edges = nullptr;
        ColorSource* chain = nullptr;
        std::vector<std::pair<uint32_t, ColorSource*>> colours;
        uint16_t order = 0;
    };
    const FontData* fontFor(const FieldRun& run);
    // The field's settings (or its movie's text mode) ask for advanced anti-aliasing.
    bool advancedAsked() const;
    void drawGlyph(const FontData& font, uint16_t index, int32_t size, double x, double y, uint32_t colour) override;
    // With pixel fitting every glyph's advance follows its fitted form.
    bool fitsToPixels() const override;
    Fit fit(const FontData& font, uint16_t index, int32_t size, double x) override;
    // The road's settings for the field drawn through `toRaster` on a raster of `factor`.
    AdvancedGlyphs::Settings glyphSettings(const Matrix& toRaster, int32_t factor) const;
    ColorSource* sourceFor(Layer& layer, uint32_t argb);
    void fillQuad(Layer& layer, const Rect& r, ColorSource* source);

    const EditText& m_field;
    CorePlayer* m_player = nullptr;
    MoviePlayer* m_movie = nullptr;
    // Fonts already found by name and style, each with the movie that defined it and its
    // id there: a font is used again only while that movie still holds it.
    struct FoundFont {
        std::string key;
        const Character* font = nullptr;
        const MovieContext* movie = nullptr;
        uint16_t id = 0;
    };
    bool stillHeld(const FoundFont& found) const;
    std::vector<FoundFont> m_fonts;
    Pass m_pass;
    bool m_drawing = false;
    Layer m_background;
    Layer m_text;
    std::optional<Rect> m_clip;
    bool m_glyphRuns = false;
    // The glyphs of the pass on the road, while it draws.
    std::unique_ptr<AdvancedGlyphs> m_advanced;
    // The field's place on the raster when the road was chosen, with which glyphs are
    // fitted while the field is laid out.
    Matrix m_toRaster;
    int32_t m_factor = 1;
    std::unique_ptr<AdvancedGlyphs> m_measurer;
};

}  // namespace vx
