// Text fields in the movie's own fonts: laid out in the field's twips from the font's
// advances whatever the field's scale, drawn as glyph outlines, and falling back to
// device fonts when the font has no layout block.

#include "movie/display/Display.h"
#include "script/PlayerScriptRunner.h"
#include "tests/support/MiniScript.h"
#include "tests/support/TempDir.h"
#include "tests/text/FieldMoviePlayer.h"
#include "tests/text/TestFonts.h"
#include "text/field/DeviceFieldRenderer.h"
#include "text/field/EditText.h"
#include "text/field/EmbeddedFieldRenderer.h"
#include "text/field/TextFieldServices.h"
#include "tools/fontoutline/FontFromFile.h"
#include "tools/headless/NullHost.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/writer/MovieWriter.h"
#include "tools/writer/TextRecords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <tuple>

namespace vx {
namespace {

constexpr uint16_t kHeight = 30 * test::kTw;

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

void place(MovieWriter& w, uint16_t id, uint16_t depth, int32_t x, int32_t y, int32_t scale = 0x10000)
{
    PlaceSpec p;
    p.id = id;
    p.depth = depth;
    MatrixRecord m;
    m.hasScale = scale != 0x10000;
    m.scaleX = m.scaleY = scale;
    m.tx = x * test::kTw;
    m.ty = y * test::kTw;
    p.matrix = m;
    w.placeChar2(p);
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
        f.bounds = {0, 200 * test::kTw, 0, 40 * test::kTw, 0};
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
    place(w, 11, 1, 20, 20);
    place(w, 12, 2, 20, 100, 0x20000);
    place(w, 13, 3, 20, 200);
    w.frameBreak();
    return w.finish();
}

TEST(EmbeddedFieldMovieTest, LaysOutInTwipsFromTheFontsAdvances)
{
    FontDefSpec font;
    test::FieldMoviePlayer p(movie(font), "file:///embedded.qvm");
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
    test::FieldMoviePlayer p(movie(font), "file:///embedded.qvm");
    ASSERT_TRUE(p.ok);
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderStagePixels(p.host, pixels, w, h));
    if (const char* out = std::getenv("VX_EMBEDDED_FIELD_PNG"))
        renderStageToPng(p.host, out);
    ASSERT_NE(p.field(1), nullptr);
    const int32_t textWidth = p.field(1)->textWidth() / test::kTw;  // pixels at scale 1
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

// ---- Clipping, border, kerning across runs, the renderer following the fonts ---------------

constexpr RgbaColor kBlue{0, 0, 0xFF, 0xFF};

// "AVHIL" with a strong kerning pair A-V (-300 units of the 1024 em).
FontDefSpec kernedFont(uint16_t id)
{
    FontFromFileOptions o;
    o.id = id;
    o.characters = u"AVHIL";
    FontDefSpec font = fontFromFile(kDejaVuSansPath, o);
    font.layout->kerning.push_back({u'A', u'V', -300});
    return font;
}

int32_t advanceOf(const FontDefSpec& font, char16_t c)
{
    const int32_t g = glyphIndexOf(font, c);
    return g < 0 ? 0 : font.glyphs[size_t(g)].advance;
}

EditTextSpec fieldSpec(uint16_t id, uint16_t flags, int32_t widthPx, std::string text)
{
    EditTextSpec f;
    f.id = id;
    f.bounds = {0, widthPx * test::kTw, 0, 40 * test::kTw, 0};
    f.flags = uint16_t(flags | EditTextFlag::ReadOnly);
    f.fontId = 1;
    f.fontHeight = kHeight;
    f.color = kBlue;
    f.text = std::move(text);
    return f;
}

struct Pixels {
    std::vector<uint32_t> p;
    int32_t w = 0, h = 0;
    uint32_t at(int x, int y) const { return p[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; }
    static bool blue(uint32_t c) { return (c & 0xFF) > 0x80 && ((c >> 16) & 0xFF) < 0x80; }
    static bool dark(uint32_t c) { return (c & 0xFF) < 0x40 && ((c >> 8) & 0xFF) < 0x40 && ((c >> 16) & 0xFF) < 0x40; }
    // The rightmost blue pixel in rows y0..y1 (-1: none).
    int rightmostBlue(int y0, int y1) const
    {
        int right = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x)
                if (blue(at(x, y)))
                    right = std::max(right, x);
        return right;
    }
    int darkIn(int y, int x0, int x1) const
    {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            n += dark(at(x, y)) ? 1 : 0;
        return n;
    }
};

Pixels render(test::FieldMoviePlayer& p)
{
    Pixels out;
    EXPECT_TRUE(renderStagePixels(p.host, out.p, out.w, out.h));
    return out;
}

TEST(EmbeddedFieldMovieTest, TextIsCutAtItsRectangleAndTheBorderStaysOnePixel)
{
    MovieWriter w;
    w.backgroundColor({0xFF, 0xFF, 0xFF, 0xFF});
    writeFontDef(w, kernedFont(1));
    // Twelve L's are far wider than the 100-pixel field.
    writeEditText(w, fieldSpec(11, EditTextFlag::EmbedFonts | EditTextFlag::Border, 100, "LLLLLLLLLLLL"));
    place(w, 11, 1, 20, 20);
    place(w, 11, 2, 20, 100, 0x30000);
    w.frameBreak();
    test::FieldMoviePlayer p(w.finish(), "file:///embedded.qvm");
    ASSERT_TRUE(p.ok);
    ASSERT_NE(dynamic_cast<EmbeddedFieldRenderer*>(p.field(1)->renderer()), nullptr);
    const Pixels px = render(p);
    if (const char* out = std::getenv("VX_EMBEDDED_CLIP_PNG"))
        renderStageToPng(p.host, out);

    // The text rectangle ends 2 pixels inside the box (x 118 at scale 1, 20 + 3 * 98 at
    // scale 3): the glyph crossing it is drawn up to that edge and no further.
    EXPECT_EQ(px.rightmostBlue(22, 58), 117);
    EXPECT_EQ(px.rightmostBlue(106, 214), 20 + 3 * 98 - 1);

    // Across a row through each field: one dark border pixel at each side, at both scales.
    for (const auto& [y, left, right] : {std::tuple{40, 20, 120}, std::tuple{160, 20, 320}}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(px.darkIn(y, left - 3, left + 3), 1);
        EXPECT_EQ(px.darkIn(y, right - 3, right + 3), 1);
        EXPECT_TRUE(Pixels::dark(px.at(left, y)));
    }
    // Likewise down a column: the top and bottom edges.
    int top = 0;
    for (int y = 17; y < 23; ++y)
        top += Pixels::dark(px.at(60, y)) ? 1 : 0;
    EXPECT_EQ(top, 1);
}

TEST(EmbeddedFieldMovieTest, KerningPairsCrossRunBoundaries)
{
    MovieWriter w;
    const FontDefSpec font = kernedFont(1);
    writeFontDef(w, font);
    auto run = [](const char* colour, const char* text) {
        return std::string("<font face=\"DejaVu Sans\" size=\"30\" kerning=\"1\" color=\"") + colour + "\">" +
               text + "</font>";
    };
    const uint16_t flags = EditTextFlag::EmbedFonts | EditTextFlag::Html;
    // The pair in one run, split over two runs, and with kerning off.
    writeEditText(w, fieldSpec(11, flags, 200, "<p>" + run("#0000FF", "AVH") + "</p>"));
    writeEditText(w, fieldSpec(12, flags, 200, "<p>" + run("#0000FF", "A") + run("#FF0000", "VH") + "</p>"));
    writeEditText(w, fieldSpec(13, flags, 200,
                               "<p><font face=\"DejaVu Sans\" size=\"30\" kerning=\"0\">AVH</font></p>"));
    place(w, 11, 1, 0, 0);
    place(w, 12, 2, 0, 50);
    place(w, 13, 3, 0, 100);
    w.frameBreak();
    test::FieldMoviePlayer p(w.finish(), "file:///embedded.qvm");
    ASSERT_TRUE(p.ok);
    EditText* one = p.field(1);
    EditText* two = p.field(2);
    EditText* plain = p.field(3);
    ASSERT_TRUE(one && two && plain);
    ASSERT_EQ(two->runFormatCount(), 2u);

    auto twips = [](int32_t units) { return units * 600 / 1024; };
    const int32_t a = advanceOf(font, u'A'), v = advanceOf(font, u'V');
    EXPECT_EQ(plain->measureLine(0, 1), 40 + twips(a));
    EXPECT_EQ(one->measureLine(0, 1), 40 + twips(a - 300));
    // The A ending the first run kerns with the V that starts the second.
    EXPECT_EQ(two->measureLine(0, 1), one->measureLine(0, 1));
    EXPECT_EQ(two->measureLine(0, 3), one->measureLine(0, 3));
    EXPECT_EQ(two->textWidth(), one->textWidth());
    EXPECT_LT(one->textWidth(), plain->textWidth() - twips(250));
    EXPECT_EQ(one->measureLine(0, 2) - one->measureLine(0, 1), twips(v));
}

TEST(EmbeddedFieldMovieTest, RendererFollowsEmbedFontsAndTheFontsOfNewText)
{
    MovieWriter w;
    w.backgroundColor({0xFF, 0xFF, 0xFF, 0xFF});
    writeFontDef(w, kernedFont(1));
    writeFontDef(w, dejaVu(2, false));  // no layout block: cannot serve a field
    writeEditText(w, fieldSpec(11, EditTextFlag::EmbedFonts, 200, "HIL"));
    EditTextSpec html = fieldSpec(12, EditTextFlag::EmbedFonts | EditTextFlag::Html, 200, "HIL");
    html.fontId = 2;
    writeEditText(w, html);
    place(w, 11, 1, 0, 0, 0x20000);
    place(w, 12, 2, 0, 200);
    w.frameBreak();
    test::FieldMoviePlayer p(w.finish(), "file:///embedded.qvm");
    ASSERT_TRUE(p.ok);
    EditText* field = p.field(1);
    ASSERT_NE(field, nullptr);
    auto embedded = [](EditText* f) { return dynamic_cast<EmbeddedFieldRenderer*>(f->renderer()) != nullptr; };
    auto device = [](EditText* f) { return dynamic_cast<DeviceFieldRenderer*>(f->renderer()) != nullptr; };

    // In twips from the font's advances, whatever the scale.
    ASSERT_TRUE(embedded(field));
    const int32_t twips = field->textWidth();
    // Without embedFonts: device fonts, laid out in pixels at the field's scale of 2.
    field->setFlags(field->flags() & ~EditTextRecord::kEmbedFonts);
    ASSERT_TRUE(device(field));
    EXPECT_NEAR(field->textWidth(), 2 * twips / 20, twips / 40);
    field->setFlags(field->flags() | EditTextRecord::kEmbedFonts);
    ASSERT_TRUE(embedded(field));
    EXPECT_EQ(field->textWidth(), twips);

    // New text naming an embedded font brings a field in a device font over to outlines,
    // and text in a font the movie lacks takes it back.
    EditText* other = p.field(2);
    ASSERT_TRUE(other && device(other));
    other->setHtmlText("<font face=\"DejaVu Sans\" color=\"#0000FF\">HIL</font>", true);
    EXPECT_TRUE(embedded(other));
    const Pixels px = render(p);
    const int right = px.rightmostBlue(200, 240);
    EXPECT_GT(right, 10);
    EXPECT_LT(right, 2 + twips / 20 + 4);
    other->setHtmlText("<font face=\"No Such Font\">HIL</font>", true);
    EXPECT_TRUE(device(other));
}

TEST(EmbeddedFieldMovieTest, AFontOfAnUnloadedLevelIsNoLongerDrawn)
{
    // "HH" in the movie's own font, then "II" in the font of a library on level 1; the
    // library goes while the field still shows its font.
    test::TempDir dir;
    const std::string library = dir.file("fonts.qvm");
    const std::vector<uint8_t> bytes = assembleMovie("movie version=8\nfont 1 chars=\"HI\" name=LibrarySans\nframe\n");
    std::ofstream(library, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   std::streamsize(bytes.size()));
    const std::string main =
        "movie version=8 rect=0,4000,0,2000\nbackground #FFFFFF\nfont 1 chars=\"HI\" name=OwnSans\nscript\n"
        "  push \"file://" + library + "\" \"_level1\"\n  UrlRequestValue 0\nend\nframe\nscript\n" +
        test::MiniScript::compile(
            "_root.createTextField(\"t\", 1, 10, 10, 180, 60); t.embedFonts = true; t.text = \"HHII\";"
            "f = new TextFormat(); f.font = \"LibrarySans\"; f.size = 40; f.color = 255; t.setTextFormat(f);"
            "f.font = \"OwnSans\"; t.setTextFormat(0, 2, f);") +
        "end\nframe\nframe\nscript\n" + test::MiniScript::compile("t._x = 12;") + "end\nframe\n";
    test::FieldMoviePlayer p(assembleMovie(main), "file:///fonts-user.qvm");
    ASSERT_TRUE(p.ok);
    p.tick(2);
    // Both runs show: the library's "II" lies right of the own font's "HH".
    const int bothRight = render(p).rightmostBlue(0, 80);
    ASSERT_GT(bothRight, 70);
    p.host.unloadLevel(1);
    p.tick();
    // The own font's run stays; nothing is drawn from the font that went with its level.
    const int ownRight = render(p).rightmostBlue(0, 80);
    EXPECT_GT(ownRight, 30);
    EXPECT_LT(ownRight, bothRight - 10);
}

// Text rendering settings (use-advanced in bits 7-6, then thickness and sharpness).
void textSettings(MovieWriter& w, uint16_t id, uint8_t flags)
{
    w.tag(uint16_t(74), {uint8_t(id), uint8_t(id >> 8), flags, 0, 0, 0, 0, 0, 0, 0, 0});
}

TEST(EmbeddedFieldMovieTest, FieldsAskingForAdvancedTextPlaceGlyphsWithoutRounding)
{
    MovieWriter w;
    w.backgroundColor({0xFF, 0xFF, 0xFF, 0xFF});
    FontFromFileOptions o;
    o.characters = u"HIL";
    o.flags = FontFlag::SmallText;  // the outline road rounds its steps up to whole pixels
    const FontDefSpec font = fontFromFile(kDejaVuSansPath, o);
    writeFontDef(w, font);
    writeEditText(w, fieldSpec(11, EditTextFlag::EmbedFonts, 300, "LLLLL"));
    textSettings(w, 11, 0x40);
    writeEditText(w, fieldSpec(12, EditTextFlag::EmbedFonts, 300, "LLLLL"));
    place(w, 11, 1, 0, 0);
    place(w, 12, 2, 0, 50);
    // The same field skewed keeps to outlines.
    PlaceSpec skewed;
    skewed.id = 11;
    skewed.depth = 3;
    MatrixRecord m;
    m.hasRotate = true;
    m.rotate1 = 0x4000;
    m.ty = 100 * test::kTw;
    skewed.matrix = m;
    w.placeChar2(skewed);
    w.frameBreak();
    test::FieldMoviePlayer p(w.finish(), "file:///embedded.qvm");
    ASSERT_TRUE(p.ok);
    const Pixels px = render(p);  // the road is chosen as the field is drawn
    auto road = [](EditText* f) { return dynamic_cast<EmbeddedFieldRenderer*>(f->renderer())->usesGlyphRuns(); };
    EXPECT_TRUE(road(p.field(1)));
    EXPECT_FALSE(road(p.field(2)));
    EXPECT_FALSE(road(p.field(3)));

    const double step = advanceOf(font, u'L') * double(kHeight) / 1024;
    EXPECT_EQ(p.field(1)->textWidth(), int32_t(5 * step));
    EXPECT_EQ(p.field(2)->textWidth(), 5 * ((int32_t(step) + 19) / 20 * 20));
    // Glyphs are drawn where the road placed them: the last L ends about 2 pixels plus
    // the text's width in.
    EXPECT_NEAR(px.rightmostBlue(0, 40), 2 + 5 * step / test::kTw, 4);
}

}  // namespace
}  // namespace vx
