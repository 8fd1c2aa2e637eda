// How values meet in comparisons and additions by the version of the movie that runs them,
// as authors write them: objects against primitives, wrappers, and Dates.

#include "tests/script/PlayedMovie.h"
#include "tests/support/MiniScript.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::frameScript;
using test::playMovie;

std::string played(const std::string& script, int version)
{
    return playMovie(frameScript(test::MiniScript::compile(script), version));
}

TEST(ValueRules, ObjectsMeetPrimitivesThroughValueOf)
{
    // A Date equals its own time by its number, whatever the version; below version 6 two
    // wrappers of one value are equal and a Date adds as its number.
    const std::string script = R"(
        d = new Date(2000, 0, 1);
        t = d.getTime();
        trace(d == t);
        trace(t == d);
        trace(new String("a") == new String("a"));
        trace(new Number(3) == new Number(3));
        trace(new String("a") == "a");
        o = { valueOf: function() { return 5; }, toString: function() { return "s"; } };
        trace(o == 5);
        trace(o == "s");
        trace((d + 1) == (t + 1));
    )";
    EXPECT_EQ(played(script, 5), "true|true|true|true|true|true|false|true|");
    EXPECT_EQ(played(script, 6), "true|true|false|false|true|true|false|false|");
    EXPECT_EQ(played(script, 7), "true|true|false|false|true|true|false|false|");
}

TEST(ValueRules, TextsOfNumbersMeetTheNumbersTheyWrite)
{
    // A number typed into a form or read from a variables file equals the literal of the
    // same digits, and the text of the largest number is that number, not Infinity.
    const std::string script = R"(
        trace(Number("0.15") == 0.15);
        trace(parseFloat("3.14159") == 3.14159);
        trace("19.99" * 1 == 19.99);
        trace(Number("1.7976931348623157e308") == Number.MAX_VALUE);
        trace(parseFloat("-1.7976931348623157e308") * -1 == Number.MAX_VALUE);
    )";
    EXPECT_EQ(played(script, 8), "true|true|true|true|true|");
}

}  // namespace
}  // namespace vx
