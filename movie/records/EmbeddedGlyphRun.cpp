/*
 * Turns a run of text into glyph positions by two roads that share the glyph lookup, advances and
 * kerning. The integer road truncates each step to whole layout units, may snap to pixels, and
 * adds outlines to an edge list; the glyph-run road keeps fractions and passes each glyph to a
 * renderer. On either road measuring and drawing must compute steps the same way, or text would
 * not fill the width laid out for it. Font lookup stands apart and supplies the font that callers
 * pass in.
 */
#include "movie/records/EmbeddedGlyphRun.h"

#include <cmath>
#include <cstdlib>

#include "movie/records/FontDefinitions.h"
#include "movie/records/GlyphOutline.h"
#include "movie/records/MovieContext.h"
#include "render/EdgeBuilder.h"

namespace vx {

namespace {

constexpr uint16_t kMissing = 0xFFFF;

// In font units, not yet scaled. A negative next means nothing follows, so there is no pair to
// adjust.
int32_t kerningOf(const FontData& font, const GlyphRunStyle& style, char16_t code, int32_t next)
{
    if (style.version < 8 || !style.kerning || next < 0)
        return 0;
    return font.font.kerning.adjustment(code, uint32_t(next & 0xFFFF));
}

int32_t spacingOf(const GlyphRunStyle& style)
{
    return style.version >= 8 ? style.letterSpacing : 0;
}

// Advances are read as unsigned, so values above 32767 stay positive. A glyph outside the table
// advances by nothing.
int32_t advanceOf(const FontData& font, uint16_t glyph)
{
    return glyph < font.font.advances.size() ? uint16_t(font.font.advances[glyph]) : 0;
}

// The code after cell i: the next cell of the run, else the one that follows it.
int32_t nextCode(const char16_t* text, size_t count, size_t i, int32_t next)
{
    return i + 1 < count ? int32_t(text[i + 1]) : next;
}

// Rounded to the nearest whole pixel (20 twips): a remainder below 10 rounds down.
int32_t snapTwips(int32_t v)
{
    // Division truncates toward zero, so halves round away from it: 29 gives 20, 30 gives 40 and
    // -30 gives -40.
    const int32_t whole = v / 20 * 20;
    const int32_t rest = v - whole;
    if (rest >= 10)
        return whole + 20;
    if (rest <= -10)
        return whole - 20;
    return whole;
}

// Rounded to the nearest multiple of the supersampling factor.
int32_t snapFactor(int32_t v, int32_t f)
{
    // The double remainder keeps rest between 0 and f - 1 for negative v too. With f = 4, -3 has
    // rest 1 and gives -4, while -2 has rest 2 and gives 0. The factor must not be zero.
    const int32_t rest = ((v % f) + f) % f;
    return rest >= f / 2 ? v - rest + f : v - rest;
}

}  // namespace

bool EmbeddedGlyphRun::snaps(const FontData& font, int32_t version)
{
    return version >= 7 && (font.font.flags & EmbeddedFont::kSmallText) != 0;
}

void EmbeddedGlyphRun::metrics(const FontData& font, int32_t size, int32_t& ascent, int32_t& descent,
                               int32_t& average)
{
    // Run sizes are normally negative, so only the magnitude counts; widening first keeps the
    // negation and the products from overflowing. At size -240 with em 1024, an ascent of 800
    // gives 187 and a descent of 200 gives 46, for an average of 116.
    const int64_t s = std::abs(int64_t(size));
    const int32_t em = font.emSquare();
    ascent = int32_t(s * font.font.ascent / em);
    descent = int32_t(s * font.font.descent / em);
    average = (ascent + descent) / 2;
}

std::vector<uint16_t> EmbeddedGlyphRun::glyphIndices(const FontData& font, const char16_t* text, size_t count)
{
    // Stays parallel to the text, so index i means the same character in both; missing glyphs keep
    // their slot.
    std::vector<uint16_t> glyphs(count, kMissing);
    for (size_t i = 0; i < count; ++i) {
        const int32_t g = font.glyphOf(text[i]);
        if (g >= 0)
            glyphs[i] = uint16_t(g);
    }
    return glyphs;
}

int32_t EmbeddedGlyphRun::measure(const FontData& font, const char16_t* text, size_t count, int32_t next,
                                  const GlyphRunStyle& style, int32_t* lastKerning)
{
    const std::vector<uint16_t> glyphs = glyphIndices(font, text, count);
    const int64_t size = std::abs(int64_t(style.size));
    const int32_t em = font.emSquare();
    const bool snap = snaps(font, style.version);
    int64_t width = 0;
    for (size_t i = 0; i < count; ++i) {
        if (glyphs[i] == kMissing)
            continue;
        const int32_t kerning = kerningOf(font, style, text[i], nextCode(text, count, i, next));
        // Written only when the last character has a glyph. For an empty run, or one ending in a
        // missing glyph, the caller's value stays as it was.
        if (lastKerning && i + 1 == count)
            *lastKerning = int32_t(size * -kerning / em);
        // Each glyph is truncated on its own, and draw() repeats the same sum. Advance 512 with
        // kerning -32 at size 240 and em 1024 is 112.5, so 112; letter spacing of 20 makes it 132,
        // which snapping raises to 140.
        int64_t step = (advanceOf(font, glyphs[i]) + kerning) * size / em + spacingOf(style);
        if (snap)
            step = (step + 19) / 20 * 20;
        width += step;
    }
    // The sum is kept in 64 bits and clamped, so a huge run gives the largest width instead of
    // wrapping.
    return int32_t(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
}

int32_t EmbeddedGlyphRun::draw(const GlyphRunTarget& target, const FontData& font, int32_t x, int32_t y,
                               const char16_t* text, size_t count, int32_t next, const GlyphRunStyle& style,
                               const Matrix& layoutMatrix, ColorSource* fill)
{
    const std::vector<uint16_t> glyphs = glyphIndices(font, text, count);
    const int64_t size = std::abs(int64_t(style.size));
    const int32_t em = font.emSquare();
    const bool snap = snaps(font, style.version);
    const bool useFloat = layoutMatrix.isFloat();
    // Snapped steps are multiples of 20, so once the origin is on a whole pixel the pen stays on
    // whole pixels in layout space.
    if (snap) {
        x = snapTwips(x);
        y = snapTwips(y);
    }
    EdgeBuilder edges(target.allocator, target.edges, style.version);
    for (size_t i = 0; i < count; ++i) {
        if (glyphs[i] == kMissing)
            continue;
        Matrix scale = Matrix::identity(useFloat);
        // The scale takes font units to layout units, as a float or in 16.16 fixed point to match
        // the layout matrix. Size 240 over em 1024 gives 15360, which is 0.234375.
        if (useFloat)
            scale.fa = scale.fd = float(size) / float(em);
        else
            scale.a = scale.d = int32_t(size * 65536 / em);
        // The pen position goes into the glyph's own matrix, so the layout matrix maps it together
        // with the outline.
        scale.tx = x;
        scale.ty = y;
        Matrix outer = layoutMatrix;
        Matrix glyph = Matrix::concat(scale, outer);
        // This second snap works on the position after the layout matrix, which can move a glyph
        // off the grid again. With a factor of 1 there is nothing to round to.
        if (snap && target.factor >= 2) {
            glyph.tx = snapFactor(glyph.tx, target.factor);
            glyph.ty = snapFactor(glyph.ty, target.factor);
        }
        // Without an allocator or edge list nothing is added, but the pen still advances and the
        // returned x is the same.
        if (target.allocator && target.edges)
            addGlyphOutline(edges, font, glyphs[i], glyph, fill, style.version);
        const int32_t kerning = kerningOf(font, style, text[i], nextCode(text, count, i, next));
        int64_t step = (advanceOf(font, glyphs[i]) + kerning) * size / em + spacingOf(style);
        if (snap)
            step = (step + 19) / 20 * 20;
        // Added as unsigned, so an extreme position wraps instead of being a signed overflow,
        // which C++ leaves undefined.
        x = int32_t(uint32_t(x) + uint32_t(int32_t(step)));
    }
    return x;
}

namespace {

// One glyph's step on the glyph-run road, letter spacing included.
double runStep(const FontData& font, uint16_t glyph, char16_t code, int32_t next, const GlyphRunStyle& style,
               GlyphRunRenderer& renderer, double x)
{
    const double size = std::fabs(double(style.size));
    double step = size * (advanceOf(font, glyph) + kerningOf(font, style, code, next)) / font.emSquare();
    // Glyph 0 and spaces keep their plain step even when the renderer fits glyphs to pixels.
    if (renderer.fitsToPixels() && glyph != 0 && code != u' ') {
        const GlyphRunRenderer::Fit fit = renderer.fit(font, glyph, style.size, x);
        // Extra pixels become twips at 20 each. A step of 112.5 with scale 1.1 and half an extra
        // pixel gives 133.75; letter spacing is added afterwards and is not scaled.
        step = step * fit.scale + fit.extraPixels * 20;
    }
    return step + spacingOf(style);
}

}  // namespace

// The fit may depend on where a glyph stands, so startX should be the x that drawRun() will be
// given; otherwise the two widths can differ.
double EmbeddedGlyphRun::measureRun(const FontData& font, const char16_t* text, size_t count, int32_t next,
                                    const GlyphRunStyle& style, GlyphRunRenderer& renderer, double startX)
{
    const std::vector<uint16_t> glyphs = glyphIndices(font, text, count);
    double x = startX;
    for (size_t i = 0; i < count; ++i)
        if (glyphs[i] != kMissing)
            x += runStep(font, glyphs[i], text[i], nextCode(text, count, i, next), style, renderer, x);
    return x - startX;
}

double EmbeddedGlyphRun::drawRun(GlyphRunRenderer& renderer, const FontData& font, double x, double y,
                                 const char16_t* text, size_t count, int32_t next, const GlyphRunStyle& style,
                                 uint32_t colour)
{
    const std::vector<uint16_t> glyphs = glyphIndices(font, text, count);
    for (size_t i = 0; i < count; ++i) {
        if (glyphs[i] == kMissing)
            continue;
        renderer.drawGlyph(font, glyphs[i], style.size, x, y, colour);
        // The step is taken at the x where the glyph was just drawn, as in measureRun().
        x += runStep(font, glyphs[i], text[i], nextCode(text, count, i, next), style, renderer, x);
    }
    return x;
}

namespace {

const Character* exportedFont(MovieContext* movie, std::string_view name)
{
    const Character* found = nullptr;
    movie->dictionary().forEach([&](Character& c) {
        // forEach() cannot be stopped, so later characters are passed over once something is
        // found. The name must match exactly, and the match need not be a font.
        if (found || !c.exportName || name != c.exportName)
            return;
        const Character* target = &c;
        // Follow import placeholders to what they are bound to (a bounded chain).
        for (int hops = 0; target && target->type == CharacterType::ImportPlaceholder && hops < 16; ++hops)
            target = target->target;
        // When the chain is unbound or longer than 16 hops, the placeholder itself is returned.
        // Being non-null, it also keeps findEmbeddedFont() from falling back to the search by name
        // and style.
        found = target && target->type != CharacterType::ImportPlaceholder ? target : nullptr;
        if (!found)
            found = &c;  // an unbound chain ends the search with nothing
    });
    return found;
}

}  // namespace

const Character* findEmbeddedFont(const FontSources* sources, MovieContext* movie, std::string_view name, uint8_t style)
{
    if (!movie)
        return nullptr;
    const Character* font = exportedFont(movie, name);
    if (!font)
        font = findFontByName(sources, movie, name, uint8_t(style & (FontData::kBold | FontData::kItalic)));
    const FontData* data = fontData(font);
    // This also turns away an exported character that has no font data. Without layout there are
    // no advances to measure with, and without outlines nothing to draw.
    if (!data || !data->font.hasLayout() || !data->outlines)
        return nullptr;
    return font;
}

}  // namespace vx
