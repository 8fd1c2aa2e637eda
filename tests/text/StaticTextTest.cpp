// Embedded fonts and static text: font definitions and their information as the movie
// core reads them, and static text drawn from real glyph outlines (made from DejaVu
// Sans by our font tool), compared pixel for pixel with reviewed goldens. Set
// VX_UPDATE_GOLDEN=1 to rewrite the goldens after a reviewed change.

#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "movie/Dictionary.h"
#include "movie/FontDefinitions.h"
#include "movie/MoviePlayer.h"
#include "movie/StaticText.h"
#include "tests/support/TempDir.h"
#include "tools/fontoutline/FontFromFile.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/PngWriter.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/writer/MovieWriter.h"
#include "tools/writer/TextRecords.h"
#include "tests/text/TestFonts.h"

namespace vx {
namespace {

MovieWriter newMovie(uint8_t version, int width = 160, int height = 100)
{
    MovieHeaderSpec h;
    h.version = version;
    h.frame = {0, width * test::kTw, 0, height * test::kTw, 0};
    MovieWriter w(h);
    w.backgroundColor({255, 255, 255, 255});
    return w;
}

FontDefSpec dejaVu(uint16_t id, int form, const std::u16string& chars, uint8_t flags = 0)
{
    FontFromFileOptions o;
    o.id = id;
    o.form = form;
    o.characters = chars;
    o.flags = flags;
    return fontFromFile(kDejaVuSansPath, o);
}

// A text record of the characters in the font, advancing by the font's own advances
// scaled to the height.
TextRecordSpec run(const FontDefSpec& font, const std::u16string& text, uint16_t height,
                   std::optional<RgbaColor> color, std::optional<int16_t> x, std::optional<int16_t> y,
                   bool withFont = true)
{
    TextRecordSpec r;
    if (withFont)
        r.fontId = font.id;
    r.height = height;
    r.color = color;
    r.x = x;
    r.y = y;
    const int32_t em = emSquareOfForm(font.form);
    for (char16_t c : text) {
        const int32_t index = glyphIndexOf(font, c);
        EXPECT_GE(index, 0);
        const int32_t advance = font.glyphs[size_t(index)].advance;
        r.glyphs.push_back({uint32_t(index), advance * height / em});
    }
    return r;
}

PlaceSpec place(uint16_t id, uint16_t depth, std::optional<MatrixRecord> m = {})
{
    PlaceSpec p;
    p.id = id;
    p.depth = depth;
    p.matrix = m;
    return p;
}

std::vector<uint32_t> render(const std::vector<uint8_t>& bytes, int& w, int& h)
{
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    EXPECT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///text.qvm"));
    test::TempDir dir;
    const std::string out = dir.path() + "/text.png";
    EXPECT_TRUE(renderStageToPng(host, out));
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(readPngFile(out, pixels, w, h));
    return pixels;
}

// ---- Font definitions ------------------------------------------------------------------

TEST(FontDefinitions, ReadsFontsAndTheirInformation)
{
    MovieWriter w = newMovie(8);
    writeFontDef(w, dejaVu(1, 2, u"AB", FontFlag::Bold));
    writeFontDef(w, dejaVu(2, 3, u"xyz"));
    FontDefSpec plain = dejaVu(3, 1, u"ab");
    writeFontDef(w, plain);
    FontInfoSpec info;
    info.fontId = 3;
    info.name = "Plain";
    info.flags = 0x04 | 0x01;  // italic, wide codes
    info.codes = {'a', 0x263A};
    writeFontInfo(w, info);
    // A second information tag for the same font changes nothing.
    FontInfoSpec again = info;
    again.name = "Other";
    writeFontInfo(w, again);
    // A later font under a registered name and style is not the one found by name.
    writeFontDef(w, dejaVu(4, 2, u"Q", FontFlag::Bold));
    w.frameBreak();
    const std::vector<uint8_t> bytes = w.finish();

    HeadlessPlayer<> player;

    NullHost& host = player.host;
    ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///fonts.qvm"));
    CharacterDictionary& dict = host.level0()->dictionary();

    const FontData* two = fontData(dict.findCharacter(1));
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(two->outlines);
    EXPECT_EQ(two->name, "DejaVu Sans");
    EXPECT_EQ(two->style, FontData::kBold);
    EXPECT_EQ(two->glyphCount(), 2);
    EXPECT_EQ(two->emSquare(), 1024);
    EXPECT_EQ(two->glyphOf('B'), 1);
    EXPECT_EQ(two->glyphOf('C'), -1);
    EXPECT_EQ(two->codeOf(0), 'A');

    const FontData* three = fontData(dict.findCharacter(2));
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->emSquare(), 20480);
    EXPECT_EQ(three->font.advances.size(), 3u);

    const FontData* plainData = fontData(dict.findCharacter(3));
    ASSERT_NE(plainData, nullptr);
    EXPECT_EQ(plainData->name, "Plain");
    EXPECT_EQ(plainData->style, FontData::kItalic);
    EXPECT_TRUE(plainData->wideCodes());
    EXPECT_EQ(plainData->codeOf(1), 0x263A);
    EXPECT_EQ(plainData->glyphOf(0x263A), 1);

    EXPECT_EQ(findFontByName(host.level0(), "DejaVu Sans", FontData::kBold), dict.findCharacter(1));
    EXPECT_EQ(findFontByName(host.level0(), "DejaVu Sans", 0), dict.findCharacter(2));
    EXPECT_EQ(findFontByName(host.level0(), "Plain", FontData::kItalic), dict.findCharacter(3));
    EXPECT_EQ(findFontByName(host.level0(), "Other", FontData::kItalic), nullptr);
}

TEST(FontDefinitions, DamagedTablesKeepNoOutlines)
{
    FontDefSpec font = dejaVu(1, 2, u"AB");
    std::vector<uint8_t> body = fontDefBody(font);
    struct Case {
        const char* what;
        size_t keep;
    } cases[] = {{"only the id", 2}, {"inside the name", 6}, {"inside the offsets", 20}, {"inside the layout", body.size() - 3}};
    for (const Case& c : cases) {
        std::vector<uint8_t> cut(body.begin(), body.begin() + std::ptrdiff_t(c.keep));
        FontData* f = readFontDefinition(cut.data(), cut.size(), 48, 8);
        EXPECT_FALSE(f->outlines) << c.what;
        size_t begin = 0, end = 0;
        EXPECT_FALSE(f->glyphShape(0, begin, end)) << c.what;
        delete f;
    }
    FontData* whole = readFontDefinition(body.data(), body.size(), 48, 8);
    EXPECT_TRUE(whole->outlines);
    EXPECT_EQ(whole->name, "DejaVu Sans");
    delete whole;
}

// ---- Static text -----------------------------------------------------------------------

// Several sizes and colours in one text, a second text rotated and translucent, a
// version-3 font definition (em 20480) and a plain font definition with its information.
std::vector<uint8_t> embeddedTextMovie()
{
    MovieWriter w = newMovie(8);
    const FontDefSpec sans = dejaVu(1, 2, u"Hello, Wrd!gjy");
    const FontDefSpec big = dejaVu(2, 3, u"Big");
    const FontDefSpec plain = dejaVu(3, 1, u"ok");
    writeFontDef(w, sans);
    writeFontDef(w, big);
    writeFontDef(w, plain);
    FontInfoSpec info;
    info.fontId = 3;
    info.name = "DejaVu Sans";
    info.codes = {'k', 'o'};
    writeFontInfo(w, info);

    StaticTextSpec text;
    text.id = 10;
    text.second = true;
    text.bounds = {0, 150 * test::kTw, 0, 60 * test::kTw, 0};
    text.records.push_back(run(sans, u"Hello,", 240, RgbaColor{0, 0, 0, 255}, 4 * test::kTw, 16 * test::kTw));
    text.records.push_back(run(sans, u"World!", 360, RgbaColor{200, 20, 20, 255}, std::nullopt, std::nullopt));
    text.records.push_back(run(sans, u"jolly", 160, RgbaColor{20, 40, 200, 255}, 4 * test::kTw, 34 * test::kTw));
    text.records.push_back(run(big, u"Big", 500, RgbaColor{0, 130, 0, 255}, 60 * test::kTw, 40 * test::kTw));
    text.records.push_back(run(plain, u"ok", 300, RgbaColor{120, 0, 120, 255}, 110 * test::kTw, 40 * test::kTw));
    writeStaticText(w, text);

    StaticTextSpec tilted;
    tilted.id = 11;
    tilted.second = true;
    tilted.bounds = {0, 80 * test::kTw, -20 * test::kTw, 10 * test::kTw, 0};
    tilted.records.push_back(run(sans, u"Hello", 280, RgbaColor{230, 120, 0, 160}, 0, 0));
    writeStaticText(w, tilted);

    w.placeChar2(place(10, 1));
    MatrixRecord turn;
    turn.hasScale = true;
    turn.scaleX = turn.scaleY = 0xDDB4;  // cos 30 degrees
    turn.hasRotate = true;
    turn.rotate0 = -0x8000;              // -sin 30 degrees
    turn.rotate1 = 0x8000;
    turn.tx = 20 * test::kTw;
    turn.ty = 90 * test::kTw;
    w.placeChar2(place(11, 2, turn));
    w.frameBreak();
    return w.finish();
}

void expectMatchesGolden(const char* name, const std::vector<uint32_t>& got, int w, int h)
{
    std::string path(VX_TEXT_GOLDEN_DIR);
    path.append("/").append(name).append(".png");
    test::expectMatchesGolden(path, got, w, h);
}

// Counts pixels near a colour.
int countNear(const std::vector<uint32_t>& pixels, uint32_t rgb, int tolerance = 40)
{
    int n = 0;
    for (uint32_t p : pixels) {
        int d = 0;
        for (int shift = 0; shift < 24; shift += 8)
            d += std::abs(int((p >> shift) & 0xff) - int((rgb >> shift) & 0xff));
        n += d <= tolerance;
    }
    return n;
}

TEST(StaticText, EmbeddedFontsDrawAsOutlines)
{
    const std::vector<uint8_t> bytes = embeddedTextMovie();
    if (const char* dirName = std::getenv("VX_SAVE_MOVIES"); dirName && *dirName) {
        FILE* f = std::fopen((std::string(dirName) + "/embedded_text.qvm").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    int w = 0, h = 0;
    const std::vector<uint32_t> got = render(bytes, w, h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 100);
    // The colours of the records show, and counters of glyphs stay open: the "o" of the
    // plain font's "ok" has its purple stroke at x 111 and the background inside.
    EXPECT_GT(countNear(got, 0x000000, 90), 10);
    EXPECT_GT(countNear(got, 0xc81414, 90), 40);
    EXPECT_GT(countNear(got, 0x008200, 90), 40);
    EXPECT_EQ(got[size_t(35) * 160 + 111] & 0xffffff, 0x780078u);
    EXPECT_EQ(got[size_t(35) * 160 + 114] & 0xffffff, 0xffffffu);
    expectMatchesGolden("embedded_text", got, w, h);
}

// A glyph whose index lies beyond its font's glyphs is skipped without advancing; a
// record without a font only advances.
TEST(StaticText, GlyphsOutsideTheFontLeaveNoGap)
{
    const FontDefSpec sans = dejaVu(1, 2, u"ab");
    auto movie = [&](bool extra) {
        MovieWriter w = newMovie(8, 60, 30);
        writeFontDef(w, sans);
        StaticTextSpec t;
        t.id = 2;
        t.bounds = {0, 60 * test::kTw, 0, 30 * test::kTw, 0};
        TextRecordSpec r = run(sans, u"ab", 400, RgbaColor{0, 0, 0, 255}, 2 * test::kTw, 22 * test::kTw);
        if (extra)
            r.glyphs.insert(r.glyphs.begin() + 1, TextGlyphSpec{7, 300});
        t.records.push_back(r);
        writeStaticText(w, t);
        w.placeChar2(place(2, 1));
        w.frameBreak();
        return w.finish();
    };
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    const std::vector<uint32_t> plain = render(movie(false), w1, h1);
    const std::vector<uint32_t> withExtra = render(movie(true), w2, h2);
    EXPECT_GT(countNear(plain, 0), 20);
    EXPECT_EQ(plain, withExtra);
}

// Damaged text bodies draw what was read and never crash: cut at every length.
TEST(StaticText, DamagedRecordsStopTheWalk)
{
    const FontDefSpec sans = dejaVu(1, 2, u"ab");
    TimelineWriter w;
    StaticTextSpec t;
    t.id = 2;
    t.records.push_back(run(sans, u"abba", 240, RgbaColor{0, 0, 0, 255}, 0, 200));
    t.records.push_back(run(sans, u"ab", 240, std::nullopt, std::nullopt, 400, false));
    writeStaticText(w, t);
    const std::vector<uint8_t> tags = w.bytes();
    // One tag with the short header; its body after the id and the empty bounds holds
    // the matrix, the field widths and the records.
    ASSERT_LT(tags.size(), 64u);

    Character text;
    text.type = CharacterType::StaticText;
    text.tagCode = 11;
    const uint8_t* body = tags.data() + 5;
    const int32_t length = int32_t(tags.data() + tags.size() - body);
    int whole = 0;
    text.data = body;
    text.dataLength = length;
    EXPECT_TRUE(StaticText::forEachGlyph(text, Matrix::identity(true), [&](const StaticGlyph& g) {
        EXPECT_EQ(g.height, 240);
        ++whole;
        return true;
    }));
    EXPECT_EQ(whole, 6);
    for (int32_t cut = 0; cut < length; ++cut) {
        std::vector<uint8_t> part(body, body + cut);
        text.data = part.data();
        text.dataLength = cut;
        int seen = 0;
        EXPECT_FALSE(StaticText::forEachGlyph(text, Matrix::identity(true), [&](const StaticGlyph&) {
            ++seen;
            return true;
        })) << cut;
        EXPECT_LE(seen, whole);
    }
}

// Static text as a mask: its glyphs are the clip of the sibling it covers.
TEST(StaticText, MasksItsSiblingsWithItsGlyphs)
{
    const FontDefSpec sans = dejaVu(1, 2, u"I");
    MovieWriter w = newMovie(8, 60, 60);
    writeFontDef(w, sans);
    StaticTextSpec t;
    t.id = 2;
    t.bounds = {0, 60 * test::kTw, 0, 60 * test::kTw, 0};
    t.records.push_back(run(sans, u"I", 1000, RgbaColor{0, 0, 0, 255}, 10 * test::kTw, 50 * test::kTw));
    writeStaticText(w, t);
    ShapeSpec red;
    red.id = 3;
    red.form = 3;
    red.bounds = {0, 60 * test::kTw, 0, 60 * test::kTw, 0};
    FillStyleSpec fill;
    fill.color = {220, 0, 0, 255};
    red.fills = {fill};
    ShapeRecordSpec move;
    move.moveTo = std::make_pair(0, 0);
    move.fill1 = 1;
    red.records = {move, ShapeRecordSpec::straight(60 * test::kTw, 0), ShapeRecordSpec::straight(0, 60 * test::kTw),
                   ShapeRecordSpec::straight(-60 * test::kTw, 0), ShapeRecordSpec::straight(0, -60 * test::kTw)};
    w.shape(red);
    PlaceSpec mask = place(2, 1);
    mask.clipDepth = 2;
    w.placeChar2(mask);
    w.placeChar2(place(3, 2));
    w.frameBreak();
    int width = 0, height = 0;
    const std::vector<uint32_t> got = render(w.finish(), width, height);
    int reds = 0, black = 0;
    for (uint32_t p : got) {
        reds += (p & 0xFFFFFF) == 0xDC0000;
        black += (p & 0xFFFFFF) == 0;
    }
    // The bar of the "I" (about 5 by 36 pixels) shows red; the mask itself is not drawn.
    EXPECT_GT(reds, 100);
    EXPECT_LT(reds, 600);
    EXPECT_EQ(black, 0);
    EXPECT_EQ(got[0] & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
}  // namespace vx
