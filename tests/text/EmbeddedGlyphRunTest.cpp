// Embedded-font runs of text fields: widths from advances and kerning, small-text pixel
// snapping, the version rules, and outlines under the layout matrix.

#include <gtest/gtest.h>

#include <memory>

#include "movie/records/EmbeddedGlyphRun.h"
#include "movie/records/FontDefinitions.h"
#include "movie/records/GlyphOutline.h"
#include "render/Edge.h"
#include "render/EdgeAllocator.h"
#include "tools/writer/TextRecords.h"

namespace vx {
namespace {

// A font of square glyphs for 'A' and 'V' (advance 1024 and 505 units) with the pair
// "AV" kerned by -100 units.
std::unique_ptr<FontData> squareFont(int form, uint8_t flags = 0)
{
    FontDefSpec spec;
    spec.form = form;
    spec.flags = flags;
    spec.name = "Squares";
    const int32_t em = form == 3 ? 20480 : 1024;
    for (char16_t code : {u'A', u'V'}) {
        GlyphDefSpec g;
        g.code = code;
        ShapeRecordSpec move;
        move.moveTo = std::make_pair(0, -em / 2);
        move.fill1 = 1;
        g.records = {move, ShapeRecordSpec::straight(em / 2, 0), ShapeRecordSpec::straight(0, em / 2),
                     ShapeRecordSpec::straight(-em / 2, 0), ShapeRecordSpec::straight(0, -em / 2)};
        g.advance = int16_t(code == u'A' ? em : em * 505 / 1024);
        g.bounds = {0, em / 2, -em / 2, 0, 0};
        spec.glyphs.push_back(g);
    }
    FontLayoutSpec layout;
    layout.ascent = uint16_t(em * 3 / 4);
    layout.descent = uint16_t(em / 4);
    layout.kerning = {{'A', 'V', int16_t(-100 * em / 1024)}};
    spec.layout = layout;
    static std::vector<std::vector<uint8_t>> bodies;  // the font data points into its body
    bodies.push_back(fontDefBody(spec));
    std::unique_ptr<FontData> font(readFontDefinition(bodies.back().data(), bodies.back().size(),
                                                      uint8_t(form == 3 ? 75 : 48), 8));
    EXPECT_TRUE(font->outlines);
    return font;
}

TEST(EmbeddedGlyphRun, MeasuresWithAdvancesKerningAndSpacing)
{
    const auto font = squareFont(2);
    const char16_t av[] = {u'A', u'V', u'?'};
    struct Case {
        const char* what;
        int32_t version;
        bool kerning;
        int32_t spacing;
        size_t count;
        int32_t width;
    } cases[] = {
        {"plain, size 12 pt", 8, false, 0, 2, 240 + 118},
        {"kerned pair", 8, true, 0, 2, (1024 - 100) * 240 / 1024 + 118},
        {"letter spacing after every glyph", 8, false, 10, 2, 240 + 118 + 20},
        {"a missing character adds nothing", 8, false, 10, 3, 240 + 118 + 20},
        {"no kerning or spacing below version 8", 7, true, 10, 2, 240 + 118},
    };
    for (const Case& c : cases) {
        GlyphRunStyle style;
        style.version = c.version;
        style.kerning = c.kerning;
        style.letterSpacing = c.spacing;
        EXPECT_EQ(EmbeddedGlyphRun::measure(*font, av, c.count, -1, style), c.width) << c.what;
    }
    // A version-3 font definition has 20480 units to the em: a 20480-unit advance at
    // 12 points is 240 twips, not twenty times that.
    const auto big = squareFont(3);
    EXPECT_EQ(EmbeddedGlyphRun::measure(*big, av, 1, -1, GlyphRunStyle{}), 240);
}

TEST(EmbeddedGlyphRun, KerningOfTheLastCharacterUsesTheFollowingCode)
{
    const auto font = squareFont(2);
    GlyphRunStyle style;
    style.kerning = true;
    const char16_t a[] = {u'A'};
    int32_t last = 7;
    EXPECT_EQ(EmbeddedGlyphRun::measure(*font, a, 1, -1, style, &last), 240);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(EmbeddedGlyphRun::measure(*font, a, 1, u'V', style, &last), (1024 - 100) * 240 / 1024);
    EXPECT_EQ(last, 100 * 240 / 1024);
    // Only the last character writes it.
    const char16_t av[] = {u'A', u'V'};
    last = 7;
    EmbeddedGlyphRun::measure(*font, av, 2, -1, style, &last);
    EXPECT_EQ(last, 0);
}

TEST(EmbeddedGlyphRun, SmallTextSnapsToWholePixels)
{
    const auto small = squareFont(2, FontFlag::SmallText);
    const char16_t v[] = {u'V'};
    GlyphRunStyle style;
    style.size = -205;  // 'V' steps 505 * 205 / 1024 = 101 twips
    style.version = 7;
    EXPECT_EQ(EmbeddedGlyphRun::measure(*small, v, 1, -1, style), 120);
    style.version = 6;
    EXPECT_EQ(EmbeddedGlyphRun::measure(*small, v, 1, -1, style), 101);

    // Drawing starts on the nearest whole pixel: 29 twips snaps to 20, 30 to 40.
    style.version = 7;
    GlyphRunTarget measureOnly;
    const Matrix identity = Matrix::identity(true);
    EXPECT_EQ(EmbeddedGlyphRun::draw(measureOnly, *small, 29, 0, v, 1, -1, style, identity, nullptr), 20 + 120);
    EXPECT_EQ(EmbeddedGlyphRun::draw(measureOnly, *small, 30, 0, v, 1, -1, style, identity, nullptr), 40 + 120);
    style.version = 6;
    EXPECT_EQ(EmbeddedGlyphRun::draw(measureOnly, *small, 29, 0, v, 1, -1, style, identity, nullptr), 29 + 101);
}

TEST(EmbeddedGlyphRun, DrawsOutlinesUnderTheLayoutMatrix)
{
    const auto font = squareFont(2);
    EdgeAllocator allocator;
    Edge* head = nullptr;
    GlyphRunTarget target{&allocator, &head, 1};
    const char16_t av[] = {u'A', u'V'};
    Matrix layout = Matrix::identity(true);
    layout.fa = layout.fd = 0.05f;  // twips to pixels
    layout.tx = 100;
    EXPECT_EQ(EmbeddedGlyphRun::draw(target, *font, 0, 400, av, 2, -1, GlyphRunStyle{}, layout, nullptr), 358);
    // Two squares of 120 twips (6 pixels): the first from x 100 to 106, the second 12 pixels on.
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN, count = 0;
    for (Edge* e = head; e; e = e->next) {
        ++count;
        minX = std::min<int32_t>({minX, e->x0, e->x1});
        maxX = std::max<int32_t>({maxX, e->x0, e->x1});
        minY = std::min<int32_t>(minY, e->y0);
        maxY = std::max<int32_t>(maxY, e->y1);
        EXPECT_EQ(e->eventKind, kEdgeWinding);
    }
    EXPECT_EQ(count, 4);  // the vertical sides; horizontal pieces make no edges
    EXPECT_EQ(minX, 100);
    EXPECT_EQ(maxX, 100 + 12 + 6);
    EXPECT_EQ(minY, 14);
    EXPECT_EQ(maxY, 20);
    allocator.freeList(head);
}

// Records the glyphs handed to it; fits every glyph at 1.5 times its width plus 2 pixels
// when asked to.
class RecordingRuns : public GlyphRunRenderer {
public:
    bool fitting = false;
    std::vector<std::pair<uint16_t, double>> drawn;
    bool fitsToPixels() const override { return fitting; }
    void drawGlyph(const FontData&, uint16_t index, int32_t, double x, double, uint32_t) override
    {
        drawn.emplace_back(index, x);
    }
    Fit fit(const FontData&, uint16_t, int32_t, double) override { return {1.5, 2.0}; }
};

TEST(EmbeddedGlyphRun, GlyphRunsPlaceGlyphsWithoutRounding)
{
    const auto small = squareFont(2, FontFlag::SmallText);
    const char16_t vvv[] = {u'V', u'V', u'V'};
    GlyphRunStyle style;
    style.size = -250;  // 'V' steps 505 * 250 / 1024 = 123.29 twips
    const double v = 505.0 * 250 / 1024;
    RecordingRuns runs;
    // The outline road rounds every step of a small-text font up to a whole pixel; the
    // glyph-run road keeps the fractions and sums them.
    EXPECT_EQ(EmbeddedGlyphRun::measure(*small, vvv, 3, -1, style), 3 * 140);
    EXPECT_DOUBLE_EQ(EmbeddedGlyphRun::measureRun(*small, vvv, 3, -1, style, runs, 0), 3 * v);
    EXPECT_DOUBLE_EQ(EmbeddedGlyphRun::drawRun(runs, *small, 10.5, 0, vvv, 3, -1, style, 0xFF000000), 10.5 + 3 * v);
    ASSERT_EQ(runs.drawn.size(), 3u);
    EXPECT_DOUBLE_EQ(runs.drawn[1].second, 10.5 + v);
    EXPECT_DOUBLE_EQ(runs.drawn[2].second, 10.5 + 2 * v);

    // Pixel fitting changes every glyph's step but that of glyph 0 (the 'A' here).
    runs.fitting = true;
    const char16_t av[] = {u'A', u'V'};
    EXPECT_DOUBLE_EQ(EmbeddedGlyphRun::measureRun(*small, av, 2, -1, style, runs, 0), 250 + v * 1.5 + 40);
    // Kerning with the following code and letter spacing as on the outline road.
    runs.fitting = false;
    style.kerning = true;
    style.letterSpacing = 7;
    const char16_t a[] = {u'A'};
    EXPECT_DOUBLE_EQ(EmbeddedGlyphRun::measureRun(*small, a, 1, u'V', style, runs, 0), (1024 - 100) * 250.0 / 1024 + 7);
}

TEST(GlyphColorSources, OneSourceForEachColour)
{
    GlyphColorSources sources;
    ColorSource* red = sources.sourceFor(0xFF0000FF, nullptr, nullptr, false);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(sources.sourceFor(0xFF0000FF, nullptr, nullptr, false), red);
    // Only the alpha differs: a second source, premultiplied and translucent.
    ColorSource* half = sources.sourceFor(0x7F0000FF, nullptr, nullptr, false);
    ASSERT_NE(half, red);
    EXPECT_EQ(half->mode, 1);
    EXPECT_EQ(half->colour.red, 127);  // 255 * 128 / 256
    EXPECT_EQ(half->colour.alpha, 127);
    EXPECT_EQ(red->mode, 0);
    EXPECT_EQ(sources.chain(), half);
    EXPECT_EQ(half->next, red);
    // Through a transform that halves red, the opaque red becomes a new colour.
    ColorTransform dim;
    dim.setIdentity();
    dim.redMul = 128;
    dim.updateFlags();
    ColorSource* dimmed = sources.sourceFor(0xFF0000FF, &dim, nullptr, false);
    EXPECT_NE(dimmed, red);
    EXPECT_EQ(dimmed->colour.red, 127);
    // A mask owner gets no new source.
    EXPECT_EQ(sources.sourceFor(0xFF00FF00, nullptr, nullptr, true), nullptr);
    EXPECT_EQ(sources.size(), 3u);
}

}  // namespace
}  // namespace vx
