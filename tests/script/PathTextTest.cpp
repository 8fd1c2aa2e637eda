// Level names, variable-path separators and the version-dependent 8-bit text routines of
// the old string actions.

#include "script/LegacyText.h"
#include "script/PathText.h"
#include "movie/player/LevelNumbers.h"

#include "platform/CodePages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vx {
namespace {

TEST(PathText, LevelNames)
{
    struct Case {
        const char* name;
        bool lenient;
        bool caseSensitive;
        int32_t level;
    };
    const Case cases[] = {
        {"_level3", false, false, 3},
        {"_level3x", false, false, -1},
        {"_level3x", true, false, 3},
        {"_vexil2", false, false, 2},
        {"_level-2", false, false, -2},
        {"_level12.5/", false, false, 12},
        {"_level1//", false, false, -1},
        {"_level1.2.3", false, false, -1},
        {"_level", false, false, -1},
        {"_LEVEL4", false, false, 4},
        {"_LEVEL4", false, true, -1},
        {"_lev", true, false, -1},
        {"level4", true, false, -1},
        {"_level4294967297", false, false, 1},  // 32-bit arithmetic
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseLevelName(c.name, c.lenient, c.caseSensitive), c.level) << c.name;
        std::u16string wide(c.name, c.name + std::strlen(c.name));
        EXPECT_EQ(parseLevelNameWide(wide.c_str(), c.lenient, c.caseSensitive), c.level) << c.name;
    }
    EXPECT_EQ(parseLevelName(nullptr, true, false), -1);

    std::string out;
    appendLevelName(out, 7);
    appendLevelName(out, kBootstrapLevel);
    appendLevelName(out, -1);
    EXPECT_EQ(out, "_level7_global_level-1");
}

TEST(PathText, SeparatorsAndSlashPaths)
{
    const char* path = "a:b.c";
    EXPECT_EQ(splitVariablePath(path, false, false), path + 3);
    EXPECT_EQ(splitVariablePath(path, true, false), path + 1);
    const char* scroll = "a:f.Scroll";
    EXPECT_EQ(splitVariablePath(scroll, true, false), scroll + 3);
    EXPECT_EQ(splitVariablePath(scroll, true, true), scroll + 1);
    const char* maxscroll = "f.maxscroll";
    EXPECT_EQ(splitVariablePath(maxscroll, true, true), maxscroll + 1);
    EXPECT_EQ(splitVariablePath("f.scrolls", true, false), nullptr);
    EXPECT_EQ(splitVariablePath("plain", false, false), nullptr);

    const char* text = "a/b:c";
    EXPECT_EQ(findLastOf('/', ':', text), text + 3);
    EXPECT_EQ(findLastOf('/', ':', ""), nullptr);
    const char16_t* wide = u"x.y:z";
    EXPECT_EQ(findLastOfWide(u'.', u':', wide), wide + 3);

    EXPECT_TRUE(isSlashPath(u"/a/b"));
    EXPECT_TRUE(isSlashPath(u"a/"));
    EXPECT_FALSE(isSlashPath(u"/a.b"));
    EXPECT_FALSE(isSlashPath(u"/a:b"));
    EXPECT_FALSE(isSlashPath(u"ab"));
    EXPECT_FALSE(isSlashPath(u""));
}

// A double-byte system code page for the duration of a test.
struct CodePageScope {
    explicit CodePageScope(uint32_t cp) { platform::setSystemCodePage(cp); }
    ~CodePageScope() { platform::resetSystemCodePage(); }
};

TEST(LegacyText, LengthsAndSlicesByVersion)
{
    // "a", U+00E9 (two bytes), U+4E00 (three bytes), "b".
    const char* utf8 = "a\xC3\xA9\xE4\xB8\x80" "b";
    EXPECT_EQ(textLength(utf8, 6, false), 4);
    EXPECT_EQ(textLength(utf8, 5, true), 7);  // a single-byte code page: bytes
    EXPECT_EQ(textLength("a\xE4\xB8", 6, false), 2);  // cut short: one character
    EXPECT_EQ(textSubstring(utf8, 1, 2, 6, false), "\xC3\xA9\xE4\xB8\x80");
    EXPECT_EQ(textSubstring(utf8, 3, -1, 6, false), "b");
    EXPECT_EQ(textSubstring("hello", 10, 1, 5, false), "");
    EXPECT_EQ(textSubstring("hello", -3, 2, 5, false), "he");
    EXPECT_EQ(textSubstring("hello", 3, 100, 5, false), "lo");
    EXPECT_EQ(textSkipChars(utf8, 2, 6), utf8 + 3);
    EXPECT_EQ(textSkipChars(utf8, 50, 6), utf8 + 7);
    const char* cut = "a\xE4";
    EXPECT_EQ(textSkipChars(cut, 5, 6), cut + 2);  // never past the terminator

    CodePageScope cp(932);
    // 0x82 0xA0 is one character; a lead byte at the end counts alone.
    const char* sjis = "\x82\xA0" "x\x82";
    EXPECT_EQ(textLength(sjis, 5, false), 4);
    EXPECT_EQ(textLength(sjis, 5, true), 3);
    EXPECT_EQ(textSubstring(sjis, 0, 1, 5, true), "\x82\xA0");
    EXPECT_EQ(textSubstring(sjis, 0, 1, 5, false), "\x82");
    EXPECT_EQ(textSubstring(sjis, 2, 5, 5, true), "\x82");
    EXPECT_EQ(textSkipChars(sjis, 1, 5), sjis + 2);
}

TEST(LegacyText, Comparisons)
{
    EXPECT_LT(textCompare("10", "9", 5), 0);
    EXPECT_EQ(textCompare("abc", "abc", 6), 0);
    EXPECT_GT(textCompare("b", "a", 6), 0);
    // From 6 by UTF-16 units: U+00E9 sorts below U+4E00.
    EXPECT_LT(textCompare("\xC3\xA9", "\xE4\xB8\x80", 6), 0);
    // Without a double-byte code page, unsigned bytes.
    EXPECT_GT(textCompare("\xE9", "a", 5), 0);

    CodePageScope cp(932);
    // Single bytes from 0x80 count as signed 16-bit values (0xFF80 up), above ASCII; a lead
    // byte and its trail form one unit.
    EXPECT_GT(textCompare("\xA1", "a", 5), 0);
    EXPECT_EQ(textCompare("\x82\xA0", "\x82\xA1", 5), -1);
    // a ends first: the negative of b's next byte taken as a signed byte.
    EXPECT_EQ(textCompare("ab", "abc", 5), -'c');
    EXPECT_EQ(textCompare("ab", "ab\xA1", 5), 0x5F);
    EXPECT_EQ(textCompare("", "", 5), 0);
    EXPECT_GT(textCompare("abc", "ab", 5), 0);
}

}  // namespace
}  // namespace vx
