// Text fields in the movie's own fonts: laid out in the field's twips from the font's
// advances whatever the field's scale, drawn as glyph outlines, and falling back to
// device fonts when the font has no layout block.

#include "movie/Display.h"
#include "script/PlayerScriptRunner.h"
#include "tests/text/TestFonts.h"
#include "text/field/DeviceFieldRenderer.h"
#include "text/field/EditText.h"
#include "text/field/EmbeddedFieldRenderer.h"
#include "text/field/TextFieldServices.h"
#include "tools/fontoutline/FontFromFile.h"
#include "tools/headless/NullHost.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/writer/MovieWriter.h"
#include "tools/writer/TextRecords.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx {
namespace {

constexpr int32_t kTw = 20;
constexpr uint16_t kHeight = 30 * kTw;

FontDefSpec dejaVu(uint16_t id, bool layout)
{
    FontFromFileOptions o;
    o.name = layout ? "DejaVu Sans" : "DejaVu Plain";
    o.id = id;
    o.form = 2;
    o.characters = u"HILil";
    o.layout = layout;
    return fontFromFile(kDejaVuSansPath, o);
}

// Depth 1: "IHIL" in font 1 (with layout) at (20, 20); depth 2: the same at twice the
// size at (20, 100); depth 3: font 2 (no layout block) at (20, 200).
std::vector<uint8_t> movie(FontDefSpec& font)
{
    MovieWriter w;
    w.backgroundColor({0xFF, 0xFF, 0xFF, 0xFF});
    font = dejaVu(1, true);
    writeFontDef(w, font);
    writeFontDef(w, dejaVu(2, false));
    auto field = [&](uint16_t id, uint16_t fontId) {
        EditTextSpec f;
        f.id = id;
        f.bounds = {0, 200 * kTw, 0, 40 * kTw, 0};
        f.flags = EditTextFlag::EmbedFonts | EditTextFlag::ReadOnly;
        f.fontId = fontId;
        f.fontHeight = kHeight;
        f.color = RgbaColor{0, 0, 0xFF, 0xFF};
        f.text = "IHIL";
        writeEditText(w, f);
    };
    field(11, 1);
    field(12, 1);
    field(13, 2);
    auto place = [&](uint16_t id, int32_t x, int32_t y, int32_t scale) {
        PlaceSpec p;
        p.id = uint16_t(10 + id);
        p.depth = id;
        MatrixRecord m;
        m.hasScale = scale != 0x10000;
        m.scaleX = m.scaleY = scale;
        m.tx = x * kTw;
        m.ty = y * kTw;
        p.matrix = m;
        w.placeChar2(p);
    };
    place(1, 20, 20, 0x10000);
    place(2, 20, 100, 0x20000);
    place(3, 20, 200, 0x10000);
    w.frameBreak();
    return w.finish();
}

struct Player {
    PlayerScriptRunner runner;
    NullHost host;
    bool ok = false;

    explicit Player(const std::vector<uint8_t>& movie)
    {
        test::useTestFonts();
        installTextFields();
        host.setScriptRunner(&runner);
        ok = host.openRootMovieBytes(movie.data(), movie.size(), "file:///embedded.qvm");
    }
    EditText* field(int depth)
    {
        DisplayObject* o = Display::findChild(host.level0()->object(), depth);
        return o ? editTextOf(*o) : nullptr;
    }
};

TEST(EmbeddedFieldMovieTest, LaysOutInTwipsFromTheFontsAdvances)
{
    FontDefSpec font;
    Player p(movie(font));
    ASSERT_TRUE(p.ok);
    EditText* one = p.field(1);
    EditText* two = p.field(2);
    EditText* three = p.field(3);
    ASSERT_TRUE(one && two && three);
    EXPECT_NE(dynamic_cast<EmbeddedFieldRenderer*>(one->renderer()), nullptr);
    EXPECT_NE(dynamic_cast<EmbeddedFieldRenderer*>(two->renderer()), nullptr);
    // A font without a layout block cannot serve a field: device fonts draw it.
    EXPECT_NE(dynamic_cast<DeviceFieldRenderer*>(three->renderer()), nullptr);

    auto advance = [&](char16_t c) {
        for (const GlyphDefSpec& g : font.glyphs)
            if (g.code == c)
                return int32_t(g.advance);
        ADD_FAILURE() << "no glyph " << int(c);
        return 0;
    };
    // Font units of the 1024 em scaled to the field's height in twips.
    const double want = double(advance(u'I') * 2 + advance(u'H') + advance(u'L')) * kHeight / 1024.0;
    const int32_t width = one->textWidth();
    EXPECT_NEAR(width, want, 4.0);
    // Lines start at the text rectangle, 2 pixels in from the bounds.
    EXPECT_EQ(one->measureLine(0, 0), 40);
    EXPECT_EQ(one->measureLine(0, 4), 40 + width);
    EXPECT_NEAR(one->measureLine(0, 1), 40 + advance(u'I') * kHeight / 1024.0, 1.0);
    // The field scaled twice over lays out the same in its own twips.
    EXPECT_EQ(two->measureLine(0, 4), 40 + width);
    EXPECT_EQ(two->textWidth(), width);
    TextLine* line = nullptr;
    ASSERT_TRUE(one->lineMetrics(0, &line));
    EXPECT_GT(line->ascent, kHeight / 2);
    EXPECT_LT(line->ascent + line->descent, kHeight * 3 / 2);
}

TEST(EmbeddedFieldMovieTest, DrawsGlyphOutlinesInsideTheFieldUnderItsScale)
{
    FontDefSpec font;
    Player p(movie(font));
    ASSERT_TRUE(p.ok);
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderStagePixels(p.host, pixels, w, h));
    if (const char* out = std::getenv("VX_EMBEDDED_FIELD_PNG"))
        renderStageToPng(p.host, out);
    ASSERT_NE(p.field(1), nullptr);
    const int32_t textWidth = p.field(1)->textWidth() / kTw;  // pixels at scale 1
    auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; };
    // Blue pixels of a field's box: their count and their horizontal extent.
    struct Ink {
        int count = 0, left = 1 << 30, right = -1;
    };
    auto ink = [&](int x0, int y0, int x1, int y1) {
        Ink k;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t c = at(x, y);
                if ((c & 0xFF) > 0xC0 && ((c >> 16) & 0xFF) < 0x40) {
                    ++k.count;
                    k.left = std::min(k.left, x);
                    k.right = std::max(k.right, x);
                }
            }
        return k;
    };
    const Ink one = ink(0, 0, w, 90);
    const Ink two = ink(0, 90, w, 190);
    ASSERT_GT(one.count, 100);
    // The glyphs start 2 pixels in from the field (plus the I's side bearing) and span
    // about the laid-out width.
    EXPECT_GE(one.left, 22);
    EXPECT_LE(one.left, 26);
    EXPECT_NEAR(one.right - one.left, textWidth, 4);
    // At twice the scale the outlines are twice as wide and cover about four times the area.
    EXPECT_NEAR(two.left - 20, 2 * (one.left - 20), 2);
    EXPECT_NEAR(two.right - two.left, 2 * textWidth, 8);
    EXPECT_NEAR(double(two.count) / one.count, 4.0, 0.6);
    EXPECT_EQ(at(5, 5), 0xFFFFFFu);
}

}  // namespace
}  // namespace vx
