/*
 * Checks character classification, membership lookups in two kinds of table, and the shortening of
 * text to a pixel width with an ellipsis. The shortening cases measure through a stub that gives a
 * character 10 pixels, so each expected string follows from counting characters and needs no real
 * font. Limits such as 55 or 205 lie between two multiples of 10, which keeps those cases off the
 * exact boundary.
 */
#include "text/field/TextHelpers.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Every byte is 10 pixels wide (continuation bytes count nothing).
class FixedMeasurer : public TextMeasurer {
public:
    int32_t averageCharWidth() override { return 10; }
    int32_t textWidth(std::string_view text) override
    {
        int32_t width = 0;
        // A UTF-8 continuation byte has 10 as its top two bits, so a character counts once, by its
        // lead byte: "\xc3\xa9" measures 10, not 20.
        for (char c : text)
            width += (uint8_t(c) & 0xC0) == 0x80 ? 0 : 10;
        return width;
    }
};

TEST(TextHelpersTest, SpacesAndLineEnds)
{
    for (char16_t ch : {u'\t', u'\n', u'\r', u' '})
        EXPECT_TRUE(isTextSpace(ch));
    EXPECT_FALSE(isTextSpace(0xA0));
    EXPECT_TRUE(isLineEnd(u'\n'));
    EXPECT_TRUE(isLineEnd(u'\r'));
    EXPECT_FALSE(isLineEnd(u'\t'));
}

TEST(TextHelpersTest, TableMembership)
{
    const char16_t sorted[] = {0x20, 0x3001, 0x3002, 0xFF0C};
    EXPECT_TRUE(wideTableContains(sorted, 0x20, 4));
    EXPECT_TRUE(wideTableContains(sorted, 0xFF0C, 4));
    EXPECT_FALSE(wideTableContains(sorted, 0x3003, 4));
    // The count bounds the search: with 0 not even the first entry is found.
    EXPECT_FALSE(wideTableContains(sorted, 0x20, 0));

    // Lead 0x81: trail 0x41 and the range 0x50..0x52; lead 0x82: trail 0x9F.
    const uint8_t table[] = {1, 0x81, 0x41, 2, 0x50, 0x52, 1, 0x82, 0x9F, 0};
    EXPECT_TRUE(multibyteTableContains(table, 0x8141));
    EXPECT_TRUE(multibyteTableContains(table, 0x8151));
    EXPECT_FALSE(multibyteTableContains(table, 0x8153));
    EXPECT_TRUE(multibyteTableContains(table, 0x829F));
    // Trail 0x41 is listed under lead 0x81 alone, so a match needs both bytes from the same lead.
    EXPECT_FALSE(multibyteTableContains(table, 0x8241));
    // A table cut short inside an entry ends there.
    const uint8_t cut[] = {1, 0x81, 2, 0x40, 0};
    EXPECT_FALSE(multibyteTableContains(cut, 0x8140));
}

TEST(TextHelpersTest, FittingTextIsUnchanged)
{
    FixedMeasurer measurer;
    EXPECT_EQ(fitTextWithEllipsis(measurer, "abcde", '\\', 55, EllipsisMode::CutMiddle), "abcde");
    EXPECT_EQ(fitTextWithEllipsis(measurer, "abcde", '.', 55, EllipsisMode::CutStart), "abcde");
}

TEST(TextHelpersTest, PathsKeepTheirStartAndFileName)
{
    FixedMeasurer measurer;
    std::string path = "C:\\movies\\archive\\season\\final.qvm";
    // The file name with its separator takes 100 pixels and the dots 30, which leaves 75 for the
    // head: "C:\movies\" would need 100, "C:\" fits.
    std::string fitted = fitTextWithEllipsis(measurer, path, '\\', 205, EllipsisMode::CutMiddle);
    EXPECT_LE(measurer.textWidth(fitted), 200);
    EXPECT_EQ(fitted.rfind("\\final.qvm"), fitted.size() - 10);
    size_t dots = fitted.find("...");
    ASSERT_NE(dots, std::string::npos);
    EXPECT_EQ(fitted[dots - 1], '\\');  // the head ends at a separator
    EXPECT_EQ(path.compare(0, dots, fitted, 0, dots), 0);
}

TEST(TextHelpersTest, HostNamesKeepWholeLabels)
{
    FixedMeasurer measurer;
    // "...example.org" takes 140 pixels; keeping "downloads." as well would take 240.
    std::string fitted = fitTextWithEllipsis(measurer, "media.downloads.example.org", '.', 165, EllipsisMode::CutStart);
    EXPECT_EQ(fitted, "...example.org");
}

TEST(TextHelpersTest, ShorteningStaysInsideTheText)
{
    FixedMeasurer measurer;
    // Nothing fits: the loops stop at the ends of the text.
    EXPECT_EQ(fitTextWithEllipsis(measurer, "abcdef", '\\', 0, EllipsisMode::CutMiddle), "...");
    EXPECT_EQ(fitTextWithEllipsis(measurer, "abcdef", '.', 0, EllipsisMode::CutStart), "...");
    EXPECT_EQ(fitTextWithEllipsis(measurer, "\\x\\y", '\\', 30, EllipsisMode::CutMiddle), "...");
    // Multi-byte characters are cut whole.
    std::string fitted = fitTextWithEllipsis(measurer, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
                                             '\\', 65, EllipsisMode::CutMiddle);
    // Seven characters take 70 pixels, over the limit of 65. The dots use 30, and the remaining 35
    // hold three whole characters.
    EXPECT_EQ(fitted, "\xc3\xa9\xc3\xa9\xc3\xa9...");
}

}  // namespace
}  // namespace vx
