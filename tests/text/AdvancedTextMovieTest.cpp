// Text fields that ask for advanced anti-aliasing, played by the player: their glyphs
// are drawn from distance fields with the cutoffs of their font's table, moved by the
// field's thickness and sharpness, and scripts set the tables and levels through
// vexil.text.TextRenderer.

#include "tests/support/MiniScript.h"
#include "tests/support/TempDir.h"
#include "tests/text/FieldMoviePlayer.h"
#include "text/advanced/TextEngine.h"
#include "text/field/EmbeddedFieldRenderer.h"
#include "tools/fontoutline/FontFromFile.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/writer/TextRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace vx {
namespace {

// A rendering settings body for character 11: flags, thickness and sharpness (hex floats).
std::string settingsTag(int id, const char* flags, const char* thickness = "00000000",
                        const char* sharpness = "00000000")
{
    char head[16];
    std::snprintf(head, sizeof head, "%02X00", id);
    return std::string("tag 74 ") + head + " " + flags + " " + thickness + " " + sharpness + " 00\n";
}

// Fields of "HIH" in an embedded font 40 pixels high, one per row of 60 pixels; `extra`
// adds tags after the fields, the scripts run in the frames that follow, one a frame.
std::string movie(int fields, const std::string& extra, const std::vector<std::string>& scripts = {})
{
    std::string s = "movie version=8 rect=0,6000,0," + std::to_string(fields * 1200) + "\nbackground #FFFFFF\n"
                    "font 1 chars=\"HI\"\n";
    for (int i = 0; i < fields; ++i) {
        const int id = 11 + i;
        s += "edittext " + std::to_string(id) +
             " bounds=0,4000,0,1100 embed readonly font=1 height=800 color=#000000FF text=\"HIH\"\n";
        s += "place2 " + std::to_string(i + 1) + " id=" + std::to_string(id) + " translate=200," +
             std::to_string(i * 1200) + "\n";
    }
    s += extra;
    for (const std::string& script : scripts)
        s += "script\n" + script + "end\nframe\n";
    return s + "frame\nframe\n";
}

struct Ink {
    int64_t total = 0;  // darkness summed, 255 a black pixel
    int grey = 0;       // pixels neither white nor black
    int black = 0;
};

struct AdvancedPlayer : test::FieldMoviePlayer {
    explicit AdvancedPlayer(const std::string& source) : test::FieldMoviePlayer(assembleMovie(source), "file:///aa.qvm") {}

    // The darkness of each field's row of the stage.
    std::vector<Ink> ink(int fields)
    {
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(renderStagePixels(host, pixels, w, h));
        std::vector<Ink> out(static_cast<size_t>(fields));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int dark = 255 - int(pixels[size_t(y) * size_t(w) + size_t(x)] >> 16 & 0xFF);
                Ink& k = out[size_t(std::min(fields - 1, y / 60))];
                k.total += dark;
                k.grey += dark > 8 && dark < 247 ? 1 : 0;
                k.black += dark >= 247 ? 1 : 0;
            }
        return out;
    }
    bool onRoad(int depth)
    {
        auto* r = field(depth) ? dynamic_cast<EmbeddedFieldRenderer*>(field(depth)->renderer()) : nullptr;
        return r && r->usesGlyphRuns();
    }
};

TEST(AdvancedTextMovieTest, ThicknessAndSharpnessMoveTheGlyphEdges)
{
    // Field 1 plain, field 2 thicker (thickness 200), field 3 sharper (sharpness 400),
    // field 4 thinner (thickness -200), field 5 on the outline road.
    const std::string extra = settingsTag(11, "40") + settingsTag(12, "40", "00004843") +
                              settingsTag(13, "40", "00000000", "0000C843") + settingsTag(14, "40", "000048C3");
    AdvancedPlayer p(movie(5, extra));
    ASSERT_TRUE(p.ok);
    const std::vector<Ink> k = p.ink(5);
    for (int depth = 1; depth <= 4; ++depth)
        EXPECT_TRUE(p.onRoad(depth)) << depth;
    EXPECT_FALSE(p.onRoad(5));
    // The glyphs are drawn, with solid stems, about as much ink as their outlines.
    ASSERT_GT(k[0].black, 150);
    EXPECT_NEAR(double(k[0].total), double(k[4].total), 0.12 * double(k[4].total));
    // Thickness moves both edges outward, or inward when negative.
    EXPECT_GT(k[1].total, k[0].total + 255 * 40);
    EXPECT_LT(k[3].total, k[0].total - 255 * 40);
    // Sharpness narrows the ramp: fewer grey pixels along the edges.
    EXPECT_LT(k[2].grey, k[0].grey * 2 / 3);
}

TEST(AdvancedTextMovieTest, SharpnessAtLargeSizesGivesHardEdgesWithoutThinningTheGlyphs)
{
    // "HIH" 100 pixels high, plain and at the greatest sharpness: the edges lose their
    // grey ramp but stay where they were, so the ink stays about the same.
    std::string s = "movie version=8 rect=0,12000,0,5000\nbackground #FFFFFF\nfont 1 chars=\"HI\"\n";
    for (int i = 0; i < 2; ++i) {
        const std::string id = std::to_string(11 + i);
        s += "edittext " + id + " bounds=0,12000,0,2400 embed readonly font=1 height=2000 color=#000000FF "
             "text=\"HIH\"\n";
        s += "place2 " + std::to_string(i + 1) + " id=" + id + " translate=100," + std::to_string(i * 2500) + "\n";
    }
    s += settingsTag(11, "40") + settingsTag(12, "40", "00000000", "0000C843") + "frame\n";
    AdvancedPlayer p(s);
    ASSERT_TRUE(p.ok);
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderStagePixels(p.host, pixels, w, h));
    Ink k[2];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dark = 255 - int(pixels[size_t(y) * size_t(w) + size_t(x)] >> 16 & 0xFF);
            Ink& ink = k[y < 125 ? 0 : 1];
            ink.total += dark;
            ink.grey += dark > 8 && dark < 247 ? 1 : 0;
        }
    ASSERT_GT(k[0].total, 255 * 3000);
    EXPECT_NEAR(double(k[1].total), double(k[0].total), 0.03 * double(k[0].total));
    EXPECT_LT(k[1].grey, k[0].grey / 4);
}

TEST(AdvancedTextMovieTest, ShortOrMissingSettingsBodiesAreReadAsFarAsTheyGo)
{
    // A body of the flags alone asks for the road with no thickness; an empty body and a
    // body in front of no field ask for nothing. Zone records cut short end the font's
    // zones where they stop.
    const std::string extra = "tag 74 0B00 40\ntag 74 0C00\ntag 74 6300 40 00\ntag 73 0100 C0 01 0040 00\n"
                              "tag 73 0100\ntag 73 6300 00 02\n";
    AdvancedPlayer p(movie(2, extra));
    ASSERT_TRUE(p.ok);
    const std::vector<Ink> k = p.ink(2);
    EXPECT_TRUE(p.onRoad(1));
    EXPECT_FALSE(p.onRoad(2));
    EXPECT_GT(k[0].black, 150);
}

TEST(AdvancedTextMovieTest, ScriptsSetTheLevelAndTheCutoffTableOfAFont)
{
    const std::vector<std::string> scripts = {
        test::MiniScript::compile(R"(
            var tr = vexil.text.TextRenderer;
            trace(tr.maxLevel);
            tr.maxLevel = 5;
            trace(tr.maxLevel);
            tr.maxLevel = 7;
            trace(tr.maxLevel);
            tr.maxLevel = "3";
            trace(tr.maxLevel);
            tr.maxLevel = 4;
            trace(tr.setAdvancedAntialiasingTable("DejaVu Sans", "normal", "dark"));
        )"),
        // The font's own table: no coverage up to 1 pixel inside the outline.
        test::MiniScript::compile(R"(
            var rows = new Array();
            rows.push({fontSize: 10, insideCutoff: 2, outsideCutoff: 1});
            rows.push("not a row");
            trace(vexil.text.TextRenderer.setAdvancedAntialiasingTable("DejaVu Sans", "normal", "dark", rows));
        )"),
        // Another font's table changes nothing here.
        test::MiniScript::compile(R"(
            var rows = new Array();
            rows.push({fontSize: 10, insideCutoff: 9, outsideCutoff: 8});
            vexil.text.TextRenderer.setAdvancedAntialiasingTable("Mystery", "normal", "dark", rows);
        )"),
        // A table for light text replaces the font's rows of both kinds: dark text goes
        // back to the fallback row.
        test::MiniScript::compile(R"(
            var rows = new Array();
            rows.push({fontSize: 10, insideCutoff: 9, outsideCutoff: 8});
            vexil.text.TextRenderer.setAdvancedAntialiasingTable("DejaVu Sans", "normal", "light", rows);
            this.stop();
        )"),
    };
    AdvancedPlayer p(movie(1, settingsTag(11, "40"), scripts));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.take(), "4|4|7|3|undefined|");
    const Ink before = p.ink(1)[0];
    ASSERT_GT(before.black, 150);
    p.tick();
    EXPECT_EQ(p.take(), "undefined|");
    const Ink thin = p.ink(1)[0];
    EXPECT_LT(thin.total, before.total * 2 / 3);
    EXPECT_GT(thin.black, 0);
    p.tick();
    EXPECT_EQ(p.ink(1)[0].total, thin.total);
    p.tick();
    const Ink fallback = p.ink(1)[0];
    EXPECT_NE(fallback.total, thin.total);
    EXPECT_NEAR(double(fallback.total), double(before.total), 0.05 * double(before.total));
}

TEST(AdvancedTextMovieTest, MoviesOfOtherLevelsDrawFromTheirOwnGlyphImages)
{
    // The same curved text, 20 pixels high, in two movies: one draws its glyphs from
    // fields of level 3, the other keeps level 4. The glyph images are shared by every
    // movie, yet each movie draws as it does alone, whichever of them drew first.
    auto source = [](const std::string& script) {
        return "movie version=8 rect=0,4000,0,800\nbackground #FFFFFF\nfont 1 chars=\"OS@\"\n"
               "edittext 11 bounds=0,3800,0,700 embed readonly font=1 height=400 color=#000000FF text=\"SO@S\"\n" +
               settingsTag(11, "40") + "place2 1 id=11 translate=100,0\n" +
               (script.empty() ? "" : "script\n" + test::MiniScript::compile(script) + "end\n") + "frame\n";
    };
    auto draw = [](AdvancedPlayer& p) {
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        p.host.level0()->object()->markDirty();
        EXPECT_TRUE(renderStagePixels(p.host, pixels, w, h));
        return pixels;
    };
    AdvancedPlayer four(source(""));
    ASSERT_TRUE(four.ok);
    {
        std::lock_guard lock(TextEngine::mutex());
        TextEngine::get().flushCaches();
    }
    const std::vector<uint32_t> fourAlone = draw(four);
    AdvancedPlayer three(source("vexil.text.TextRenderer.maxLevel = 3;"));
    ASSERT_TRUE(three.ok);
    const std::vector<uint32_t> threeAlone = draw(three);
    EXPECT_TRUE(three.onRoad(1));
    ASSERT_NE(threeAlone, fourAlone);
    EXPECT_EQ(draw(four), fourAlone);
    EXPECT_EQ(draw(three), threeAlone);
}

TEST(AdvancedTextMovieTest, TableMembersThatAreNoFiniteNumbersKeepTheirDefaults)
{
    // A table whose rows hold NaN and infinite members draws as the same table with the
    // defaults (16 pixels, 0.5 inside, -0.56 outside) in their place.
    const std::vector<std::string> scripts = {
        test::MiniScript::compile(R"(
            var rows = new Array();
            rows.push({fontSize: 0 / 0, insideCutoff: 0.5, outsideCutoff: -0.56});
            rows.push({fontSize: 10, insideCutoff: 0.5, outsideCutoff: -0.56});
            rows.push({fontSize: 50, insideCutoff: 1 / 0, outsideCutoff: 0 / 0});
            vexil.text.TextRenderer.setAdvancedAntialiasingTable("DejaVu Sans", "normal", "dark", rows);
        )"),
        test::MiniScript::compile(R"(
            var rows = new Array();
            rows.push({fontSize: 16, insideCutoff: 0.5, outsideCutoff: -0.56});
            rows.push({fontSize: 10, insideCutoff: 0.5, outsideCutoff: -0.56});
            rows.push({fontSize: 50, insideCutoff: 0.5, outsideCutoff: -0.56});
            vexil.text.TextRenderer.setAdvancedAntialiasingTable("DejaVu Sans", "normal", "dark", rows);
            this.stop();
        )"),
    };
    AdvancedPlayer p(movie(1, settingsTag(11, "40"), scripts));
    ASSERT_TRUE(p.ok);
    const Ink odd = p.ink(1)[0];
    p.tick();
    const Ink plain = p.ink(1)[0];
    ASSERT_GT(plain.black, 150);
    EXPECT_EQ(odd.total, plain.total);
    EXPECT_EQ(odd.grey, plain.grey);
}

TEST(AdvancedTextMovieTest, FieldsTellScriptsWhatTheyAreDrawnWith)
{
    // Field a asks for the road with sub-pixel fitting, field b has no settings; b is
    // then switched to the road by script.
    std::string s = "movie version=8 rect=0,6000,0,2400\nbackground #FFFFFF\nfont 1 chars=\"HI\"\n";
    for (int i = 0; i < 2; ++i) {
        const std::string id = std::to_string(11 + i);
        s += "edittext " + id + " bounds=0,4000,0,1100 embed readonly font=1 height=800 color=#000000FF text=\"HIH\"\n";
        s += "place2 " + std::to_string(i + 1) + " id=" + id + " name=" + (i ? "b" : "a") + " translate=200," +
             std::to_string(i * 1200) + "\n";
    }
    s += settingsTag(11, "50", "00004843") + "script\n" + test::MiniScript::compile(R"(
        trace(a.antiAliasType); trace(a.gridFitType); trace(a.thickness);
        trace(b.antiAliasType); trace(b.gridFitType); trace(b.thickness);
        b.gridFitType = "Pixel";
        trace(b.gridFitType);
        b.antiAliasType = "advanced";
        b.gridFitType = "none";
        trace(b.antiAliasType); trace(b.gridFitType);
    )") + "end\nframe\n";
    AdvancedPlayer p(s);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.take(), "advanced|subpixel|200|normal|pixel|0|pixel|advanced|none|");
    p.ink(2);
    EXPECT_TRUE(p.onRoad(1));
    EXPECT_TRUE(p.onRoad(2));
}

TEST(AdvancedTextMovieTest, TurnedFieldsAreDrawnWithoutCachingTheirImages)
{
    // The same field upright and turned by 30 degrees.
    std::string s = "movie version=8 rect=0,6000,0,4800\nbackground #FFFFFF\nfont 1 chars=\"HI\"\n"
                    "edittext 11 bounds=0,2400,0,1100 embed readonly font=1 height=800 color=#000000FF text=\"HIH\"\n" +
                    settingsTag(11, "40") +
                    "place2 1 id=11 translate=200,0\n"
                    "place2 2 id=11 scale=0.8660254,0.8660254 rotate=0.5,-0.5 translate=2000,1800\nframe\n";
    AdvancedPlayer p(s);
    ASSERT_TRUE(p.ok);
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderStagePixels(p.host, pixels, w, h));
    int64_t upright = 0, turned = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dark = 255 - int(pixels[size_t(y) * size_t(w) + size_t(x)] >> 16 & 0xFF);
            (y < 60 && x < 100 ? upright : turned) += dark;
        }
    EXPECT_TRUE(p.onRoad(1));
    EXPECT_TRUE(p.onRoad(2));
    ASSERT_GT(upright, 255 * 150);
    EXPECT_NEAR(double(turned), double(upright), 0.1 * double(upright));
    // Drawing again finds the upright glyphs in the image cache and adds no images.
    std::lock_guard lock(TextEngine::mutex());
    const uint32_t images = TextEngine::get().imageCache()->count();
    p.host.level0()->object()->markDirty();
    ASSERT_TRUE(renderStagePixels(p.host, pixels, w, h));
    EXPECT_EQ(TextEngine::get().imageCache()->count(), images);
}

TEST(AdvancedTextMovieTest, MirroredFieldsAreDrawnAsTheirOutlinesMirrored)
{
    // A field asking for the road (left) and the same text without settings (right),
    // mirrored across, mirrored down and turned half a circle. The glyph images can turn
    // but not mirror: mirrored fields draw their outlines like the plain field does,
    // while the turned one stays on the road.
    std::string s = "movie version=8 rect=0,8000,0,3600\nbackground #FFFFFF\nfont 1 chars=\"Rbdq\"\n";
    for (int id = 11; id <= 12; ++id)
        s += "edittext " + std::to_string(id) +
             " bounds=0,3000,0,1100 embed readonly font=1 height=800 color=#000000FF text=\"Rbdq\"\n";
    s += settingsTag(11, "48");
    // Each row's pair; the plain field stands 4000 twips (200 pixels) to the right.
    const char* placements[3][2] = {{"scale=-1,1 translate=3400,50", "scale=-1,1 translate=7400,50"},
                                    {"scale=1,-1 translate=200,2350", "scale=1,-1 translate=4200,2350"},
                                    {"scale=-1,-1 translate=3400,3550", "scale=-1,-1 translate=7400,3550"}};
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 2; ++k)
            s += "place2 " + std::to_string(2 * row + k + 1) + " id=" + std::to_string(11 + k) + " " +
                 placements[row][k] + "\n";
    s += "frame\n";
    AdvancedPlayer p(s);
    ASSERT_TRUE(p.ok);
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderStagePixels(p.host, pixels, w, h));
    ASSERT_EQ(w, 400);
    for (int row = 0; row < 2; ++row) {
        int64_t ink = 0, differ = 0;
        for (int y = row * 60; y < row * 60 + 60; ++y)
            for (int x = 0; x < 200; ++x) {
                const uint32_t left = pixels[size_t(y) * size_t(w) + size_t(x)];
                const uint32_t right = pixels[size_t(y) * size_t(w) + size_t(x) + 200];
                ink += 255 - int(right >> 16 & 0xFF);
                differ += std::abs(int(left >> 16 & 0xFF) - int(right >> 16 & 0xFF)) > 64 ? 1 : 0;
            }
        ASSERT_GT(ink, 255 * 150) << row;
        EXPECT_EQ(differ, 0) << row;
    }
    EXPECT_FALSE(p.onRoad(1));
    EXPECT_FALSE(p.onRoad(3));
    EXPECT_TRUE(p.onRoad(5));
}

TEST(AdvancedTextMovieTest, GlyphsStandWhereTheirOutlinesWould)
{
    // A field on the road (top) and the same text as outlines (150 pixels below), upright,
    // turned a quarter each way and turned by 30 degrees: the glyphs' ink is centred
    // where the outlines' is, across and down, within a fraction of a pixel.
    std::string s = "movie version=8 rect=0,12000,0,6000\nbackground #FFFFFF\nfont 1 chars=\"Rbdq\"\n";
    for (int id = 11; id <= 12; ++id)
        s += "edittext " + std::to_string(id) +
             " bounds=0,2400,0,1100 embed readonly font=1 height=800 color=#000000FF text=\"Rbdq\"\n";
    s += settingsTag(11, "40");
    const char* placements[4] = {"translate=200,", "rotate=1,-1 scale=0,0 translate=4000,",
                                 "rotate=-1,1 scale=0,0 translate=6000,",
                                 "rotate=0.5,-0.5 scale=0.8660254,0.8660254 translate=8500,"};
    const int ys[4] = {100, 200, 2600, 100};
    for (int k = 0; k < 4; ++k)
        for (int id = 11; id <= 12; ++id)
            s += "place2 " + std::to_string(2 * k + id - 10) + " id=" + std::to_string(id) + " " + placements[k] +
                 std::to_string(ys[k] + (id - 11) * 3000) + "\n";
    s += "frame\n";
    AdvancedPlayer p(s);
    ASSERT_TRUE(p.ok);
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderStagePixels(p.host, pixels, w, h));
    ASSERT_EQ(h, 300);
    const int columns[5] = {0, 150, 250, 400, 600};
    for (int k = 0; k < 4; ++k) {
        double ink[2] = {0, 0}, across[2] = {0, 0}, down[2] = {0, 0};
        for (int y = 0; y < 300; ++y)
            for (int x = columns[k]; x < columns[k + 1]; ++x) {
                const double dark = 255 - int(pixels[size_t(y) * size_t(w) + size_t(x)] >> 16 & 0xFF);
                const int half = y < 150 ? 0 : 1;
                ink[half] += dark;
                across[half] += dark * x;
                down[half] += dark * (y - 150 * half);
            }
        ASSERT_GT(ink[1], 255 * 500) << k;
        EXPECT_NEAR(across[0] / ink[0], across[1] / ink[1], 0.4) << k;
        EXPECT_NEAR(down[0] / ink[0], down[1] / ink[1], 0.4) << k;
        EXPECT_TRUE(p.onRoad(2 * k + 1)) << k;
    }
}

// A font "Huge" (id 1, em 20480) of a square 'A' half the em wide and a square 'B' 160 ems
// wide centred on its origin, as a font definition tag.
std::string hugeGlyphFont()
{
    FontDefSpec spec;
    spec.form = 3;
    spec.name = "Huge";
    const int32_t em = 20480;
    auto square = [](int32_t x, int32_t y, int32_t side) {
        std::vector<ShapeRecordSpec> out;
        ShapeRecordSpec move;
        move.moveTo = std::make_pair(x, y);
        move.fill1 = 1;
        out.push_back(move);
        // Edges of at most 16 bits a step.
        const int32_t steps = (side + 59999) / 60000;
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{-1, 0}, std::pair{0, -1}})
            for (int32_t k = 0; k < steps; ++k) {
                const int32_t d = side / steps + (k < side % steps ? 1 : 0);
                out.push_back(ShapeRecordSpec::straight(dx * d, dy * d));
            }
        return out;
    };
    GlyphDefSpec a;
    a.code = u'A';
    a.records = square(0, -em / 2, em / 2);
    a.advance = int16_t(em * 3 / 4);
    GlyphDefSpec b;
    b.code = u'B';
    b.records = square(-80 * em, -80 * em, 160 * em);
    b.advance = int16_t(em * 3 / 4);
    spec.glyphs = {a, b};
    FontLayoutSpec layout;
    layout.ascent = uint16_t(em * 3 / 4);
    layout.descent = uint16_t(em / 4);
    spec.layout = layout;
    std::string hex;
    char byte[3];
    for (const uint8_t v : fontDefBody(spec)) {
        std::snprintf(byte, sizeof byte, "%02X", v);
        hex += byte;
    }
    return "tag 75 long " + hex + "\n";
}

TEST(AdvancedTextMovieTest, GlyphsTooLargeForAnImageAreDrawnAsOutlines)
{
    // "AB" in a field and in static text on the road: B reaches 80 ems around its origin,
    // past any glyph image, and covers the stage as its outline does.
    std::string s = "movie version=8 rect=0,8000,0,2400\nbackground #FFFFFF\n" + hugeGlyphFont() +
                    "edittext 11 bounds=0,3000,0,1100 embed readonly font=1 height=800 color=#000000FF text=\"AB\"\n"
                    "text 12 bounds=0,3000,0,1000\n"
                    "  run font=1 height=800 color=#000000 x=40 y=800 glyphs=0:600,1:600\nend\n" +
                    settingsTag(11, "48") + settingsTag(12, "48");
    // The field alone, then the static text alone.
    for (const char* place : {"", "place2 2 id=12 translate=4200,1300\n"}) {
        AdvancedPlayer p(s + (*place ? place : "place2 1 id=11 translate=200,100\n") + "frame\n");
        ASSERT_TRUE(p.ok);
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(renderStagePixels(p.host, pixels, w, h));
        int dark = 0;
        for (const uint32_t v : pixels)
            dark += (v >> 16 & 0xFF) < 64 ? 1 : 0;
        // The field's text rectangle, or all of the stage for the static text.
        EXPECT_GT(dark, *place ? w * h * 9 / 10 : 150 * 55 * 9 / 10) << place;
        if (!*place) {
            EXPECT_TRUE(p.onRoad(1));
        }
    }
}

TEST(AdvancedTextMovieTest, StaticTextAskingForItTakesTheRoadToo)
{
    // "HIH" three times: thicker on the road, plain on the road, as outlines.
    std::string s = "movie version=8 rect=0,6000,0,3600\nbackground #FFFFFF\nfont 1 chars=\"HI\"\n";
    for (int id = 21; id <= 23; ++id) {
        s += "text " + std::to_string(id) + " bounds=0,3000,0,1000\n"
             "  run font=1 height=800 color=#000000 x=40 y=800 glyphs=0:600,1:300,0:600\nend\n";
        s += "place2 " + std::to_string(id - 20) + " id=" + std::to_string(id) + " translate=200," +
             std::to_string((id - 21) * 1200) + "\n";
    }
    s += settingsTag(21, "40", "00004843") + settingsTag(22, "40") + "frame\n";
    AdvancedPlayer p(s);
    ASSERT_TRUE(p.ok);
    const std::vector<Ink> k = p.ink(3);
    ASSERT_GT(k[2].black, 150);
    EXPECT_NEAR(double(k[1].total), double(k[2].total), 0.12 * double(k[2].total));
    EXPECT_GT(k[0].total, k[1].total + 255 * 40);
}

TEST(AdvancedTextMovieTest, StaticTextOfALoadedMovieFollowsItsOwnMoviesVersion)
{
    // "HIH" made thicker on the road, in a movie that asks for the road either always (1)
    // or by its version (3). Loaded into a level of a stage movie of another version, it
    // draws as it does when it plays alone: whether it takes the road is its own movie's
    // matter, not the stage's.
    auto text = [](int version, const char* use) {
        return "movie version=" + std::to_string(version) +
               " rect=0,6000,0,1200\nbackground #FFFFFF\nfont 1 chars=\"HI\"\n"
               "text 21 bounds=0,3000,0,1000\n"
               "  run font=1 height=800 color=#000000 x=40 y=800 glyphs=0:600,1:300,0:600\nend\n"
               "place2 1 id=21 translate=200,0\n" +
               settingsTag(21, use, "00004843") + "frame\n";
    };
    auto pixels = [](test::FieldMoviePlayer& p) {
        std::vector<uint32_t> out;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(renderStagePixels(p.host, out, w, h));
        return out;
    };
    const struct {
        int stage, text;
        const char* use;
    } cases[] = {{7, 8, "C0"}, {8, 7, "C0"}, {5, 8, "40"}, {8, 5, "40"}};
    test::TempDir dir;
    for (const auto& c : cases) {
        const std::string what = "version " + std::to_string(c.text) + " text in a version " +
                                 std::to_string(c.stage) + " stage";
        const std::vector<uint8_t> movie = assembleMovie(text(c.text, c.use));
        {
            FILE* f = std::fopen(dir.file("text.qvm").c_str(), "wb");
            ASSERT_TRUE(f);
            std::fwrite(movie.data(), 1, movie.size(), f);
            std::fclose(f);
        }
        test::FieldMoviePlayer alone(movie, ("file://" + dir.path() + "/text.qvm").c_str());
        ASSERT_TRUE(alone.ok) << what;
        alone.tick(2);
        const std::vector<uint32_t> own = pixels(alone);
        test::FieldMoviePlayer stage(assembleMovie("movie version=" + std::to_string(c.stage) +
                                                   " rect=0,6000,0,1200\nbackground #FFFFFF\nscript\n"
                                                   "UrlRequest \"text.qvm\" \"_level1\"\nend\nframe\nframe\n"),
                                     ("file://" + dir.path() + "/stage.qvm").c_str());
        ASSERT_TRUE(stage.ok) << what;
        stage.tick(4);
        const std::vector<uint32_t> loaded = pixels(stage);
        ASSERT_EQ(loaded.size(), own.size()) << what;
        int64_t ink = 0, differing = 0;
        for (size_t i = 0; i < own.size(); ++i) {
            ink += 255 - int(own[i] >> 16 & 0xFF);
            // The stage's own matrix arithmetic (fixed-point below version 8) may move a
            // glyph's coverage by a step of 1.
            differing += std::abs(int(loaded[i] >> 16 & 0xFF) - int(own[i] >> 16 & 0xFF)) > 1;
        }
        EXPECT_GT(ink, 255 * 100) << what;
        EXPECT_EQ(differing, 0) << what;
    }
}

// A 16-bit zone float of a fraction of the em below 1: exponent 16, mantissa in 1024ths.
std::string zoneFloat(double v)
{
    const unsigned bits = (16u << 10) | (unsigned(std::lround(v * 1024)) & 1023u);
    char out[8];
    std::snprintf(out, sizeof out, "%02X%02X", bits & 0xFF, bits >> 8);
    return out;
}

// The zones tag of font 1 holding only "I" of DejaVu Sans: its stem spans the glyph's box,
// its horizontal zone. Empty when the font file lacks the glyph.
std::string stemZonesOfI()
{
    FontFromFileOptions o;
    o.characters = u"I";
    const FontDefSpec font = fontFromFile(kDejaVuSansPath, o);
    if (font.glyphs.size() != 1)
        return {};
    const RectRecord& box = font.glyphs[0].bounds;
    return "tag 73 0100 40 02 " + zoneFloat(box.xmin / 1024.0) + zoneFloat((box.xmax - box.xmin) / 1024.0) +
           zoneFloat(0.0) + zoneFloat(0.7) + " 01\n";
}

// The columns' coverage of each I of "IIII" across the middle of its stem, from the first
// column the stem reaches to the last.
std::vector<std::vector<int>> stems(AdvancedPlayer& p)
{
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(renderStagePixels(p.host, pixels, w, h));
    std::vector<std::vector<int>> out;
    const int y = 16;
    std::vector<int> current;
    for (int x = 0; x < w; ++x) {
        const int dark = 255 - int(pixels[size_t(y) * size_t(w) + size_t(x)] >> 16 & 0xFF);
        if (dark > 4) {
            current.push_back(dark);
        } else if (!current.empty()) {
            out.push_back(current);
            current.clear();
        }
    }
    return out;
}

TEST(AdvancedTextMovieTest, PixelFittingPutsEveryStemOnThePixelGrid)
{
    const std::string zones = stemZonesOfI();
    ASSERT_FALSE(zones.empty());
    auto play = [&](const std::string& extra, const char* flags) {
        std::string s = "movie version=8 rect=0,6000,0,1200\nbackground #FFFFFF\nfont 1 chars=\"I\"\n" + extra +
                        "edittext 11 bounds=0,5000,0,1100 embed readonly font=1 height=500 color=#000000FF "
                        "text=\"IIII\"\n" +
                        settingsTag(11, flags) + "place2 1 id=11 translate=210,0\nframe\n";
        AdvancedPlayer p(s);
        EXPECT_TRUE(p.ok);
        auto out = stems(p);
        EXPECT_TRUE(p.onRoad(1));
        return out;
    };
    // Fitted: the same whole number of columns for every stem, each alike, with the
    // same coverage at both edges.
    const auto fitted = play(zones, "48");
    ASSERT_EQ(fitted.size(), 4u);
    for (const auto& stem : fitted) {
        EXPECT_EQ(stem, fitted[0]);
        EXPECT_NEAR(stem.front(), stem.back(), 3);
    }
    // Without fitting the stems fall where the advances put them.
    const auto loose = play(zones, "40");
    ASSERT_EQ(loose.size(), 4u);
    int differing = 0;
    for (const auto& stem : loose)
        differing += stem != loose[0] ? 1 : 0;
    EXPECT_GT(differing, 0);
}

TEST(AdvancedTextMovieTest, AlignmentZonesFitTheGlyphsAlsoWhenTheyArriveAfterTheFontWasUsed)
{
    // The zones of I come before the field, after the field was placed and laid out in the
    // same frame, or a frame later, after the field was drawn: from then on the stems are
    // fitted alike.
    const std::string zones = stemZonesOfI();
    ASSERT_FALSE(zones.empty());
    auto play = [&](const std::string& before, const std::string& after, const std::string& later) {
        std::string s = "movie version=8 rect=0,6000,0,1200\nbackground #FFFFFF\nfont 1 chars=\"I\"\n" + before +
                        "edittext 11 bounds=0,5000,0,1100 embed readonly font=1 height=500 color=#000000FF "
                        "text=\"IIII\"\n" +
                        settingsTag(11, "48") + "place2 1 id=11 translate=210,0\n" + after + "frame\n" + later +
                        "frame\n";
        AdvancedPlayer p(s);
        EXPECT_TRUE(p.ok);
        stems(p);
        p.tick();
        p.host.level0()->object()->markDirty();
        auto out = stems(p);
        EXPECT_TRUE(p.onRoad(1));
        return out;
    };
    const auto first = play(zones, "", "");
    ASSERT_EQ(first.size(), 4u);
    for (const auto& stem : first)
        EXPECT_EQ(stem, first[0]);
    EXPECT_EQ(play("", zones, ""), first);
    EXPECT_EQ(play("", "", zones), first);
}

TEST(AdvancedTextMovieTest, PixelFittingGivesEveryGlyphTheAdvanceOfItsFittedForm)
{
    // A font whose I declares a horizontal zone of 0.058 em: at 25 pixels the zone is
    // 1.45 pixels, fitted to one, so the glyph and its advance narrow by 1 / 1.45, and
    // the next glyph starts where the fitted one ends. (The first glyph of a font is
    // never fitted: here it is the space.)
    FontFromFileOptions o;
    o.characters = u" I";
    const FontDefSpec font = fontFromFile(kDejaVuSansPath, o);
    ASSERT_EQ(font.glyphs.size(), 2u);
    const RectRecord& box = font.glyphs[1].bounds;
    const double zone = 0.058;
    const std::string zones = "tag 73 0100 40 02 0000 0000 0000 0000 00 02 " + zoneFloat(box.xmin / 1024.0) + zoneFloat(zone) +
                              zoneFloat(0.0) + zoneFloat(0.7) + " 01\n";
    const double plain = font.glyphs[1].advance * 25.0 / 1024;  // pixels
    const double fitted = plain / (zone * 25);
    std::string width, wider;
    auto play = [&](const char* flags, std::string& width) {
        std::string s = "movie version=8 rect=0,6000,0,1200\nbackground #FFFFFF\nfont 1 chars=\" I\"\n" + zones +
                        "edittext 11 bounds=0,5000,0,1100 embed readonly font=1 height=500 color=#000000FF "
                        "text=\"IIII\"\n" +
                        settingsTag(11, flags) + "place2 1 id=11 name=f translate=210,0\nframe\nscript\n" +
                        test::MiniScript::compile("trace(f.textWidth);") + "end\nframe\nscript\n" +
                        test::MiniScript::compile("f._xscale = 150;") + "end\nframe\nscript\n" +
                        test::MiniScript::compile("trace(f.textWidth);") + "end\nframe\n";
        AdvancedPlayer p(s);
        EXPECT_TRUE(p.ok);
        std::vector<int> lefts;
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(renderStagePixels(p.host, pixels, w, h));
        bool in = false;
        for (int x = 0; x < w; ++x) {
            const bool dark = 255 - int(pixels[size_t(16) * size_t(w) + size_t(x)] >> 16 & 0xFF) > 4;
            if (dark && !in)
                lefts.push_back(x);
            in = dark;
        }
        EXPECT_TRUE(p.onRoad(1));
        p.tick();
        width = p.take();
        // Half as wide again on the stage, the zone is 2.175 pixels, fitted to two.
        p.tick();
        EXPECT_TRUE(renderStagePixels(p.host, pixels, w, h));
        p.tick();
        wider = p.take();
        return lefts;
    };
    // Fitted: every glyph steps by its fitted advance, and the field measures the text
    // by the same steps, again when its scale on the stage changes.
    const std::vector<int> lefts = play("48", width);
    ASSERT_EQ(lefts.size(), 4u);
    for (size_t i = 1; i < lefts.size(); ++i)
        EXPECT_NEAR(lefts[i] - lefts[i - 1], fitted, 1.0) << i;
    EXPECT_NEAR(std::stod(width), 4 * fitted, 2.0) << width;
    EXPECT_NEAR(std::stod(wider), 4 * plain * 2 / (zone * 25 * 1.5), 2.0) << wider;
    // Without fitting the glyphs step by their plain advances.
    const std::vector<int> loose = play("40", width);
    ASSERT_EQ(loose.size(), 4u);
    EXPECT_NEAR(loose[3] - loose[0], 3 * plain, 1.0);
    EXPECT_NEAR(std::stod(width), 4 * plain, 1.0) << width;
    EXPECT_NEAR(std::stod(wider), 4 * plain, 1.0) << wider;
}

// ---- Sub-pixel text: on a desktop that smooths text in red, green and blue stripes

struct Rgb {
    int r, g, b;
};

// The stage's pixels as channels, the picture drawn afresh.
std::vector<Rgb> stagePixels(AdvancedPlayer& p, int32_t& w)
{
    p.host.level0()->object()->markDirty();
    std::vector<uint32_t> pixels;
    int32_t h = 0;
    EXPECT_TRUE(renderStagePixels(p.host, pixels, w, h));
    std::vector<Rgb> out;
    for (const uint32_t v : pixels)
        out.push_back({int(v >> 16 & 0xff), int(v >> 8 & 0xff), int(v & 0xff)});
    return out;
}

// Pixels whose channels differ: coloured fringes where stripes are covered unequally.
int fringed(const std::vector<Rgb>& pixels)
{
    int n = 0;
    for (const Rgb& c : pixels)
        n += std::max({std::abs(c.r - c.g), std::abs(c.g - c.b), std::abs(c.r - c.b)}) > 24 ? 1 : 0;
    return n;
}

// "HIH" in a field at depth 2; `under` places more at depth 1.
std::string subpixelMovie(const char* background, const char* colour, const char* flags, const std::string& under = "")
{
    return std::string("movie version=8 rect=0,6000,0,1200\nbackground ") + background +
           "\nfont 1 chars=\"HI\"\n"
           "edittext 11 bounds=0,4000,0,1100 embed readonly font=1 height=800 color=" + colour + " text=\"HIH\"\n" +
           settingsTag(11, flags) + under + "place2 2 id=11 translate=200,0\nframe\n";
}

TEST(AdvancedTextMovieTest, SubpixelTextCoversEachStripeOfAStemEdgeByItself)
{
    // A grey square behind the glyphs whose top edge halves row 16 of the stage: there
    // the raster works out each sub-row of the pixels by itself.
    const std::string under = "shape 5 form=1 bounds=0,6000,330,1200\n  fill solid #808080\n"
                              "  style move=0,330 fill0=1\n  edge 6000 0\n  edge 0 870\n  edge -6000 0\n"
                              "  edge 0 -870\nend\nplace2 1 id=5\n";
    for (const char* flags : {"40", "48", "50"}) {
        SCOPED_TRACE(flags);
        AdvancedPlayer p(subpixelMovie("#FFFFFF", "#000000FF", flags, under));
        ASSERT_TRUE(p.ok);
        int32_t w = 0;
        const std::vector<Rgb> grey = stagePixels(p, w);
        EXPECT_EQ(fringed(grey), 0);
        p.host.window().subpixelText = true;
        const std::vector<Rgb> striped = stagePixels(p, w);
        ASSERT_TRUE(p.onRoad(2));
        // Across the middle of the glyphs: where a stem begins, its left stripe (red) is
        // less covered than its right one (blue); where it ends, the other way round.
        int rising = 0, falling = 0;
        const int y = 16;
        for (int x = 1; x + 1 < w; ++x) {
            const Rgb& c = striped[size_t(y * w + x)];
            const int before = striped[size_t(y * w + x - 1)].g, after = striped[size_t(y * w + x + 1)].g;
            if (c.r - c.b > 24 && before > after)
                ++rising;
            if (c.b - c.r > 24 && before < after)
                ++falling;
            EXPECT_FALSE(c.r - c.b > 24 && before < after) << x;
            EXPECT_FALSE(c.b - c.r > 24 && before > after) << x;
        }
        EXPECT_GE(rising, 3);
        EXPECT_GE(falling, 3);
        EXPECT_GT(fringed(striped), 40);
        // The middle stripe is sampled where the greyscale pixel is: same ink in the same
        // place, nothing lost to the runs of empty pixels skipped.
        int64_t inkGrey = 0, inkGreen = 0;
        for (size_t i = 0; i < grey.size(); ++i) {
            inkGrey += 255 - grey[i].g;
            inkGreen += 255 - striped[i].g;
            EXPECT_NEAR(striped[i].g, grey[i].g, 2) << i % size_t(w) << "," << i / size_t(w);
        }
        EXPECT_GT(inkGrey, 255 * 150);
        EXPECT_NEAR(double(inkGreen), double(inkGrey), 0.01 * double(inkGrey));
    }
}

// The coverage c (0..255) that blending black text gives a white channel.
int coverageOfInk(int white)
{
    int best = 0;
    for (int c = 0; c < 256; ++c)
        if (std::abs(255 + ((c * (0 - (255 * 255 >> 8))) >> 8) - white) <
            std::abs(255 + ((best * (0 - (255 * 255 >> 8))) >> 8) - white))
            best = c;
    return best;
}

TEST(AdvancedTextMovieTest, SubpixelTextBlendsEachChannelOntoTheColoursBelow)
{
    // The same glyphs in black on white, then in a colour on a coloured background: each
    // channel d of the background becomes d + c × (C − A × d / 256) / 256 with its own
    // stripe's coverage c, C the text colour's channel and A its alpha.
    AdvancedPlayer black(subpixelMovie("#FFFFFF", "#000000FF", "48"));
    AdvancedPlayer coloured(subpixelMovie("#C08020", "#2040A0FF", "48"));
    ASSERT_TRUE(black.ok && coloured.ok);
    black.host.window().subpixelText = true;
    coloured.host.window().subpixelText = true;
    int32_t w = 0;
    const std::vector<Rgb> coverage = stagePixels(black, w);
    const std::vector<Rgb> painted = stagePixels(coloured, w);
    ASSERT_EQ(coverage.size(), painted.size());
    ASSERT_GT(fringed(coverage), 40);
    auto blend = [](int d, int colour, int c) { return d + ((c * (colour - (255 * d >> 8))) >> 8); };
    int inked = 0;
    for (size_t i = 0; i < coverage.size(); ++i) {
        const int cr = coverageOfInk(coverage[i].r), cg = coverageOfInk(coverage[i].g), cb = coverageOfInk(coverage[i].b);
        inked += cr + cg + cb > 0 ? 1 : 0;
        EXPECT_NEAR(painted[i].r, blend(0xC0, 0x20, cr), 2) << i;
        EXPECT_NEAR(painted[i].g, blend(0x80, 0x40, cg), 2) << i;
        EXPECT_NEAR(painted[i].b, blend(0x20, 0xA0, cb), 2) << i;
    }
    EXPECT_GT(inked, 300);
}

TEST(AdvancedTextMovieTest, TextInATransparentBitmapCacheOrTurnedStaysGreyscale)
{
    // A field drawn into its own cached bitmap (which has alpha), and one turned by 30
    // degrees, beside an upright one drawn straight on the stage.
    std::string s = "movie version=8 rect=0,6000,0,4800\nbackground #FFFFFF\nfont 1 chars=\"HI\"\n"
                    "edittext 11 bounds=0,2400,0,1100 embed readonly font=1 height=800 color=#000000FF text=\"HIH\"\n" +
                    settingsTag(11, "48") +
                    "place3 1 id=11 cache=1 translate=200,0\n"
                    "place2 2 id=11 scale=0.8660254,0.8660254 rotate=0.5,-0.5 translate=2000,1800\n"
                    "place2 3 id=11 translate=200,3600\nframe\n";
    AdvancedPlayer p(s);
    ASSERT_TRUE(p.ok);
    p.host.window().subpixelText = true;
    int32_t w = 0;
    const std::vector<Rgb> pixels = stagePixels(p, w);
    std::vector<Rgb> cached, turned, plain;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const int x = int(i % size_t(w)), y = int(i / size_t(w));
        (y < 60 && x < 100 ? cached : y >= 180 ? plain : turned).push_back(pixels[i]);
    }
    for (int depth = 1; depth <= 3; ++depth)
        EXPECT_TRUE(p.onRoad(depth)) << depth;
    auto ink = [](const std::vector<Rgb>& part) {
        int64_t n = 0;
        for (const Rgb& c : part)
            n += 255 - c.g;
        return n;
    };
    ASSERT_GT(ink(cached), 255 * 150);
    ASSERT_GT(ink(turned), 255 * 150);
    EXPECT_EQ(fringed(cached), 0);
    EXPECT_EQ(fringed(turned), 0);
    EXPECT_GT(fringed(plain), 40);
}

TEST(AdvancedTextMovieTest, StaticTextOnTheRoadIsStripedToo)
{
    const std::string s = "movie version=8 rect=0,6000,0,1200\nbackground #FFFFFF\nfont 1 chars=\"HI\"\n"
                          "text 21 bounds=0,3000,0,1000\n"
                          "  run font=1 height=800 color=#000000 x=40 y=800 glyphs=0:600,1:300,0:600\nend\n"
                          "place2 1 id=21 translate=200,0\n" +
                          settingsTag(21, "48") + "frame\n";
    AdvancedPlayer p(s);
    ASSERT_TRUE(p.ok);
    int32_t w = 0;
    const std::vector<Rgb> grey = stagePixels(p, w);
    p.host.window().subpixelText = true;
    const std::vector<Rgb> striped = stagePixels(p, w);
    EXPECT_EQ(fringed(grey), 0);
    EXPECT_GT(fringed(striped), 40);
}

TEST(AdvancedTextMovieTest, GreyscaleAndSubpixelImagesOfAGlyphAreCachedApart)
{
    AdvancedPlayer p(subpixelMovie("#FFFFFF", "#000000FF", "48"));
    ASSERT_TRUE(p.ok);
    {
        std::lock_guard lock(TextEngine::mutex());
        TextEngine::get().flushCaches();
    }
    int32_t w = 0;
    auto images = [] {
        std::lock_guard lock(TextEngine::mutex());
        return TextEngine::get().imageCache()->count();
    };
    const std::vector<Rgb> grey = stagePixels(p, w);
    const uint32_t greyImages = images();
    p.host.window().subpixelText = true;
    const std::vector<Rgb> striped = stagePixels(p, w);
    const uint32_t bothImages = images();
    EXPECT_GT(bothImages, greyImages);
    EXPECT_GT(fringed(striped), 40);
    // Each form finds its own images again and draws as it did.
    p.host.window().subpixelText = false;
    const std::vector<Rgb> greyAgain = stagePixels(p, w);
    p.host.window().subpixelText = true;
    const std::vector<Rgb> stripedAgain = stagePixels(p, w);
    EXPECT_EQ(images(), bothImages);
    EXPECT_EQ(fringed(greyAgain), 0);
    for (size_t i = 0; i < grey.size(); ++i) {
        ASSERT_EQ(greyAgain[i].g, grey[i].g) << i;
        ASSERT_EQ(stripedAgain[i].r, striped[i].r) << i;
        ASSERT_EQ(stripedAgain[i].b, striped[i].b) << i;
    }
}

}  // namespace
}  // namespace vx
