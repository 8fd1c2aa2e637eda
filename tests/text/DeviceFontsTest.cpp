/*
 * Checks that device fonts are found, measured and rendered under Windows names and rules while
 * other families stand in for them. Most tests fill a DeviceFontRequest, create a DeviceFont from
 * it and compare its metrics, advances or glyph images; the rest query the family list and the
 * code pages directly. The expected family names and pixel counts hold only for the test fonts,
 * which the suite selects before its first test.
 */
#include "platform/DeviceFonts.h"

#include "tests/text/TestFonts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vx {
namespace {

class DeviceFontsTest : public ::testing::Test {
protected:
    // Runs once for the suite, not before each test, so the tests share one font setup.
    static void SetUpTestSuite() { test::useTestFonts(); }
};

TEST_F(DeviceFontsTest, WindowsFamiliesExistThroughTheirMetricCompatibleSubstitutes)
{
    EXPECT_TRUE(deviceFontFamilyExists("Arial"));
    // The lower-case spelling shows that families are found without regard to letter case.
    EXPECT_TRUE(deviceFontFamilyExists("times new roman"));
    EXPECT_TRUE(deviceFontFamilyExists("Courier New"));
    EXPECT_TRUE(deviceFontFamilyExists("DejaVu Sans"));
    EXPECT_FALSE(deviceFontFamilyExists("No Such Family"));
    EXPECT_FALSE(deviceFontFamilyExists(""));
}

TEST_F(DeviceFontsTest, MatchFollowsFamilyAndMetricsComeFromTheWindowsTables)
{
    DeviceFontRequest request;
    request.face = "Arial";
    // A negative height sets the em size, so 2048 units span 20 pixels: 1854 units give 18.1 and
    // 434 give 4.2 before rounding.
    request.height = -20;
    auto font = DeviceFont::create(request);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->familyName(), "Liberation Sans");
    // usWinAscent 1854 and usWinDescent 434 of 2048 units, rounded up at 20 px (the
    // hhea line metrics would give 18 and 4).
    EXPECT_EQ(font->metrics().ascent, 19);
    EXPECT_EQ(font->metrics().descent, 5);
    EXPECT_EQ(font->metrics().averageWidth, 12);
    EXPECT_TRUE(font->codePages() & kCodePageLatin1);
    EXPECT_GT(font->advance(U'W'), font->advance(U'i'));

    request.face = "Courier New";
    auto mono = DeviceFont::create(request);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->familyName(), "Liberation Mono");
    // Equal advances for a wide and a narrow letter show that a fixed-pitch font was matched.
    EXPECT_EQ(mono->advance(U'W'), mono->advance(U'i'));
}

TEST_F(DeviceFontsTest, PositiveHeightAsksForTheCellHeight)
{
    DeviceFontRequest request;
    request.face = "Arial";
    request.height = 24;
    auto font = DeviceFont::create(request);
    ASSERT_TRUE(font);
    // A positive height covers ascent plus descent, not the em. One pixel of tolerance either way
    // allows for rounding to whole pixels.
    int32_t cell = font->metrics().ascent + font->metrics().descent;
    EXPECT_GE(cell, 23);
    EXPECT_LE(cell, 25);
}

TEST_F(DeviceFontsTest, BoldAndWidthChangeAdvances)
{
    DeviceFontRequest request;
    request.face = "Arial";
    request.height = -30;
    auto plain = DeviceFont::create(request);
    request.bold = true;
    auto bold = DeviceFont::create(request);
    // Bold is taken back so that the third font differs from the plain one in width alone.
    request.bold = false;
    // The width is given as an average character width, so doubling it stretches the advances by
    // two. The ascent must stay the same because the height did not change.
    request.width = plain->metrics().averageWidth * 2;
    auto wide = DeviceFont::create(request);
    ASSERT_TRUE(plain && bold && wide);
    EXPECT_GE(bold->advance(U'n'), plain->advance(U'n'));
    EXPECT_NEAR(wide->advance(U'n'), 2 * plain->advance(U'n'), 2);
    EXPECT_EQ(wide->metrics().ascent, plain->metrics().ascent);
}

TEST_F(DeviceFontsTest, GlyphsRenderAboveTheBaseline)
{
    DeviceFontRequest request;
    request.face = "DejaVu Sans";
    request.height = -16;
    auto font = DeviceFont::create(request);
    ASSERT_TRUE(font);
    DeviceGlyphImage glyph;
    ASSERT_TRUE(font->renderGlyph(U'H', false, glyph));
    EXPECT_GT(glyph.width, 0);
    // The top is counted upwards from the baseline, so a capital in a 16-pixel font reaches above
    // 8 but not past the ascent.
    EXPECT_GT(glyph.top, 8);
    EXPECT_LE(glyph.top, font->metrics().ascent);
    ASSERT_TRUE(font->renderGlyph(U'H', true, glyph));
    EXPECT_TRUE(glyph.mono);
    // Mono images pack eight pixels into a byte and round each row up to whole bytes: a width of
    // 10 gives a pitch of 2.
    EXPECT_EQ(glyph.pitch, (glyph.width + 7) / 8);
    // A space renders successfully with no width, so an empty image is not a failure.
    ASSERT_TRUE(font->renderGlyph(U' ', false, glyph));
    EXPECT_EQ(glyph.width, 0);
}

TEST_F(DeviceFontsTest, FamilyListHoldsEachInstalledFamilyOnce)
{
    auto families = deviceFontFamilies();
    for (const char* family : {"Liberation Sans", "Liberation Serif", "Liberation Mono", "DejaVu Sans"})
        EXPECT_EQ(std::count(families.begin(), families.end(), family), 1) << family;
    // On Windows a leading '@' marks the vertical-writing variant of a family, which must not be
    // listed.
    for (const std::string& family : families)
        EXPECT_NE(family[0], '@');
    // Substitutes make names exist, but the list names only what is installed.
    EXPECT_EQ(std::count(families.begin(), families.end(), "Arial"), 0);
}

TEST_F(DeviceFontsTest, CodePagesOfCharacters)
{
    // A plain ASCII letter belongs to every code page, so all bits are set and it never narrows
    // the choice of font.
    EXPECT_EQ(codePagesOfCharacter(U'A'), 0xFFFFFFFFu);
    EXPECT_EQ(codePagesOfCharacter(U'\u00e9'), kCodePageLatin1);
    EXPECT_EQ(codePagesOfCharacter(U'\u3042'), kCodePageJapanese);
    EXPECT_EQ(codePagesOfCharacter(U'\uac00'), kCodePageKorean);
    // Only one bit is tested, since an ideograph can belong to several East Asian code pages at
    // once.
    EXPECT_TRUE(codePagesOfCharacter(U'\u4e00') & kCodePageSimplifiedChinese);
}

}  // namespace
}  // namespace vx
