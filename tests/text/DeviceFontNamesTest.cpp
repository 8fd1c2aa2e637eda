/*
 * Checks how a requested font name turns into a face, a character set and a pixel height. Each
 * test builds a FontExistenceCache over a made-up set of families and hands it to the mapping
 * function under test, so results do not depend on the fonts of the machine. The cache remembers
 * its answers, so a fresh one is made wherever the set of families differs. The last test goes one
 * step further and turns a whole run format into a font request.
 */
#include "text/device/DeviceFontNames.h"

#include <gtest/gtest.h>

#include <set>

namespace vx {
namespace {

// A system with a known set of families, counting how often it is asked.
FontExistenceCache systemWith(std::set<std::string> families)
{
    // The set is captured by value, so the cache keeps its own copy after this function returns.
    // The lookup is exact: "arial" would not be found in a set that holds "Arial".
    return FontExistenceCache([families](std::string_view face) { return families.count(std::string(face)) > 0; });
}

TEST(DeviceFontNamesTest, GenericNamesIgnoreLetterCase)
{
    auto fonts = systemWith({"Arial"});
    EXPECT_EQ(mapGenericFontName("_sans", fonts), "Arial");
    EXPECT_EQ(mapGenericFontName("_SANS", fonts), "Arial");
    // The face comes back although this system does not have it, so a generic name resolves
    // without its target being installed. Below, "_sansx" shows that only the whole name counts,
    // not a prefix.
    EXPECT_EQ(mapGenericFontName("_Serif", fonts), "Times New Roman");
    EXPECT_EQ(mapGenericFontName("_typewriter", fonts), "Courier New");
    EXPECT_EQ(mapGenericFontName("_sansx", fonts), "_sansx");
    EXPECT_EQ(mapGenericFontName("Verdana", fonts), "Verdana");
}

TEST(DeviceFontNamesTest, JapaneseGenericNamesInBothEncodings)
{
    auto without = systemWith({});
    auto with = systemWith({"MS UI Gothic"});
    const std::string pGothic = "\xef\xbc\xad\xef\xbc\xb3 \xef\xbc\xb0\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf";
    // Two different byte spellings have to reach the same face, here on a system that has no
    // families at all.
    EXPECT_EQ(mapGenericFontName("\x5f\x83\x53\x83\x56\x83\x62\x83\x4e", without), pGothic);
    EXPECT_EQ(mapGenericFontName("_\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf", without), pGothic);
    // Once "MS UI Gothic" exists, the same name gives that face instead, so the result depends on
    // what the cache reports.
    EXPECT_EQ(mapGenericFontName("_\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf", with), "MS UI Gothic");
    EXPECT_EQ(mapGenericFontName("\x5f\x96\xbe\x92\xa9", without),
              "\xef\xbc\xad\xef\xbc\xb3 \xef\xbc\xb0\xe6\x98\x8e\xe6\x9c\x9d");
    EXPECT_EQ(mapGenericFontName("_\xe7\xad\x89\xe5\xb9\x85", without),
              "\xef\xbc\xad\xef\xbc\xb3 \xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf");
}

TEST(DeviceFontNamesTest, LongNamesAreCutToAFace)
{
    auto fonts = systemWith({});
    // The name is neither generic nor installed, so the cut to the face limit is the only change
    // it goes through.
    std::string longName(255, 'x');
    EXPECT_EQ(mapGenericFontName(longName, fonts).size(), kDeviceFaceLimit);
}

TEST(DeviceFontNamesTest, ExistenceIsAskedOncePerName)
{
    auto fonts = systemWith({"Arial"});
    EXPECT_TRUE(fonts.exists("Arial"));
    EXPECT_TRUE(fonts.exists("Arial"));
    EXPECT_FALSE(fonts.exists("Nope"));
    EXPECT_FALSE(fonts.exists("Nope"));
    // Four calls for two names make two queries. The second "Nope" adds none, so a negative answer
    // is remembered as well as a positive one.
    EXPECT_EQ(fonts.queries(), 2u);
}

TEST(DeviceFontNamesTest, ListsAndFallbacks)
{
    struct Case {
        const char* names;
        int32_t version;
        uint8_t language;
        bool doubleByte;
        const char* face;
        uint8_t charSet;
    };
    // A list is tried from left to right, skipping empty entries, and the first existing face
    // wins. If none exists, the language picks the fallback, as in "Missing" with Korean at
    // version 6, which gives "Batang" and 129. With language 0 there is no such fallback and the
    // last entry, "Gone", is kept. Fallback faces are returned even when the system lacks them.
    const Case cases[] = {
        {"_sans", 8, kLanguageLatin, false, "Arial", 1},
        {"Missing Face,Courier New", 8, kLanguageLatin, false, "Courier New", 1},
        {",,Courier New", 8, kLanguageLatin, false, "Courier New", 1},
        {"Missing,Gone", 8, kLanguageLatin, false, "Times New Roman", 1},
        {"Missing", 6, kLanguageKorean, false, "Batang", 129},
        {"Missing", 6, kLanguageJapanese, false, "MS P\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf", 128},
        {"Missing", 6, kLanguageSimplifiedChinese, false, "MS UI Gothic", 134},
        {"Missing", 6, kLanguageTraditionalChinese, false, "MS UI Gothic", 136},
        {"Missing,Gone", 6, 0, false, "Gone", 1},
        // From version 6 the language's character set holds for a listed face too.
        {"Arial", 6, kLanguageKorean, false, "Arial", 129},
        // Below version 6 the language does not count, the double-byte flag does.
        {"Missing", 5, kLanguageKorean, false, "Times New Roman", 1},
        {"Missing", 5, kLanguageLatin, true, "MS P\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf", 128},
        {"Arial", 5, kLanguageLatin, true, "Arial", 1},
    };
    for (const Case& c : cases) {
        // A new cache for each case keeps answers remembered for one row from reaching the next.
        auto fonts = systemWith({"Arial", "Courier New", "Times New Roman"});
        DeviceFace face = chooseDeviceFace(c.names, c.version, c.language, c.doubleByte, fonts);
        EXPECT_EQ(face.face, c.face) << c.names << " v" << c.version;
        EXPECT_EQ(face.charSet, c.charSet) << c.names << " v" << c.version;
    }
}

TEST(DeviceFontNamesTest, EachListEntryIsCutOnItsOwn)
{
    std::string entry(40, 'a');
    // The system knows only the shortened name, so a match proves that the entry was cut before
    // its existence was asked. Cutting the whole list instead would count "Missing," against the
    // limit and leave too few letters to match.
    auto fonts = systemWith({std::string(kDeviceFaceLimit, 'a')});
    DeviceFace face = chooseDeviceFace("Missing," + entry, 8, kLanguageLatin, false, fonts);
    EXPECT_EQ(face.face, std::string(kDeviceFaceLimit, 'a'));
}

}  // namespace
}  // namespace vx

#include "platform/DeviceFonts.h"
#include "text/field/TextFormats.h"

namespace vx {
namespace {

TEST(DeviceFontNamesTest, RequestOfARunFormat)
{
    auto fonts = systemWith({"Arial"});
    RunFormat format;
    format.fontName = "_sans";
    format.size = -240;  // 12 points: 16 pixels
    format.bold = true;
    // No scale function is passed here, so the height stays in pixels. It comes out negative,
    // which asks for the height of the characters and not of the cell.
    DeviceFontRequest request = deviceFontRequestFor(format, 8, kLanguageLatin, false, fonts);
    EXPECT_EQ(request.face, "Arial");
    EXPECT_EQ(request.height, -16);
    EXPECT_TRUE(request.bold);
    EXPECT_FALSE(request.italic);

    // The field's scale turns the pixel height into layout units.
    auto twice = [](int32_t length, void*) { return length * 2; };
    EXPECT_EQ(deviceFontRequestFor(format, 8, kLanguageLatin, false, fonts, twice).height, -32);

    // A size too small for a pixel asks for one pixel from version 8.
    format.size = -5;
    // With 240 units making 16 pixels, one pixel is 15 units, so 5 units are a third of a pixel
    // and round to 0. Version 8 raises that to one pixel, while version 7 lets the 0 through.
    EXPECT_EQ(deviceFontRequestFor(format, 8, kLanguageLatin, false, fonts).height, -1);
    EXPECT_EQ(deviceFontRequestFor(format, 7, kLanguageLatin, false, fonts).height, 0);
    format.size = -1;  // unset
    EXPECT_EQ(deviceFontRequestFor(format, 7, kLanguageLatin, false, fonts).height, 0);
}

}  // namespace
}  // namespace vx
