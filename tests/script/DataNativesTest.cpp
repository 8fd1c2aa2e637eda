// The natives authors use for data (String, Array, Number, Date), in movies played by the
// player, one table of cases for each family.

#include "platform/CodePages.h"
#include "tests/script/PlayedMovie.h"
#include "tests/support/MiniScript.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::frameScript;
using test::playMovie;

struct CodePageScope {
    explicit CodePageScope(uint32_t codePage) { platform::setSystemCodePage(codePage); }
    ~CodePageScope() { platform::resetSystemCodePage(); }
};

struct Case {
    uint32_t codePage;
    int version;
    const char* script;
    const char* expected;
};

void playCases(const Case* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.script);
        CodePageScope codePage(c.codePage);
        EXPECT_EQ(playMovie(frameScript(test::MiniScript::compile(c.script), c.version)), c.expected);
    }
}

// Below version 6 a string holds the characters of the system code page, a byte each (a
// double-byte character as one unit): changing their case maps the code page's characters,
// and a character whose other case the code page lacks stays as it is.
TEST(DataNatives, StringCaseOfCodePageText)
{
    const Case cases[] = {
        // y and s with diaeresis and caron, the micro sign (its capital is Greek), e acute.
        {1252, 5, R"(trace(escape("\xff\x9a\x9c\xb5\xe9".toUpperCase()));)", "%9F%8A%8C%B5%C9|"},
        {1252, 5, R"(trace(escape("\x9f\x8a\x8c\xb5\xc9Q".toLowerCase()));)", "%FF%9A%9C%B5%E9q|"},
        // Half-width katakana are no Latin letters, and a lowered one is no lead byte.
        {932, 5, R"(trace(escape("\xc0\xc1\xb5a\x82\xa0".toLowerCase()));)", "%C0%C1%B5a%82%A0|"},
        {932, 5, R"(trace(escape("\xc0\xb5a\x82\xa0".toUpperCase()));)", "%C0%B5A%82%A0|"},
        // A sort without regard to case upper-cases the same way: the two are one.
        {1252, 5, R"(trace(new Array("\xff", "\x9f").sort(5));)", "0|"},
        // From version 6 texts are Unicode.
        {1252, 6, R"(trace(escape("\xc3\xbf\xc2\xb5".toUpperCase()));)", "%C5%B8%CE%9C|"},
    };
    playCases(cases, std::size(cases));
}

}  // namespace
}  // namespace vx
