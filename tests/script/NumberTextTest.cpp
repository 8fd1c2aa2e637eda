/*
 * Checks the conversions between numbers and text: doubles and integers to narrow and wide text,
 * strict and lenient parsing, and scaling by powers of ten. Most tests run a table of inputs with
 * exact expected results, so they also hold down results that differ from the nearest value, such
 * as digits lost in the formatting loop or integers wrapping in 32 bits. Parsing cases start from
 * a marker value in the output to show whether a failed call wrote to it. The tests share no
 * state.
 */
#include "script/NumberText.h"

#include "runtime/CString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace vx {
namespace {

// Also checks that the returned length leaves out the terminator. A mismatch is recorded, yet the
// text is still returned for the caller's own comparison.
std::string format(double x)
{
    char buffer[kNumberTextCapacity];
    size_t length = formatNumber(x, buffer);
    EXPECT_EQ(length, std::strlen(buffer));
    return buffer;
}

TEST(NumberText, FormatsNumbersWithFifteenDigits)
{
    const double below1e21 = std::nextafter(1e21, 0.0);
    // The neighbour just below 1e-6, not 1e6. Fifteen digits can't tell it from 1e-6, so rounding
    // must carry into a new leading digit and adjust the exponent.
    const double below1e6 = std::nextafter(1e-6, 0.0);
    // The cases fix where exponent form starts. 99999999999999.99 rounds to a 15-digit integer and
    // stays plain, while 1e15 needs 16 digits and becomes "1e+15". At the small end 1e-5 is plain
    // and 1e-6 is not.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {-0.5, "-0.5"},
        {-0.0, "0"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123.456, "123.456"},
        {0.1 + 0.2, "0.3"},
        {1e-5, "0.00001"},
        {1.25e-3, "0.00125"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {below1e6, "1e-6"},
        {-below1e6, "-1e-6"},
        {1e15, "1e+15"},
        {2147483648.0, "2147483648"},
        {-2147483648.0, "-2147483648"},
        {2147483647.0, "2147483647"},
        {4294967296.0, "4294967296"},
        {1.5, "1.5"},
        {-1234.5678, "-1234.5678"},
        {1.2345678901234567e19, "1.23456789012346e+19"},
        {1e300, "9.99999999999999e+299"},
        {99999999999999.99, "100000000000000"},
        {0.9999999999999999, "1"},
        {0.09999999999999999, "0.1"},
        {below1e21, "1e+21"},
        {-below1e21, "-1e+21"},
        {1e21, "1e+21"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324"},
        // The digit loop's own rounding, not the nearest 15-digit text.
        {std::numeric_limits<double>::max(), "1.79769313486231e+308"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::nan(""), "NaN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format(c.value), c.text) << c.text;
}

TEST(NumberText, WideFormIsTheSameText)
{
    char16_t wide[kNumberTextCapacity];
    size_t length = numberToWideString(-1.5e-7, wide);
    EXPECT_EQ(std::u16string(wide, length), u"-1.5e-7");
    EXPECT_EQ(wide[length], 0);
}

TEST(NumberText, FormatsIntegersInEveryRadix)
{
    // The longest text here is the lowest int32 in binary: a sign, 32 digits and the terminator,
    // 34 characters.
    char buffer[40];
    struct Case {
        int32_t value;
        int radix;
        const char* text;
    } cases[] = {
        {0, 10, "0"},
        {255, 16, "ff"},
        {-255, 16, "-ff"},
        {35, 36, "z"},
        {5, 2, "101"},
        {-2147483647 - 1, 10, "-2147483648"},
        {-2147483647 - 1, 2, "-10000000000000000000000000000000"},
        {2147483647, 36, "zik0zj"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatIntegerRadix(c.value, c.radix, buffer), static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(buffer, c.text);
    }
    // 1 and 37 lie just outside the accepted radixes, 2 to 36.
    EXPECT_EQ(formatIntegerRadix(1, 1, buffer), -1);
    EXPECT_EQ(formatIntegerRadix(1, 37, buffer), -1);
    char16_t wide[40];
    EXPECT_TRUE(intToWideStringRadix(-255, wide, 16));
    EXPECT_EQ(std::u16string(wide), u"-ff");
    EXPECT_FALSE(intToWideStringRadix(1, wide, 0));
    EXPECT_EQ(intToStringRadix(1, 40), nullptr);
    // The caller owns the returned text and releases it with textFree, so the first text is freed
    // before the pointer is reused.
    char* owned = intToStringRadix(-36, 36);
    EXPECT_STREQ(owned, "-10");
    textFree(owned);
    owned = numberToString(0.1 + 0.2);
    EXPECT_STREQ(owned, "0.3");
    textFree(owned);
}

TEST(NumberText, ParsesIntegersStrictAndLenient)
{
    int32_t out = 7;
    EXPECT_TRUE(parseInteger("ff", out, 16, true));
    EXPECT_EQ(out, 255);
    // Lenient parsing skips leading whitespace and stops at the first character that is no digit
    // of the radix: "f" gives 15, "g" ends the number, and the sign makes it -15.
    EXPECT_TRUE(parseInteger(" \t-fg", out, 16, false));
    EXPECT_EQ(out, -15);
    // Set again because the successful calls above changed it; the check after the failures relies
    // on this 7.
    out = 7;
    EXPECT_FALSE(parseInteger("fg", out, 16, true));
    EXPECT_FALSE(parseInteger("-", out, 10, false));
    EXPECT_FALSE(parseInteger("  ", out, 10, false));
    EXPECT_FALSE(parseInteger("x1", out, 10, false));
    EXPECT_FALSE(parseInteger("1", out, 37, false));
    EXPECT_FALSE(parseInteger(nullptr, out, 10, false));
    EXPECT_EQ(out, 7);  // failures leave the output alone
    // Accumulation wraps in 32 bits.
    EXPECT_TRUE(parseInteger("4294967297", out, 10, true));
    // 4294967297 is 2^32 + 1, which leaves 1.
    EXPECT_EQ(out, 1);
    EXPECT_TRUE(parseInteger("-2147483648", out, 10, true));
    EXPECT_EQ(out, -2147483647 - 1);
    EXPECT_TRUE(parseIntegerWide(u"+Zz", out, 36, true));
    EXPECT_EQ(out, 35 * 36 + 35);
    EXPECT_FALSE(parseIntegerWide(u"1\u0661", out, 10, true));  // other scripts' digits are no digits
    EXPECT_FALSE(parseIntegerWide(nullptr, out, 10, true));
}

TEST(NumberText, ParseIntTextAndPrefixes)
{
    EXPECT_EQ(parseIntText("  -12px", 10), -12);
    EXPECT_TRUE(std::isnan(parseIntText("px", 10)));
    EXPECT_TRUE(std::isnan(parseIntText("12", 37)));
    EXPECT_TRUE(std::isnan(parseIntText("-", 10)));
    // Thirty-five ones are 2^35 - 1, so this result does not wrap at 32 bits as parseInteger's
    // does.
    EXPECT_EQ(parseIntText("11111111111111111111111111111111111", 2), 34359738367.0);
    // The literal is split so that the "1" is not read as part of the hex escape.
    EXPECT_TRUE(std::isnan(parseIntText("\xff" "1", 10)));

    EXPECT_TRUE(isOctalText("-017"));
    EXPECT_TRUE(isOctalText("0"));
    EXPECT_FALSE(isOctalText("019"));
    EXPECT_FALSE(isOctalText("17"));
    // Only the prefix counts: one optional sign, then 0x in either case. Digits need not follow,
    // but leading space or a second sign fails.
    EXPECT_TRUE(isHexPrefix("+0X1f"));
    EXPECT_TRUE(isHexPrefix("0x"));
    EXPECT_FALSE(isHexPrefix(" 0x1"));
    EXPECT_FALSE(isHexPrefix("--0x1"));
}

TEST(NumberText, ParsesDecimalNumbers)
{
    // An exponent mark without digits is accepted even when strict, so "1e" is 1, but a text
    // without mantissa digits fails even when lenient. "0e400" must stay 0, although 10^400 is
    // beyond a double.
    struct Case {
        const char* text;
        bool strict;
        bool ok;
        double value;
    } cases[] = {
        {"1.5e3", true, true, 1500},
        {"-.5", true, true, -0.5},
        {"\t\r\n 42", true, true, 42},
        {"12abc", false, true, 12},
        {"12abc", true, false, 0},
        {"1.5x", true, false, 0},
        {"1.5x", false, true, 1.5},
        {"1.2.3", false, true, 1.2},
        {"", true, false, 0},
        {".", false, false, 0},
        {"-", false, false, 0},
        {"e5", false, false, 0},
        {"1e", true, true, 1},
        {"1e+", true, true, 1},
        {"5.", true, true, 5},
        {"0.1", true, true, 0.1},
        {"1e-6", true, true, 1e-6},
        {"1e400", true, true, std::numeric_limits<double>::infinity()},
        {"0e400", true, true, 0},
        {"1e-400", true, true, 0},
        {"4.9e-324", true, true, std::numeric_limits<double>::denorm_min()},
        {"1e4294967296", true, true, 1},  // the exponent wraps in 32 bits
    };
    for (const Case& c : cases) {
        double out = -7;
        EXPECT_EQ(parseNumber(c.text, out, c.strict), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : -7) << c.text;
    }
}

TEST(NumberText, DecimalTextsGiveTheNearestNumber)
{
    // The number a text parses to is the one its digits stand for, as a literal of the same
    // digits in a script is: neither a few units of the last place off nor overflowing.
    const double max = std::numeric_limits<double>::max();
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one, 2^53.
    // 2e-324 is less than half the smallest denormal, so it becomes 0.
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1.7976931348623157e308", max},
        {"-1.7976931348623157e308", -max},
        {"1.7976931348623159e308", std::numeric_limits<double>::infinity()},
        {"3.14159", 3.14159},
        {"0.15", 0.15},
        {"760.9624", 760.9624},
        {"2.2250738585072014e-308", 2.2250738585072014e-308},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"2e-324", 0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"0.000000000000000000000000000001e30", 1},
        {"00012.50", 12.5},
        {"9007199254740993", 9007199254740992.0},
    };
    for (const Case& c : cases) {
        double out = -7;
        EXPECT_TRUE(parseNumber(c.text, out, true)) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
}

TEST(NumberText, ScalingKeepsTheRoundingOfEachStep)
{
    // The expected value multiplies in two steps, 10^2 then 10^4, rounding after each. A single
    // multiplication by 1e6 could differ in the last bit.
    EXPECT_EQ(scaleByPowerOfTen(6, 1e-6), 1e-6 * 100 * 10000);
    EXPECT_EQ(scaleByPowerOfTen(0, 3.5), 3.5);
    EXPECT_EQ(scaleByPowerOfTen(-1, 5), 0.5);
    // 10^-324 rounds to zero as a double, so multiplying by it in one step would lose the 5.
    EXPECT_EQ(scaleByPowerOfTen(-324, 5), std::numeric_limits<double>::denorm_min());
    // 10^1000 overflows to infinity, and zero times infinity would be NaN.
    EXPECT_EQ(scaleByPowerOfTen(1000, 0), 0);
    EXPECT_EQ(roundHalfAway(2.5), 3);
    EXPECT_EQ(roundHalfAway(-2.5), -3);
    EXPECT_EQ(roundHalfAway(-2.4), -2);
}

}  // namespace
}  // namespace vx
