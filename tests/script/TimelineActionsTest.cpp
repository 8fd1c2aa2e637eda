// Frame scripts steering timelines: the root's own actions and those aimed at named clips.

#include "script/PlayerScriptRunner.h"

#include "tests/support/ScriptedPlayer.h"
#include "tools/writer/MovieWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vx {
namespace {

using Script = std::function<void(ActionWriter&)>;

std::vector<uint8_t> script(const Script& body)
{
    ActionWriter w;
    body(w);
    return w.finish();
}

void trace(ActionWriter& w, const char* text)
{
    w.push({PushItem::string(text)});
    w.op(ActionCode::TraceValue);
}

// Plays the movie for the given number of frames and returns its trace lines. A timed run
// keeps its collector out of stress mode (which collects before every allocation).
std::string play(const std::vector<uint8_t>& bytes, int frames, bool timed = false)
{
    test::ScriptedPlayer<> player(' ');
    if (timed)
        player.runner.sandbox().gc()->setStressMode(false);
    EXPECT_TRUE(player.open(bytes, "file:///timeline.qvm"));
    player.tick(frames);
    return player.traced;
}

// The first frame's actions run when the movie starts, in every version: a stop there
// keeps every version on frame 1 (version 5 once ran them a frame late, after frame 2).
TEST(TimelineActions, FirstFrameActionsRunAtStartInEveryVersion)
{
    for (uint8_t version : {4, 5, 6, 8}) {
        MovieHeaderSpec header;
        header.version = version;
        MovieWriter m(header);
        m.frameScript(script([](ActionWriter& w) {
            trace(w, "first");
            w.op(ActionCode::ClipStop);
        }));
        m.frameBreak();
        m.frameScript(script([](ActionWriter& w) { trace(w, "second"); }));
        m.frameBreak();
        m.frameBreak();
        EXPECT_EQ(play(m.finish(), 0), "first ") << int(version);
        EXPECT_EQ(play(m.finish(), 3), "first ") << int(version);
    }
}

TEST(TimelineActions, StopGotoAndLabelJumpsSteerTheRoot)
{
    MovieHeaderSpec header;
    header.version = 6;
    MovieWriter m(header);
    m.frameScript(script([](ActionWriter& w) { trace(w, "a"); }));
    m.frameBreak();
    m.frameScript(script([](ActionWriter& w) {
        trace(w, "b");
        // The first time through: gotoAndPlay("1"), so frames 1 and 2 run twice.
        w.push({PushItem::string("seen")});
        w.op(ActionCode::VarRead);
        w.branchIf("again");
        w.push({PushItem::string("seen"), PushItem::boolean(true)});
        w.op(ActionCode::VarWrite);
        w.push({PushItem::string("1")});
        w.frameGotoValue(1, std::nullopt);
        w.branch("done");
        w.label("again");
        w.labelGoto("nowhere");  // an unknown label leaves the clip where it is
        w.labelGoto("end");
        w.op(ActionCode::ClipPlay);
        w.label("done");
    }));
    m.frameBreak();
    m.frameScript(script([](ActionWriter& w) { trace(w, "skipped"); }));
    m.frameBreak();
    m.frameLabel("end");
    m.frameScript(script([](ActionWriter& w) {
        trace(w, "end");
        w.op(ActionCode::ClipStop);
    }));
    m.frameBreak();
    m.frameScript(script([](ActionWriter& w) { trace(w, "never"); }));
    m.frameBreak();
    m.frameScript(script([](ActionWriter& w) {
        trace(w, "back");
        w.op(ActionCode::FrameBackward);  // to "end", stopped
    }));
    m.frameBreak();
    EXPECT_EQ(play(m.finish(), 8), "a b a b end ");
}

// Two frames whose scripts send the clip to each other forever: the time limit covers the
// whole run of the queues, so the run ends (and the queues close) instead of restarting
// the clock with every block.
TEST(TimelineActions, FramesJumpingToEachOtherEndAtTheTimeLimit)
{
    MovieWriter m;
    m.scriptLimits(256, 1);
    m.frameScript(script([](ActionWriter& w) { w.frameGoto(1); }));
    m.frameBreak();
    m.frameScript(script([](ActionWriter& w) { w.frameGoto(0); }));
    m.frameBreak();
    auto start = std::chrono::steady_clock::now();
    play(m.finish(), 3, true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(TimelineActions, NextPrevAndFrameGotoStopTheClip)
{
    MovieWriter m;
    m.frameScript(script([](ActionWriter& w) {
        trace(w, "1");
        w.frameGoto(2);
    }));
    m.frameBreak();
    m.frameScript(script([](ActionWriter& w) {
        trace(w, "2");
        w.op(ActionCode::FrameForward);
    }));
    m.frameBreak();
    m.frameScript(script([](ActionWriter& w) {
        trace(w, "3");
        w.push({PushItem::string("back")});
        w.op(ActionCode::VarRead);
        w.branchIf("done");
        w.push({PushItem::string("back"), PushItem::boolean(true)});
        w.op(ActionCode::VarWrite);
        w.op(ActionCode::FrameBackward);
        w.label("done");
    }));
    m.frameBreak();
    m.frameScript(script([](ActionWriter& w) { trace(w, "4"); }));
    m.frameBreak();
    // 1 jumps to 3; 3 steps back to 2 once, which steps on to 3; every jump leaves the
    // root stopped, so 4 never runs.
    EXPECT_EQ(play(m.finish(), 4), "1 3 2 3 ");
}

// A movie whose root places a three-frame clip named "clip" and then runs the script.
std::vector<uint8_t> clipMovie(const Script& rootScript)
{
    MovieWriter m;
    TimelineWriter sprite;
    for (const char* s : {"s1", "s2", "s3"}) {
        sprite.frameScript(script([s](ActionWriter& w) { trace(w, s); }));
        sprite.frameBreak();
    }
    m.sprite(2, sprite);
    PlaceSpec place;
    place.id = 2;
    place.depth = 1;
    place.name = "clip";
    m.placeChar2(place);
    m.frameScript(script(rootScript));
    m.frameBreak();
    m.frameScript(script([](ActionWriter& w) { w.op(ActionCode::ClipStop); }));
    m.frameBreak();
    return m.finish();
}

TEST(TimelineActions, TargetPathsReachNamedClips)
{
    for (const char* path : {"clip", "/clip", "_root.clip", "_level0.clip", "_root/clip"}) {
        SCOPED_TRACE(path);
        std::string traced = play(clipMovie([path](ActionWriter& w) {
            w.targetFromText(path);
            w.op(ActionCode::ClipStop);
            w.targetFromText("");
        }), 4);
        EXPECT_EQ(traced, "s1 ");
    }
    // A path that names nothing makes the actions do nothing, on the root as well: the
    // clip plays on in each of the four frames after the first.
    EXPECT_EQ(play(clipMovie([](ActionWriter& w) {
        w.targetFromText("noclip");
        w.op(ActionCode::ClipStop);
    }), 4), "s1 s2 s3 s1 s2 ");
    // TargetFromValue and a "clip:frame" reference.
    EXPECT_EQ(play(clipMovie([](ActionWriter& w) {
        w.push({PushItem::string("clip")});
        w.op(ActionCode::TargetFromValue);
        w.frameGoto(2);
        w.push({PushItem::string("")});
        w.op(ActionCode::TargetFromValue);
        w.push({PushItem::string("clip:2")});
        w.frameGotoValue(0, std::nullopt);
    }), 4), "s1 s3 s2 ");
}

}  // namespace
}  // namespace vx
