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
    // make the advance pass over a. The newer clip, a, advances first.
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
    EXPECT_EQ(test::playMovie(source, 4), "a|p|a|p|a|p|");
}

// Sprite 2, exported as "Clip": three frames whose scripts trace "own N" (except in the
// clip named "src").
std::string clipSymbol()
{
    std::string out = "sprite 2\n";
    for (int f = 1; f <= 3; ++f)
        out += std::string("script\n") +
               "push \"this\"\nVarRead\npush \"_name\"\nMemberRead\npush \"src\"\nValueEqual\nBranchIf skip\n" +
               MiniScript::compile("trace(\"own " + std::to_string(f) + "\");") + "skip:\nend\nframe\n";
    return out + "end\nexport 2 Clip\n";
}

TEST(ClipOrder, AClipHearsEnterFrameAndAdvancesFromTheFrameAfterItWasPlaced)
{
    // However the clip "c" comes, its handlers are given as it comes (setup), and frame 4
    // removes it. A clip placed before a frame's advance first hears enterFrame and shows
    // its second frame in that advance: placed in frame 2 by the timeline or by a script
    // of that frame (a frame script, the root's enterFrame handler), in frame 3; placed
    // by a mouse handler between frames 1 and 2, in frame 2. The newest timeline advances
    // first, so c's entries of a frame come before the root's frame script ("fN"). Its
    // first frame's script runs as it is placed; a Load handler given after the placement
    // is heard only when the placement was by script (the timeline's Load came first); an
    // empty clip's Load waits for content; the removal's unload comes after the removing
    // script.
    const std::string setup = R"(
        c.onEnterFrame = function() { trace("enter " + this._currentframe); };
        c.onLoad = function() { trace("load"); };
        c.onUnload = function() { trace("unload"); };)";
    struct Case {
        const char* how;
        std::string frame1;  // tags and script of frame 1
        std::string frame2;  // tags and script of frame 2
        const char* input;
        const char* expected;
    } cases[] = {
        {"placed by the timeline", "", "place2 1 id=2 name=\"c\"\n", "",
         "f1|own 1|f2|enter 2|own 2|f3|enter 3|own 3|f4|unload|"},
        {"attached by a frame script", "", R"(_root.attachMovie("Clip", "c", 1);)", "",
         "f1|f2|load|own 1|enter 2|own 2|f3|enter 3|own 3|f4|unload|"},
        {"attached by an enterFrame handler",
         R"(_root.onEnterFrame = function() { _root.attachMovie("Clip", "c", 1);)" + setup +
             " delete _root.onEnterFrame; };",
         "", "", "f1|f2|load|own 1|enter 2|own 2|f3|enter 3|own 3|f4|unload|"},
        {"attached by a mouse handler",
         R"(_root.onMouseDown = function() { _root.attachMovie("Clip", "c", 1);)" + setup +
             " delete _root.onMouseDown; };",
         "", "2 down\n", "f1|load|own 1|enter 2|own 2|f2|enter 3|own 3|f3|enter 1|own 1|f4|unload|"},
        {"copied by a frame script", "place2 1 id=2 name=\"src\"\n",
         R"(src.duplicateMovieClip("c", 2);)", "", "f1|f2|load|own 1|enter 2|own 2|f3|enter 3|own 3|f4|unload|"},
        {"made empty by a frame script", "", R"(_root.createEmptyMovieClip("c", 1);)", "",
         "f1|f2|enter 0|f3|enter 0|f4|unload|"},
    };
    for (const Case& c : cases) {
        // Scripts of frame 2 that place c give its handlers at once.
        const bool scripted = !c.frame2.empty() && c.frame2.find("place2") == std::string::npos;
        auto tagsAndScript = [](const std::string& text, const std::string& trace) {
            const bool tags = text.rfind("place2", 0) == 0;
            return (tags ? text : "") + "script\n" + MiniScript::compile(trace + (tags ? "" : text)) + "end\n";
        };
        const std::string source = "movie version=8\n" + clipSymbol() + tagsAndScript(c.frame1, R"(trace("f1");)") +
                                   "frame\n" +
                                   tagsAndScript(c.frame2 + (scripted ? setup : ""), R"(trace("f2");)") +
                                   (c.frame2.rfind("place2", 0) == 0 ? "script\n" + MiniScript::compile(setup) + "end\n" : "") +
                                   "frame\nscript\n" + MiniScript::compile(R"(trace("f3");)") +
                                   "end\nframe\nscript\n" +
                                   MiniScript::compile(R"(c.swapDepths(50); c.removeMovieClip(); trace("f4");)") +
                                   "end\nframe\nscript\n" + MiniScript::compile("stop();") + "end\nframe\n";
        EXPECT_EQ(test::playWithInput(source, 5, c.input, "file:///order.qvm"), c.expected) << c.how;
    }
}

TEST(ClipOrder, TheNewestClipHearsTheMouseFirst)
{
    // As in the frame advance: b, made after a, hears the press before a, and the root last.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
        _root.createEmptyMovieClip("a", 1);
        _root.createEmptyMovieClip("b", 2);
        a.onMouseDown = function() { trace("a"); };
        b.onMouseDown = function() { trace("b"); };
        _root.onMouseDown = function() { trace("root"); };
        stop();)") + "end\nframe\n";
    EXPECT_EQ(test::playWithInput(source, 2, "2 down\n", "file:///order.qvm"), "b|a|root|");
}

}  // namespace
}  // namespace vx
