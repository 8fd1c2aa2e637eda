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

}  // namespace
}  // namespace vx
