/*
 * Checks conversions between UTF-8, UTF-16 and code-page bytes, along with case mapping, UTF-16
 * comparison and colour premultiplication. The bulk UTF-8 decoder is held against a plain walk
 * over single sequences, since both must agree on malformed input too. Converters that return heap
 * texts are read through helpers that copy and free the result. The system code page is
 * process-wide state, set for a scope or derived from environment variables, so the tests that
 * change it reset it before they end.
 */
#include "runtime/TextEncoding.h"

#include "platform/CodePages.h"
#include "runtime/CaseTables.h"
#include "runtime/CString.h"
#include "runtime/WideColor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#include <algorithm>

using namespace vx;

namespace {

// Frees the text after copying it, so each converter result can be checked in one expression. A
// null result shows as "<null>", distinct from an empty text.
std::string taken(char* text)
{
    std::string s = text ? text : "<null>";
    textFree(text);
    return s;
}

// The copy stops at the first zero unit, so a zero unit written for a cut sequence shows up simply
// as the end of the text.
std::u16string takenWide(char16_t* units)
{
    std::u16string s = units ? units : u"<null>";
    textFree(units);
    return s;
}

std::vector<char16_t> decode(const std::string& bytes, int32_t capacity, int32_t* count)
{
    // One unit more than the decoder is told about: it must still hold 0x7777 afterwards, or the
    // decoder wrote past its capacity.
    std::vector<char16_t> out(size_t(capacity) + 1, 0x7777);
    *count = utf8ToUtf16(bytes.data(), int32_t(bytes.size()), out.data(), capacity);
    return out;
}

struct CodePageScope {
    explicit CodePageScope(uint32_t cp) { platform::setSystemCodePage(cp); }
    ~CodePageScope() { platform::resetSystemCodePage(); }
};

// The decoder as the sequence table defines it, one sequence at a time.
std::u16string referenceDecode(const std::string& bytes, bool* truncated)
{
    std::u16string out;
    *truncated = false;
    size_t i = 0;
    while (i < bytes.size()) {
        int32_t n = utf8SequenceLength(uint8_t(bytes[i]));
        // A sequence announcing more bytes than remain becomes one zero unit and ends the walk,
        // which is what the bulk decoder is expected to write as well.
        if (i + size_t(n) > bytes.size()) {
            *truncated = true;
            out.push_back(0);
            break;
        }
        // The single-sequence decoder is given no length, so the copy ends in a zero byte that
        // stops it.
        std::string seq = bytes.substr(i, size_t(n)) + std::string(1, '\0');
        char16_t unit;
        utf8Decode(seq.data(), &unit);
        out.push_back(unit);
        // Advances by the announced length even when the continuation bytes were bad, so those
        // bytes are not decoded again.
        i += size_t(n);
    }
    return out;
}

}  // namespace

TEST(Utf8, DecodeFollowsTheSequenceTable)
{
    // The length returned is the one the lead byte announces, not the number of good bytes: a lone
    // 0xE2 still returns 3, so a caller must check the end before advancing. For E2 82 AC the
    // payload bits 2, 2 and 0x2C give 0x2000 + 0x80 + 0x2C = 0x20AC.
    struct Case {
        const char* bytes;
        int32_t length;
        char16_t unit;
    } cases[] = {
        {"A", 1, u'A'},
        {"\x80", 1, 0x0080},                // a lone continuation byte is its own unit
        {"\xC3\xA9", 2, 0x00E9},
        {"\xC3" "A", 2, 0xFFFD},            // bad continuation is still consumed
        {"\xC0\x80", 2, 0x0000},            // overlong forms are accepted
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xED\xA0\xBD", 3, 0xD83D},        // surrogates decode one by one
        {"\xF0\x9F\x98\x80", 4, 0xFFFD},    // beyond the Basic Multilingual Plane
        {"\xFC\x80\x80\x80\x80\x80", 6, 0xFFFD},
        {"\xE2", 3, 0xFFFD},                // the terminator is never read past
    };
    for (const Case& c : cases) {
        // Starts with a value no case expects, so a decoder that leaves the unit unwritten is
        // noticed.
        char16_t unit = 0x1234;
        EXPECT_EQ(utf8Decode(c.bytes, &unit), c.length) << c.bytes;
        EXPECT_EQ(unit, c.unit) << c.bytes;
    }

    const char* text = "a\xE2\x82\xAC";
    char16_t unit;
    EXPECT_EQ(utf8DecodeChecked(text + 1, text + 4, &unit), 3);
    EXPECT_EQ(unit, 0x20AC);
    // The limit cuts off the third byte. A return of 0 covers both a cut sequence and an empty
    // range; the unit tells them apart, 0xFFFD against 0.
    EXPECT_EQ(utf8DecodeChecked(text + 1, text + 3, &unit), 0);
    EXPECT_EQ(unit, 0xFFFD);
    EXPECT_EQ(utf8DecodeChecked(text, text, &unit), 0);  // nothing before the limit
    EXPECT_EQ(unit, 0);
}

TEST(Utf8, ToUtf16CountsAndTruncation)
{
    int32_t count;
    // 0xE9 announces three bytes and so consumes 'B' and 'C' as well, though neither is a
    // continuation byte. Five bytes become three units.
    auto out = decode("\x41\xE9\x42\x43\x44", 10, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::u16string(out.data(), 3), u"A\uFFFDD");

    out = decode("\x41\xE9\x42", 10, &count);  // a cut last sequence gives a counted zero unit
    EXPECT_EQ(count, 2);
    EXPECT_EQ(out[0], u'A');
    EXPECT_EQ(out[1], 0);

    // Without an output buffer only the units are counted, and a cut sequence makes the whole
    // count 0. With a buffer the same kind of text keeps its earlier units and a zero unit.
    EXPECT_EQ(utf8ToUtf16("ab\xE2\x82", 4, nullptr, 0), 0);
    EXPECT_EQ(utf8ToUtf16("ab\xE2\x82\xAC", 5, nullptr, 0), 3);
    EXPECT_EQ(utf8ToUtf16(nullptr, 4, nullptr, 0), 0);

    // The output never receives more than its capacity.
    out = decode("abcdef", 4, &count);
    // A text that does not fit is refused as a whole: the count is 0 and the first unit is zeroed.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[4], 0x7777);
    // Long enough for the 16-byte blocks: a second whole block would end at unit 32, well past the
    // capacity of 20.
    std::string longText(40, 'z');
    out = decode(longText, 20, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out[20], 0x7777);
}

TEST(Utf8, BlockDecodingMatchesTheSequenceWalk)
{
    // Random mixes of ASCII, continuation bytes and lead bytes at every offset and length,
    // so that multi-byte sequences straddle the decoder's 16-byte blocks.
    std::mt19937 rng(7);
    const uint8_t pool[] = {'a', 'Z', ' ', 0x80, 0xA9, 0xBF, 0xC3, 0xD0, 0xE2, 0xEF, 0xF0, 0xFC};
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        size_t n = rng() % 70;
        // About two bytes in three are lower-case letters, so runs of plain text alternate with
        // lead and continuation bytes.
        for (size_t i = 0; i < n; ++i)
            bytes.push_back(char(rng() % 3 ? 'a' + char(rng() % 26) : char(pool[rng() % sizeof pool])));
        bool truncated;
        std::u16string expected = referenceDecode(bytes, &truncated);
        // No sequence yields more units than it has bytes, so capacity never limits the result
        // here.
        std::vector<char16_t> out(bytes.size() + 1);
        int32_t count = utf8ToUtf16(bytes.data(), int32_t(bytes.size()), out.data(), int32_t(out.size()));
        ASSERT_EQ(std::u16string(out.data(), size_t(count)), expected) << round;
        int32_t sized = utf8ToUtf16(bytes.data(), int32_t(bytes.size()), nullptr, 0);
        ASSERT_EQ(sized, truncated ? 0 : int32_t(expected.size())) << round;
    }
}

TEST(Utf8, EncodeStepBackAndUtf16ToUtf8)
{
    char buf[4] = {};
    // The last argument is the end of the buffer, not a size. A surrogate is encoded by itself in
    // three bytes, matching the decoder.
    EXPECT_EQ(utf8Encode(0xD83D, buf, buf + 3), 3);
    EXPECT_EQ(std::string(buf, 3), "\xED\xA0\xBD");
    EXPECT_EQ(utf8Encode(0x7FF, buf, buf + 2), 2);
    EXPECT_EQ(std::string(buf, 2), "\xDF\xBF");
    // Three bytes are needed and two are there: nothing is encoded and 0 is returned.
    EXPECT_EQ(utf8EncodeChar(0x20AC, buf, buf + 2), 0);
    EXPECT_EQ(utf8Encode(0x10041, buf, buf + 1), 1);  // the low 16 bits are encoded
    EXPECT_EQ(buf[0], 'A');

    const char16_t units[] = {u'a', 0xE9, 0x20AC};
    EXPECT_EQ(utf16ToUtf8(units, 3, nullptr, 0), 6);
    char out[8] = {'x', 'x'};
    // An exact fit is accepted, so no room for a terminator is required.
    EXPECT_EQ(utf16ToUtf8(units, 3, out, 6), 6);
    EXPECT_EQ(std::string(out, 6), "a\xC3\xA9\xE2\x82\xAC");
    out[0] = 'x';
    // One byte short gives 0 and zeroes the first byte, so the buffer reads as an empty text
    // instead of a partial one.
    EXPECT_EQ(utf16ToUtf8(units, 3, out, 5), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(utf16ToUtf8(units, 0, out, 5), 0);

    // The characters start at offsets 0, 1, 3 and 6. Each step skips a whole character, and a
    // fifth step would pass the start, hence null.
    const char* text = "a\xC3\xA9\xE2\x82\xAC" "b";
    const char* end = text + 7;
    EXPECT_EQ(utf8StepBack(end, 0, text), end);
    EXPECT_EQ(utf8StepBack(end, 1, text), text + 6);
    EXPECT_EQ(utf8StepBack(end, 2, text), text + 3);
    EXPECT_EQ(utf8StepBack(end, 3, text), text + 1);
    EXPECT_EQ(utf8StepBack(end, 4, text), text);
    EXPECT_EQ(utf8StepBack(end, 5, text), nullptr);
}

#if defined(__linux__)
// A text of more than 715 million units of three bytes each needs more bytes than an
// int32_t holds: the count says the text cannot be converted, rather than wrapping to a
// size that callers would allocate (or read as huge). The units are one mebibyte of
// U+20AC mapped again and again, so the text costs address space, not memory.
TEST(Utf8, Utf16ToUtf8RefusesTextsWhoseBytesPassTheLengthRange)
{
    constexpr size_t kChunk = size_t(1) << 20;
    constexpr size_t kUnits = 715827883;  // 3 x kUnits = INT32_MAX + 2
    // Two bytes per unit, rounded up to whole chunks: 1431655766 bytes need 1366 of them.
    const size_t chunks = (kUnits * 2 + kChunk - 1) / kChunk;
    int fd = memfd_create("units", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(kChunk)), 0);
    void* first = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(first, MAP_FAILED);
    std::fill_n(static_cast<char16_t*>(first), kChunk / 2, char16_t(0x20AC));
    // The content belongs to the memory file, so it outlives this mapping.
    munmap(first, kChunk);
    // Reserves one unbroken address range first. The loop then replaces it chunk by chunk with
    // MAP_FIXED, which overwrites whatever is mapped at its target and so must stay inside a range
    // owned here.
    void* area = mmap(nullptr, chunks * kChunk, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    bool mapped = true;
    for (size_t i = 0; i < chunks && mapped; ++i)
        mapped = mmap(static_cast<char*>(area) + i * kChunk, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
    // The mappings keep the memory file alive, so the descriptor can go before the assertion that
    // might leave the test.
    close(fd);
    ASSERT_TRUE(mapped);
    const auto* units = static_cast<const char16_t*>(area);

    // The unit count itself fits an int32_t; only the byte count, 2147483649, does not.
    EXPECT_EQ(utf16ToUtf8(units, int32_t(kUnits), nullptr, 0), 0);
    munmap(area, chunks * kChunk);
}
#endif

TEST(Utf8, NewTextConversions)
{
    EXPECT_EQ(takenWide(newUtf16FromText("plain")), u"plain");
    EXPECT_EQ(takenWide(newUtf16FromText("\x80x\xC3\xA9\xE2\x82\xAC")), u"\u0080x\u00E9\u20AC");
    EXPECT_EQ(takenWide(newUtf16FromText("")), u"");
    EXPECT_EQ(takenWide(newUtf16FromText("a\xC3")), std::u16string(u"a"));  // cut sequence ends the text
    EXPECT_EQ(newUtf16FromText(nullptr), nullptr);
    // A long text that shrinks a lot moves into an exact buffer; the content is what counts.
    std::string cyrillic;
    for (int i = 0; i < 200; ++i)
        cyrillic += "\xD0\x96";
    EXPECT_EQ(takenWide(newUtf16FromText(cyrillic.c_str())), std::u16string(200, u'\u0416'));

    EXPECT_EQ(taken(newTextFromUtf16(u"a\u00E9", false)), "a\xC3\xA9");
    // Each unit has its two bytes swapped, so 0x4100 is 'A'. Zero is the same in either order and
    // still ends the text.
    const char16_t bigEndian[] = {0x4100, 0xE900, 0};
    EXPECT_EQ(taken(newTextFromUtf16(bigEndian, true)), "A\xC3\xA9");
    // Null gives an empty heap text here, while the opposite conversion returns null for null.
    EXPECT_EQ(taken(newTextFromUtf16(nullptr, false)), "");
    EXPECT_EQ(taken(newTextFromUtf16(u"", true)), "");

    EXPECT_TRUE(isSevenBitText("abc"));
    EXPECT_TRUE(isSevenBitText(nullptr));
    EXPECT_FALSE(isSevenBitText("ab\x80"));
    EXPECT_EQ(taken(strDupText("cfg")), "cfg");
}

TEST(CodePages, ConvertTextByType)
{
    CodePageScope cp(1252);
    // The byte order mark is converted like any other character, U+FEFF becoming EF BB BF.
    EXPECT_EQ(taken(convertText("\xFE\xFF\x00\x41\x00\x00", kTextUtf16BE)), "\xEF\xBB\xBF\x41");
    EXPECT_EQ(taken(convertText("\x41\x00\xE9\x00\x00\x00", kTextUtf16LE)), "A\xC3\xA9");
    EXPECT_EQ(taken(convertText("\x00\x00", kTextUtf16LE)), "");
    EXPECT_EQ(taken(convertText("caf\xC3\xA9", kTextUtf8)), "caf\xC3\xA9");
    EXPECT_EQ(taken(convertText("caf\xE9\x80", kTextCodePage1252)), "caf\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(taken(convertText("\x81", kTextCodePage1252)), "\xC2\x81");  // unassigned: same value
    EXPECT_EQ(taken(convertText("\x82\xA0", kTextCodePage932)), "\xE3\x81\x82");  // hiragana a
    EXPECT_EQ(taken(convertText("\xE9", kTextSystemCodePage)), "\xC3\xA9");
    EXPECT_EQ(taken(convertText("x", 9)), "");
    // Loaded data ends with a single zero byte: the bounded form never reads past it.
    const char odd[] = "\xFF\xFE\x41\x00\x42";
    // Starts after the mark. Three bytes hold one whole unit, and the leftover half is dropped.
    EXPECT_EQ(taken(convertTextN(odd + 2, 3, kTextUtf16LE)), "A");
    // The length is only an upper bound: a zero byte ends the text earlier.
    EXPECT_EQ(taken(convertTextN("ab\0cd", 5, kTextUtf8)), "ab");
    EXPECT_EQ(taken(convertTextN("\xE9\xE9", 1, kTextCodePage1252)), "\xC3\xA9");
    EXPECT_EQ(taken(convertText(nullptr, kTextUtf8)), "");
    EXPECT_EQ(taken(convertText("", kTextCodePage932)), "");
    // A lead byte cut short by the end of the text does not eat the terminator.
    EXPECT_EQ(taken(convertText("a\x82", kTextCodePage932)), "a\xEF\xBF\xBD");

    // A pair that is no character costs that pair only, whatever the converter consumed.
    CodePageScope korean(949);
    // The bad pair becomes one U+FFFD, the 'A' behind it survives, and B0 A1 is read as U+AC00.
    EXPECT_EQ(taken(convertText("\xA2\xE8" "A\xB0\xA1", kTextSystemCodePage)), "\xEF\xBF\xBD" "A\xEA\xB0\x80");
    EXPECT_EQ(taken(convertText("\xA2\xE8", kTextSystemCodePage)), "\xEF\xBF\xBD");
}

TEST(CodePages, ToAnsiAndUrlVariables)
{
    {
        CodePageScope cp(1252);
        EXPECT_EQ(taken(utf8ToAnsi("caf\xC3\xA9 \xE2\x82\xAC")), "caf\xE9 \x80");
        // A character missing from the code page becomes a question mark, not an error.
        EXPECT_EQ(taken(utf8ToAnsi("\xE4\xB8\x80")), "?");  // not in the code page
        EXPECT_EQ(taken(utf8ToAnsi("plain")), "plain");
        EXPECT_EQ(taken(utf8ToAnsi(nullptr)), "");
        EXPECT_EQ(taken(textForVersion("\xC3\xA9", 5)), "\xE9");
        EXPECT_EQ(taken(textForVersion("\xC3\xA9", 6)), "\xC3\xA9");
        EXPECT_EQ(textForVersion(nullptr, 6), nullptr);

        // Conversion needs both version 6 and the flag; with either missing, the bytes pass
        // through unchanged.
        EXPECT_EQ(taken(convertUrlVariableText("\xE9", 6, true)), "\xC3\xA9");
        EXPECT_EQ(taken(convertUrlVariableText("\xE9", 6, false)), "\xE9");
        EXPECT_EQ(taken(convertUrlVariableText("\xE9", 5, true)), "\xE9");
        EXPECT_EQ(taken(convertUrlVariableText(nullptr, 6, true)), "");
        EXPECT_FALSE(hasCodePageInfo());
        EXPECT_FALSE(isDbcsLeadByte(0x82));
    }
    {
        CodePageScope cp(932);
        EXPECT_EQ(taken(utf8ToAnsi("\xE3\x81\x82" "a")), "\x82\xA0" "a");
        EXPECT_TRUE(hasCodePageInfo());
        EXPECT_TRUE(isDbcsLeadByte(0x82));
        EXPECT_FALSE(isDbcsLeadByte(0xA0));
        // The query takes precedence over the system code page for lead bytes, and 1252 has none.
        // It stays installed until replaced, so it is cleared below.
        setKeyboardCodePageQuery([]() -> uint32_t { return 1252; });
        EXPECT_FALSE(isDbcsLeadByte(0x82));
        setKeyboardCodePageQuery(nullptr);
    }
}

TEST(CodePages, SystemCodePageFollowsTheLocale)
{
    // The flag separates a variable that was unset from one set to an empty value, so that both
    // can be restored exactly.
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    } saved[] = {{"LC_ALL", "", false}, {"LC_CTYPE", "", false}, {"LANG", "", false}};
    for (Saved& v : saved) {
        const char* value = std::getenv(v.name);
        v.present = value != nullptr;
        v.value = value ? value : "";
        // All three are cleared so that a variable of the machine running the test cannot outrank
        // the LANG values tried below.
        unsetenv(v.name);
    }
    struct Case {
        const char* lang;
        uint32_t codePage;
    } cases[] = {
        {"ja_JP.UTF-8", 932}, {"ko_KR.UTF-8", 949}, {"zh_CN.UTF-8", 936}, {"zh_TW.UTF-8", 950},
        {"zh_HK.UTF-8", 950}, {"de_DE.UTF-8", 1252}, {"C.UTF-8", 1252}, {"", 1252},
    };
    for (const Case& c : cases) {
        setenv("LANG", c.lang, 1);
        // The reset follows the change of LANG, so the next query works from the new environment.
        platform::resetSystemCodePage();
        EXPECT_EQ(platform::systemCodePage(), c.codePage) << c.lang;
    }
    setenv("LANG", "ja_JP.UTF-8", 1);
    setenv("LC_ALL", "ko_KR.UTF-8", 1);  // LC_ALL wins
    platform::resetSystemCodePage();
    EXPECT_EQ(platform::systemCodePage(), 949u);
    platform::setSystemCodePage(1251);  // the setting overrides the locale
    EXPECT_EQ(platform::systemCodePage(), 1251u);

    for (const Saved& v : saved) {
        if (v.present)
            setenv(v.name, v.value.c_str(), 1);
        else
            unsetenv(v.name);
    }
    // Comes after the variables are restored, so later tests see the code page of the real locale.
    platform::resetSystemCodePage();
}

TEST(CodePages, ByteOrderMarks)
{
    // A mark counts only when complete; anything else falls back to the system code page. The
    // literal before "a" is split because 'a' would otherwise be read as another digit of the hex
    // escape.
    struct Case {
        const char* bytes;
        int32_t length;
        int32_t type;
    } cases[] = {
        {"\xFE\xFF", 2, kTextUtf16BE}, {"\xFF\xFE" "a", 3, kTextUtf16LE}, {"\xEF\xBB\xBF", 3, kTextUtf8},
        {"\xEF\xBB", 2, kTextSystemCodePage}, {"\xFE", 1, kTextSystemCodePage}, {"ab", 2, kTextSystemCodePage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textTypeFromByteOrderMark(reinterpret_cast<const uint8_t*>(c.bytes), c.length), c.type);
    EXPECT_EQ(textTypeFromByteOrderMark(nullptr, 0), kTextSystemCodePage);
}

TEST(CodePages, MultiByteAndWideJoinDoubleByteCharacters)
{
    {
        CodePageScope cp(932);
        // The third argument counts bytes. A pair is packed, lead byte high, into one unit: 82 A0
        // becomes 0x82A0, which is not its Unicode value.
        EXPECT_EQ(takenWide(multiByteToWide("a\x82\xA0" "b", 0, 4)), u"a\u82A0b");
        EXPECT_EQ(takenWide(multiByteToWide("xa\x82", 1, 2)), u"a");  // a last lead byte is dropped
        EXPECT_EQ(takenWide(multiByteToWide("\xA0\xDF", 0, 2)), u"\u00A0\u00DF");  // single-byte kana
    }
    {
        CodePageScope cp(1252);
        EXPECT_EQ(takenWide(multiByteToWide("a\x82\xA0", 0, 3)), u"a\u0082\u00A0");
    }
    // The way back splits a unit above 0xFF into its two bytes, while 0xE9 stays a single byte.
    // Start and count are in units here.
    const char16_t cells[] = {u'A', 0x8141, 0xE9};
    EXPECT_EQ(taken(wideToMultiByte(cells, 0, 3)), "A\x81\x41\xE9");
    EXPECT_EQ(taken(wideToMultiByte(cells, 1, 1)), "\x81\x41");
    EXPECT_EQ(wideLength(u"abc"), 3);
    EXPECT_EQ(wideLength(nullptr), 0);
}

TEST(CaseMapping, TablesAndLookups)
{
    EXPECT_EQ(kLowerToUpperCount, 707);
    EXPECT_EQ(kUpperToLowerCount, 697);
    EXPECT_EQ(kLowerToUpperKeys[0], 0x0061);
    EXPECT_EQ(kLowerToUpperKeys[kLowerToUpperCount - 1], 0xFF5A);
    EXPECT_EQ(kUpperToLowerKeys[0], 0x0041);
    EXPECT_EQ(kUpperToLowerKeys[kUpperToLowerCount - 1], 0xFF3A);
    // Strictly ascending keys also rule out duplicates; a search by halving would depend on this
    // order.
    for (int i = 1; i < kLowerToUpperCount; ++i)
        ASSERT_LT(kLowerToUpperKeys[i - 1], kLowerToUpperKeys[i]);
    for (int i = 1; i < kUpperToLowerCount; ++i)
        ASSERT_LT(kUpperToLowerKeys[i - 1], kUpperToLowerKeys[i]);

    // The two directions are not inverses, so neither table can be derived from the other: U+0131
    // goes up to 'I', yet 'I' goes down to 'i'. Units without a mapping come back unchanged.
    struct Case {
        char16_t unit, upper, lower;
    } cases[] = {
        {0x00E9, 0x00C9, 0x00E9}, {0x0131, 0x0049, 0x0131}, {0x4E00, 0x4E00, 0x4E00},
        {0x03F2, 0x03A3, 0x03F2}, {0x00B5, 0x039C, 0x00B5}, {0x0130, 0x0130, 0x0069},
        {0x2126, 0x2126, 0x03C9}, {0x24D0, 0x24B6, 0x24D0}, {0xFF41, 0xFF21, 0xFF41},
        {0x0561, 0x0531, 0x0561}, {0x1F00, 0x1F08, 0x1F00}, {0x03F9, 0x03F9, 0x03F9},
        {u'q', u'Q', u'q'},       {u'Q', u'Q', u'q'},       {u'[', u'[', u'['},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUpperCaseChar(c.unit), c.upper) << std::hex << int(c.unit);
        EXPECT_EQ(toLowerCaseChar(c.unit), c.lower) << std::hex << int(c.unit);
    }

    // Mapping works in place, unit for unit, so the sharp s stays as it is instead of becoming two
    // letters.
    char16_t text[] = u"Stra\u00DFe \u0416\u0436";
    toUpperCaseWide(text);
    EXPECT_EQ(std::u16string(text), u"STRA\u00DFE \u0416\u0416");
    toLowerCaseWide(text);
    EXPECT_EQ(std::u16string(text), u"stra\u00DFe \u0436\u0436");
}

TEST(Utf16, Comparisons)
{
    EXPECT_EQ(wideCompare(u"abc", u"abc"), 0);
    EXPECT_EQ(wideCompare(u"abd", u"abc"), 1);
    // The shorter text supplies its terminator, so the difference is 0 - 'c'.
    EXPECT_EQ(wideCompare(u"ab", u"abc"), -int32_t(u'c'));
    EXPECT_GT(wideCompare(u"\uFFFF", u"a"), 0);  // units compare unsigned
    EXPECT_EQ(wideCompareN(u"abX", u"abY", 2), 0);
    EXPECT_NE(wideCompareN(u"abX", u"abY", 3), 0);
    EXPECT_EQ(wideCompareN(u"ab", u"ab", 10), 0);  // stops at the terminator
    EXPECT_EQ(wideCompareN(u"a", u"b", 0), 0);
    EXPECT_EQ(wideCompareNoCaseN(u"\u00C9t\u00C9", u"\u00E9T\u00E9", 3), 0);
    EXPECT_NE(wideCompareNoCaseN(u"a", u"b", 1), 0);

    char16_t copy[8];
    wideCopy(copy, u"copy");
    EXPECT_EQ(std::u16string(copy), u"copy");
}

TEST(WideColor, PremultiplyLeavesOpaqueColoursAlone)
{
    struct Color {
        uint16_t blue, green, red, alpha;
    };
    Color opaque{10, 20, 30, 255};
    EXPECT_FALSE(premultiplyWideColor(opaque));
    EXPECT_EQ(opaque.red, 30);
    // The factor is alpha + 1 with a shift by 8: 100 * 128 >> 8 is 50, while 1 * 128 >> 8 rounds
    // down to 0. Alpha itself is not scaled.
    Color half{255, 100, 1, 127};
    EXPECT_TRUE(premultiplyWideColor(half));
    EXPECT_EQ(half.blue, 127);  // 255 * 128 >> 8
    EXPECT_EQ(half.green, 50);
    EXPECT_EQ(half.red, 0);
    EXPECT_EQ(half.alpha, 127);
}
