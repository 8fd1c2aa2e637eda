// Clip events, clips acting as buttons, listeners of Key and Mouse, the keyboard focus and
// Sound objects, as authors' movies meet them: each movie is assembled from text, played by
// the headless player and worked with the input lines vexil-headless takes; the checks
// read the trace.

#include "movie/player/CorePlayer.h"
#include "movie/records/KeyEvent.h"
#include "tests/support/MiniScript.h"
#include "tests/script/PlayedMovie.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/headless/InputScript.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::MiniScript;

// Plays source for the frames with the input lines; returns the trace lines each followed by '|'.
std::string play(const std::string& source, int frames, const std::string& input = "")
{
    return test::playWithInput(source, frames, input, "file:///events.qvm");
}

// trace(TEXT)
std::string trace(const std::string& text)
{
    return "push \"" + text + "\"\nTraceValue\n";
}

// OBJECT.NAME = function () { BODY }
std::string handler(const std::string& object, const std::string& name, const std::string& body)
{
    return "push \"" + object + "\"\nVarRead\npush \"" + name + "\"\nFuncDefine \"\"\n" + body + "end\nMemberWrite\n";
}

// A 100 x 100 pixel square clip (character 2) placed as "b" at (100, 100).
const char* const kSquareClip = R"(
shape 1 form=1 bounds=0,2000,0,2000
  fill solid #3366CC
  style move=0,0 fill0=1
  edge 2000 0
  edge 0 2000
  edge -2000 0
  edge 0 -2000
end
sprite 2
  place 1 1
  frame
end
)";

TEST(ClipEventsTest, LoadEnterFrameAndUnloadComeInTheirOrderOverFiveFrames)
{
    const std::string source = "movie version=6\n" + std::string(kSquareClip) + R"(
place2 1 id=2 name="c" events
  on 0x1
)" + trace("load") + R"(
    push "this"
    VarRead
    push "onEnterFrame"
    FuncDefine ""
)" + trace("onEnterFrame") + R"(
    end
    MemberWrite
  end
  on 0x2
)" + trace("enterFrame") + R"(
  end
  on 0x4
)" + trace("unload") + R"(
  end
end
script
)" + trace("frame 1") + R"(
end
frame
script
)" + trace("frame 2") + R"(
end
frame
frame
remove 1
script
)" + trace("frame 4") + R"(
end
frame
script
)" + trace("frame 5") + R"(
ClipStop
end
frame
)";
    // The clip placed in frame 1 advances from frame 2 on, before the root (the newest
    // timeline advances first); once removed it waits only for its unload actions.
    EXPECT_EQ(play(source, 5),
              "load|frame 1|"
              "enterFrame|onEnterFrame|frame 2|"
              "enterFrame|onEnterFrame|"
              "unload|frame 4|"
              "frame 5|");
}

TEST(ClipEventsTest, ALingeringClipKeepsOnlyTheChildrenItsUnloadWorkReaches)
{
    // Clip 3 holds "a" (no unload work), "b" (an unload handler) and "c" after it. While
    // 3 lingers for b's handler, "a" is already gone; "b" and the clip after it stay.
    const std::string source = "movie version=6\n" + std::string(kSquareClip) + R"(
sprite 3
  place2 1 id=2 name="a"
  place2 2 id=2 name="b" events
    on 0x4
      push "b unloads: a is " "_parent"
      VarRead
      push "a"
      MemberRead
      TypeName
      ValueAdd
      push ", c is "
      ValueAdd
      push "_parent"
      VarRead
      push "c"
      MemberRead
      TypeName
      ValueAdd
      TraceValue
    end
  end
  place2 3 id=2 name="c"
  frame
end
place2 1 id=3 name="p"
frame
remove 1
frame
script
ClipStop
end
frame
)";
    EXPECT_EQ(play(source, 3), "b unloads: a is undefined, c is movieclip|");
}

TEST(ClipEventsTest, AClipGoingWithItsParentRunsOnlyItsUnloadWorkOfThatFrame)
{
    // p (placed by the timeline) holds c, which has a second frame with a script, an
    // enterFrame handler and an unload handler; frame 2 of the root takes p away after c
    // has advanced. c's enterFrame and its frame script of that frame do not run; its
    // unload handler does, and so does the unload work of a clip after it in p.
    const std::string source = "movie version=8\n" + std::string(kSquareClip) + R"(
sprite 4
  frame
  script
)" + MiniScript::compile(R"(trace("c frame 2");)") + R"(
  end
  frame
end
sprite 3
  place2 1 id=4 name="c"
  place2 2 id=4 name="d" events
    on 0x2
)" + trace("d enterFrame action") + R"(
    end
    on 0x4
)" + trace("d unload action") + R"(
    end
  end
  frame
end
place2 1 id=3 name="p"
script
)" + MiniScript::compile(R"(
    p.c.onEnterFrame = function() { trace("c enter"); };
    p.c.onUnload = function() { trace("c unload"); };
    trace("f1");
)") + R"(end
frame
remove 1
script
)" + MiniScript::compile(R"(trace("f2 " + p); stop();)") + R"(end
frame
)";
    EXPECT_EQ(play(source, 3), "f1|c unload|d unload action|f2 _level0.p|");
}

TEST(ClipEventsTest, AnUnloadWaitingWhenItsParentGoesStillRuns)
{
    // b is removed first and waits for its unload handler; its parent goes before that
    // handler has run, in the same script or in the same frame's tags. b's handler still
    // runs, before the parent's; a parent without unload work of its own stays as long.
    const std::string byScript = "movie version=8\nsprite 2\n  frame\nend\nexport 2 Sym\nscript\n" +
                                 MiniScript::compile(R"(
    var p = createEmptyMovieClip("p", 1);
    var b = p.attachMovie("Sym", "b", 1);
    b.onUnload = function() { trace("b unload " + this._parent); };
    p.onUnload = function() { trace("p unload"); };
    var q = createEmptyMovieClip("q", 2);
    var d = q.attachMovie("Sym", "d", 1);
    d.onUnload = function() { trace("d unload " + this._parent); };
    b.removeMovieClip();
    p.removeMovieClip();
    d.removeMovieClip();
    q.removeMovieClip();
    trace("removed");
    stop();
)") + "end\nframe\n";
    EXPECT_EQ(play(byScript, 2), "removed|b unload _level0.p|p unload|d unload _level0.q|");

    // p's timeline takes b away in the frame in which the root's takes p away: p stays,
    // lingering, until the frame's work has run.
    const std::string byTimelines = "movie version=8\n" + std::string(kSquareClip) + R"(
sprite 3
  place2 1 id=2 name="b"
  frame
  remove 1
  frame
end
place2 1 id=3 name="p"
script
)" + MiniScript::compile(R"(p.b.onUnload = function() { trace("b unload"); };)") + R"(end
frame
remove 1
script
)" + MiniScript::compile(R"(trace("f2 " + p); stop();)") + R"(end
frame
)";
    EXPECT_EQ(play(byTimelines, 3), "b unload|f2 _level0.p|");
}

TEST(ClipEventsTest, AClipMadeBelowTheTimelineDepthsLingersAndGoesWithItsParent)
{
    // p, placed by the timeline, holds x, which a script made at a depth below every
    // timeline depth; both have unload handlers. When the timeline removes p, both
    // handlers run and both clips then go, and the movie plays on.
    const std::string source = "movie version=8\n" + std::string(kSquareClip) + R"(
place2 1 id=2 name="p"
script
)" + MiniScript::compile(R"(
    p.createEmptyMovieClip("x", -20000);
    p.x.onUnload = function() { trace("x unloads"); };
    p.onUnload = function() { trace("p unloads"); };
)") + R"(end
frame
remove 1
frame
script
)" + MiniScript::compile("trace(p); stop();") + R"(end
frame
)";
    EXPECT_EQ(play(source, 4), "x unloads|p unloads|undefined|");
}

TEST(ClipEventsTest, AClipReplacedBelowTheTimelineDepthsGoesAfterItsUnload)
{
    // x, made by script below every timeline depth, is replaced at its depth by y; x
    // lingers for its unload handler and is then gone, while y keeps the depth.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
    createEmptyMovieClip("x", -20000);
    x.onUnload = function() { trace("x unloads"); };
    createEmptyMovieClip("y", -20000);
)") + "end\nframe\nscript\n" + MiniScript::compile(R"(
    trace(x);
    trace(getInstanceAtDepth(-20000));
    trace(getInstanceAtDepth(-12769));
    stop();
)") + "end\nframe\n";
    EXPECT_EQ(play(source, 2), "x unloads|undefined|_level0.y|undefined|");
}

TEST(ClipEventsTest, AnUnloadingClipTellsNoFramesAndNoDropTarget)
{
    // A clip of three frames reads its frames while it plays; once it has heard Unload
    // (removed by a script, taken by the timeline, or inside a clip that goes) its frame
    // properties and its drop target read undefined, while its other properties still read.
    const char* const report = "trace(this._name + ' ' + this._currentframe + ' ' + this._totalframes + ' ' + "
                               "this._framesloaded + ' ' + this._droptarget + ' ' + this._xscale);";
    const std::string source = "movie version=8\nsprite 2\n  frame\n  frame\n  frame\nend\nexport 2 three\n"
                               "place2 1 id=2 name=placed events\n  on 0x4\n" +
                               MiniScript::compile(report) + "  end\nend\nscript\n" +
                               MiniScript::compile(std::string(R"(
    report = function() { )") + report + R"( };
    var s = attachMovie("three", "s", 1);
    s.onUnload = report;
    var p = createEmptyMovieClip("p", 2);
    var inner = p.attachMovie("three", "inner", 1);
    inner.onUnload = report;
    s.onEnterFrame = function() { report.call(this); this.removeMovieClip(); p.removeMovieClip(); };
)") + "end\nframe\nremove 1\nframe\nscript\n" + MiniScript::compile("stop();") + "end\nframe\n";
    EXPECT_EQ(play(source, 3),
              "s 2 3 3  100|placed undefined undefined undefined undefined 100|"
              "s undefined undefined undefined undefined 100|inner undefined undefined undefined undefined 100|");
}

TEST(ClipEventsTest, AClipThatUnloadsStaysAtItsFrame)
{
    // p shows x in its first frame, b and c from its second, where it stops. When the
    // timeline takes p away, x goes at once while b's unload handler waits; p's own handler
    // then sends p back to its first frame. p stays as it is: no new x is placed, and p and
    // what it kept go once the handlers have run.
    const std::string source = "movie version=8\n" + std::string(kSquareClip) + R"(
sprite 3
  place2 1 id=2 name="x"
  frame
  place2 2 id=2 name="b"
  place2 3 id=2 name="c"
  script
)" + MiniScript::compile("stop();") + R"(
  end
  frame
end
place2 1 id=3 name="p"
frame
script
)" + MiniScript::compile(R"(
    p.b.onUnload = function() { trace("b unload"); };
    p.onUnload = function() { this.gotoAndStop(1); this.nextFrame(); trace("p unload " + this.x + " " + this.c); };
)") + R"(end
frame
remove 1
frame
script
)" + MiniScript::compile(R"(trace("end " + p); stop();)") + R"(end
frame
)";
    EXPECT_EQ(play(source, 5), "b unload|p unload undefined _level0.p.c|end undefined|");
}

TEST(ClipEventsTest, AFieldsVariableRunsNoScriptWhileTheTagsPlacingItRun)
{
    // A field bound to "v" is placed by a timeline's tags; v has a getter. While the tags
    // run, the getter is not called: it could send back or remove the timeline at work. The
    // field takes its variable after the frame, when the getter runs and does what it does.
    const std::string field = "edittext 3 bounds=0,2000,0,400 var=v text=\"a\"\n";

    // The root places the field in frame 2; frame 3 goes back to frame 2, and the getter
    // then sends the root back to frame 1 once.
    const std::string goesBack = "movie version=8\n" + std::string(kSquareClip) + field + "script\n" +
                                 MiniScript::compile(R"(
    act = function() { };
    _root.addProperty("v", function() { _root.act(); return "got"; }, function(y) { });
)") + "end\nframe\nplace2 5 id=3 name=\"tf\"\nplace2 6 id=2 name=\"after\"\nframe\nscript\n" +
                                 MiniScript::compile(R"(
    act = function() { _root.act = function() { }; trace("getter at " + _root._currentframe); _root.gotoAndStop(1); };
    gotoAndStop(2);
    trace("back at " + _currentframe + " " + tf + " " + after);
)") + "end\nframe\n";
    EXPECT_EQ(play(goesBack, 4), "back at 2 _level0.tf _level0.after|getter at 2|");

    // A clip's frame 2 places the field. A getter of v that removes the clip runs when the
    // field reads its variable after the frame's scripts; a watcher that would remove it is
    // not told of the field's text put into v as the tags place the field.
    auto holder = [&](const std::string& hook) {
        return "movie version=8\n" + std::string(kSquareClip) + field +
               "sprite 4\n  frame\n  place2 5 id=3 name=\"tf\"\n  place2 6 id=2 name=\"after\"\n"
               "  frame\nend\nexport 4 Holder\nscript\n" +
               MiniScript::compile(R"(attachMovie("Holder", "x", 1);)" + hook) + "end\nframe\nscript\n" +
               MiniScript::compile(R"(trace("frame 2: " + x.tf + " " + x.after);)") + "end\nframe\nscript\n" +
               MiniScript::compile(R"(trace(x + " " + v); stop();)") + "end\nframe\n";
    };
    EXPECT_EQ(play(holder(R"(x.addProperty("v", function() { trace("get " + _root._currentframe);
                                  _root.x.removeMovieClip(); return "got"; }, function(y) { });)"),
                   3),
              "frame 2: _level0.x.tf _level0.x.after|get 2|undefined undefined|");
    EXPECT_EQ(play(holder(R"(x.watch("v", function(name, was, now) { trace("watch " + now);
                                  _root.x.removeMovieClip(); return now; });)"),
                   3),
              "frame 2: _level0.x.tf _level0.x.after|_level0.x undefined|");
}

TEST(ClipEventsTest, AFieldsVariableHoldingAnObjectRunsNoToStringWhileTheTagsPlacingItRun)
{
    // As above, with v an object whose toString (or, for an Array, an element's) does the
    // harm: the field placed by the tags shows nothing there and takes the object's text
    // once the tags have run.
    const std::string field = "edittext 3 bounds=0,2000,0,400 var=v text=\"a\"\n";
    const std::string goesBack = "movie version=8\n" + std::string(kSquareClip) + field + "script\n" +
                                 MiniScript::compile(R"(
    act = function() { };
    v = { toString: function() { _root.act(); return "got"; } };
)") + "end\nframe\nplace2 5 id=3 name=\"tf\"\nplace2 6 id=2 name=\"after\"\nframe\nscript\n" +
                                 MiniScript::compile(R"(
    act = function() { _root.act = function() { }; trace("toString at " + _root._currentframe); _root.gotoAndStop(1); };
    gotoAndStop(2);
    trace("back at " + _currentframe + " " + tf + " " + after);
)") + "end\nframe\n";
    EXPECT_EQ(play(goesBack, 4), "back at 2 _level0.tf _level0.after|toString at 2|");

    auto holder = [&](const std::string& value) {
        return "movie version=8\n" + std::string(kSquareClip) + field +
               "sprite 4\n  frame\n  place2 5 id=3 name=\"tf\"\n  place2 6 id=2 name=\"after\"\n"
               "  frame\nend\nexport 4 Holder\nscript\n" +
               MiniScript::compile(R"(attachMovie("Holder", "x", 1);
    x.v = )" + value + ";") +
               "end\nframe\nscript\n" + MiniScript::compile(R"(trace("frame 2: " + x.tf + " " + x.after + " [" + x.tf.text + "]");)") +
               "end\nframe\nscript\n" + MiniScript::compile(R"(trace(x + " " + v); stop();)") + "end\nframe\n";
    };
    const std::string removes = R"({ toString: function() { trace("text " + _root._currentframe);
                                      _root.x.removeMovieClip(); return "got"; } })";
    for (const std::string& value : {removes, "new Array(" + removes + ")"})
        EXPECT_EQ(play(holder(value), 3), "text 2|frame 2: _level0.x.tf _level0.x.after [undefined]|undefined undefined|") << value;
    // A String object is text already: the field shows it at once.
    EXPECT_EQ(play(holder(R"(new String("plain"))"), 3), "frame 2: _level0.x.tf _level0.x.after [plain]|_level0.x undefined|");
}

TEST(ClipEventsTest, AFieldRebuiltByTheTagsTakesTheFocusBackAfterThem)
{
    // The focused field bound to v goes and a new one bound to v comes at its depth within
    // one goto: the new field takes the focus back once the goto's tags have run, and only
    // then do the focus listeners hear of it (one that sends the timeline elsewhere or removes
    // the clip whose tags place the field would otherwise act in the middle of them).
    const std::string field = "edittext 3 bounds=0,2000,0,400 var=v text=\"a\"\n";
    auto movie = [&](const std::string& act) {
        return "movie version=8\n" + std::string(kSquareClip) + field +
               "sprite 4\n  place2 5 id=3 name=\"tf\"\n  frame\n  remove 5\n  frame\n"
               "  place2 5 id=3 name=\"tf\"\n  place2 6 id=2 name=\"after\"\n  frame\nend\n"
               "export 4 Holder\nscript\n" +
               MiniScript::compile(R"(attachMovie("Holder", "x", 1); x.stop(); Selection.setFocus(x.tf);
    var l = new Object();
    l.onSetFocus = function(was, now) { trace("focus " + now + " at " + x._currentframe); )" +
                                   act + R"( };
    Selection.addListener(l);)") +
               "end\nframe\nscript\n" +
               MiniScript::compile(R"(x.gotoAndStop(3); trace("went " + x + " " + x.tf + " " + x.after + " " + Selection.getFocus()); stop();)") +
               "end\nframe\n";
    };
    EXPECT_EQ(play(movie("x.gotoAndStop(1);"), 3),
              "focus _level0.x.tf at 3|went _level0.x _level0.x.tf undefined _level0.x.tf|");
    EXPECT_EQ(play(movie("x.removeMovieClip();"), 3), "focus _level0.x.tf at 3|went undefined undefined undefined null|");
}

TEST(ClipEventsTest, AGoBackUnloadsTheClipsTheEarlierFrameDoesNotShow)
{
    // Frame 2 places "late" (an unload clip action, and a handler given by frame 2) and
    // moves "keep"; frame 3 goes back to frame 1, where "keep" stays (with its variable)
    // and "late" is gone: it hears Unload as if a removal tag had taken it.
    const std::string source = "movie version=8\n" + std::string(kSquareClip) + R"(
place2 1 id=2 name="keep" events
  on 0x4
)" + trace("keep unload") + R"(
  end
end
frame
place2 1 move translate=400,0
place2 2 id=2 name="late" events
  on 0x4
)" + trace("late unload action") + R"(
  end
end
script
)" + MiniScript::compile(R"(keep.v = "kept"; late.onUnload = function() { trace("late onUnload " + this._name); };)") + R"(
end
frame
script
)" + MiniScript::compile(R"(_root.gotoAndStop(1); trace("back: " + keep.v);)") + R"(
end
frame
)";
    EXPECT_EQ(play(source, 4), "back: kept|late unload action|late onUnload late|");
}

TEST(ClipEventsTest, APlacementBeforeTheLingeringHeadEndsTheChildList)
{
    // Clip 3 lingers for b's handler with b and c kept ("a" went). The handler places a new
    // clip below b's depth (script depth -16383 is 1 on the timeline), just before the first
    // kept child: the new clip ends the list, so b and c are no longer found by name; they
    // still go with the clip afterwards.
    const std::string source = "movie version=6\n" + std::string(kSquareClip) + R"(
sprite 3
  place2 1 id=2 name="a"
  place2 3 id=2 name="b" events
    on 0x4
      push -16383 "fresh" 2 "_parent"
      VarRead
      push "createEmptyMovieClip"
      MethodCall
      Discard
      push "fresh is "
      push "_parent"
      VarRead
      push "fresh"
      MemberRead
      TypeName
      ValueAdd
      push ", b is "
      ValueAdd
      push "_parent"
      VarRead
      push "b"
      MemberRead
      TypeName
      ValueAdd
      push ", c is "
      ValueAdd
      push "_parent"
      VarRead
      push "c"
      MemberRead
      TypeName
      ValueAdd
      TraceValue
    end
  end
  place2 4 id=2 name="c"
  frame
end
place2 1 id=3 name="p"
frame
remove 1
frame
script
push "p is "
push "p"
VarRead
TypeName
ValueAdd
TraceValue
ClipStop
end
frame
)";
    EXPECT_EQ(play(source, 3), "fresh is movieclip, b is undefined, c is undefined|p is undefined|");
}

TEST(ClipEventsTest, OlderMoviesRunClipActionsButNoHandlers)
{
    const std::string source = "movie version=5\n" + std::string(kSquareClip) + R"(
place2 1 id=2 name="c" events
  on 0x3
)" + trace("load or enterFrame") + R"(
    push "this"
    VarRead
    push "onEnterFrame"
    FuncDefine ""
)" + trace("handler") + R"(
    end
    MemberWrite
  end
end
script
ClipStop
end
frame
)";
    // Load in frame 1, enterFrame in frames 2 to 4.
    EXPECT_EQ(play(source, 4), "load or enterFrame|load or enterFrame|load or enterFrame|load or enterFrame|");
}

TEST(ClipEventsTest, KeyPressRecordsAnswerTheirKeyOnly)
{
    // A clip with a press handler acts as a button; its key-press records run for their key.
    const std::string source = "movie version=6\n" + std::string(kSquareClip) + R"(
place2 1 id=2 name="b" translate=2000,2000 events
  on 0x400
)" + trace("press") + R"(
  end
  on 0x20000 key=13
)" + trace("enter") + R"(
  end
  on 0x20000 key=65
)" + trace("A") + R"(
  end
end
script
ClipStop
end
frame
)";
    // Enter (13) and the letter a (typed; its key code 65 names the record of "A").
    EXPECT_EQ(play(source, 2, "1 key 13\n1 type a\n1 key 32\n"), "enter|");
}

TEST(ClipEventsTest, AClipButtonFollowsPressDragOutAndReleaseOutside)
{
    std::string body;
    for (const char* name : {"onRollOver", "onRollOut", "onPress", "onRelease", "onReleaseOutside", "onDragOut",
                             "onDragOver"})
        body += handler("b", name, trace(name));
    const std::string source = "movie version=6\n" + std::string(kSquareClip) +
                               "place2 1 id=2 name=\"b\" translate=2000,2000\nscript\n" + body + "ClipStop\nend\nframe\n";
    const std::string input = R"(
2 click 150 150
2 down
2 move 10 10
2 move 150 150
2 move 10 10
2 up
2 move 120 120
)";
    EXPECT_EQ(play(source, 2, input),
              "onRollOver|onPress|onRelease|onPress|onDragOut|onDragOver|onDragOut|onReleaseOutside|onRollOver|");
}

TEST(ClipEventsTest, AHitAreaClipTakesThePointerForItsButton)
{
    // b's hit area is the hidden clip h at (300, 100); presses on b itself miss.
    const std::string source = "movie version=6\n" + std::string(kSquareClip) + R"(
place2 1 id=2 name="b" translate=2000,2000
place2 2 id=2 name="h" translate=6000,2000
script
)" + handler("b", "onPress", trace("press")) + R"(
push "b"
VarRead
push "hitArea" "h"
VarRead
MemberWrite
push "h"
VarRead
push "_visible" false
MemberWrite
ClipStop
end
frame
)";
    EXPECT_EQ(play(source, 2, "2 click 150 150\n2 click 350 150\n"), "press|");
}

TEST(ClipEventsTest, ADisabledClipButtonQueuesNothing)
{
    const std::string source = "movie version=6\n" + std::string(kSquareClip) + R"(
place2 1 id=2 name="b" translate=2000,2000
script
)" + handler("b", "onRelease", trace("release")) + R"(
push "b"
VarRead
push "enabled" false
MemberWrite
ClipStop
end
frame
)";
    EXPECT_EQ(play(source, 2, "2 click 150 150\n2 click 150 150\n"), "");
}

TEST(ClipEventsTest, ButtonsAreReachedByNameAndCanBeSwitchedOff)
{
    // A button character (its hit area the square) named "go": its object is a Button with
    // handlers; switched off, it answers nothing.
    const std::string source = "movie version=6\n" + std::string(kSquareClip) + R"(
button 3
  record uh 1 1
end
place2 1 id=3 name="go" translate=2000,2000
script
)" + handler("go", "onRelease", trace("release") + R"(
push "go"
VarRead
push "enabled" false
MemberWrite
)") + R"(
push "go"
VarRead
push "Button"
VarRead
IsInstance
TraceValue
push 0 "go"
VarRead
push "getDepth"
MethodCall
TraceValue
ClipStop
end
frame
)";
    EXPECT_EQ(play(source, 3, "2 click 150 150\n3 click 150 150\n"), "true|-16383|release|");
}

TEST(ClipEventsTest, ButtonsShareTheDisplayAccessorsOfClips)
{
    // go.PROPERTY = (the value VALUE pushes); trace(go.PROPERTY)
    auto setAndRead = [](const char* property, const std::string& value) {
        return "push \"go\"\nVarRead\npush \"" + std::string(property) + "\"\n" + value +
               "\nMemberWrite\npush \"go\"\nVarRead\npush \"" + property + "\"\nMemberRead\nTraceValue\n";
    };
    const std::string rectangle = "push 40 30 20 10 4 \"vexil\"\nVarRead\npush \"geom\"\nMemberRead\npush \"Rectangle\"\n"
                                  "MethodConstruct";
    const std::string body = R"(
button 3
  record uh 1 1
end
place2 1 id=3 name="go" translate=2000,2000
script
)" + setAndRead("blendMode", "push \"multiply\"") + setAndRead("blendMode", "push \"nonsense\"") +
                             setAndRead("cacheAsBitmap", "push true") + setAndRead("scale9Grid", rectangle) + R"(
ClipStop
end
frame
)";
    // An unknown blend mode leaves the one set; the grid reads back in pixels.
    EXPECT_EQ(play("movie version=8\n" + std::string(kSquareClip) + body, 1),
              "multiply|multiply|true|(x=10, y=20, w=30, h=40)|");
}

TEST(ClipEventsTest, KeyListenersHearTheCodesAndMayLeaveDuringABroadcast)
{
    // The first listener leaves on its second key; the second stays.
    const std::string source = R"(movie version=6
script
push "first" 0
ObjectBuild
VarWrite
push "second" 0
ObjectBuild
VarWrite
push "n" 0
VarWrite
)" + handler("first", "onKeyDown", R"(
push "first " 0 "Key"
VarRead
push "getCode"
MethodCall
ValueAdd
TraceValue
push "n"
push "n"
VarRead
Inc
VarWrite
push "n"
VarRead
push 2
ValueLess
BranchIf keep
push "first"
VarRead
push 1 "Key"
VarRead
push "removeListener"
MethodCall
Discard
keep:
)") + handler("second", "onKeyUp", R"(
push "second up " 0 "Key"
VarRead
push "getCode"
MethodCall
ValueAdd
TraceValue
)") + R"(
push "first"
VarRead
push 1 "Key"
VarRead
push "addListener"
MethodCall
Discard
push "second"
VarRead
push 1 "Key"
VarRead
push "addListener"
MethodCall
Discard
ClipStop
end
frame
)";
    EXPECT_EQ(play(source, 3, "2 key 37\n2 key 65\n3 key 32\n"),
              "first 37|second up 37|first 65|second up 65|second up 32|");
}

TEST(ClipEventsTest, BelowVersion7ListenersAreWalkedAsTheyStand)
{
    // A listener that removes itself during a key event: below version 7 the next one moves
    // into its place and is passed over for that event; from 7 every listener there when the
    // event came is called.
    const std::string script = MiniScript::compile(R"(
        first = { onKeyDown: function() { trace("first"); Key.removeListener(first); } };
        second = { onKeyDown: function() { trace("second"); } };
        Key.addListener(first); Key.addListener(second);
    )");
    const std::string input = "2 key 65\n3 key 66\n";
    for (int version : {6, 7}) {
        const std::string source = "movie version=" + std::to_string(version) + "\nscript\n" + script +
                                   "ClipStop\nend\nframe\n";
        EXPECT_EQ(play(source, 3, input), version < 7 ? "first|second|" : "first|second|second|")
            << "version " << version;
    }
}

TEST(ClipEventsTest, LockKeysReportTheirToggleState)
{
    // Each press of Caps Lock (20) flips it; other keys have no toggle state.
    const std::string source = R"(movie version=6
script
push "l" 0
ObjectBuild
VarWrite
)" + handler("l", "onKeyUp", R"(
push "caps " 20 1 "Key"
VarRead
push "isToggled"
MethodCall
ValueAdd
push ", a " 
ValueAdd
push 65 1 "Key"
VarRead
push "isToggled"
MethodCall
ValueAdd
TraceValue
)") + R"(
push "l"
VarRead
push 1 "Key"
VarRead
push "addListener"
MethodCall
Discard
ClipStop
end
frame
)";
    EXPECT_EQ(play(source, 4, "2 key 20\n3 key 65\n4 key 20\n"), "caps true, a false|caps true, a false|caps false, a false|");
}

TEST(ClipEventsTest, KeyLinesReadAsTheWindowsKeyboardSendsThem)
{
    // The keypad keeps its own codes and types its digit or operator; Shift and Caps Lock
    // make the character of a US keyboard; the punctuation keys type their unshifted mark.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
        l = { onKeyDown: function() { trace(Key.getCode() + " " + Key.getAscii()); } };
        Key.addListener(l);
    )") + "ClipStop\nend\nframe\n";
    struct Case {
        const char* input;
        const char* traced;
    };
    const Case cases[] = {
        {"2 key 97\n2 key 107\n2 key 110\n", "97 49|107 43|110 46|"},
        {"2 key 222\n2 key 187\n2 key 186\n", "222 39|187 61|186 59|"},
        {"2 keydown 16\n2 key 49\n2 key 65\n2 keyup 16\n", "16 0|49 33|65 65|"},
        {"2 key 20\n2 key 65\n2 keydown 16\n2 key 65\n", "20 0|65 65|16 0|65 97|"},
        // Alt, keys held with it and F10 are the system's: the movie does not hear them.
        {"2 keydown 18\n2 key 65\n2 keyup 18\n2 key 121\n2 key 66\n", "66 98|"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(play(source, 2, c.input), c.traced) << c.input;
}

TEST(ClipEventsTest, NewerMoviesHearTheReleaseOfTheLastKeyDownOnly)
{
    // Right held, Up pressed over it, Right let go, then Up: from version 8 the release of
    // Right is not told, as in the window, yet the key no longer reads as held.
    const std::string script = MiniScript::compile(R"(
        l = { onKeyUp: function() { trace("up " + Key.getCode() + " " + Key.isDown(39) + " " + Key.isDown(38)); } };
        Key.addListener(l);
    )");
    const std::string input = "2 keydown 39\n2 keydown 38\n2 keyup 39\n3 keyup 38\n";
    for (int version : {7, 8}) {
        const std::string source = "movie version=" + std::to_string(version) + "\nscript\n" + script +
                                   "ClipStop\nend\nframe\n";
        EXPECT_EQ(play(source, 3, input), version < 8 ? "up 39 false true|up 38 false false|" : "up 38 false false|")
            << "version " << version;
    }
}

TEST(ClipEventsTest, RestrictedInputReachesOnlyTrustedContent)
{
    const std::string source = "movie version=6\n" + std::string(kSquareClip) + R"(
place2 1 id=2 name="c" events
  on 0x10
)" + trace("mouseDown") + R"(
  end
  on 0x40
)" + trace("keyDown") + R"(
  end
  on 0x2
  end
end
script
ClipStop
end
frame
)";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(source), "file:///events.qvm"));
    InputScript input;
    std::string error;
    ASSERT_TRUE(input.parse("2 click 10 10\n2 key 65\n3 click 10 10\n3 key 65\n", error)) << error;
    input.applyThrough(player.host, 2);
    player.tick();
    EXPECT_EQ(player.take(), "mouseDown|keyDown|");
    // A local movie is not trusted content: while input is restricted it hears nothing.
    player.host.setInputRestricted(true);
    input.applyThrough(player.host, 3);
    player.tick();
    EXPECT_EQ(player.take(), "");
}

TEST(ClipEventsTest, SoundCompleteComesAfterTheSoundsLengthOnTheClock)
{
    // 2205 samples at 5.5 kHz: 400 ms, almost five frames of 12 a second.
    std::string samples;
    for (int i = 0; i < 2205; ++i)
        samples += (i % 8 < 4) ? "C0" : "40";
    const std::string source = R"(movie version=6 rate=12
sound 5 0x30 2205 )" + samples + R"(
export 5 "beep"
script
push "s" 0 "Sound"
FuncConstruct
VarWrite
push "beep" 1 "s"
VarRead
push "attachSound"
MethodCall
Discard
push "duration " "s"
VarRead
push "duration"
MemberRead
ValueAdd
TraceValue
)" + handler("s", "onSoundComplete", R"(
push "complete at frame " "_root"
VarRead
push "_currentframe"
MemberRead
ValueAdd
TraceValue
)") + R"(
push 0 "s"
VarRead
push "start"
MethodCall
Discard
end
frame
frame
frame
frame
frame
frame
frame
frame
)";
    // Frame 6 begins at 417 ms; the mixer has played the sound out by the next tick.
    EXPECT_EQ(play(source, 8), "duration 400|complete at frame 7|");
}

TEST(ClipEventsTest, SoundVolumeAndPanKeepWhatTheyAreGiven)
{
    // s.METHOD(ARG); trace(s.getter())
    auto step = [](const char* method, const std::string& argument, const char* getter) {
        return argument + "\npush 1 \"s\"\nVarRead\npush \"" + method +
               "\"\nMethodCall\nDiscard\npush 0 \"s\"\nVarRead\npush \"" + getter +
               "\"\nMethodCall\nTraceValue\n";
    };
    const std::string source = R"(movie version=6
script
push "s" 0 "Sound"
FuncConstruct
VarWrite
)" + step("setVolume", "push 250.7", "getVolume") + step("setPan", "push 150", "getPan") +
                               step("setTransform", "push \"ll\" 100 \"rr\" 80 2\nObjectBuild", "getPan") +
                               step("setPan", "push -30", "getPan") + R"(
push "t" 0 "s"
VarRead
push "getTransform"
MethodCall
VarWrite
push "t"
VarRead
push "rr"
MemberRead
TraceValue
end
frame
)";
    // No clamping: a pan of 150 leaves ll at -50, read back as 50.
    EXPECT_EQ(play(source, 1), "250|50|-20|-30|70|");
}

TEST(ClipEventsTest, BadInputLinesAreNamed)
{
    const char* const cases[][2] = {
        {"2 click 10", "line 1"},
        {"\n\n0 down", "line 3"},
        {"1 key 300", "line 1"},
        {"# a comment\n1 press 1 2", "line 2"},
        {"x move 1 2", "line 1"},
    };
    for (const auto& c : cases) {
        InputScript script;
        std::string error;
        EXPECT_FALSE(script.parse(c[0], error)) << c[0];
        EXPECT_EQ(error.rfind(c[1], 0), 0u) << error;
    }
}


// The clip "c" (character 2) with clip actions tracing "NAME: tag=T x=X" for the
// initialize, construct and load events.
std::string tracingClip(const std::string& version)
{
    std::string s = "movie version=" + version + "\n" + kSquareClip + "place2 1 id=2 name=\"c\" events\n";
    for (const char* e : {"0x200 initialize", "0x40000 construct", "0x1 load"}) {
        const std::string ev(e);
        const std::string mask = ev.substr(0, ev.find(' ')), name = ev.substr(ev.find(' ') + 1);
        s += "  on " + mask + "\n    push \"" + name +
             ": \" \"this\"\n    VarRead\n    push \"_name\"\n    MemberRead\n    ValueAdd\n"
             "    push \" tag=\"\n    ValueAdd\n    push \"this\"\n    VarRead\n    push \"tag\"\n    MemberRead\n"
             "    ValueAdd\n    push \" x=\"\n    ValueAdd\n    push \"this\"\n    VarRead\n    push \"_x\"\n"
             "    MemberRead\n    ValueAdd\n    TraceValue\n  end\n";
    }
    return s + "end\n";
}

TEST(ClipEventsTest, ConstructComesBetweenInitializeAndLoad)
{
    for (const char* version : {"6", "7"}) {
        const std::string undefinedText = std::string(version) == "6" ? "" : "undefined";
        std::string expected;
        for (const char* e : {"initialize", "construct", "load"})
            expected += std::string(e) + ": c tag=" + undefinedText + " x=0|";
        EXPECT_EQ(play(tracingClip(version) + "script\n  ClipStop\nend\nframe\n", 1), expected) << version;
    }
}

TEST(ClipEventsTest, HandlersGivenAfterTheMasksWereStoredAreStillHeard)
{
    // Frame 2 gives "c" an onEnterFrame; frame 3, after the masks were stored, gives
    // every clip one through MovieClip.prototype, which "d" and the root hear from then on.
    const std::string source = "movie version=6\n" + std::string(kSquareClip) + R"(
place2 1 id=2 name="c"
place2 2 id=2 name="d"
frame
script
)" + handler("c", "onEnterFrame", trace("c own")) + R"(
end
frame
script
  push "MovieClip"
  VarRead
  push "prototype"
  MemberRead
  push "onEnterFrame"
  FuncDefine ""
    push "this"
    VarRead
    push "_name"
    MemberRead
    TraceValue
  end
  MemberWrite
  ClipStop
end
frame
)";
    // The root clip (its name empty) takes the prototype's handler as well. The newest
    // clip hears enterFrame first: d, c, then the root, whose frame 3 script comes after
    // the clips' entries of that frame.
    EXPECT_EQ(play(source, 5), "c own|d|c own||d|c own||");
}

TEST(ClipEventsTest, ACopyIsSetUpAtOnceWithItsInitObject)
{
    // Frame 2 copies "c" as "d" with an init object: its _x is a position, tag a member.
    // The copy is set up before duplicateMovieClip returns: code of version 7 takes the
    // init object after the construct event, older code before it.
    const std::string frames = "script\n  ClipStop\n" +
                               MiniScript::compile(R"(c.duplicateMovieClip("d", 5, { _x: 50, tag: "t" });)") +
                               trace("copied") + "end\nframe\nframe\n";
    struct Case {
        const char* version;
        const char* expected;
    } cases[] = {
        {"6", "initialize: c tag= x=0|construct: c tag= x=0|load: c tag= x=0|"
              "construct: d tag=t x=50|copied|initialize: d tag=t x=50|load: d tag=t x=50|"},
        {"7", "initialize: c tag=undefined x=0|construct: c tag=undefined x=0|load: c tag=undefined x=0|"
              "construct: d tag=undefined x=0|copied|initialize: d tag=t x=50|load: d tag=t x=50|"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(play(tracingClip(c.version) + frames, 2), c.expected) << "version " << c.version;
}

TEST(ClipEventsTest, ACopyThatRemovesItselfAsItIsSetUpIsGone)
{
    // The copy's construct event removes it before its init object would be applied.
    const std::string source = "movie version=7\n" + std::string(kSquareClip) + R"(
place2 1 id=2 name="a" events
  on 0x40000
)" + MiniScript::compile(R"(trace("construct " + this._name); this.removeMovieClip();)") + R"(
  end
end
script
  ClipStop
)" + MiniScript::compile(R"(trace(a.duplicateMovieClip("b", 2, { tag: "t" })); trace(b);)") + "end\nframe\n";
    EXPECT_EQ(play(source, 1), "construct a|construct b|undefined|undefined|");
}

TEST(ClipEventsTest, ACopyOfARegisteredSymbolRunsItsClassWithTheInitObject)
{
    // The action form (no init object) and the method both construct the copy at once.
    const std::string source = "movie version=7\n" + std::string(kSquareClip) + R"(
export 2 Square
place2 1 id=2 name="a"
script
)" + MiniScript::compile(R"(
    Sq = function() { trace("made " + this._name + " speed " + this.speed + " x " + this._x); };
    Object.registerClass("Square", Sq);
)") + R"(
end
frame
script
  ClipStop
)" + MiniScript::compile(R"(
    a.duplicateMovieClip("b", 2, { speed: 3, _x: 20 });
    trace("after b");
)") + "  push \"a\" \"c\" 16387\n  ClipDuplicate\n" +
                               MiniScript::compile(R"(trace("after c " + (c instanceof Sq));)") + "end\nframe\n";
    EXPECT_EQ(play(source, 2), "made b speed 3 x 20|after b|made c speed undefined x 0|after c true|");
}

TEST(ClipEventsTest, AHandlerDeletedFromAPrototypeNoLongerMakesClipsButtons)
{
    // "top" covers "under". While every clip inherits onRelease, top takes the click; once
    // the prototype's handler is deleted, top is no button and the click reaches under.
    const std::string source = "movie version=6\n" + std::string(kSquareClip) + R"(
place2 1 id=2 name="under" translate=2000,2000
place2 2 id=2 name="top" translate=2000,2000
script
)" + MiniScript::compile(R"(MovieClip.prototype.onRelease = function() { trace("inherited " + this._name); };)") + R"(
end
frame
script
)" + MiniScript::compile(R"(delete MovieClip.prototype.onRelease; under.onRelease = function() { trace("under"); };)") + R"(
  ClipStop
end
frame
)";
    EXPECT_EQ(play(source, 4, "2 click 150 150\n4 move 10 10\n4 click 150 150\n"), "inherited top|under|");
}

TEST(ClipEventsTest, PlacedButtonsAndFieldsRunAClassAScriptPutInPlaceOfTheirs)
{
    // The player's own Button and TextField make the objects as they are made; a function
    // a script stored as _global.Button runs as the class of buttons placed after it.
    const std::string source = "movie version=7\n" + std::string(kSquareClip) + R"(
button 3
  record uh 1 1
end
edittext 4 bounds=0,2000,0,400 text="hi"
script
)" + MiniScript::compile(R"(
    _global.OwnButton = function() { trace("button " + this._name + " " + (this instanceof OwnButton)); };
    OwnButton.prototype.kind = "own";
)") + R"(
end
place2 1 id=3 name="before"
place2 2 id=4 name="field"
frame
script
)" + MiniScript::compile(R"(_global.Button = _global.OwnButton;)") + R"(
end
frame
place2 3 id=3 name="after"
script
)" + MiniScript::compile(R"(trace(before.kind); trace(after.kind); trace(field instanceof TextField);)") + R"(
  ClipStop
end
frame
)";
    EXPECT_EQ(play(source, 3), "button after true|undefined|own|true|");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(ClipEventsTest, TabShowsTheFocusRectangleAroundADrawnClipAndEnterPressesIt)
{
    // A clip drawn by script holds no shape of the movie: its rectangle is its drawing's
    // (60 x 30 pixels at 10, 20), and without one Enter would press nothing.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
        c = _root.createEmptyMovieClip("drawn", 1);
        c.beginFill(3368652, 100); c.moveTo(0, 0); c.lineTo(60, 0); c.lineTo(60, 30); c.lineTo(0, 30);
        c.endFill();
        c._x = 10; c._y = 20;
        c.onRelease = function() { trace("released"); };
    )") + "ClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(source), "file:///events.qvm"));
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("2 key 9\n3 key 13\n", error)) << error;
    script.applyThrough(player.host, 2);
    player.tick();
    const Rect r = player.host.keyInput().focusRect();
    EXPECT_EQ((std::vector<int32_t>{r.xmin, r.xmax, r.ymin, r.ymax}), (std::vector<int32_t>{200, 1400, 400, 1000}));
    script.applyThrough(player.host, 3);
    player.tick();
    EXPECT_EQ(player.take(), "released|");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(ClipEventsTest, ThePointerDragsAndFocusInsideAScrolledClipMeetItsContent)
{
    // Panel p at (200, 100) shows its content from (40, 40) through a 100 x 100 window:
    // content point (70, 60) lies under the pointer at (230, 120). A clip dragged by its
    // centre goes there, and the focus rectangle of button c (content 0..100) lies 40
    // pixels up and left of where c would be without the window.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
        p = _root.createEmptyMovieClip("p", 1);
        p._x = 200; p._y = 100;
        c = p.createEmptyMovieClip("c", 1);
        c.beginFill(3368652, 100); c.moveTo(0, 0); c.lineTo(100, 0); c.lineTo(100, 100); c.lineTo(0, 100);
        c.endFill();
        c.onRelease = function() { trace("released"); };
        d = p.createEmptyMovieClip("d", 2);
        p.scrollRect = { x: 40, y: 40, width: 100, height: 100 };
        _root.onMouseMove = function() { trace(c._xmouse + "," + c._ymouse); d.startDrag(true); };
        _root.onMouseUp = function() { trace(d._x + "," + d._y); };
    )") + "ClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(source), "file:///events.qvm"));
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("2 move 230 120\n3 up\n4 key 9\n", error)) << error;
    for (int f = 2; f <= 4; ++f) {
        script.applyThrough(player.host, f);
        player.tick();
    }
    EXPECT_EQ(player.take(), "70,60|70,60|");
    const Rect r = player.host.keyInput().focusRect();
    EXPECT_EQ((std::vector<int32_t>{r.xmin, r.xmax, r.ymin, r.ymax}), (std::vector<int32_t>{3200, 5200, 1200, 3200}));
}

TEST(ClipEventsTest, TheFocusRectangleOfAScrolledClipIsItsWindow)
{
    // Panel p at (200, 100) draws 200 x 200 pixels and shows 100 x 50 of them from (40, 40).
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
        p = _root.createEmptyMovieClip("p", 1);
        p._x = 200; p._y = 100;
        p.beginFill(3368652, 100); p.moveTo(0, 0); p.lineTo(200, 0); p.lineTo(200, 200); p.lineTo(0, 200);
        p.endFill();
        p.onRelease = function() { trace("released"); };
        p.scrollRect = { x: 40, y: 40, width: 100, height: 50 };
    )") + "ClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(source), "file:///events.qvm"));
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("2 key 9\n", error)) << error;
    script.applyThrough(player.host, 2);
    player.tick();
    const Rect r = player.host.keyInput().focusRect();
    EXPECT_EQ((std::vector<int32_t>{r.xmin, r.xmax, r.ymin, r.ymax}), (std::vector<int32_t>{4000, 6000, 2000, 3000}));
}

TEST(ClipEventsTest, AClickInAFieldOfAScrolledClipPutsTheCaretUnderThePointer)
{
    // Field a lies at (100, 100) in a panel that shows its content from (80, 80), so it is
    // drawn at (20, 20); field b, with the same text, is placed at (20, 120). Clicks 80
    // pixels into each put the caret at the same place in both.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
        p = _root.createEmptyMovieClip("p", 1);
        p.createTextField("a", 1, 100, 100, 200, 40);
        p.a.type = "input";
        p.a.text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        p.scrollRect = { x: 80, y: 80, width: 300, height: 100 };
        _root.createTextField("b", 2, 20, 120, 200, 40);
        b.type = "input";
        b.text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        _root.onMouseUp = function() { trace(Selection.getCaretIndex()); };
    )") + "ClipStop\nend\nframe\n";
    const std::string caret = play(source, 3, "2 click 100 30\n3 click 100 130\n");
    const size_t bar = caret.find('|');
    ASSERT_NE(bar, std::string::npos);
    EXPECT_NE(caret.substr(0, bar), "0");
    EXPECT_EQ(caret, caret.substr(0, bar) + "|" + caret.substr(0, bar) + "|");
}

TEST(ClipEventsTest, DraggingOverAFieldInAZoomedViewSelectsTextAndLeavesTheView)
{
    // A field full of text covers the stage; zoomed in, a press in it and a drag to the
    // left select text, and the view stays where it was (only presses that select
    // nothing pan a zoomed view).
    const std::string source = "movie version=8 rect=0,8000,0,6000\nscript\n" + MiniScript::compile(R"(
        _root.createTextField("f", 1, 0, 0, 400, 300);
        f.multiline = true;
        f.wordWrap = true;
        f.text = "abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz";
        _root.onMouseUp = function() { trace(Selection.getEndIndex() == Selection.getBeginIndex()); };
    )") + "ClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(source), "file:///events.qvm"));
    player.host.stageLayout().zoomBy(StageLayout::kZoomInFactor, nullptr);
    player.tick();
    const Rect before = player.host.stageLayout().zoomRect();
    ASSERT_FALSE(before.isEmpty());
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("3 move 200 40\n3 down\n3 move 170 40\n3 move 140 40\n3 up\n", error)) << error;
    script.applyThrough(player.host, 3);
    player.tick();
    const Rect after = player.host.stageLayout().zoomRect();
    EXPECT_EQ((std::vector<int32_t>{after.xmin, after.xmax, after.ymin, after.ymax}),
              (std::vector<int32_t>{before.xmin, before.xmax, before.ymin, before.ymax}));
    EXPECT_EQ(player.take(), "false|");
}

TEST(ClipEventsTest, AClipButtonThatRemovesItselfAsTabReachesItTakesNoFocus)
{
    // Reading "enabled" as Tab reaches the clip runs its getter, which removes the clip:
    // no focus rectangle is left around it and Enter presses nothing.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
        c = _root.createEmptyMovieClip("drawn", 1);
        c.beginFill(3368652, 100); c.moveTo(0, 0); c.lineTo(60, 0); c.lineTo(60, 30); c.lineTo(0, 30);
        c.endFill();
        c._x = 200; c._y = 200;
        c.onRelease = function() { trace("released"); };
        c.addProperty("enabled", function() { trace("enabled read"); this.removeMovieClip(); return true; }, null);
    )") + "ClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(source), "file:///events.qvm"));
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("2 key 9\n3 key 13\n", error)) << error;
    script.applyThrough(player.host, 2);
    player.tick();
    EXPECT_TRUE(player.host.keyInput().focusRect().isEmpty());
    EXPECT_EQ(player.host.keyInput().keyboardFocus().object, nullptr);
    script.applyThrough(player.host, 3);
    player.tick();
    EXPECT_EQ(player.take(), "enabled read|");
}

TEST(ClipEventsTest, ASwitchedOffClipButtonDoesNotHearItsKey)
{
    // "enabled" is read only of clips whose actions take the key: the other keys run no
    // getter. Switched off, the clip's key-press record does not run.
    auto source = [](const char* enabled) {
        return "movie version=6\n" + std::string(kSquareClip) + R"(
place2 1 id=2 name="b" translate=2000,2000 events
  on 0x400
)" + trace("press") + R"(
  end
  on 0x20000 key=13
)" + trace("enter") + R"(
  end
end
script
)" + MiniScript::compile("active = " + std::string(enabled) + R"(;
        b.addProperty("enabled", function() { trace("enabled read"); return _root.active; }, null);
    )") + R"(
ClipStop
end
frame
)";
    };
    EXPECT_EQ(play(source("true"), 2, "1 type b\n1 key 13\n"), "enabled read|enter|");
    EXPECT_EQ(play(source("false"), 2, "1 key 13\n"), "enabled read|");
}

TEST(ClipEventsTest, SpaceAndEnterPressTheButtonTabReached)
{
    // The space bar comes as a typed space (as the window gives it), Enter as a key
    // command: both press and release the focused clip button; without a focus Space
    // presses nothing.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
        c = _root.createEmptyMovieClip("drawn", 1);
        c.beginFill(3368652, 100); c.moveTo(0, 0); c.lineTo(60, 0); c.lineTo(60, 30); c.lineTo(0, 30);
        c.endFill();
        c.onPress = function() { trace("press"); };
        c.onRelease = function() { trace("release"); };
    )") + "ClipStop\nend\nframe\n";
    EXPECT_EQ(play(source, 5, "2 key 32\n3 key 9\n4 key 32\n5 key 13\n"), "press|release|press|release|");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(ClipEventsTest, AKeyDownHandlerThatMovesTheFocusUsesUpItsKey)
{
    // A form's own tab order: the keyDown clip event of a watcher sends the second Tab (from
    // the first button) to the third, and the navigation does not move on from there; the
    // next Tab goes on as usual (round to the first), and Enter presses that.
    const std::string source = R"(movie version=8
sprite 1
  frame
end
place2 10 id=1 name=watcher events
  on 0x40
    push 0 "_root"
    VarRead
    push "onTabDown"
    MethodCall
    Discard
  end
end
script
)" + MiniScript::compile(R"(
        button = function(name, depth) {
            var c = _root.createEmptyMovieClip(name, depth);
            c.beginFill(3368652, 100); c.moveTo(0, 0); c.lineTo(60, 0); c.lineTo(60, 30); c.lineTo(0, 30);
            c.endFill();
            c._y = depth * 40;
            c.onRelease = function() { trace("release " + this._name); };
        };
        button("a", 1); button("b", 2); button("c", 3);
        plan = new Array(function() {}, function() { Selection.setFocus(c); }, function() {}, function() {});
        n = 0;
        _root.onTabDown = function() { var step = plan[n]; step(); };
        l = new Object();
        l.onKeyUp = function() { trace(Selection.getFocus()); n = n + 1; };
        Key.addListener(l);
    )") + "ClipStop\nend\nframe\n";
    EXPECT_EQ(play(source, 5, "2 key 9\n3 key 9\n4 key 9\n5 key 13\n"), "_level0.a|_level0.c|_level0.a|release a|_level0.a|");
}

}  // namespace
}  // namespace vx
