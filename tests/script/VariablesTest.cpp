// Variables as movies of each version write them, played by the player.

#include "tests/script/PlayedMovie.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::frameScript;
using test::playMovie;

TEST(Variables, DeleteWithTheNameAloneRemovesAVariableBeforeVersion7)
{
    // Older compilers write `delete x` as a member delete with nothing under the name: the
    // variable goes. From version 7 that delete has no object and removes nothing.
    const std::string script = R"(
        push "x" 1
        VarWrite
        push "x"
        MemberDelete
        TraceValue
        push "x"
        VarRead
        TraceValue
    )";
    EXPECT_EQ(playMovie(frameScript(script, 6)), "true||");
    EXPECT_EQ(playMovie(frameScript(script, 7)), "false|1|");
}

}  // namespace
}  // namespace vx
