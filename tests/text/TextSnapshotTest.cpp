// The snapshot operations on a static text object: glyph count, text with line endings,
// the selection and its highlight, the glyph under a point and the glyphs' run
// information.

#include <gtest/gtest.h>

#include "movie/Dictionary.h"
#include "movie/Display.h"
#include "movie/MoviePlayer.h"
#include "movie/DisplayObject.h"
#include "movie/StaticText.h"
#include "tools/fontoutline/FontFromFile.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/writer/MovieWriter.h"
#include "tools/writer/TextRecords.h"
#include "tests/text/TestFonts.h"

namespace vx {
namespace {

constexpr uint16_t kHeight = 600;  // 30 pixels

struct Snapshot : ::testing::Test {
    FontDefSpec font;
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    DisplayObject* text = nullptr;

    int32_t twips(char16_t c) const
    {
        return font.glyphs[size_t(glyphIndexOf(font, c))].advance * kHeight / 1024;
    }
    TextRecordSpec record(const std::u16string& chars, int16_t x, int16_t y)
    {
        TextRecordSpec r;
        r.fontId = 1;
        r.height = kHeight;
        r.color = RgbaColor{0, 0, 0, 255};
        r.x = x;
        r.y = y;
        for (char16_t c : chars)
            r.glyphs.push_back({uint32_t(glyphIndexOf(font, c)), twips(c)});
        return r;
    }
    // "HI" on a baseline at 40 pixels, then "IL" and a further "L" on one at 90.
    void SetUp() override
    {
        FontFromFileOptions o;
        o.characters = u"HIL";
        font = fontFromFile(kDejaVuSansPath, o);
        MovieHeaderSpec h;
        h.frame = {0, 200 * test::kTw, 0, 100 * test::kTw, 0};
        MovieWriter w(h);
        w.backgroundColor({255, 255, 255, 255});
        writeFontDef(w, font);
        StaticTextSpec t;
        t.id = 2;
        t.bounds = {0, 200 * test::kTw, 0, 100 * test::kTw, 0};
        t.records = {record(u"HI", 10 * test::kTw, 40 * test::kTw), record(u"IL", 10 * test::kTw, 90 * test::kTw),
                     record(u"L", 120 * test::kTw, 90 * test::kTw)};
        writeStaticText(w, t);
        PlaceSpec p;
        p.id = 2;
        p.depth = 1;
        w.placeChar2(p);
        w.frameBreak();
        const std::vector<uint8_t> bytes = w.finish();
        ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///snapshot.qvm"));
        text = Display::findChild(host.level0()->object(), 1);
        ASSERT_NE(text, nullptr);
    }
};

TEST_F(Snapshot, TextComesOutWithLineEndingsBetweenBaselines)
{
    ASSERT_EQ(StaticText::glyphCount(*text->character), 5);
    struct Case {
        int32_t from, to;
        const char16_t* lineEnd;
        std::u16string want;
    };
    const Case cases[] = {
        {0, 99, u"\r\n", u"HI\r\nILL"},  // past the end: up to the last glyph
        {0, 4, nullptr, u"HIILL"},
        {1, 2, u"\n", u"I\nI"},
        {1, 1, u"\n", u"I\n"},            // the range ends where the next line starts
        {3, 4, u"\n", u"LL"},             // the same baseline: no ending
        {4, 2, u"\n", u"L"},              // `to` below `from` is raised to it
    };
    for (const Case& c : cases) {
        std::u16string out;
        bool endings = false;
        EXPECT_TRUE(StaticText::extractText(*text->character, c.from, c.to, c.lineEnd, out, &endings));
        EXPECT_EQ(out, c.want) << c.from << ".." << c.to;
        EXPECT_EQ(endings, out.find(u'\n') != std::u16string::npos);
    }
}

TEST_F(Snapshot, SelectionIsKeptPerObjectAndChecked)
{
    // Nothing is selected before a selection exists.
    EXPECT_EQ(StaticText::selectionOf(*text), nullptr);
    EXPECT_FALSE(StaticText::rangeSelected(*text, 0, 0));
    StaticText::setSelected(*text, 1, 2, true);
    const TextSelection* s = StaticText::selectionOf(*text);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->glyphCount, 5);
    EXPECT_EQ(s->selectedCount, 2);
    EXPECT_TRUE(StaticText::rangeSelected(*text, 0, 1));
    EXPECT_FALSE(StaticText::rangeSelected(*text, 3, 4));
    EXPECT_FALSE(StaticText::rangeSelected(*text, 2, 1));  // an inverted range
    EXPECT_FALSE(StaticText::rangeSelected(*text, 0, 5));  // past the text
    StaticText::setSelected(*text, 0, 99, false);
    EXPECT_EQ(s->selectedCount, 0);
    // The bounds of a selection cover its glyphs' boxes grown by 32 units.
    StaticText::setSelected(*text, 0, 0, true);
    const Rect b = StaticText::selectedBounds(*text->character, *s, Matrix::identity(false));
    EXPECT_NEAR(b.xmin, 10 * test::kTw - 32 * kHeight / 1024, 2);
    EXPECT_NEAR(b.xmax, 10 * test::kTw + twips(u'H') + 32 * kHeight / 1024, 2);
    EXPECT_LT(b.ymax, 60 * test::kTw);
}

TEST_F(Snapshot, PointsFindTheGlyphWhoseBoxHoldsThem)
{
    const int32_t xI = 10 * test::kTw + twips(u'H');
    double best = 1e300;
    int32_t nearest = -1;
    // Inside the first line's I (glyphs count from a base of 100 here).
    EXPECT_EQ(StaticText::nearestCharIndex(*text, 100, Point{xI + twips(u'I') / 2, 40 * test::kTw - 100}, &best, &nearest),
              101);
    // Far right of the second line: no box holds it; the last L is the nearest.
    best = 1e300;
    EXPECT_EQ(StaticText::nearestCharIndex(*text, 0, Point{190 * test::kTw, 90 * test::kTw - 100}, &best, &nearest), -1);
    EXPECT_EQ(nearest, 4);
    EXPECT_LT(best, 1e300);
}

TEST_F(Snapshot, RunInformationDescribesEachGlyph)
{
    StaticText::setSelected(*text, 1, 1, true);
    const std::vector<GlyphRunInfo> info = StaticText::runInfo(*text, 1, 2);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].font, "DejaVu Sans");
    EXPECT_EQ(info[0].colour, 0xFF000000u);
    EXPECT_EQ(info[0].indexInRun, 1);
    EXPECT_EQ(info[1].indexInRun, 0);
    EXPECT_DOUBLE_EQ(info[0].height, 30.0);
    EXPECT_TRUE(info[0].selected);
    EXPECT_FALSE(info[1].selected);
    EXPECT_NEAR(info[0].a, 1.0, 1e-3);  // the matrix per 1024 units of the height
    EXPECT_NEAR(info[0].tx, 10 + twips(u'H') * 0.05, 1e-9);
    EXPECT_NEAR(info[1].ty, 90.0, 1e-9);
    ASSERT_TRUE(info[0].hasCorners);
    EXPECT_NEAR(info[0].corners[2] - info[0].corners[0], twips(u'I') * 0.05, 0.1);  // corner 1 x - corner 0 x
    EXPECT_LT(info[0].corners[7], 40.0);  // corner 3 lies on the ascent, above the baseline
}

TEST_F(Snapshot, SelectedGlyphsStandOnHighlightBoxes)
{
    auto yellowIn = [&](int x0, int y0, int x1, int y1, int& black) {
        std::vector<uint32_t> px;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(renderStagePixels(host, px, w, h));
        int n = 0;
        black = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t c = px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF;
                n += c == 0xFFFF00;
                black += c == 0;
            }
        return n;
    };
    int black = 0;
    EXPECT_EQ(yellowIn(0, 0, 200, 100, black), 0);
    StaticText::setSelected(*text, 0, 0, true);
    const int hRight = 10 + twips(u'H') / test::kTw;
    // The H's box (advance by ascent plus descent) turns yellow behind the glyph, which
    // stays black on top; the I beside it and the second line keep white.
    const int box = yellowIn(10, 5, hRight, 48, black);
    EXPECT_GT(box, (hRight - 10) * 25);
    EXPECT_GT(black, 100);
    EXPECT_EQ(yellowIn(hRight + 2, 0, 200, 100, black), 0);
    EXPECT_EQ(yellowIn(0, 52, 200, 100, black), 0);
}

// A Shift-JIS font's codes come out through code page 932: "\x82\xA0" is HIRAGANA A.
TEST(SnapshotText, ShiftJisCodesAreConverted)
{
    FontDefSpec font;
    font.id = 1;
    font.name = "Gothic";
    font.flags = FontFlag::ShiftJis | FontFlag::WideCodes;
    font.glyphs.resize(2);
    font.glyphs[0].code = 0x41;
    font.glyphs[1].code = 0x82A0;
    font.layout = FontLayoutSpec{800, 200, 0, {}};
    MovieWriter w;
    writeFontDef(w, font);
    StaticTextSpec t;
    t.id = 2;
    TextRecordSpec r;
    r.fontId = 1;
    r.glyphs = {{1, 200}, {0, 200}, {1, 200}};
    t.records = {r};
    writeStaticText(w, t);
    w.frameBreak();
    const std::vector<uint8_t> bytes = w.finish();
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///sjis.qvm"));
    const Character* text = host.level0()->dictionary().findCharacter(2);
    ASSERT_NE(text, nullptr);
    std::u16string out;
    ASSERT_TRUE(StaticText::extractText(*text, 0, 2, nullptr, out));
    EXPECT_EQ(out, u"\u3042A\u3042");
}

}  // namespace
}  // namespace vx
