// Static text in device fonts (fonts without outlines whose family is installed), drawn
// with the pinned test fonts and compared with a reviewed golden; text that does not
// qualify is left to the outline build.

#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "movie/records/Dictionary.h"
#include "movie/records/FontDefinitions.h"
#include "movie/player/MoviePlayer.h"
#include "tests/support/MiniScript.h"
#include "tests/support/TempDir.h"
#include "tests/text/TestFonts.h"
#include "text/field/TextFieldServices.h"
#include "text/glyph/StaticTextDevice.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/PngWriter.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/writer/MovieWriter.h"
#include "tools/writer/TextRecords.h"

namespace vx {
namespace {

// Builds small movies in memory, plays them in a headless player and judges their static text by
// the pixels of the stage. The fonts that get drawn hold only empty glyph shapes, so ink in the
// text can come only from the device path, and a blank stage means that path declined the text.
// Movies come either from writer calls or from assembler source; both pass through one render
// helper, and the result is counted for ink, or compared with a golden or another rendering. The
// last test draws nothing and asks for the verdict on each font directly.
class StaticTextDeviceTest : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the suite, so the fonts are set before
    // any movie is rendered.
    static void SetUpTestSuite() { test::useTestFonts(); }
};

// A device font: empty glyph shapes for the codes, named by its font information.
void deviceFont(TimelineWriter& w, uint16_t id, const std::string& name, const std::u16string& codes,
                uint8_t infoFlags)
{
    FontDefSpec font;
    font.id = id;
    font.form = 1;
    // One empty glyph goes in for each code, which keeps the glyph count equal to the code count
    // written below: glyph i belongs to codes[i].
    for (size_t i = 0; i < codes.size(); ++i)
        font.glyphs.push_back(GlyphDefSpec{});
    writeFontDef(w, font);
    FontInfoSpec info;
    info.fontId = id;
    info.name = name;
    info.flags = infoFlags;
    for (char16_t c : codes)
        info.codes.push_back(c);
    writeFontInfo(w, info);
}

// Glyph indices of text in a code list, each advancing by `advance` twips.
TextRecordSpec deviceRun(uint16_t font, const std::u16string& codes, const std::u16string& text, uint16_t height,
                         RgbaColor colour, int16_t x, int16_t y, int32_t advance)
{
    TextRecordSpec r;
    r.fontId = font;
    r.height = height;
    r.color = colour;
    r.x = x;
    r.y = y;
    // A glyph index is the place of the character in the code list, so every character of the text
    // must occur in codes; find would otherwise give npos. With " HWdelor", "Hello" becomes 1, 4,
    // 5, 5, 6. A code listed twice would resolve to its first place.
    for (char16_t c : text)
        r.glyphs.push_back({uint32_t(codes.find(c)), advance});
    return r;
}

// The order fixes the glyph indices, blank 0 to r 7. The assembler source in nestedTextMovie
// spells out the same indices by hand, so a change of order here has to be made there too.
const std::u16string kCodes = u" HWdelor";

std::vector<uint8_t> deviceTextMovie(const std::string& fontName, bool rotated = false)
{
    MovieHeaderSpec h;
    h.version = 8;
    h.frame = {0, 160 * test::kTw, 0, 60 * test::kTw, 0};
    MovieWriter w(h);
    w.backgroundColor({255, 255, 255, 255});
    deviceFont(w, 1, fontName, kCodes, 0x00);
    deviceFont(w, 2, fontName, kCodes, 0x02);  // bold
    StaticTextSpec t;
    t.id = 3;
    t.bounds = {0, 150 * test::kTw, 0, 50 * test::kTw, 0};
    // Eleven glyphs of 160 twips come to 1760 twips, or 88 pixels, which fits the 160 pixel stage
    // from x = 4.
    t.records.push_back(deviceRun(1, kCodes, u"Hello World", 280, {0, 0, 0, 255}, 4 * test::kTw, 18 * test::kTw, 160));
    t.records.push_back(deviceRun(2, kCodes, u"Hello", 400, {200, 0, 0, 255}, 4 * test::kTw, 44 * test::kTw, 260));
    writeStaticText(w, t);
    PlaceSpec p;
    p.id = 3;
    p.depth = 1;
    // The matrix is optional and stays unset for upright text; the rotated movie differs from the
    // upright one in this placement alone.
    if (rotated) {
        p.matrix = MatrixRecord{};
        p.matrix->hasRotate = true;
        p.matrix->rotate0 = 0x4000;
    }
    w.placeChar2(p);
    w.frameBreak();
    return w.finish();
}

// Each call plays the movie in a new player, so no state passes from one rendering to the next.
// The picture makes a round trip through a PNG file, and w and h are set from that file. The
// checks are EXPECTs because an ASSERT cannot be used in a function that returns a value; after a
// failure the remaining steps still run.
std::vector<uint32_t> render(const std::vector<uint8_t>& bytes, int& w, int& h)
{
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    EXPECT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///device.qvm"));
    test::TempDir dir;
    const std::string out = dir.path() + "/device.png";
    EXPECT_TRUE(renderStageToPng(host, out));
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(readPngFile(out, pixels, w, h));
    return pixels;
}

int inked(const std::vector<uint32_t>& pixels)
{
    int n = 0;
    // The mask drops the alpha byte, so a pixel counts as ink when its colour differs at all from
    // the white background, faint edge pixels included.
    for (uint32_t p : pixels)
        n += (p & 0xFFFFFF) != 0xFFFFFF;
    return n;
}

TEST_F(StaticTextDeviceTest, InstalledFamiliesDrawWithTheSystemFont)
{
    const std::vector<uint8_t> bytes = deviceTextMovie("_sans");
    int w = 0, h = 0;
    const std::vector<uint32_t> got = render(bytes, w, h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 60);
    EXPECT_GT(inked(got), 150);
    // The bold red run shows in its colour.
    int red = 0;
    // 0xC80000 is the run's colour {200, 0, 0}, as 200 is 0xC8. Only pixels fully covered by a
    // glyph match exactly; blended edge pixels are not counted.
    for (uint32_t p : got)
        red += (p & 0xFFFFFF) == 0xC80000;
    EXPECT_GT(red, 30);

    std::string path(VX_TEXT_GOLDEN_DIR);
    path.append("/device_text.png");
    test::expectMatchesGolden(path, got, w, h);
}

TEST_F(StaticTextDeviceTest, GenericNamesDrawInTheFamilyTheyStandFor)
{
    struct Case {
        const char* generic;
        const char* family;
    };
    const Case cases[] = {{"_sans", "Arial"}, {"_serif", "Times New Roman"}, {"_typewriter", "Courier New"}};
    std::vector<std::vector<uint32_t>> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.generic);
        int w = 0, h = 0;
        const std::vector<uint32_t> generic = render(deviceTextMovie(c.generic), w, h);
        EXPECT_GT(inked(generic), 150);
        // The two movies differ only in the font name they carry, so equal pictures show that both
        // names led to the same font. The ink check before it keeps two blank pictures from
        // passing.
        EXPECT_TRUE(generic == render(deviceTextMovie(c.family), w, h));
        pictures.push_back(generic);
    }
    // Three families, three pictures.
    EXPECT_FALSE(pictures[0] == pictures[1]);
    EXPECT_FALSE(pictures[1] == pictures[2]);
}

// A panel of device text as authors nest it: on the stage, inside a clip with a blend mode,
// under a timeline mask layer, or inside a clip masked by script. The masks cover the
// left half of the stage.
std::string nestedTextMovie(const std::string& how)
{
    // Every variant puts the text at the same place: sprite 4 holds it at 100,100, the offset the
    // direct placements use, so a run at x=80 starts at 180 twips, 9 pixels in. That is what lets
    // the test compare pixel by pixel. The mask shape is 1600 of the stage's 3200 twips wide.
    std::string s = "movie version=8 rect=0,3200,0,1200 rate=12\n"
                    "background #FFFFFF\n"
                    "font 1 chars=\" HWdelor\" device\n"
                    "fontinfo 1 \"_sans\" chars=\" HWdelor\"\n"
                    "text 2 bounds=0,3000,0,1000\n"
                    "  run font=1 height=280 color=#000000 x=80 y=360 "
                    "glyphs=1:160,4:160,5:160,5:160,6:160,0:160,2:160,6:160,7:160,5:160,3:160\n"
                    "  run font=1 height=400 color=#C80000 x=80 y=880 glyphs=1:260,4:260,5:260,5:260,6:260\n"
                    "end\n"
                    "shape 3 form=3 bounds=0,1600,0,1200\n"
                    "  fill solid #00FF00\n"
                    "  style move=0,0 fill0=1\n"
                    "  edge 1600 0\n  edge 0 1200\n  edge -1600 0\n  edge 0 -1200\n"
                    "end\n"
                    "sprite 4\n  place2 1 id=2 translate=100,100\n  frame\nend\n"
                    "sprite 5\n  place2 1 id=3\n  frame\nend\n";
    // An unknown name matches no branch and gives a movie that places nothing. In the script
    // variant both clips are placed under their names ahead of the script, which refers to them as
    // panel and m.
    if (how == "stage")
        s += "place2 1 id=2 translate=100,100\n";
    else if (how == "layer" || how == "multiply" || how == "difference")
        s += "place3 1 id=4 name=\"panel\" blend=" + std::string(how == "layer" ? "2" : how == "multiply" ? "3" : "7") +
             "\n";
    else if (how == "mask layer")
        s += "place2 1 id=3 clipdepth=2\nplace2 2 id=2 translate=100,100\n";
    else if (how == "script mask")
        s += "place2 1 id=4 name=\"panel\"\nplace2 2 id=5 name=\"m\"\nscript\n" +
             test::MiniScript::compile("panel.setMask(m);") + "end\n";
    return s + "frame\n";
}

TEST_F(StaticTextDeviceTest, TextInsideBlendGroupsAndMasksShows)
{
    int w = 0, h = 0;
    const std::vector<uint32_t> plain = render(assembleMovie(nestedTextMovie("stage")), w, h);
    ASSERT_EQ(w, 160);
    ASSERT_GT(inked(plain), 150);
    // Per pixel: the same as on the stage within one step of rounding, or the background.
    const auto near = [](uint32_t a, uint32_t b) {
        // The shifts 0, 8 and 16 compare the three colour bytes; alpha is left out.
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1)
                return false;
        return true;
    };
    // Multiply can share the plain picture as its reference because the background is white: 200 *
    // 255 / 255 is 200 again. Difference changes the colours and is checked apart, below the loop.
    struct Case {
        const char* how;
        bool masked;  // only the left half shows
    } cases[] = {{"layer", false}, {"multiply", false}, {"mask layer", true}, {"script mask", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        int cw = 0, chh = 0;
        const std::vector<uint32_t> got = render(assembleMovie(nestedTextMovie(c.how)), cw, chh);
        ASSERT_EQ(got.size(), plain.size());
        int differ = 0, leftInk = 0, rightInk = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                // The mask's 1600 twips are 80 pixels, so a masked case shows columns 0 to 79
                // only.
                const bool shown = !c.masked || x < 80;
                const bool ink = (got[i] & 0xFFFFFF) != 0xFFFFFF;
                (x < 80 ? leftInk : rightInk) += ink;
                // A shown pixel has to match the plain picture; a hidden one has to be bare
                // background. Ink to the right of the mask therefore already counts as a
                // difference.
                if (shown ? !near(got[i], plain[i]) : ink)
                    ++differ;
            }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(leftInk, 50);
        if (!c.masked) {
            EXPECT_GT(rightInk, 20);
        }
    }
    // Blended by difference over white, the red run's solid pixels turn to their complement.
    int cw = 0, chh = 0;
    const std::vector<uint32_t> got = render(assembleMovie(nestedTextMovie("difference")), cw, chh);
    ASSERT_EQ(got.size(), plain.size());
    int red = 0, turned = 0;
    for (size_t i = 0; i < plain.size(); ++i)
        if ((plain[i] & 0xFFFFFF) == 0xC80000) {
            ++red;
            // Difference takes each channel from white: 255 - 200 is 55, or 0x37, and 255 - 0 is
            // 0xFF, hence 0x37FFFF.
            turned += near(got[i], 0x37FFFF);
        }
    // Without a minimum, the equality below would also hold for a plain picture with no red pixels
    // at all.
    EXPECT_GT(red, 30);
    EXPECT_EQ(turned, red);
}

// Both movies carry fonts of empty shapes, so the outline build leaves the stage white. A single
// inked pixel would mean that the device path had drawn the text after all.
TEST_F(StaticTextDeviceTest, TextThatDoesNotQualifyTakesTheOutlineBuild)
{
    int w = 0, h = 0;
    // A family the system does not have: the empty outlines draw nothing.
    EXPECT_EQ(inked(render(deviceTextMovie("No Such Family Anywhere"), w, h)), 0);
    // Rotated text is not drawn by the device path either.
    EXPECT_EQ(inked(render(deviceTextMovie("_sans", true), w, h)), 0);
}

// One line of static text in a device font with the given code table and information flags.
std::vector<uint8_t> codedTextMovie(int32_t version, uint8_t infoFlags, const std::u16string& codes)
{
    MovieHeaderSpec h;
    h.version = version;
    h.frame = {0, 160 * test::kTw, 0, 40 * test::kTw, 0};
    MovieWriter w(h);
    w.backgroundColor({255, 255, 255, 255});
    deviceFont(w, 1, "_sans", codes, infoFlags);
    StaticTextSpec t;
    t.id = 2;
    t.bounds = {0, 150 * test::kTw, 0, 36 * test::kTw, 0};
    // The code list serves as the text too, so with distinct codes the glyph indices simply run 0,
    // 1, 2 and on. Five glyphs of 300 twips take 75 pixels.
    t.records.push_back(deviceRun(1, codes, codes, 400, {0, 0, 0, 255}, 4 * test::kTw, 28 * test::kTw, 300));
    writeStaticText(w, t);
    PlaceSpec p;
    p.id = 2;
    p.depth = 1;
    w.placeChar2(p);
    w.frameBreak();
    return w.finish();
}

TEST_F(StaticTextDeviceTest, OlderMoviesCodesAreCharactersOfTheFontsCodePage)
{
    // Before version 6 a font's codes are Shift-JIS codes, or bytes of the system code page;
    // from version 6 they are the characters themselves.
    constexpr uint8_t kWide = 0x01, kShiftJis = 0x20;
    struct Case {
        const char* what;
        uint8_t flags;
        std::u16string olderCodes;
        std::u16string characters;
    } cases[] = {
        {"Shift-JIS", kShiftJis | kWide, {0x8440, 0x8441, 0x8442, 0x839F, 0x0041}, u"\u0410\u0411\u0412\u0391A"},
        {"system code page", 0, {0x80, 0x41, 0x9C}, u"\u20ACA\u0153"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int w = 0, h = 0;
        const std::vector<uint32_t> older = render(codedTextMovie(5, c.flags, c.olderCodes), w, h);
        // The wide flag is added because codes such as U+20AC do not fit in one byte. The
        // Shift-JIS flag stays set in the first case, yet the version 6 codes must still be read
        // as the characters themselves.
        const std::vector<uint32_t> newer = render(codedTextMovie(6, c.flags | kWide, c.characters), w, h);
        // This keeps the comparison below from passing on two blank pictures.
        EXPECT_GT(inked(newer), 100);
        EXPECT_TRUE(older == newer);
    }
}

TEST_F(StaticTextDeviceTest, FontVerdict)
{
    MovieWriter w;
    deviceFont(w, 1, "_sans", u"ab", 0);
    FontDefSpec outlined;
    outlined.id = 2;
    outlined.form = 1;
    GlyphDefSpec square;
    ShapeRecordSpec move;
    // The four edges of 100 units lead from 0,0 back to 0,0, so the glyph is a closed, filled
    // square.
    move.moveTo = std::make_pair(0, 0);
    move.fill1 = 1;
    square.records = {move, ShapeRecordSpec::straight(100, 0), ShapeRecordSpec::straight(0, 100),
                      ShapeRecordSpec::straight(-100, 0), ShapeRecordSpec::straight(0, -100)};
    outlined.glyphs = {square};
    writeFontDef(w, outlined);
    FontInfoSpec info;
    info.fontId = 2;
    // Font 2 has the same family name as font 1, so the name cannot be what sets their verdicts
    // apart.
    info.name = "_sans";
    info.codes = {'a'};
    writeFontInfo(w, info);
    FontDefSpec noInfo;
    noInfo.id = 3;
    noInfo.form = 1;
    // The glyph is empty like those of font 1, but no font information follows, so this font
    // differs in having no family name or codes.
    noInfo.glyphs = {GlyphDefSpec{}};
    writeFontDef(w, noInfo);
    w.frameBreak();
    const std::vector<uint8_t> bytes = w.finish();
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///fonts.qvm"));
    // No text is placed in this movie; the fonts are looked up by their ids in the dictionary of
    // the root movie at level 0.
    CharacterDictionary& dict = host.level0()->dictionary();
    EXPECT_TRUE(StaticTextDevice::fontQualifies(*fontData(dict.findCharacter(1))));
    EXPECT_FALSE(StaticTextDevice::fontQualifies(*fontData(dict.findCharacter(2))));  // has outlines
    EXPECT_FALSE(StaticTextDevice::fontQualifies(*fontData(dict.findCharacter(3))));  // no information
}

}  // namespace
}  // namespace vx
