// Stage and System.capabilities as movies use them, and the slow-script question, played
// through the headless player.

#include "script/PlayerScriptRunner.h"

#include "movie/player/CorePlayer.h"
#include "platform/Clipboard.h"
#include "platform/CodePages.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/headless/InputScript.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vx {
namespace {

struct Player : test::ScriptedPlayer<> {
    std::string play(const std::string& source, int frames = 0)
    {
        EXPECT_TRUE(open(assembleMovie(source), "file:///stage.qvm"));
        tick(frames);
        return take();
    }
};

// A frame script that sets Stage.NAME to each value and traces what reads back.
std::string setAndRead(const char* name, std::initializer_list<const char*> values)
{
    std::string s = "movie version=8 rect=0,11000,0,8000\nscript\n";
    for (const char* v : values) {
        s += std::string("  push \"Stage\"\n  VarRead\n  push \"") + name + "\" \"" + v + "\"\n  MemberWrite\n";
        s += std::string("  push \"Stage\"\n  VarRead\n  push \"") + name + "\"\n  MemberRead\n  TraceValue\n";
    }
    return s + "end\nframe\n";
}

TEST(StageNatives, ScaleModeAndAlignReadBackInTheirOwnForms)
{
    Player p;
    EXPECT_EQ(p.play(setAndRead("scaleMode", {"NOSCALE", "exactfit", "noBorder", "fit", "showAll"})),
              "noScale|exactFit|noBorder|showAll|showAll|");
    EXPECT_EQ(p.host.stageLayout().scaleMode(), StageLayout::kShowAll);
    Player q;
    EXPECT_EQ(q.play(setAndRead("align", {"br", "tl", "LTRB", "xyz", ""})), "RB|LT|LTRB|||");
}

TEST(StageNatives, SizeIsTheMovieSizeUntilNoScaleThenTheViewsWithOnResizeOnChange)
{
    Player p;
    p.host.window().setViewSize(800, 600);
    const std::string out = p.play(R"(
        movie version=8 rect=0,11000,0,8000
        script
          push "Stage"
          VarRead
          push "width"
          MemberRead
          TraceValue
          push "l" 0 "Object"
          FuncConstruct
          VarWrite
          push "l"
          VarRead
          push "onResize"
          FuncDefine ""
            push "resized " "Stage"
            VarRead
            push "width"
            MemberRead
            ValueAdd
            TraceValue
          end
          MemberWrite
          push "l"
          VarRead
          push 1 "Stage"
          VarRead
          push "addListener"
          MethodCall
          Discard
          push "Stage"
          VarRead
          push "scaleMode" "noScale"
          MemberWrite
        end
        frame
    )");
    // Show all reports the movie's size whatever the view; no scale the view's, and tells
    // the listeners.
    EXPECT_EQ(out, "550|resized 800|");
    p.host.window().setViewSize(800, 600);  // the same size: no event
    p.host.window().setViewSize(640, 480);
    EXPECT_EQ(p.take(), "resized 640|");
    EXPECT_EQ(p.host.stageLayout().stageHeight(), 480);
}

TEST(StageNatives, ShowMenuSendsTheHostCommandOnlyWhenItChanges)
{
    Player p;
    const std::string out = p.play(R"(
        movie version=8
        script
          push "Stage"
          VarRead
          push "showMenu" true
          MemberWrite
          push "Stage"
          VarRead
          push "showMenu" false
          MemberWrite
          push "Stage"
          VarRead
          push "showMenu"
          MemberRead
          TraceValue
        end
        frame
    )");
    EXPECT_EQ(out, "false|");
    ASSERT_EQ(p.host.hostCommands.size(), 1u);
    EXPECT_EQ(p.host.hostCommands[0], "QXCommand:showmenu");
    EXPECT_FALSE(p.host.stageLayout().showMenu());
}

TEST(StageNatives, CapabilityStringIsMadeOfItsParts)
{
    Player p;
    const std::string out = p.play(R"(
        movie version=8 rect=0,6000,0,4000
        script
          push "System"
          VarRead
          push "capabilities"
          MemberRead
          push "serverString"
          MemberRead
          TraceValue
          push "System"
          VarRead
          push "capabilities"
          MemberRead
          push "os"
          MemberRead
          TraceValue
        end
        frame
    )");
    EXPECT_EQ(out.rfind("A=t&SA=t&SV=t&EV=t&MP3=t&AE=t&VE=t&ACC=f&PR=t&SP=t&SB=f&DEB=f&V=WIN%208%2C0%2C22%2C0&M=Kestravoni%20Linux&R=", 0), 0u) << out;
    EXPECT_NE(out.find("&DP=72&COL=color&AR=1.0&OS=Linux&L="), std::string::npos) << out;
    EXPECT_NE(out.find("&PT=StandAlone&AVD=f&LFD=f&WD=f|Linux|"), std::string::npos) << out;
}

// System.setClipboard puts the text on the desktop's clipboard as the desktop reads text:
// well-formed UTF-8, whatever the movie's version wrote.
TEST(StageNatives, SetClipboardGivesTheDesktopWellFormedText)
{
    platform::setSystemCodePage(1252);
    const struct {
        int version;
        const char* text;      // the string the movie pushes (assembler escapes)
        const char* expected;  // what the clipboard holds
    } cases[] = {
        // Below version 6 the movie's bytes are the code page's: 0x80 is the euro sign.
        {5, "\\x80\\xE9", "\xE2\x82\xAC\xC3\xA9"},
        {8, "\\xE2\\x82\\xAC\\xC3\\xA9", "\xE2\x82\xAC\xC3\xA9"},
        // A surrogate pair is one character; a lone surrogate cannot be written in UTF-8.
        {8, "\\xED\\xA0\\xBD\\xED\\xB8\\x80a\\xED\\xB0\\x80", "\xF0\x9F\x98\x80" "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        platform::MemoryClipboard clipboard;
        platform::installClipboardHost(&clipboard);
        Player p;
        p.play("movie version=" + std::to_string(c.version) + "\nscript\n  push \"" + c.text +
               "\" 1 \"System\"\n  VarRead\n  push \"setClipboard\"\n  MethodCall\n  Discard\nend\nframe\n");
        std::string text;
        EXPECT_TRUE(clipboard.readText(text)) << c.text;
        EXPECT_EQ(text, c.expected) << c.text;
        platform::installClipboardHost(nullptr);
    }
    platform::resetSystemCodePage();
}

// A script past its one-second limit: the host is asked; "no" stops it where it is.
TEST(StageNatives, TheSlowScriptQuestionAnsweredNoStopsTheScript)
{
    // The limit is looked at every so many actions: past the 1.5 s the loop goes on for two
    // more looks, so the limit is seen even when the process was held up in between.
    for (bool answer : {false, true}) {
        Player p;
        p.host.window().answerYes = answer;
        const std::string out = p.play(R"(
            movie version=8
            limits 256 1
            script
              push "start"
              ElapsedMs
              VarWrite
              busy:
              ElapsedMs
              push "start"
              VarRead
              NumSubtract
              push 1500
              NumLess
              BranchIf busy
              push "n" 0
              VarWrite
              more:
              push "n"
              push "n"
              VarRead
              Inc
              VarWrite
              push "n"
              VarRead
              push 14000
              NumLess
              BranchIf more
              push "done"
              TraceValue
            end
            frame
        )");
        EXPECT_EQ(out, answer ? "done|" : "") << answer;
        // Answered yes, the script goes on under a new limit: a slow machine may be asked again.
        if (answer)
            EXPECT_GE(p.host.window().scriptQuestions, 1);
        else
            EXPECT_EQ(p.host.window().scriptQuestions, 1);
    }
}

// The administrator's "ScriptStuckTimeout" holds for every script the player runs, not
// only frame actions: an interval's function past that limit (though within the movie's
// own 60 s) makes the player ask.
TEST(StageNatives, TheAdministratorsTimeLimitHoldsForIntervalFunctions)
{
    const std::string folder = std::string(std::getenv("XDG_DATA_HOME")) + "/admin-time-limit";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/kqs.cfg") << "ScriptStuckTimeout = 1\n";
    setenv("VEXIL_SYSTEM_CONFIG_DIR", folder.c_str(), 1);
    Player p;  // reads the configuration as it starts
    unsetenv("VEXIL_SYSTEM_CONFIG_DIR");
    std::remove((folder + "/kqs.cfg").c_str());
    p.host.window().answerYes = true;
    const std::string out = p.play(R"(
        movie version=8
        limits 256 60
        script
          push "id" 10
          FuncDefine ""
            push "id"
            VarRead
            push 1 "clearInterval"
            FuncCall
            Discard
            push "start"
            ElapsedMs
            VarWrite
            busy:
            ElapsedMs
            push "start"
            VarRead
            NumSubtract
            push 1500
            NumLess
            BranchIf busy
            push "done"
            TraceValue
          end
          push 2 "setInterval"
          FuncCall
          VarWrite
          ClipStop
        end
        frame
    )", 3);
    EXPECT_EQ(out, "done|");
    EXPECT_GE(p.host.window().scriptQuestions, 1);
}

// updateAfterEvent asks the code that ran the event to draw the stage when the handler is
// done: a Mouse listener and an interval function that ask fifty times each get the stage
// drawn once, not fifty times in the middle of their work.
TEST(StageNatives, UpdateAfterEventDrawsTheStageOnceTheHandlerIsDone)
{
    std::string ask;
    for (int i = 0; i < 50; ++i)
        ask += "updateAfterEvent(); ";
    Player p;
    ASSERT_TRUE(p.open(assembleMovie("movie version=8 rect=0,4000,0,4000\nscript\n" +
                                     test::MiniScript::compile(
                                         "o = new Object(); o.onMouseMove = function() { " + ask +
                                         "trace(\"moved\"); }; Mouse.addListener(o);"
                                         "f = function() { " + ask + "trace(\"timer\"); clearInterval(id); };"
                                         "id = setInterval(f, 1);") +
                                     "ClipStop\nend\nframe\n"),
                       "file:///after.qvm"));
    int32_t before = p.host.repaints;
    p.tick(2);
    EXPECT_EQ(p.take(), "timer|");
    EXPECT_LE(p.host.repaints - before, 4);
    before = p.host.repaints;
    InputScript input;
    std::string error;
    ASSERT_TRUE(input.parse("1 move 20 20\n", error)) << error;
    input.applyThrough(p.host, 1);
    EXPECT_EQ(p.take(), "moved|");
    EXPECT_LE(p.host.repaints - before, 2);
}

// Answered "keep running", the script has a whole period from the answer, however long
// the user took to give it: here each answer takes five seconds of a one-second limit.
TEST(StageNatives, TheSlowScriptQuestionGivesAWholePeriodFromTheAnswer)
{
    Player p;
    p.runner.sandbox().fakeClockStep = 100;  // each look at the clock: 100 ms later
    p.host.window().answerYes = true;
    p.host.window().onHostOperation = [&](const std::string&) {
        for (int i = 0; i < 50; ++i)
            p.runner.sandbox().clockMs();
    };
    const std::string out = p.play(R"(
        movie version=8
        limits 256 1
        script
          push "n" 0
          VarWrite
          more:
          push "n"
          push "n"
          VarRead
          Inc
          VarWrite
          push "n"
          VarRead
          push 200000
          NumLess
          BranchIf more
          push "done"
          TraceValue
        end
        frame
    )");
    EXPECT_EQ(out, "done|");
    // The limit is looked at about 27 times, a tenth of a second apart.
    EXPECT_GE(p.host.window().scriptQuestions, 1);
    EXPECT_LE(p.host.window().scriptQuestions, 4);
}

// The desktop's question window runs the view's messages while it waits, ticks among them.
// A Mouse listener past the limit asks; the ticks that come meanwhile play no frame, so the
// listener finishes before the next frame's script runs.
TEST(StageNatives, NoFramePlaysWhileTheSlowScriptQuestionIsShown)
{
    Player p;
    p.runner.sandbox().fakeClockStep = 100;
    p.host.window().answerYes = true;
    p.host.window().onHostOperation = [&](const std::string& line) {
        if (line.rfind("question", 0) == 0)
            p.tick(2);
    };
    ASSERT_TRUE(p.open(assembleMovie(R"(
        movie version=8
        limits 256 1
        script
          push "o" 0 "Object"
          FuncConstruct
          VarWrite
          push "o"
          VarRead
          push "onMouseDown"
          FuncDefine ""
            push "down"
            TraceValue
            push "n" 0
            VarWrite
            more:
            push "n"
            push "n"
            VarRead
            Inc
            VarWrite
            push "n"
            VarRead
            push 200000
            NumLess
            BranchIf more
            push "down done"
            TraceValue
          end
          MemberWrite
          push "o"
          VarRead
          push 1 "Mouse"
          VarRead
          push "addListener"
          MethodCall
          Discard
        end
        frame
        script
          push "frame 2"
          TraceValue
          ClipStop
        end
        frame
    )"), "file:///question.qvm"));
    InputScript input;
    std::string error;
    ASSERT_TRUE(input.parse("1 click 10 10\n", error)) << error;
    input.applyThrough(p.host, 1);
    p.tick();
    EXPECT_EQ(p.take(), "down|down done|frame 2|");
    EXPECT_GE(p.host.window().scriptQuestions, 1);
}

// Loops whose every turn seeks frames or places clips holding a video: such work takes far
// longer than a plain action, so the limit is looked at after it rather than after the next
// 65,536 actions. The script clock steps 100 ms at each read (the limit is one second): the
// loop stops after a few turns, with the question asked once, instead of running thousands.
TEST(StageNatives, LoopsOfFrameSeeksAndPlacementsStopNearTheLimit)
{
    const struct {
        const char* name;
        const char* turn;  // one turn's work, run on the root
    } cases[] = {
        {"timeline actions", "FrameGoto 0\nFrameForward\n"},
        {"clip methods", "push 1 1 \"_root\"\nVarRead\npush \"gotoAndStop\"\nMethodCall\nDiscard\n"
                         "push 0 \"_root\"\nVarRead\npush \"nextFrame\"\nMethodCall\nDiscard\n"},
        {"attachMovie", "push 1 \"c\" \"cam\" 3 \"_root\"\nVarRead\npush \"attachMovie\"\nMethodCall\nDiscard\n"},
        {"duplicateMovieClip", "push 2 \"d\" 2 \"_root.held\"\nVarRead\npush \"duplicateMovieClip\"\n"
                               "MethodCall\nDiscard\n"},
    };
    for (const auto& c : cases) {
        Player p;
        p.runner.sandbox().fakeClockStep = 100;
        const std::string out = p.play(std::string(R"(
            movie version=8
            limits 256 1
            video 1 codec=h263 width=32 height=32 frames=2
            sprite 2
              place2 1 id=1 ratio=0
              frame
            end
            export 2 cam
            videoframe 1 0
            place2 1 id=2 name=held
            script
              push "n" 0
              VarWrite
            turn:
              push "n" "n"
              VarRead
              Inc
              VarWrite
              push "n"
              VarRead
              TraceValue
)") + c.turn + R"(
              Branch turn
            end
            frame
            videoframe 1 1
            place2 2 id=1 ratio=1
            frame
        )");
        const size_t turns = size_t(std::count(out.begin(), out.end(), '|'));
        EXPECT_GE(turns, 1u) << c.name;
        EXPECT_LE(turns, 100u) << c.name;
        EXPECT_EQ(p.host.window().scriptQuestions, 1) << c.name;
    }
}

// A listener that runs away is stopped at the time limit like a frame script, and the
// host hears it once, whichever event ran it: the pointer's listeners, and Stage's
// onResize when the view changes size.
TEST(StageNatives, AListenerStoppedByTheTimeLimitIsToldToTheHostOnce)
{
    for (const bool resize : {false, true}) {
        const std::string event = resize ? "onResize" : "onMouseDown";
        SCOPED_TRACE(event);
        Player p;
        p.host.window().setViewSize(400, 300);
        const std::string out = p.play(
            "movie version=8 rect=0,8000,0,6000\nlimits 256 1\nscript\n"
            "  FuncDefine \"busy\"\n  again:\n    Branch again\n  end\n" +
                test::MiniScript::compile("Stage.scaleMode = 'noScale'; l = {}; l." + event +
                                    " = function() { trace('heard'); busy(); }; " + (resize ? "Stage" : "Mouse") +
                                    ".addListener(l);") +
                "end\nframe\nscript\n  push \"next\"\n  TraceValue\nend\nframe\n");
        EXPECT_EQ(out, "");
        if (resize)
            p.host.window().setViewSize(300, 200);
        else
            p.host.handleMouseDown(10, 10);
        EXPECT_EQ(p.take(), "heard|");
        p.tick(2);
        EXPECT_EQ(p.take(), "");  // stopped for good
        const auto& troubles = p.host.window().troubles;
        EXPECT_EQ(std::count(troubles.begin(), troubles.end(), MovieTrouble::ScriptTime), 1);
        EXPECT_EQ(troubles.size(), 1u);
    }
}

}  // namespace
}  // namespace vx
