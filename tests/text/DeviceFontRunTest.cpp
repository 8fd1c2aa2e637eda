#include "text/device/DeviceFontRun.h"

#include "render/PixelFormat.h"
#include "tests/text/TestFonts.h"
#include "text/device/DeviceFontNames.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx {
namespace {

class DeviceFontRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useTestFonts(); }
    FontExistenceCache m_fonts;
};

TEST_F(DeviceFontRunTest, InitMakesTheLogicalFont)
{
    DeviceFontRun run;
    EXPECT_TRUE(run.init(240, "_sans", DeviceFontRun::kBold | DeviceFontRun::kItalic, true, m_fonts));
    EXPECT_EQ(run.request().face, "Arial");
    EXPECT_TRUE(run.request().bold);
    EXPECT_TRUE(run.request().italic);
    EXPECT_EQ(run.request().charSet, kCharSetDefault);

    EXPECT_FALSE(run.init(240, "Not Installed Anywhere", 0x20, true, m_fonts));
    EXPECT_EQ(run.request().charSet, kCharSetShiftJis);

    // Without the check the name is taken as it is, cut to a face.
    EXPECT_TRUE(run.init(240, std::string(300, 'n'), 0, false, m_fonts));
    EXPECT_EQ(run.request().face, std::string(kDeviceFaceLimit, 'n'));
}

// Columns that hold ink.
std::vector<bool> inkedColumns(const std::vector<uint32_t>& words, int32_t width)
{
    std::vector<bool> columns(size_t(width), false);
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i] & 0xFFFFFF)
            columns[i % size_t(width)] = true;
    return columns;
}

TEST_F(DeviceFontRunTest, DrawsWithTheGivenAdvancesAndWidthScale)
{
    DeviceFontRun run;
    ASSERT_TRUE(run.init(16, "Arial", 0, true, m_fonts));
    const int32_t width = 120, height = 30;
    std::vector<uint32_t> words(size_t(width * height), 0);
    TextSurface surface{reinterpret_cast<uint8_t*>(words.data()), width, height, width * 4, kFormat32, false};
    DeviceTextOutput output(surface, nullptr);

    const uint8_t text[] = {'l', 0, 'l', 0};  // UTF-16, version 6
    const int32_t advances[] = {60, 10};
    run.draw(output, 16, 65536, 0, 20, 0xFFFFFF, text, 4, advances, 6);
    std::vector<bool> columns = inkedColumns(words, width);
    // The second glyph starts at its advance: a gap lies between the two strokes.
    EXPECT_TRUE(columns[1] || columns[2]);
    EXPECT_FALSE(columns[30]);
    EXPECT_TRUE(columns[61] || columns[62]);

    // Twice the width: the stroke of an "m" is wider than without scaling.
    auto strokeWidth = [&](int32_t scale) {
        std::fill(words.begin(), words.end(), 0);
        const uint8_t m[] = {'m'};
        run.draw(output, 16, scale, 0, 20, 0xFFFFFF, m, 1, nullptr, 5);
        int32_t count = 0;
        for (bool inked : inkedColumns(words, width))
            count += inked;
        return count;
    };
    int32_t natural = strokeWidth(65536);
    EXPECT_GT(natural, 5);
    EXPECT_NEAR(strokeWidth(2 * 65536), 2 * natural, 3);
    EXPECT_EQ(output.selectedFont(), nullptr);  // the run's font is not left selected
}

}  // namespace
}  // namespace vx
