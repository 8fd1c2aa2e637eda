// How deep script functions may call each other, in movies played by the player: the
// movie's recursion limit, and the machine stack under a limit raised past what it holds.

#include "tests/script/PlayedMovie.h"
#include "tests/support/MiniScript.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::MiniScript;
using test::playMovie;

// count(n) = n == 0 ? 0 : 1 + count(n - 1), traced for `depth`, in a movie whose limits
// line is `limits`; a second frame traces "next frame".
std::string countDown(const std::string& limits, int depth)
{
    return "movie version=8\n" + limits + "\nscript\n" + R"(
        FuncDefine "count" "n"
          push "n"
          VarRead
          push 0
          ValueEqual
          BranchIf zero
          push 1 "n"
          VarRead
          Dec
          push 1 "count"
          FuncCall
          ValueAdd
          FuncReturn
        zero:
          push 0
          FuncReturn
        end
    )" + MiniScript::compile("trace(count(" + std::to_string(depth) + "));") +
           "end\nframe\nscript\n" + MiniScript::compile(R"(trace("next frame");)") + "end\nframe\n";
}

TEST(CallDepth, ARecursionLimitRaisedPastTheMachineStackStopsTheScriptsAndNotThePlayer)
{
    // Within the limit the calls return; at the default limit a deeper recursion stops the
    // scripts, and so does an endless one under a limit the machine stack cannot hold
    // (the stopped player runs no more scripts: the next frame traces nothing).
    EXPECT_EQ(playMovie(countDown("limits 65535 60", 600), 2), "600|next frame|");
    EXPECT_EQ(playMovie(countDown("", 600), 2), "");
    EXPECT_EQ(playMovie(countDown("limits 65535 60", 1000000), 2), "");
}

// A clip whose enterFrame event traces "event" under a frame script, then a second frame,
// in a movie whose limits line is `limits`.
std::string framesAndEvents(const std::string& limits, const std::string& firstFrame)
{
    return "movie version=8\n" + limits + R"(
        sprite 3
          frame
        end
        place2 1 id=3 name=c events
          on 0x2
            push "event"
            TraceValue
          end
        end
        script
    )" + MiniScript::compile(firstFrame) + "end\nframe\nscript\n" + MiniScript::compile(R"(trace("second");)") +
           "end\nframe\n";
}

TEST(CallDepth, ARecursionLimitOfZeroStopsCallsAndNotTheScriptsThatMakeNone)
{
    // Frame and event scripts run under any limit; the limit bounds the calls they make.
    const std::string frame = R"(trace("frame");)";
    const std::string calling = R"(trace("frame"); one = function() { return 1; }; trace(one());)";
    EXPECT_EQ(playMovie(framesAndEvents("", calling), 2), "frame|1|event|second|");
    EXPECT_EQ(playMovie(framesAndEvents("limits 0 15", frame), 2), "frame|event|second|");
    EXPECT_EQ(playMovie(framesAndEvents("limits 0 15", calling), 2), "frame|");
}

}  // namespace
}  // namespace vx
