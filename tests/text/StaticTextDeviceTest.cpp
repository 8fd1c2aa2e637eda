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
#include "tests/support/TempDir.h"
#include "tests/text/TestFonts.h"
#include "text/field/TextFieldServices.h"
#include "text/glyph/StaticTextDevice.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/PngWriter.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/writer/MovieWriter.h"
#include "tools/writer/TextRecords.h"

namespace vx {
namespace {

class StaticTextDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useTestFonts(); }
};

// A device font: empty glyph shapes for the codes, named by its font information.
void deviceFont(TimelineWriter& w, uint16_t id, const std::string& name, const std::u16string& codes,
                uint8_t infoFlags)
{
    FontDefSpec font;
    font.id = id;
    font.form = 1;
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
    for (char16_t c : text)
        r.glyphs.push_back({uint32_t(codes.find(c)), advance});
    return r;
}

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
    t.records.push_back(deviceRun(1, kCodes, u"Hello World", 280, {0, 0, 0, 255}, 4 * test::kTw, 18 * test::kTw, 160));
    t.records.push_back(deviceRun(2, kCodes, u"Hello", 400, {200, 0, 0, 255}, 4 * test::kTw, 44 * test::kTw, 260));
    writeStaticText(w, t);
    PlaceSpec p;
    p.id = 3;
    p.depth = 1;
    if (rotated) {
        p.matrix = MatrixRecord{};
        p.matrix->hasRotate = true;
        p.matrix->rotate0 = 0x4000;
    }
    w.placeChar2(p);
    w.frameBreak();
    return w.finish();
}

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
        EXPECT_TRUE(generic == render(deviceTextMovie(c.family), w, h));
        pictures.push_back(generic);
    }
    // Three families, three pictures.
    EXPECT_FALSE(pictures[0] == pictures[1]);
    EXPECT_FALSE(pictures[1] == pictures[2]);
}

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
        const std::vector<uint32_t> newer = render(codedTextMovie(6, c.flags | kWide, c.characters), w, h);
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
    move.moveTo = std::make_pair(0, 0);
    move.fill1 = 1;
    square.records = {move, ShapeRecordSpec::straight(100, 0), ShapeRecordSpec::straight(0, 100),
                      ShapeRecordSpec::straight(-100, 0), ShapeRecordSpec::straight(0, -100)};
    outlined.glyphs = {square};
    writeFontDef(w, outlined);
    FontInfoSpec info;
    info.fontId = 2;
    info.name = "_sans";
    info.codes = {'a'};
    writeFontInfo(w, info);
    FontDefSpec noInfo;
    noInfo.id = 3;
    noInfo.form = 1;
    noInfo.glyphs = {GlyphDefSpec{}};
    writeFontDef(w, noInfo);
    w.frameBreak();
    const std::vector<uint8_t> bytes = w.finish();
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///fonts.qvm"));
    CharacterDictionary& dict = host.level0()->dictionary();
    EXPECT_TRUE(StaticTextDevice::fontQualifies(*fontData(dict.findCharacter(1))));
    EXPECT_FALSE(StaticTextDevice::fontQualifies(*fontData(dict.findCharacter(2))));  // has outlines
    EXPECT_FALSE(StaticTextDevice::fontQualifies(*fontData(dict.findCharacter(3))));  // no information
}

}  // namespace
}  // namespace vx
