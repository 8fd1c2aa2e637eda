/*
 * Draws text, lines and rectangles into small surfaces in memory and checks the pixels that
 * result. The fixture makes a 16-pixel font for each test; the test wraps a buffer in a
 * TextSurface, puts a DeviceTextOutput over it with or without a clip, and selects the font before
 * it measures or draws text. The results are then read straight from the buffer, so the expected
 * values follow the layout of the pixel format in use.
 */
#include "text/device/DeviceTextOutput.h"

#include "render/PixelFormat.h"
#include "tests/text/TestFonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vx {
namespace {

class DeviceTextOutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useTestFonts(); }

    // A failed assertion here makes GoogleTest skip the test body, so the tests can use m_font
    // without checking it.
    void SetUp() override
    {
        DeviceFontRequest request;
        request.face = "Arial";
        request.height = -16;
        m_font = DeviceFont::create(request);
        ASSERT_TRUE(m_font);
    }

    // A 32-bit surface filled with one word.
    struct Pixels {
        std::vector<uint32_t> words;
        // Points into words and owns nothing, so words must not be resized. A copied Pixels would
        // still draw into the buffer of the original.
        TextSurface surface;
        Pixels(int32_t width, int32_t height, uint8_t format, uint32_t fill, bool bottomUp = false)
            : words(size_t(width) * size_t(height), fill)
        {
            surface = TextSurface{reinterpret_cast<uint8_t*>(words.data()), width, height, width * 4, format,
                                  bottomUp};
        }
        // Reads rows in memory order and ignores bottomUp, which lets the bottom-up test see where
        // rows were really stored.
        uint32_t at(int32_t x, int32_t y) const { return words[size_t(y) * size_t(surface.width) + size_t(x)]; }
    };

    // Owned by the fixture, so it outlives the outputs in the test bodies, which receive only a
    // raw pointer.
    std::unique_ptr<DeviceFont> m_font;
};

TEST_F(DeviceTextOutputTest, MeasureIsTheSumOfAdvancesAndCharacterExtra)
{
    Pixels pixels(8, 8, kFormat32, 0);
    DeviceTextOutput output(pixels.surface, nullptr);
    output.selectFont(m_font.get());
    const std::u16string text = u"Wind";
    int32_t sum = 0;
    for (char16_t ch : text)
        sum += m_font->advance(ch);
    int32_t height = 0;
    EXPECT_EQ(output.measure(text.data(), text.size(), &height), sum);
    EXPECT_EQ(height, m_font->metrics().ascent + m_font->metrics().descent);
    // The extra follows every glyph, the last one included.
    output.setCharacterExtra(3);
    // Four characters with 3 extra each add 12; leaving out the last one would add only 9.
    EXPECT_EQ(output.measure(text.data(), text.size()), sum + 3 * int32_t(text.size()));
    EXPECT_EQ(output.measure(text.data(), 0), 0);
}

TEST_F(DeviceTextOutputTest, TextIsBlendedInItsColourWithinTheClipOnly)
{
    Pixels pixels(64, 32, kFormat32, 0x00FFFFFF);
    // The right edge is exclusive: column 9 may hold ink, column 10 may not.
    TextClip clip{0, 0, 10, 32};
    DeviceTextOutput output(pixels.surface, &clip);
    output.selectFont(m_font.get());
    const std::u16string text = u"MMMM";
    // Text colours carry red in the low byte, while the surface words carry it in bits 16 to 23,
    // so 0x0000FF is stored as 0xFF0000.
    int32_t width = output.draw(1, 20, text.data(), text.size(), 0x0000FF);  // red
    // The returned width is that of the whole text, though the clip lets only ten columns show.
    EXPECT_GT(width, 20);
    bool inked = false, solid = false;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            uint32_t p = pixels.at(x, y) & 0xFFFFFF;
            if (x >= 10 || y > 20) {
                EXPECT_EQ(p, 0xFFFFFFu) << x << "," << y;  // outside the clip or below the baseline
            } else if (p != 0xFFFFFF) {
                inked = true;
                solid |= p == 0xFF0000;
                EXPECT_EQ(p >> 16, 0xFFu);  // red stays full, green and blue fall
                // Red over white lowers green and blue by the same amount, so a half-covered pixel
                // is near 0xFF8080.
                EXPECT_EQ((p >> 8) & 0xFF, p & 0xFF);
            }
        }
    EXPECT_TRUE(inked);
    EXPECT_TRUE(solid);  // the stems of the M are fully covered
}

TEST_F(DeviceTextOutputTest, BottomUpSurfacesShowTheSamePicture)
{
    Pixels top(40, 24, kFormat32, 0), bottom(40, 24, kFormat32, 0, true);
    for (Pixels* pixels : {&top, &bottom}) {
        DeviceTextOutput output(pixels->surface, nullptr);
        output.selectFont(m_font.get());
        output.draw(2, 18, u"Tg", 2, 0xFFFFFF);
    }
    // Row 0 of the top-down buffer must equal row 23 of the bottom-up one, and so on through all
    // 24 rows.
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(top.at(x, y), bottom.at(x, 23 - y)) << x << "," << y;
}

TEST_F(DeviceTextOutputTest, PremultipliedTargetsGetOnlyOpaqueTextPixels)
{
    Pixels pixels(40, 24, kFormat32Alpha, 0);
    DeviceTextOutput output(pixels.surface, nullptr);
    output.selectFont(m_font.get());
    output.draw(2, 18, u"Ag", 2, 0x203040);
    int32_t set = 0;
    for (uint32_t p : pixels.words) {
        // The colour 0x203040 has red 0x40, green 0x30 and blue 0x20, which is stored as
        // 0xFF403020 with full alpha. No partly covered value may appear.
        EXPECT_TRUE(p == 0 || p == 0xFF403020u) << std::hex << p;
        set += p != 0;
    }
    // Without this count a surface left blank would pass the loop above.
    EXPECT_GT(set, 10);

    // A line without width covers a one-pixel column.
    std::fill(pixels.words.begin(), pixels.words.end(), 0);
    output.drawLine(5, 2, 5, 12, 0xFFFFFF);
    // The end point is excluded: a line from y 2 to 12 sets rows 2 to 11.
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 40; ++x)
            EXPECT_EQ(pixels.at(x, y) != 0, x == 5 && y >= 2 && y < 12) << x << "," << y;
}

TEST_F(DeviceTextOutputTest, RectanglesAreNormalisedAndClipped)
{
    Pixels pixels(16, 16, kFormat32, 0);
    TextClip clip{2, 2, 14, 14};
    DeviceTextOutput output(pixels.surface, &clip);
    // Narrows the clip given at construction and does not replace it: 2 to 14 met with 0 to 12
    // leaves 2 to 12 on both axes.
    output.intersectClip(TextClip{0, 0, 12, 12});
    // The corners come in reverse order and lie outside the surface. Once ordered they cover all
    // of it, so the clip alone bounds the result.
    output.fillRect(20, 20, -5, -5, 0x00FF00);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            EXPECT_EQ(pixels.at(x, y) & 0xFFFFFF, (x >= 2 && x < 12 && y >= 2 && y < 12) ? 0x00FF00u : 0u);
}

TEST_F(DeviceTextOutputTest, SixteenBitTargetsAreDrawn)
{
    std::vector<uint16_t> words(32 * 24, 0);
    // The pitch is in bytes: 32 pixels of two bytes make 64.
    TextSurface surface{reinterpret_cast<uint8_t*>(words.data()), 32, 24, 64, kFormat565, false};
    DeviceTextOutput output(surface, nullptr);
    output.selectFont(m_font.get());
    output.draw(1, 18, u"H", 1, 0xFFFFFF);
    // The stems of the H are fully covered: white; the rest stays black or grey.
    EXPECT_NE(std::find(words.begin(), words.end(), 0xFFFF), words.end());
    // The first word lies above and to the left of the letter, so it shows that the background is
    // left alone.
    EXPECT_EQ(words[0], 0);
}

TEST_F(DeviceTextOutputTest, CharactersTheFontLacksAreDrawnInALinkedFont)
{
    Pixels pixels(200, 32, kFormat32, 0);
    DeviceTextOutput output(pixels.surface, nullptr);
    output.selectFont(m_font.get());
    // Arabic letters: the Latin font lacks them; another installed family has them.
    const std::u16string text = u"ab\u0628\u062a";
    int32_t width = output.draw(0, 20, text.data(), text.size(), 0xFFFFFF);
    // Both Arabic letters share one linked font, so the count is 1 and not 2.
    EXPECT_EQ(output.linkedFontCount(), 1u);
    EXPECT_GT(width, m_font->advance(U'a') + m_font->advance(U'b'));
    bool inkPastLatin = false;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = m_font->advance(U'a') + m_font->advance(U'b') + 1; x < 200; ++x)
            inkPastLatin |= pixels.at(x, y) != 0;
    EXPECT_TRUE(inkPastLatin);

    // Japanese has no installed font: the selected font measures it, and the failed
    // mapping is not asked again.
    const std::u16string japanese = u"\u3042\u3044";
    EXPECT_GT(output.measure(japanese.data(), japanese.size()), 0);
    // The count still includes only the Arabic font, as a mapping that fails adds no linked font.
    EXPECT_EQ(output.linkedFontCount(), 1u);
    // Selecting another font gives the linked fonts back.
    output.selectFont(nullptr);
    EXPECT_EQ(output.linkedFontCount(), 0u);
}

}  // namespace
}  // namespace vx
