// When clips hear their events and play their frames, as authors see it in the trace: the
// frame a clip placed by the timeline or by a script first hears enterFrame and shows its
// second frame, the order of load, enterFrame, frame scripts and unload, and every clip
// advancing every frame however many clips come and go.

#include "tests/script/PlayedMovie.h"
#include "tests/support/MiniScript.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::MiniScript;

// Assembly of a loop that runs BODY (MiniScript) for i = 0 .. count - 1.
std::string loop(const std::string& label, int count, const std::string& body)
{
    return MiniScript::compile("i = 0;") + label + ":\n" + MiniScript::compile(body + " i = i + 1;") +
           "push \"i\"\nVarRead\npush " + std::to_string(count) + "\nValueLess\nBranchIf " + label + "\n";
}

TEST(ClipOrder, EveryClipAdvancesWhileManyOthersComeAndGo)
{
    // Frame 1 makes 65 clips, then p (whose timeline places a clip in each of its frames 2
    // and 3) and a; frame 2 removes the 65. Placements during the next advances must not
    // make the advance pass over a.
    const std::string source = R"(movie version=8
sprite 3
  frame
end
sprite 2
  frame
  place2 1 id=3 name="kid"
  frame
  place2 2 id=3 name="kid2"
  frame
end
export 2 Spinner
script
)" + loop("make", 65, R"(_root.createEmptyMovieClip("c" + i, 100 + i);)") +
                               MiniScript::compile(R"(
    _root.attachMovie("Spinner", "p", 1);
    _root.createEmptyMovieClip("a", 2);
    p.onEnterFrame = function() { trace("p"); };
    a.onEnterFrame = function() { trace("a"); };)") +
                               "end\nframe\nscript\n" + loop("drop", 65, R"(_root["c" + i].removeMovieClip();)") +
                               "end\nframe\nframe\nscript\n" + MiniScript::compile("stop();") + "end\nframe\n";
    EXPECT_EQ(test::playMovie(source, 4), "p|a|p|a|");
}

}  // namespace
}  // namespace vx
