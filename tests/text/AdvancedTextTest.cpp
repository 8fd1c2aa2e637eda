// The advanced anti-aliasing road's parts on their own: the cache and its keys, the cutoff
// tables, distance fields of outlines and the glyph images sampled from them.

#include "movie/player/MoviePlayer.h"
#include "movie/records/FontDefinitions.h"
#include "text/advanced/DistanceField.h"
#include "text/advanced/GlyphCache.h"
#include "text/advanced/TextEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <mutex>

namespace vx {
namespace {

// ---- Cache and keys ---------------------------------------------------------------------

struct Blob : CachedValue {
    explicit Blob(uint32_t n) : n(n) {}
    uint32_t byteSize() const override { return n; }
    uint32_t n;
};

GlyphCacheKey key(uint32_t k) { return {k, 0, 0}; }

TEST(AdvancedTextTest, HashesAndKeysAreThoseCachedEntriesAreFoundBy)
{
    EXPECT_EQ(hashWords(reinterpret_cast<const uint8_t*>("abc"), 3), 0x1d272c17u);
    const uint8_t high[] = {0x80, 0xff, 0x90};
    EXPECT_NE(hashWords(high, 3), hashWords(reinterpret_cast<const uint8_t*>("abc"), 3));
    KeyBuilder k;
    EXPECT_EQ(k.hash(), 0u);
    // The field key of level 4: the words {0, 4, 13}.
    k.addFixed(0.0f);
    k.addWord(4);
    k.addFixed(0.0002f);
    const uint8_t words[12] = {0, 0, 0, 0, 4, 0, 0, 0, 13, 0, 0, 0};
    EXPECT_EQ(k.hash(), hashWords(words, 12));
    // A fraction keeps the low 16 bits of the fixed value: 2.25 and 7.25 key alike.
    KeyBuilder a, b;
    a.addFraction(2.25f);
    b.addFraction(7.25f);
    EXPECT_EQ(a.hash(), b.hash());
}

TEST(AdvancedTextTest, CacheEvictsTheLeastRecentlyFoundWhenItsBytesRunOut)
{
    const uint32_t n = GlyphCache::kNodeSize;
    GlyphCache cache(3 * (100 + n), 16777216);
    for (uint32_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(cache.insert(key(i), std::make_shared<Blob>(100)));
    ASSERT_NE(cache.find(key(1)), nullptr);  // 1 is now the most recent
    ASSERT_TRUE(cache.insert(key(4), std::make_shared<Blob>(100)));
    EXPECT_NE(cache.find(key(1)), nullptr);
    EXPECT_EQ(cache.find(key(2)), nullptr);
    EXPECT_NE(cache.find(key(3)), nullptr);
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.used(), 3 * (100 + n));

    // A value of exactly the budget is taken and pushes out everything else; one byte
    // more is refused and changes nothing.
    EXPECT_TRUE(cache.insert(key(9), std::make_shared<Blob>(cache.budget())));
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_FALSE(cache.insert(key(10), std::make_shared<Blob>(cache.budget() + 1)));
    EXPECT_NE(cache.find(key(9)), nullptr);
    EXPECT_FALSE(cache.insert(key(11), nullptr));

    // Flushing lets go of the entries; a value still held elsewhere lives on.
    std::shared_ptr<CachedValue> held = cache.find(key(9));
    cache.flush();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.used(), 0u);
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(held->byteSize(), cache.budget());
}

// ---- Cutoff tables -----------------------------------------------------------------------

FontData fontNamed(const char* name, uint8_t style, int8_t hint = -1)
{
    FontData f;
    f.name = name;
    f.style = style;
    f.cutoffHint = hint;
    return f;
}

TEST(AdvancedTextTest, FontsFindTheirTableByNameStyleAndHint)
{
    std::lock_guard lock(TextEngine::mutex());
    TextEngine& engine = TextEngine::get();
    ASSERT_EQ(engine.builtIn().entries.size(), 49u);
    struct Case {
        const char* name;
        uint8_t style;
        int8_t hint;
        const char* entry;
        int32_t entryStyle;
    };
    const Case cases[] = {
        {"Arial", FontData::kBold, -1, "Arial", 0},       // no bold Arial: the plain one
        {"Arial", FontData::kItalic, -1, "Arial", 2},
        {"Georgia", FontData::kItalic, -1, "Georgia", 2},
        {"arial", 0, -1, "default", 0},                   // names match byte for byte
        {"Mystery", 0, 0, "Courier New", 0},
        {"Mystery", 0, 1, "Arial", 0},
        {"Mystery", 0, 2, "Arial Black", 0},
        {"Mystery", 0, 3, "default", 0},
    };
    for (const Case& c : cases) {
        const FontData font = fontNamed(c.name, c.style, c.hint);
        const FontSettings* e = engine.settingsFor(nullptr, font);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->name, c.entry) << c.name << " hint " << int(c.hint);
        EXPECT_EQ(e->style, c.entryStyle) << c.name;
    }
}

TEST(AdvancedTextTest, CutoffsFollowTheRowsAroundTheSizeAndTheTextsSettings)
{
    std::lock_guard lock(TextEngine::mutex());
    TextEngine& engine = TextEngine::get();
    const FontSettings* arial = engine.builtIn().findEntry("Arial", 0);
    ASSERT_NE(arial, nullptr);
    const float px = 1.3333334f;
    struct Case {
        float size;          // device pixels
        uint32_t rgb;
        float inside, outside;
    };
    const Case cases[] = {
        {9 * px, 0x000000, 0.56f, -0.42f},    // exactly a row's size: that row, f = 0
        {11 * px, 0x000000, 0.56f, -0.42f},   // between two equal rows
        {16.5f * px, 0x000000, 0.585f, -0.445f},  // halfway between 13 and 20 points
        {3, 0x000000, 0.436f, -0.44f},        // below every row: the smallest
        {60, 0x000000, 0.61f, -0.47f},        // above every row: the largest
        {12 * px, 0xffffff, 0.44f, -0.5f},    // light text takes the light rows
        {12 * px, 0xc0c0c0, 0.56f, -0.42f},   // luminance 192: dark
    };
    for (const Case& c : cases) {
        const CutoffRow row = engine.workingRow(arial, nullptr, c.size, c.rgb, 0, 0);
        EXPECT_NEAR(row.insideFinal, c.inside, 1e-4) << c.size;
        EXPECT_NEAR(row.outsideFinal, c.outside, 1e-4) << c.size;
    }

    // Thickness moves both cutoffs outward, sharpness narrows the ramp; both are clamped.
    const float s = 20;
    const CutoffRow plain = engine.workingRow(arial, nullptr, s, 0, 0, 0);
    const CutoffRow thick = engine.workingRow(arial, nullptr, s, 0, 300, -500);
    EXPECT_NEAR(thick.insideFinal, plain.insideFinal + s * (0.04f / 2 - 0.02f), 1e-4);
    EXPECT_NEAR(thick.outsideFinal, plain.outsideFinal + s * (-0.04f / 2 - 0.02f), 1e-4);
    const CutoffRow sharp = engine.workingRow(arial, nullptr, s, 0, 0, 100);
    EXPECT_LT(sharp.insideFinal - sharp.outsideFinal, plain.insideFinal - plain.outsideFinal);

    // Light text in a table with dark rows only falls back to them.
    FontSettings darkOnly;
    darkOnly.name = "Dark";
    CutoffRow r;
    r.fontSize = 10;
    r.insideCutoff = 0.3f;
    r.outsideCutoff = -0.3f;
    darkOnly.rows.push_back(r);
    EXPECT_NEAR(engine.workingRow(&darkOnly, nullptr, 12, 0xffffff, 0, 0).insideFinal, 0.3f, 1e-6);
    // No rows at all: the fallback row.
    FontSettings none;
    EXPECT_NEAR(engine.workingRow(&none, nullptr, 12, 0, 0, 0).outsideFinal, -0.56f, 1e-6);
}

TEST(AdvancedTextTest, MaxLevelTakesThreeFourOrSevenAndFlushesTheCachesOnce)
{
    MoviePlayer movie(nullptr);
    std::lock_guard lock(TextEngine::mutex());
    TextEngine& engine = TextEngine::get();
    engine.fieldCache()->insert(key(77), std::make_shared<Blob>(10));
    engine.setMaxLevel(movie, 5);
    EXPECT_EQ(movie.textRender.maxLevel, 4);
    EXPECT_NE(engine.fieldCache()->find(key(77)), nullptr);
    engine.setMaxLevel(movie, 7);
    EXPECT_EQ(movie.textRender.maxLevel, 7);
    EXPECT_EQ(engine.fieldCache()->find(key(77)), nullptr);
    engine.fieldCache()->insert(key(77), std::make_shared<Blob>(10));
    engine.setMaxLevel(movie, 7);
    EXPECT_NE(engine.fieldCache()->find(key(77)), nullptr);
    engine.fieldCache()->remove(key(77));
}

// ---- Distance fields and glyph images -----------------------------------------------------

GlyphShape square(float x0, float y0, float x1, float y1)
{
    GlyphShape s;
    auto add = [&](uint32_t type, float x, float y) {
        GlyphShape::Point p;
        p.type = type;
        p.x = x;
        p.y = y;
        s.points.push_back(p);
    };
    add(GlyphShape::Point::kMove, x0, y0);
    add(GlyphShape::Point::kLine, x1, y0);
    add(GlyphShape::Point::kLine, x1, y1);
    add(GlyphShape::Point::kLine, x0, y1);
    add(GlyphShape::Point::kLine, x0, y0);
    s.xMin = x0;
    s.yMin = y0;
    s.xMax = x1;
    s.yMax = y1;
    return s;
}

// A ring: an outer square and a square hole wound the other way, with a curved corner.
GlyphShape ring()
{
    GlyphShape s = square(0, 0, 600, 600);
    auto add = [&](uint32_t type, float x, float y, float cx = 0, float cy = 0) {
        GlyphShape::Point p;
        p.type = type;
        p.x = x;
        p.y = y;
        p.cx = cx;
        p.cy = cy;
        s.points.push_back(p);
    };
    add(GlyphShape::Point::kMove, 200, 200);
    add(GlyphShape::Point::kLine, 200, 400);
    add(GlyphShape::Point::kQuad, 400, 400, 400, 400);
    add(GlyphShape::Point::kLine, 400, 200);
    add(GlyphShape::Point::kLine, 200, 200);
    return s;
}

TEST(AdvancedTextTest, DistanceFieldsAreSignedDistancesToTheOutline)
{
    const GlyphShape shape = ring();
    const auto field = DistanceField::build(shape, 7, 0.0002f, 0);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->word(0), DistanceField::kTag);
    EXPECT_EQ(field->word(4), field->byteSize());
    EXPECT_EQ(field->word(8), 72u);
    EXPECT_LE(field->depth(), 7);
    const FieldFrame f = field->frame();
    EXPECT_NEAR(f.scale, 1 / (1.4 * 600), 1e-7);
    EXPECT_NEAR(f.emSize, 1024 * f.scale, 1e-5);
    auto at = [&](float gx, float gy) { return field->evaluate(f.scale * gx + f.xOffset, f.scale * gy + f.yOffset) / f.scale; };
    // Near the edges (where cutoffs fall) the field is the distance in glyph units:
    // inside the band, outside the square, in the hole, beyond a corner.
    EXPECT_NEAR(at(10, 300), 10, 0.5);
    EXPECT_NEAR(at(590, 300), 10, 0.5);
    EXPECT_NEAR(at(-6, 300), -6, 0.5);
    EXPECT_NEAR(at(195, 300), 5, 0.5);
    EXPECT_NEAR(at(300, 205), -5, 0.5);
    EXPECT_NEAR(at(605, 605), -5 * std::sqrt(2.0f), 0.5);
    // The field is as symmetric as the square it was built from.
    const GlyphShape box = square(0, 0, 500, 500);
    const auto plain = DistanceField::build(box, 6, 0.0002f, 0);
    ASSERT_NE(plain, nullptr);
    const FieldFrame g = plain->frame();
    for (float v : {20.0f, 130.0f, 250.0f, 480.0f}) {
        const float a = plain->evaluate(g.scale * v + g.xOffset, g.scale * 100 + g.yOffset);
        const float b = plain->evaluate(g.scale * (500 - v) + g.xOffset, g.scale * 100 + g.yOffset);
        EXPECT_NEAR(a, b, 0.002f) << v;
    }
}

// The number of leaves of each type (index 1 to 4) of a field.
std::array<int, 5> leafTypes(const DistanceField& field)
{
    std::array<int, 5> out{};
    auto walk = [&](auto& self, uint32_t w) -> void {
        if (w >> 24 == 0) {
            for (int k = 0; k < 4; ++k)
                self(self, field.word((w & 0xffffff) + 4 * size_t(k)));
            return;
        }
        out[std::min<size_t>(w >> 24, 4)]++;
    };
    walk(walk, field.word(DistanceField::kHeaderSize));
    return out;
}

TEST(AdvancedTextTest, CornersOfTheOutlineKeepTheirOwnCells)
{
    // A square: its four convex corners are corner cells, the distance beyond them is the
    // distance to the corner point and inside it that to the nearer side, at level 4 as
    // closely as at level 7.
    for (const int level : {4, 7}) {
        const GlyphShape box = square(0, 0, 500, 500);
        const auto field = DistanceField::build(box, level, 0.0002f, 0);
        ASSERT_NE(field, nullptr);
        const std::array<int, 5> types = leafTypes(*field);
        EXPECT_GE(types[4], 4) << level;
        EXPECT_EQ(types[3], 0) << level;
        EXPECT_EQ(field->word(4), field->byteSize());
        const FieldFrame f = field->frame();
        auto at = [&](float gx, float gy) {
            return field->evaluate(f.scale * gx + f.xOffset, f.scale * gy + f.yOffset) / f.scale;
        };
        for (const auto& [x, y, d] : std::vector<std::array<float, 3>>{{-6, -8, -10},
                                                                       {506, 508, -10},
                                                                       {-3, 504, -5},
                                                                       {8, 6, 6},
                                                                       {494, 497, 3},
                                                                       {250, 3, 3},
                                                                       {-4, 250, -4}})
            EXPECT_NEAR(at(x, y), d, 0.3) << level << ": " << x << "," << y;
    }
    // The ring's hole turns the other way: its corners are concave ones.
    const auto ringField = DistanceField::build(ring(), 4, 0.0002f, 0);
    ASSERT_NE(ringField, nullptr);
    const std::array<int, 5> types = leafTypes(*ringField);
    EXPECT_GE(types[3], 2);
    EXPECT_GE(types[4], 4);
    const FieldFrame g = ringField->frame();
    EXPECT_NEAR(ringField->evaluate(g.scale * 196 + g.xOffset, g.scale * 197 + g.yOffset) / g.scale, 5, 0.3);

    // Two bars with a narrow gap between them: cells across the gap hold both sides and
    // follow the nearer one.
    GlyphShape bars = square(0, 0, 200, 600);
    const GlyphShape right = square(230, 0, 430, 600);
    bars.points.insert(bars.points.end(), right.points.begin(), right.points.end());
    bars.xMax = 430;
    const auto barField = DistanceField::build(bars, 4, 0.0002f, 0);
    ASSERT_NE(barField, nullptr);
    EXPECT_GE(leafTypes(*barField)[2], 1);
    const FieldFrame b = barField->frame();
    for (const auto& [x, d] : std::vector<std::array<float, 2>>{{205, -5}, {215, -15}, {222, -8}, {226, -4}, {196, 4}})
        EXPECT_NEAR(barField->evaluate(b.scale * x + b.xOffset, b.scale * 300 + b.yOffset) / b.scale, d, 0.3) << x;
}

TEST(AdvancedTextTest, DegenerateOutlinesAndLevelsAreHandled)
{
    // One move and one line makes a field; points that all coincide make none.
    GlyphShape line;
    line.points.resize(2);
    line.points[0].type = GlyphShape::Point::kMove;
    line.points[1].type = GlyphShape::Point::kLine;
    line.points[1].x = 300;
    line.xMax = 300;
    EXPECT_NE(DistanceField::build(line, 4, 0.0002f, 0), nullptr);
    GlyphShape dot = line;
    dot.points[1].x = 0;
    dot.xMax = 0;
    EXPECT_EQ(DistanceField::build(dot, 4, 0.0002f, 0), nullptr);
    EXPECT_EQ(DistanceField::build(GlyphShape{}, 4, 0.0002f, 0), nullptr);
    // Level 3 goes no deeper than 3; level 20 is taken as 15 and built without a full grid.
    const GlyphShape shape = ring();
    const auto shallow = DistanceField::build(shape, 3, 0.0002f, 0);
    ASSERT_NE(shallow, nullptr);
    EXPECT_EQ(shallow->depth(), 3);
    const auto deep = DistanceField::build(line, 20, 0.0002f, 0);
    ASSERT_NE(deep, nullptr);
    EXPECT_LE(deep->depth(), 15);
    EXPECT_GT(deep->depth(), 7);
}

TEST(AdvancedTextTest, OverlappingContoursAreFilledWithoutSeams)
{
    // A plus sign drawn as two bars laid over each other, wound the same way, and as the
    // one outline of their union. The bars' edges inside the other bar are no edges of
    // the glyph: the distance there is to the glyph's real edge, and the images match.
    GlyphShape bars = square(0, 200, 600, 400);
    const GlyphShape upright = square(200, 0, 400, 600);
    bars.points.insert(bars.points.end(), upright.points.begin(), upright.points.end());
    bars.yMin = 0;
    bars.yMax = 600;
    GlyphShape plus = square(0, 0, 600, 600);
    const float corners[13][2] = {{0, 200},   {200, 200}, {200, 0},   {400, 0},   {400, 200}, {600, 200}, {600, 400},
                                  {400, 400}, {400, 600}, {200, 600}, {200, 400}, {0, 400},   {0, 200}};
    plus.points.clear();
    for (const auto& c : corners) {
        GlyphShape::Point p;
        p.type = plus.points.empty() ? GlyphShape::Point::kMove : GlyphShape::Point::kLine;
        p.x = c[0];
        p.y = c[1];
        plus.points.push_back(p);
    }
    for (const int level : {4, 7}) {
        const auto overlapped = DistanceField::build(bars, level, 0.0002f, 0);
        const auto merged = DistanceField::build(plus, level, 0.0002f, 0);
        ASSERT_NE(overlapped, nullptr);
        ASSERT_NE(merged, nullptr);
        const FieldFrame f = overlapped->frame();
        auto at = [&](float gx, float gy) {
            return overlapped->evaluate(f.scale * gx + f.xOffset, f.scale * gy + f.yOffset) / f.scale;
        };
        // Beside the bars' edges inside the crossing the glyph's edge is a hundred units
        // away, not five.
        EXPECT_GT(at(205, 300), 60) << level;
        EXPECT_GT(at(300, 395), 60) << level;
        EXPECT_GT(at(300, 300), 90) << level;
        // Outside and along the real edges nothing changes.
        EXPECT_NEAR(at(100, 190), -10, 0.5f) << level;
        EXPECT_NEAR(at(100, 210), 10, 0.5f) << level;
        GlyphRenderParams params;
        params.x = 3.5f;
        params.y = 2.5f;
        params.size = 60;
        for (const auto* field : {overlapped.get(), merged.get()})
            ASSERT_EQ(placeGlyph(*field, params).width, placeGlyph(*merged, params).width);
        const GlyphPlacement p = placeGlyph(*merged, params);
        GlyphImage a(p.width, p.height), b(p.width, p.height);
        rasteriseGlyph(*overlapped, placeGlyph(*overlapped, params), a);
        rasteriseGlyph(*merged, p, b);
        // Only where the bars cross, a corner the one outline has and the bars do not
        // (the shallow field of level 4 follows it less closely), may a pixel differ.
        int worst = 0, full = 0, differ = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) {
            const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
            worst = std::max(worst, d);
            differ += d > 8 ? 1 : 0;
            full += b.pixels[i] == 255 ? 1 : 0;
        }
        ASSERT_GT(full, 300) << level;
        EXPECT_LE(differ, 4) << level;
        EXPECT_LE(worst, level == 7 ? 8 : 32) << level;
    }
}

TEST(AdvancedTextTest, CoverageRampsBetweenTheCutoffs)
{
    GlyphPlacement p;
    p.inside = 0.5f;
    p.outside = -0.56f;
    EXPECT_EQ(coverageOf(p, 0), 135);
    EXPECT_EQ(coverageOf(p, -0.56f), 0);
    EXPECT_EQ(coverageOf(p, 0.5f), 255);
    EXPECT_EQ(coverageOf(p, -3), 0);
    EXPECT_EQ(coverageOf(p, 3), 255);
    p.exponent = 2;
    EXPECT_EQ(coverageOf(p, 0), 71);
}

// Coverage of a square glyph image: full inside, none outside, the edges in between.
TEST(AdvancedTextTest, GlyphImagesCoverTheOutlineAndFollowTheCutoffs)
{
    // A 512-unit square at 20 pixels to the 1024 em: 10 by 10 pixels.
    const GlyphShape box = square(0, 0, 512, 512);
    const auto field = DistanceField::build(box, 4, 0.0002f, 0);
    ASSERT_NE(field, nullptr);
    GlyphRenderParams params;
    params.x = 3.5f;  // pixel centres sit at whole positions
    params.y = 2.5f;
    params.size = 20;
    params.gridFit = 1;
    auto image = [&](float inside, float outside, int32_t& left, int32_t& bottom) {
        GlyphRenderParams q = params;
        q.insideCutoff = inside;
        q.outsideCutoff = outside;
        const GlyphPlacement p = placeGlyph(*field, q);
        GlyphImage out(p.width, p.height);
        rasteriseGlyph(*field, p, out);
        left = p.left;
        bottom = p.bottom;
        return out;
    };
    int32_t left = 0, bottom = 0;
    const GlyphImage plain = image(0.5f, -0.56f, left, bottom);
    auto coverage = [&](const GlyphImage& g, int x, int y) {
        const int i = x - left, j = y - bottom;
        return i < 0 || j < 0 || i >= g.width || j >= g.height ? 0 : int(g.row(j)[i]);
    };
    // Pixel centres from 4 to 13 across and 3 to 12 up lie inside the square (at least
    // half a pixel in), which spans 3.5..13.5 and 2.5..12.5.
    int total = 0;
    for (int y = bottom; y < bottom + plain.height; ++y)
        for (int x = left; x < left + plain.width; ++x) {
            const bool inside = x >= 4 && x <= 13 && y >= 3 && y <= 12;
            const bool outside = x <= 2 || x >= 15 || y <= 1 || y >= 14;
            // Corners are as sharp as edges: the corner pixels are covered in full.
            if (inside) {
                EXPECT_GE(coverage(plain, x, y), 254) << x << "," << y;
            }
            if (outside) {
                EXPECT_EQ(coverage(plain, x, y), 0) << x << "," << y;
            }
            // Symmetric about the square's centre (8.5, 7.5).
            EXPECT_NEAR(coverage(plain, x, y), coverage(plain, 17 - x, y), 2) << x << "," << y;
            EXPECT_NEAR(coverage(plain, x, y), coverage(plain, x, 15 - y), 2) << x << "," << y;
            total += coverage(plain, x, y);
        }
    EXPECT_NEAR(total / 255.0, 100, 6);
    // Cutoffs moved outward (thicker text) cover more; a narrower ramp covers the first
    // pixel outside the edge less.
    int32_t l2 = 0, b2 = 0;
    const GlyphImage bold = image(0.0f, -1.06f, l2, b2);
    int boldTotal = 0;
    for (const uint8_t c : bold.pixels)
        boldTotal += c;
    EXPECT_GT(boldTotal, total + 255 * 5);
    const GlyphImage sharp = image(0.1f, -0.1f, l2, b2);
    EXPECT_EQ(coverage(sharp, 3, 7), 0);
    EXPECT_GT(coverage(plain, 3, 7), 0);
    EXPECT_LT(coverage(plain, 3, 7), 255);
}

// The sub-pixel image of the same square: three coverages a pixel, the middle one where the
// greyscale image samples, and runs of empty pixels counted in the top bytes.
TEST(AdvancedTextTest, SubpixelImagesSampleThreeStripesAndCountTheirEmptyRuns)
{
    const auto field = DistanceField::build(square(0, 0, 512, 512), 4, 0.0002f, 0);
    ASSERT_NE(field, nullptr);
    GlyphRenderParams params;
    params.x = 3.5f;
    params.y = 2.5f;
    params.size = 20;
    params.gridFit = 1;
    const GlyphPlacement g = placeGlyph(*field, params);
    GlyphImage grey(g.width, g.height);
    rasteriseGlyph(*field, g, grey);
    params.subpixel = 1;
    const GlyphPlacement p = placeGlyph(*field, params);
    GlyphImage image(p.width, p.height, true);
    rasteriseGlyph(*field, p, image);
    EXPECT_EQ(image.byteSize(), 20u + 44u + 4u * uint32_t(p.width * p.height));
    // Fitted by thirds, the image reaches a third of a pixel further each way.
    EXPECT_LE(p.left, g.left);
    EXPECT_GE(p.left + p.width, g.left + g.width);
    ASSERT_EQ(p.bottom, g.bottom);
    auto word = [&](int x, int y) {
        const int i = x - p.left, j = y - p.bottom;
        return i < 0 || j < 0 || i >= image.width || j >= image.height ? 0u : image.wordRow(j)[i];
    };
    auto channel = [&](int x, int y, int shift) {
        const uint32_t w = word(x, y);
        return w >> 24 ? 0 : int(w >> shift & 0xff);
    };
    for (int y = p.bottom; y < p.bottom + p.height; ++y)
        for (int x = p.left; x < p.left + p.width; ++x) {
            const int i = x - g.left, j = y - g.bottom;
            const int expected = i < 0 || j < 0 || i >= grey.width || j >= grey.height ? 0 : grey.row(j)[i];
            EXPECT_EQ(channel(x, y, 8), expected) << x << "," << y;
        }
    // The square spans 3.5..13.5: at its left edge the left stripe is covered least, at
    // its right edge the most.
    EXPECT_LT(channel(3, 7, 16), channel(3, 7, 8));
    EXPECT_LT(channel(3, 7, 8), channel(3, 7, 0));
    EXPECT_GT(channel(14, 7, 16), channel(14, 7, 8));
    EXPECT_GT(channel(14, 7, 8), channel(14, 7, 0));
    // Every empty pixel counts the empty pixels after it (one more past the right edge,
    // 254 at most); rows the square does not reach are empty in runs of 256.
    for (int j = 0; j < image.height; ++j) {
        const uint32_t* row = image.wordRow(j);
        bool any = false;
        for (int i = 0; i < image.width; ++i)
            any = any || (row[i] & 0xffffff) != 0;
        for (int i = 0; i < image.width; ++i) {
            if (row[i] == 0xff000000u && !any)
                continue;
            if ((row[i] & 0xffffff) != 0) {
                EXPECT_EQ(row[i] >> 24, 0u);
                continue;
            }
            int following = 0;
            while (i + 1 + following < image.width && (row[i + 1 + following] & 0xffffff) == 0)
                ++following;
            if (i + 1 + following == image.width)
                ++following;
            EXPECT_EQ(row[i] >> 24, uint32_t(std::min(following, 254))) << i << "," << j;
        }
    }
}

}  // namespace
}  // namespace vx
