/*
 * Measures and draws the runs of an edit field with embedded fonts, gathering edges and colour
 * sources that endDraw hands back. Text takes one of two paths, plain outlines or glyph runs;
 * chooseGlyphRuns picks it, and measuring and drawing both follow that choice, so it has to be
 * made before either. Between beginDraw and endDraw the draw calls add to a background layer and a
 * text layer, each with its own chain of colour sources. Fonts are cached by name and style, and a
 * cached one is checked against the movies still playing before it is used again.
 */
#include "text/field/EmbeddedFieldRenderer.h"

#include "movie/records/Character.h"
#include "movie/records/Dictionary.h"
#include "movie/display/DisplayObject.h"
#include "movie/records/FontDefinitions.h"
#include "movie/records/GlyphOutline.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "render/ColorSource.h"
#include "render/EdgeBuilder.h"
#include "render/Raster.h"
#include "render/Stroker.h"
#include "runtime/QuadCurve.h"
#include "text/advanced/GlyphRunSource.h"
#include "text/advanced/TextEngine.h"

#include <cmath>

namespace vx {

namespace {

uint8_t styleOf(const RunFormat& f)
{
    return uint8_t((f.bold ? FontData::kBold : 0) | (f.italic ? FontData::kItalic : 0));
}

GlyphRunStyle runStyle(const FieldRun& run, int32_t version)
{
    GlyphRunStyle s;
    s.size = run.format.size;
    // Letter spacing and kerning take effect from version 8 on; earlier versions get 0 and false,
    // for measuring and drawing alike.
    s.letterSpacing = version >= 8 ? run.format.letterSpacing : 0;
    s.kerning = version >= 8 && run.format.kerning;
    s.version = version;
    return s;
}

// The rectangle's corners under a matrix, clockwise from the top left.
void corners(const Matrix& m, const Rect& r, Point out[4])
{
    out[0] = Matrix::transformPoint(m, Point{r.xmin, r.ymin});
    out[1] = Matrix::transformPoint(m, Point{r.xmax, r.ymin});
    out[2] = Matrix::transformPoint(m, Point{r.xmax, r.ymax});
    out[3] = Matrix::transformPoint(m, Point{r.xmin, r.ymax});
}

// Lines taller than this on the stage (twips) are drawn as plain outlines.
constexpr double kGlyphRunHeightLimit = 5120;

// The object or an ancestor masks something or is masked.
bool underMask(const DisplayObject* o)
{
    // The walk starts at the object itself and ends at the root; a null object counts as unmasked.
    for (; o; o = o->parent)
        if ((o->flags & DisplayObject::kIsMask) || o->extras().maskPartner || o->extras().clipDepth != 0)
            return true;
    return false;
}

}  // namespace

EmbeddedFieldRenderer::EmbeddedFieldRenderer(const EditText& field, CorePlayer* player, MoviePlayer* movie)
    : m_field(field), m_player(player), m_movie(movie)
{
}

EmbeddedFieldRenderer::~EmbeddedFieldRenderer() = default;

bool EmbeddedFieldRenderer::serves(const EditText& field, CorePlayer* player, MoviePlayer* movie)
{
    if (!field.hasFlag(EditTextRecord::kEmbedFonts))
        return false;
    auto found = [&](const RunFormat& f) { return findEmbeddedFont(player ? &player->levelList() : nullptr, movie, f.fontName, styleOf(f)) != nullptr; };
    if (field.length() > 0) {
        // One run whose font is found is enough to serve the whole field. Runs whose font is
        // missing then measure 0 and draw nothing. An empty field has no run to ask, so its
        // current format decides below.
        for (size_t i = 0; i < field.runFormatCount(); ++i)
            if (found(field.runFormat(uint16_t(i)).format))
                return true;
        return false;
    }
    return found(field.currentFormat().format);
}

const FontData* EmbeddedFieldRenderer::fontFor(const FieldRun& run)
{
    // The key is the name, a zero byte and the style byte, so bold and plain runs of one font name
    // get separate entries.
    std::string key = run.format.fontName;
    key.push_back('\0');
    key.push_back(char(styleOf(run.format)));
    for (auto it = m_fonts.begin(); it != m_fonts.end(); ++it) {
        if (it->key != key)
            continue;
        if (stillHeld(*it))
            return fontData(it->font);
        // Its level was unloaded or the character freed: the font is looked for again.
        m_fonts.erase(it);
        // The erase has invalidated the iterator, so the loop must end here; the search below then
        // finds the font afresh or returns none.
        break;
    }
    // Only fonts found are kept: one the movie lacks may still arrive with a later frame.
    const Character* font = findEmbeddedFont(m_player ? &m_player->levelList() : nullptr, m_movie, run.format.fontName,
                                            styleOf(run.format));
    // The movie and id are copied next to the font pointer so that stillHeld can test the entry
    // without reading through a pointer that may have died.
    if (font)
        m_fonts.push_back(FoundFont{std::move(key), font, font->movie, font->id});
    return fontData(font);
}

bool EmbeddedFieldRenderer::stillHeld(const FoundFont& found) const
{
    // Only the movie's pointer is compared until it is known to be one that still plays.
    auto holds = [&](MovieContext* m) {
        // The lookup by id must give back the very same pointer, so an entry also fails when its
        // movie still plays but now holds another character, or none, under that id.
        return m && m == found.movie && m->dictionary().findCharacter(found.id) == found.font;
    };
    if (holds(m_movie))
        return true;
    if (!m_player)
        return false;
    const FontSources& levels = m_player->levelList();
    for (MovieContext* m = levels.firstFontSource(); m; m = levels.nextFontSource(m))
        if (holds(m))
            return true;
    return false;
}

void EmbeddedFieldRenderer::reset()
{
    // Only the font cache is dropped. The chosen path, the matrix and the factor stay as
    // chooseGlyphRuns left them.
    m_fonts.clear();
}

FieldTextRenderer::Metrics EmbeddedFieldRenderer::metrics(const FieldRun& run)
{
    Metrics m;
    // Without a font the metrics keep their default values.
    if (const FontData* font = fontFor(run))
        EmbeddedGlyphRun::metrics(*font, run.format.size, m.ascent, m.descent, m.average);
    return m;
}

int32_t EmbeddedFieldRenderer::measure(const FieldRun& run, const char16_t* text, size_t count, int32_t next)
{
    const FontData* font = fontFor(run);
    if (!font || count == 0)
        return 0;
    // This path measures in double, and passing the renderer itself gives the run access to fit().
    // The width is clamped before the cast because converting a double outside the range of
    // int32_t is undefined.
    if (m_glyphRuns) {
        const double width = EmbeddedGlyphRun::measureRun(*font, text, count, next, runStyle(run, m_field.version()),
                                                          *this, 0.0);
        return int32_t(std::clamp(width, -2147483648.0, 2147483647.0));
    }
    return EmbeddedGlyphRun::measure(*font, text, count, next, runStyle(run, m_field.version()));
}

bool EmbeddedFieldRenderer::hasGlyph(const FieldRun& run, char16_t code)
{
    const FontData* font = fontFor(run);
    return font && font->glyphOf(code) >= 0;
}

// Picks glyph runs or outlines for this matrix and returns true when the present layout no longer
// holds: the path changed, or advances are fitted to pixels and the scale is new. A mere move
// returns false, as it leaves the advances alone, but it still drops m_measurer, which was built
// with the old matrix.
bool EmbeddedFieldRenderer::chooseGlyphRuns(const Matrix& toRaster, int32_t factor, int32_t tallestLine)
{
    bool use = false;
    const DisplayObject* object = m_field.displayObject();
    const Character* character = object ? object->character : nullptr;
    if (character && character->movie && m_field.version() >= 8 && factor > 0) {
        const bool asked = advancedAsked();
        const double a = toRaster.getA(), b = toRaster.getB(), c = toRaster.getC(), d = toRaster.getD();
        const double across = std::hypot(a, b), down = std::hypot(c, d);
        // Columns at right angles: scaled and turned, never skewed. Glyph images turn
        // but do not mirror, so a mirrored field draws its outlines.
        const bool skewed = std::fabs(a * c + b * d) > 1e-6 * across * down;
        // The negated comparison also catches a determinant of zero, so a field collapsed to a
        // line takes the outline path too.
        const bool mirrored = !(a * d - b * c > 0);
        // Turns the matrix's vertical scale into stage twips per field twip. With down 0.2 and
        // factor 4 it is 0.2 * 20 / 4 = 1, so lines up to 5120 qualify; with down 0.4 it is 2 and
        // the tallest is 2560. The factor > 0 test above guards the division.
        const double scale = down * 20 / factor;
        use = asked && !underMask(object) && !skewed && !mirrored &&
              double(tallestLine) * scale <= kGlyphRunHeightLimit;
    }
    bool changed = use != m_glyphRuns;
    // Must be set before fitsToPixels is called below, since that answers false unless m_glyphRuns
    // is on.
    m_glyphRuns = use;
    // Fitted advances depend on the field's scale on the raster: a new scale lays the
    // field out again.
    const bool rescaled = toRaster.getA() != m_toRaster.getA() || toRaster.getB() != m_toRaster.getB() ||
                          toRaster.getC() != m_toRaster.getC() || toRaster.getD() != m_toRaster.getD() ||
                          factor != m_factor;
    if (use && rescaled && fitsToPixels())
        changed = true;
    // The measurer holds the matrix and factor it was built with, so a change in either, even of
    // the translation, discards it; fit() builds the next one on demand.
    if (changed || rescaled || toRaster.tx != m_toRaster.tx || toRaster.ty != m_toRaster.ty)
        m_measurer.reset();
    m_toRaster = toRaster;
    m_factor = factor;
    return changed;
}

// Shared by the measurer in fit() and the drawer in beginDraw, so both use the same grid fit,
// thickness and sharpness. The drawer's subpixel choice is added by beginDraw. The const_cast is
// there to reach renderSettings, which is only read here.
AdvancedGlyphs::Settings EmbeddedFieldRenderer::glyphSettings(const Matrix& toRaster, int32_t factor) const
{
    EditText::RenderSettings& r = const_cast<EditText&>(m_field).renderSettings();
    TextRenderSettings tag;
    tag.gridFit = r.gridFitType;
    AdvancedGlyphs::Settings settings;
    settings.movie = m_field.characterMovie();
    settings.toRaster = toRaster;
    settings.factor = std::max(1, factor);
    settings.gridFit = tag.resolvedGridFit();
    settings.thickness = float(r.thickness);
    settings.sharpness = float(r.sharpness);
    return settings;
}

bool EmbeddedFieldRenderer::fitsToPixels() const
{
    // Outlines are not fitted, so the grid-fit setting matters only while glyph runs are chosen.
    if (!m_glyphRuns)
        return false;
    TextRenderSettings tag;
    tag.gridFit = const_cast<EditText&>(m_field).renderSettings().gridFitType;
    return tag.resolvedGridFit() == 1;
}

GlyphRunRenderer::Fit EmbeddedFieldRenderer::fit(const FontData& font, uint16_t index, int32_t size, double x)
{
    // During a pass the drawer itself answers, so advances match what is drawn. Outside one, a
    // measurer is built on first need from the matrix and factor last given to chooseGlyphRuns,
    // which therefore has to run before layout.
    AdvancedGlyphs* glyphs = m_advanced.get();
    if (!glyphs) {
        if (!m_measurer && m_field.characterMovie())
            m_measurer = std::make_unique<AdvancedGlyphs>(glyphSettings(m_toRaster, m_factor));
        glyphs = m_measurer.get();
    }
    GlyphPlacement p;
    // Both divisors below must be positive. Without a usable measurement the default Fit is
    // returned.
    if (!glyphs || !glyphs->measureGlyph(font, index, size, x, 0, p) || !(p.emX > 0) || !(glyphs->scaleX() > 0))
        return {};
    // The fitted em over the plain one, and the shift that put the stem on the grid
    // brought back from device pixels to the field's pixels.
    Fit out;
    // For example, a fitted em of 11 over a plain one of 10 gives a scale of 1.1, and a shift of
    // 0.5 device pixels at a scaleX of 2 gives 0.25 extra field pixels.
    out.scale = double(p.fittedX) / double(p.emX);
    out.extraPixels = double(p.shiftX) / double(glyphs->scaleX());
    return out;
}

bool EmbeddedFieldRenderer::advancedAsked() const
{
    const MoviePlayer* movie = m_field.characterMovie();
    if (!movie)
        return false;
    EditText::RenderSettings& r = const_cast<EditText&>(m_field).renderSettings();
    TextRenderSettings settings;
    settings.useAdvanced = r.antiAliasType;
    // The field's own anti-alias setting is weighed together with the movie's text mode and
    // version. A field with no movie is answered false above.
    return settings.isAdvanced(movie->textRender.textMode, movie->movieVersion());
}

void EmbeddedFieldRenderer::drawGlyph(const FontData& font, uint16_t index, int32_t size, double x, double y,
                                      uint32_t colour)
{
    // A glyph the road cannot draw (one reaching too far for an image, say) is drawn as
    // its outline; one without an outline draws nothing either way.
    if (m_advanced && m_advanced->drawGlyph(font, index, size, x, y,
                                            m_pass.transformColour ? m_pass.transformColour(m_pass.context, colour)
                                                                   : colour))
        return;
    // The glyph's scale under the field's matrix, and its origin placed from the
    // fractional position in raster units.
    const Matrix& m = m_pass.matrix;
    // Scales em units to the run's size, by magnitude if the size is negative: size 240 on an em
    // of 1024 gives 0.234375.
    const double s = std::fabs(double(size)) / font.emSquare();
    const double a = m.getA(), b = m.getB(), c = m.getC(), d = m.getD();
    Matrix glyph = Matrix::identity(true);
    glyph.fa = float(a * s);
    glyph.fb = float(b * s);
    glyph.fc = float(c * s);
    glyph.fd = float(d * s);
    // The position is transformed first and rounded last, so a fraction of the pen position can
    // still move the glyph: x = 10.3 with a = 2, c = 0 and tx = 3 gives 23.6, stored as 24, where
    // rounding x first would give 23.
    auto whole = [](double v) { return int32_t(std::clamp(std::lround(v), -2147483647L - 1, 2147483647L)); };
    glyph.tx = whole(a * x + c * y + m.tx);
    glyph.ty = whole(b * x + d * y + m.ty);
    EdgeBuilder edges(m_pass.allocator, &m_text.edges, m_pass.movieVersion);
    // The untransformed colour goes in because sourceFor applies the pass's colour transform
    // itself; doing it here as well would apply it twice.
    addGlyphOutline(edges, font, index, glyph, sourceFor(m_text, colour), m_pass.movieVersion);
}

// Starts a pass from empty layers and no clip, so clipTo has to be called after this. If the
// allocator, raster or source list is missing, m_drawing stays false, the draw calls do nothing
// and endDraw returns an empty Output.
void EmbeddedFieldRenderer::beginDraw(const Pass& pass)
{
    m_pass = pass;
    m_drawing = pass.allocator && pass.raster && pass.sources;
    m_background = Layer{};
    m_text = Layer{};
    m_clip.reset();
    m_advanced.reset();
    const MoviePlayer* movie = m_field.characterMovie();
    if (m_drawing && m_glyphRuns && movie) {
        AdvancedGlyphs::Settings settings = glyphSettings(pass.matrix, pass.raster->factor);
        settings.subpixel = AdvancedGlyphs::subpixelFor(movie, pass.raster);
        m_advanced = std::make_unique<AdvancedGlyphs>(settings);
    }
}

EmbeddedFieldRenderer::Output EmbeddedFieldRenderer::endDraw()
{
    if (m_drawing && m_advanced && !m_advanced->empty()) {
        // The glyph run paints wherever the text's rectangle, grown by three pixels on
        // every side, is visible.
        auto run = std::make_unique<ColorSource>(m_pass.raster);
        m_advanced->fillSource(*run);
        // The glyph run joins the text chain last and so gets a higher depth than every solid
        // colour used in this pass, including those of fillRect and drawCaret.
        run->depth = m_text.order++;
        run->next = m_text.chain;
        m_text.chain = run.get();
        // Ownership passes to the pass's source list. The raw pointer kept in the chain stays
        // good, since moving a unique_ptr does not move the object it owns.
        m_pass.sources->push_back(std::move(run));
        Rect area = m_field.bounds();
        area.set(area.xmin - 60, area.ymin - 60, area.xmax + 60, area.ymax + 60);
        // m_text.chain is the glyph-run source linked just above, so the quad is filled from it.
        fillQuad(m_text, area, m_text.chain);
    }
    m_advanced.reset();
    Output out;
    if (m_drawing && m_background.edges) {
        out.background = m_background.edges;
        out.backgroundChain = m_background.chain;
    }
    if (m_drawing && m_text.edges) {
        out.text = m_text.edges;
        out.textChain = m_text.chain;
        if (m_clip) {
            // The text rectangle becomes a clip layer: glyphs crossing its edge are cut
            // where it ends, at any scale or rotation.
            auto clip = std::make_unique<ColorSource>(m_pass.raster);
            clip->setType(kSourceClip);
            clip->mode = 1;
            clip->depth = 0;
            ColorSource* source = clip.get();
            m_pass.sources->push_back(std::move(clip));
            Layer layer;
            // The clip's quad gets a layer of its own and its source is not linked into the text
            // chain; both are returned separately. fillQuad applies the pass's matrix, so the clip
            // turns and scales with the field.
            fillQuad(layer, *m_clip, source);
            if (layer.edges) {
                out.clip = layer.edges;
                out.clipSource = source;
            } else {
                // An empty text rectangle shows no text.
                out.text = nullptr;
                out.textChain = nullptr;
            }
        }
    }
    // From here on draw calls are ignored until the next beginDraw.
    m_drawing = false;
    m_background = Layer{};
    m_text = Layer{};
    m_clip.reset();
    return out;
}

// Returns the layer's one source for a colour, creating it on first use. Depth follows first use,
// not call order: after a red fill (depth 0) and blue text (depth 1), another red fill shares the
// source at depth 0.
ColorSource* EmbeddedFieldRenderer::sourceFor(Layer& layer, uint32_t argb)
{
    // The transform comes before the lookup, so two colours that it maps to the same value share a
    // source.
    if (m_pass.transformColour)
        argb = m_pass.transformColour(m_pass.context, argb);
    for (const auto& [colour, source] : layer.colours)
        if (colour == argb)
            return source;
    auto source = std::make_unique<ColorSource>(m_pass.raster);
    source->setType(kSourceSolid);
    // Channels go in from the low byte up: 0x80FF4020 gives 0x20, 0x40, 0xFF, 0x80, that is blue,
    // green, red, alpha.
    WidePixel colour{uint16_t(argb & 0xff), uint16_t(argb >> 8 & 0xff), uint16_t(argb >> 16 & 0xff),
                     uint16_t(argb >> 24)};
    source->mode = premultiplyWideColor(colour) ? 1 : 0;
    source->colour = colour;
    source->depth = layer.order++;
    source->next = layer.chain;
    layer.chain = source.get();
    layer.colours.emplace_back(argb, source.get());
    m_pass.sources->push_back(std::move(source));
    return layer.chain;
}

void EmbeddedFieldRenderer::fillQuad(Layer& layer, const Rect& r, ColorSource* source)
{
    // An empty or inverted rectangle adds no edges. endDraw relies on this: a clip layer whose
    // edges stay null means no text is shown.
    if (r.isEmpty() || r.xmax <= r.xmin || r.ymax <= r.ymin)
        return;
    Point p[4];
    corners(m_pass.matrix, r, p);
    EdgeBuilder edges(m_pass.allocator, &layer.edges, m_pass.movieVersion);
    edges.source1 = source;
    edges.eventKind = kEdgeEvenOdd;
    // The modulo closes the outline: the last edge runs from corner 3 back to corner 0.
    for (int k = 0; k < 4; ++k)
        edges.addLine(p[k], p[(k + 1) % 4]);
}

void EmbeddedFieldRenderer::drawText(const FieldRun& run, int32_t x, int32_t baseline, const char16_t* text,
                                     size_t count, int32_t next, uint32_t argb)
{
    const FontData* font = fontFor(run);
    if (!m_drawing || !font || count == 0)
        return;
    if (m_glyphRuns) {
        // The colour is passed on untransformed here; drawGlyph transforms it when each glyph is
        // drawn.
        EmbeddedGlyphRun::drawRun(*this, *font, x, baseline, text, count, next, runStyle(run, m_field.version()), argb);
        return;
    }
    GlyphRunTarget target{m_pass.allocator, &m_text.edges, m_pass.raster->factor};
    EmbeddedGlyphRun::draw(target, *font, x, baseline, text, count, next, runStyle(run, m_field.version()),
                           m_pass.matrix, sourceFor(m_text, argb));
}

void EmbeddedFieldRenderer::fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t argb)
{
    if (!m_drawing || right <= left || bottom <= top)
        return;
    Rect r;
    r.set(left, top, right, bottom);
    // The fill goes into the text layer, so it is returned along with the text and its clip,
    // unlike the boxes of drawBox.
    fillQuad(m_text, r, sourceFor(m_text, argb));
}

void EmbeddedFieldRenderer::drawCaret(int32_t x, int32_t top, int32_t bottom, uint32_t argb)
{
    if (!m_drawing || bottom <= top)
        return;
    Stroker stroker(m_pass.allocator, &m_text.edges, Stroker::kJoinMiter, 3 << 8, m_pass.raster->factor,
                    m_pass.movieVersion);
    stroker.setLineStyle(0, sourceFor(m_text, argb));
    // The ends are transformed before stroking, so the caret's length follows the field's scale
    // while its thickness does not.
    stroker.addSegment(Curve::makeLine(Matrix::transformPoint(m_pass.matrix, Point{x, top}),
                                       Matrix::transformPoint(m_pass.matrix, Point{x, bottom})));
    stroker.finishPath();
}

// Fills and borders go to the background layer, which endDraw returns without a clip. The fill
// asks for its source first, so a border of another colour used for the first time gets the higher
// depth.
void EmbeddedFieldRenderer::drawBox(const Rect& box, bool border, uint32_t borderColour, bool background,
                                    uint32_t backgroundColour)
{
    if (!m_drawing || box.isEmpty())
        return;
    if (background)
        fillQuad(m_background, box, sourceFor(m_background, backgroundColour));
    if (!border)
        return;
    Point p[4];
    corners(m_pass.matrix, box, p);
    // Width 0 is the thinnest line the stroker draws: one device pixel at the raster's
    // supersampling factor. Mitred corners keep the box square.
    Stroker stroker(m_pass.allocator, &m_background.edges, Stroker::kJoinMiter, 3 << 8, m_pass.raster->factor,
                    m_pass.movieVersion);
    stroker.setLineStyle(0, sourceFor(m_background, borderColour));
    for (int k = 0; k < 4; ++k)
        stroker.addSegment(Curve::makeLine(p[k], p[(k + 1) % 4]));
    stroker.finishPath();
}

// Repeated calls narrow the clip: 0 to 100 followed by 50 to 200 leaves 50 to 100. A range with no
// width or height leaves r as constructed, so inverted edges are not stored. The clip takes effect
// in endDraw, over the whole text layer, including what was drawn before this call.
void EmbeddedFieldRenderer::clipTo(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Rect r;
    if (right > left && bottom > top)
        r.set(left, top, right, bottom);
    m_clip = m_clip ? Rect::intersect(*m_clip, r) : r;
}

}  // namespace vx
