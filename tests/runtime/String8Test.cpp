/*
 * Checks the byte string class and the C-string helpers: buffer growth, the difference between no
 * buffer and an empty one, and the edge results of formatting, URL encoding, query building,
 * searching and number parsing. Results reach the expectations as std::string through two small
 * helpers, one reading a string in place, the other consuming a heap text. URL encoding can depend
 * on the system code page, a process-wide setting, so the test concerned sets it through a scope
 * object that resets it on exit.
 */
#include "runtime/String8.h"

#include "platform/CodePages.h"
#include "runtime/CString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace vx;

namespace {

std::string textOf(const String8& s)
{
    return s.text() ? std::string(s.text(), size_t(s.length())) : std::string("<none>");
}

// Consumes its argument: the text is copied up to its terminator, then freed, so the caller must
// not use the pointer again.
std::string taken(char* text)
{
    std::string s = text ? text : "<null>";
    textFree(text);
    return s;
}

// Runs with a chosen system code page and restores the locale's afterwards.
struct CodePageScope {
    explicit CodePageScope(uint32_t cp) { platform::setSystemCodePage(cp); }
    // Drops the setting rather than restoring an earlier one, so an inner scope does not bring
    // back the page of an outer one.
    ~CodePageScope() { platform::resetSystemCodePage(); }
};

}  // namespace

TEST(String8, ConstructionAndAssignmentKeepBufferlessApartFromEmpty)
{
    String8 none;
    EXPECT_FALSE(none.hasBuffer());
    String8 empty(nullptr);
    EXPECT_TRUE(empty.hasBuffer());
    EXPECT_EQ(empty.length(), 0);
    EXPECT_EQ(empty.capacity(), 1);
    EXPECT_FALSE(none.equals(empty));
    EXPECT_TRUE(none.equals(String8()));
    EXPECT_TRUE(String8("ab").equals(String8("ab")));

    String8 copyOfNone(none);
    EXPECT_FALSE(copyOfNone.hasBuffer());

    String8 s("hello");
    s.assignString(none);
    EXPECT_FALSE(s.hasBuffer());
    s.assignN("abcdef", 3);
    EXPECT_EQ(textOf(s), "abc");
    // Assignment leaves no slack: three bytes and the terminator.
    EXPECT_EQ(s.capacity(), 4);
    s.assignString(s);  // self-assignment keeps the text
    EXPECT_EQ(textOf(s), "abc");
    // The source lies inside the text being replaced, so its bytes must be moved before they are
    // overwritten or released.
    s.assign(s.text() + 1);  // assigning from its own buffer
    EXPECT_EQ(textOf(s), "bc");
}

TEST(String8, AppendGrowthFollowsTheCapacityRule)
{
    // The needed size counts the terminator: 1018 + 10 + 1 = 1029, plus 256 is 1285; 2000 + 10 + 1
    // = 2011, plus half of 2001 is 3011. The old size picks the rule, for 1029 is already above
    // 1024 yet still gains only 256.
    struct Case {
        int32_t length;
        int32_t appended;
        int32_t expectedCapacity;
    } cases[] = {
        {1018, 10, 1285},  // small strings grow by 256 past what is needed
        {2000, 10, 3011},  // larger ones by half their capacity
        {0, 3, 260},
    };
    for (const Case& c : cases) {
        String8 s(std::string(size_t(c.length), 'x').c_str());
        ASSERT_EQ(s.capacity(), c.length + 1);
        s.append(std::string(size_t(c.appended), 'y').c_str());
        EXPECT_EQ(s.capacity(), c.expectedCapacity) << c.length;
        EXPECT_EQ(s.length(), c.length + c.appended);
        EXPECT_EQ(s.text()[s.length()], 0);
    }

    String8 none;
    none.appendChar('a');
    // Appending one byte adds the step to the old capacity, not to the needed size: 0 + 256.
    EXPECT_EQ(none.capacity(), 256);
    none.appendChar(0);  // a zero byte is stored like any other
    EXPECT_EQ(none.length(), 2);

    String8 self("abc");
    self.appendString(self);  // the source lies in the buffer that is replaced
    EXPECT_EQ(textOf(self), "abcabc");
    // The capacity is now 7 + 256 = 263 and 13 bytes are needed, so the text is copied within one
    // buffer. A copy running up to the terminator would overwrite the very zero it looks for.
    self.appendString(self);  // and once without growing
    EXPECT_EQ(textOf(self), "abcabcabcabc");
}

TEST(String8, TextsBuiltByteByByteGrowByHalfTheirCapacityOnceLarge)
{
    // escape() and the URL encoders build their texts a byte at a time: a text of
    // megabytes must not be copied again for every 256 bytes it gains.
    String8 small;
    // 255 letters and the terminator fill the first 256 bytes, so the last letter forces the
    // second step.
    for (int i = 0; i < 256; ++i)
        small.appendChar('a');
    EXPECT_EQ(small.capacity(), 512);  // below 1024: 256 more each time

    String8 s(std::string(2000, 'x').c_str());
    ASSERT_EQ(s.capacity(), 2001);
    s.appendChar('y');
    EXPECT_EQ(s.capacity(), 2001 + 1000);
    EXPECT_EQ(s.length(), 2001);

    String8 built;
    int moves = 0;
    const char* buffer = nullptr;
    for (int i = 0; i < (1 << 20); ++i) {
        built.appendChar(char('a' + i % 26));
        // A changed address counts as a move. Four steps of 256 reach 1024, then about 18 steps of
        // half the capacity pass 2^20, some 22 in all; fixed steps of 256 would take about 4096.
        if (built.text() != buffer) {
            buffer = built.text();
            ++moves;
        }
    }
    EXPECT_EQ(built.length(), 1 << 20);
    EXPECT_EQ(built.text()[(1 << 20) - 1], char('a' + ((1 << 20) - 1) % 26));
    EXPECT_EQ(built.text()[built.length()], 0);
    EXPECT_LT(moves, 30);
}

TEST(String8, AppendIntAndHexByte)
{
    // The lowest int32_t has no positive counterpart, so a conversion must not simply negate it as
    // an int32_t. Radixes 2 and 36 work, while 1 and 37 append nothing.
    struct Case {
        int32_t value;
        int32_t radix;
        const char* expected;
    } cases[] = {
        {-2147483647 - 1, 10, "-2147483648"}, {255, 16, "ff"}, {0, 10, "0"},
        {35, 36, "z"},      {-5, 2, "-101"},  {7, 1, ""},      {7, 37, ""},
    };
    for (const Case& c : cases) {
        String8 s("");
        s.appendInt(c.value, c.radix);
        EXPECT_EQ(textOf(s), c.expected) << c.value << " radix " << c.radix;
    }
    String8 h;
    // Always two upper-case digits, unlike the radix conversion above.
    h.appendHexByte(0x0F);
    h.appendHexByte(0xA9);
    EXPECT_EQ(textOf(h), "0FA9");
}

TEST(String8, FormatDirectives)
{
    String8 s("old text");
    s.format("%2:%2", 5, 12);
    EXPECT_EQ(textOf(s), "05:12");
    // A doubled percent sign is no escape: neither byte reaches the result.
    s.format("100%%");
    EXPECT_EQ(textOf(s), "100");
    // %b writes t or f, %3 the first three bytes of a text, and the unknown %x nothing.
    s.format("%d|%s|%c|%b%b|%3|%x", -42, "str", 'Q', 1, 0, "January", 9);
    EXPECT_EQ(textOf(s), "-42|str|Q|tf|Jan|");
    s.format("[%s][%3][%d]", nullptr, "ab", 2147483647);
    EXPECT_EQ(textOf(s), "[][ab][2147483647]");
    s.format("%d %d", 1);  // a missing argument appends nothing
    EXPECT_EQ(textOf(s), "1 ");
    s.format("%s=%d", 3, "x");  // arguments of the wrong kind append nothing
    EXPECT_EQ(textOf(s), "=");
    s.format("end%");
    EXPECT_EQ(textOf(s), "end");
    // The argument is read as signed, so all bits set prints as -1.
    s.appendFormat("+%d", uint32_t(0xFFFFFFFF));
    EXPECT_EQ(textOf(s), "end+-1");
    s.format(nullptr);
    EXPECT_FALSE(s.hasBuffer());
}

TEST(String8, SubstringTruncateCharAtLower)
{
    String8 s("Hello");
    // Both arguments are inclusive indices, with -1 for the end of the text. A range that ends
    // before it starts (3, 2) or beyond the last index 4 (0, 5) is not clipped but gives a
    // bufferless string.
    EXPECT_EQ(textOf(s.substring(1, 3)), "ell");
    EXPECT_EQ(textOf(s.substring(2, -1)), "llo");
    EXPECT_EQ(textOf(s.substring(3, 2)), "<none>");
    EXPECT_EQ(textOf(s.substring(0, 5)), "<none>");
    EXPECT_EQ(textOf(String8().substring(0, -1)), "<none>");

    s.truncate(9);
    EXPECT_EQ(textOf(s), "Hello");
    s.truncate(4);
    EXPECT_EQ(textOf(s), "Hell");

    String8 bytes("A\xE9");
    EXPECT_EQ(bytes.charAt(0), 65.0);
    // Bytes are signed: 0xE9 is 233 - 256 = -23. The result is a double so that an index out of
    // range can give NaN.
    EXPECT_EQ(bytes.charAt(1), -23.0);
    EXPECT_TRUE(std::isnan(bytes.charAt(2)));
    EXPECT_TRUE(std::isnan(bytes.charAt(-1)));

    String8 mixed("MiXeD \xC9Z");
    mixed.toLowerInPlace();
    EXPECT_EQ(textOf(mixed), "mixed \xC9z");
}

TEST(String8, UrlEncoding)
{
    CodePageScope cp(1252);
    String8 s("");
    // The first flag picks '+' or "%20" for a space; the full stop is escaped either way.
    s.appendUrlEncoded("a b.c", 6, true, false);
    EXPECT_EQ(textOf(s), "a+b%2Ec");
    s.assign("");
    s.appendUrlEncoded("a b.c", 6, false, false);
    EXPECT_EQ(textOf(s), "a%20b%2Ec");

    // With the code-page flag, version 6 text goes out in the system code page.
    s.assign("");
    s.appendUrlEncoded("\xC3\xA9", 6, true, true);
    EXPECT_EQ(textOf(s), "%E9");
    s.assign("");
    // Version 5 text is not converted, so its two bytes are escaped as they stand.
    s.appendUrlEncoded("\xC3\xA9", 5, true, true);
    EXPECT_EQ(textOf(s), "%C3%A9");

    String8 u("a b-\xC3\xA9");
    EXPECT_EQ(taken(u.percentEncode(true)), "a%20b-%C3%A9");
    EXPECT_EQ(taken(u.percentEncode(false)), "a b-%C3%A9");
    // A sequence cut short by the end of the text stops there.
    EXPECT_EQ(taken(String8("x\xE2\x82").percentEncode(false)), "x%E2%82");
    EXPECT_EQ(taken(String8("").percentEncode(true)), "<null>");
}

TEST(String8, QueryPairs)
{
    String8 page("page.php");
    EXPECT_FALSE(page.queryHasSeparator(6));
    // The flag is passed by reference: the first pair writes '?' and clears it, so the second
    // writes '&'.
    bool first = !page.queryHasSeparator(6);
    page.appendQueryPair("a b", "1&2", 6, false, false, first);
    page.appendQueryPair("c", "", 6, false, false, first);
    EXPECT_EQ(textOf(page), "page.php?a+b=1%262&c=");

    String8 withQuery("page.php?a=1");
    EXPECT_TRUE(withQuery.queryHasSeparator(6));
    first = !withQuery.queryHasSeparator(6);
    withQuery.appendQueryPair("b", "2", 6, false, false, first);
    EXPECT_EQ(textOf(withQuery), "page.php?a=1&b=2");

    String8 bare("");
    first = true;
    bare.appendQueryPair("k", "v", 6, false, true, first);
    EXPECT_EQ(textOf(bare), "k=v");

    // An '=' swallowed by a broken UTF-8 sequence is no separator in version 6 text.
    EXPECT_FALSE(String8("x\xE9=").queryHasSeparator(6));
    // 0xE9 announces a three-byte UTF-8 sequence, but in version 5 text each byte stands alone.
    EXPECT_TRUE(String8("x\xE9=").queryHasSeparator(5));
}

TEST(CString, DuplicationAndSearch)
{
    EXPECT_EQ(taken(strDup("abc")), "abc");
    EXPECT_EQ(strDup(nullptr), nullptr);
    char* withZero = strDupN("a\0b", 3);
    EXPECT_EQ(withZero[2], 'b');
    EXPECT_EQ(withZero[3], 0);
    textFree(withZero);
    EXPECT_EQ(taken(concatNew("ab", "cd")), "abcd");
    EXPECT_EQ(concatNew("ab", nullptr), nullptr);

    const char* t = "a.b.c";
    EXPECT_EQ(strChr(t, '.'), t + 1);
    // Unlike the standard strchr, a search for the zero byte does not find the terminator.
    EXPECT_EQ(strChr(t, 0), nullptr);
    EXPECT_EQ(strRChr(t, '.'), t + 3);
    EXPECT_EQ(strRChr("", '.'), nullptr);
    EXPECT_EQ(strStr(t, "b.c"), t + 2);
    EXPECT_EQ(strStr(t, ""), t);
    EXPECT_EQ(strStr(t, nullptr), t);
    EXPECT_EQ(strStr(t, "x"), nullptr);
}

TEST(CString, ComparisonsAndPrefixes)
{
    EXPECT_EQ(strCompare("abc", "abc"), 0);
    EXPECT_LT(strCompare("ab", "abc"), 0);
    EXPECT_LT(strCompare("\xE9", "a"), 0);  // bytes compare as signed values
    // The result is the difference of the first unequal bytes, not just a sign.
    EXPECT_EQ(strCompare("a\x80", "a\x7F"), -128 - 127);

    const char* header = "Content-Type: x";
    // A match returns the position just after the prefix, ready for reading the value.
    EXPECT_EQ(startsWithNoCase(header, "content-type:"), header + 13);
    EXPECT_EQ(startsWith(header, "content-type:"), nullptr);
    EXPECT_EQ(startsWith(header, "Content"), header + 7);
    EXPECT_EQ(startsWith("ab", "abc"), nullptr);
    EXPECT_EQ(startsWith(nullptr, "a"), nullptr);

    const char16_t* wide = u"HTTP/1.1";
    EXPECT_EQ(startsWithWide(wide, "HTTP/"), wide + 5);
    EXPECT_EQ(startsWithNoCaseWide(wide, "http/"), wide + 5);
    EXPECT_NE(startsWithWide(u"\u00E9t", "\xE9"), nullptr);  // prefix bytes read as unsigned

    EXPECT_TRUE(equalsNoCase("Width", "WIDTH"));
    EXPECT_FALSE(equalsNoCase("Width", "Widths"));
    EXPECT_FALSE(equalsNoCase("\xC9", "\xE9"));  // only ASCII letters fold
    EXPECT_FALSE(equalsNoCase(nullptr, nullptr));
    EXPECT_TRUE(equalsWithCase("ab", "ab", true));
    EXPECT_FALSE(equalsWithCase("ab", "AB", true));
    EXPECT_TRUE(equalsWithCase("ab", "AB", false));
}

TEST(CString, ParseInt)
{
    // Parsing stops at the first non-digit, and overflow wraps modulo 2^32: 4294967297 is 2^32 + 1
    // and gives 1.
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"123abc", 123}, {"-45", -45}, {"", 0}, {"x1", 0}, {"-", 0}, {"4294967297", 1},
        {"2147483648", -2147483647 - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseInt8(c.text), c.value) << c.text;
    EXPECT_EQ(parseIntWide(u"-77z"), -77);
    EXPECT_EQ(parseInt8(nullptr), 0);
    EXPECT_TRUE(isAsciiLetter('q'));
    EXPECT_FALSE(isAsciiLetter('['));
}

TEST(CString, TrimTrailingSpace)
{
    // Trimming writes into the text, so these are arrays, not literals.
    char text[] = " a b \t\r\n ";
    trimTrailingSpace(text);
    EXPECT_STREQ(text, " a b");
    char blank[] = " \t";
    trimTrailingSpace(blank);
    EXPECT_STREQ(blank, "");
    trimTrailingSpace(nullptr);
}
