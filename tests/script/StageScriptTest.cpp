// Scripts inside the player: `_global` built by the bootstrap, clip objects per timeline,
// target paths and variables, properties by number, frame calls and waits. Every movie is
// assembled from text and played by the headless core; the checks read its trace lines.

#include "script/PlayerScriptRunner.h"

#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "movie/records/SecurityContext.h"
#include "script/PropertySlot.h"
#include "script/ScriptObject.h"
#include "script/VariableAccess.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vx {
namespace {

// Opens the movie on the player and plays until frames frames (the first one included) have
// shown; returns the trace lines since the last play, each followed by '|'.
std::string play(test::ScriptedPlayer<>& player, const std::string& source, int frames = 1)
{
    EXPECT_TRUE(player.open(assembleMovie(source), "file:///stage.qvm"));
    player.tick(frames - 1);
    return player.take();
}

std::string play(const std::string& source, int frames = 1)
{
    test::ScriptedPlayer<> player;
    return play(player, source, frames);
}

// A movie with clip a (containing clip b) on the root; b's frame script and the root's run
// with the given bodies.
std::string nested(const std::string& rootScript, const std::string& innerScript = "", int version = 8)
{
    return "movie version=" + std::to_string(version) +
           "\n"
           "sprite 2\n"
           "  script\n" + innerScript + "\n  end\n"
           "  frame\n"
           "end\n"
           "sprite 3\n"
           "  place2 1 id=2 name=b\n"
           "  frame\n"
           "end\n"
           "place2 1 id=3 name=a translate=200,400\n"
           "script\n" + rootScript + "\nend\n"
           "frame\n";
}

TEST(StageScript, BootstrapGlobalsWorkInMovies)
{
    std::string out = play(nested(R"(
        push 3 1 "Array"
        FuncConstruct
        push "length"
        MemberRead
        TraceValue
        push 4 9 2 "Math"
        VarRead
        push "max"
        MethodCall
        TraceValue
        push 105 72 2 "String"
        VarRead
        push "fromCharCode"
        MethodCall
        TraceValue
        push "o" 0 "Object"
        FuncConstruct
        VarWrite
        push "o"
        VarRead
        push 1 "ZsBroadcaster"
        VarRead
        push "initialize"
        MethodCall
        Discard
        push "o"
        VarRead
        push "_listeners"
        MemberRead
        push "length"
        MemberRead
        TraceValue
        push "$version"
        VarRead
        TraceValue
        push "_global"
        VarRead
        push "_global"
        MemberRead
        TypeName
        TraceValue
        push "x" 1 0
        ObjectBuild
        push "hasOwnProperty"
        MethodCall
        TraceValue
        push 0 2 12 2
        ArrayBuild
        push "sort"
        MethodCall
        TraceValue
        push 7 8 5 "Array"
        FuncConstruct
        push "length"
        MemberRead
        TraceValue
    )"));
    // Literal objects and arrays are instances of Object and Array; a call asking for more
    // arguments than the stack holds gets those there are.
    EXPECT_EQ(out, "3|9|Hi|0|WIN 8,0,22,0|undefined|false|12,2|2|");
}

TEST(StageScript, BroadcastReachesNoListenerItsEarlierListenersTookAway)
{
    // A game's event object has its enemies (clips) as listeners. The first to hear the
    // blast takes the others off the list, removes them and makes new objects: the
    // listeners the broadcast has still to call are held by it alone, and a collection
    // then (here before every allocation) used to free them under it.
    test::ScriptedPlayer<> player;
    player.runner.sandbox().gc()->setStressMode(true);
    const std::string out = play(player, "movie version=8\nscript\n" + test::MiniScript::compile(R"(
        var bus = new Object();
        ZsBroadcaster.initialize(bus);
        bus.addListener(this.createEmptyMovieClip("e1", 1));
        bus.addListener(this.createEmptyMovieClip("e2", 2));
        bus.addListener(this.createEmptyMovieClip("e3", 3));
        e1.onBlast = function() {
            trace("blast " + this._name);
            bus.removeListener(e2);
            bus.removeListener(e3);
            e2.removeMovieClip();
            e3.removeMovieClip();
            var debris = new Array(new Object(), new Object(), "x" + this._name);
        };
        e2.onBlast = function() { trace("blast " + this._name); };
        e3.onBlast = function() { trace("blast " + this._name); };
        trace(bus.broadcastMessage("onBlast"));
        trace(bus._listeners.length);)") + "end\nframe\n");
    EXPECT_EQ(out, "blast e1|true|1|");
}

TEST(StageScript, EachSecurityDomainHasItsOwnGlobal)
{
    // Level 1 comes from another domain: its `_global` is a second one, built on first use.
    const std::string level1 = R"(
        movie version=8
        script
          push "_global"
          VarRead
          push "mark" "level 1"
          MemberWrite
          push "_global"
          VarRead
          push "mark"
          MemberRead
          TraceValue
          push 1 "Math"
          VarRead
          push "abs"
          MethodCall
          TraceValue
          ClipStop
        end
        frame
    )";
    std::vector<uint8_t> other = assembleMovie(level1);
    test::ScriptedPlayer<> player;
    play(player, R"(
        movie version=8
        script
          push "_global"
          VarRead
          push "mark" "level 0"
          MemberWrite
        end
        frame
        script
          push "_global"
          VarRead
          push "mark"
          MemberRead
          TraceValue
          ClipStop
        end
        frame
    )");
    ASSERT_NE(player.host.loadLevelBytes(1, other.data(), other.size(), "http://other.example/level1.qvm"), nullptr);
    player.tick();
    EXPECT_EQ(player.traced, "level 1|NaN|level 0|");
}

TEST(StageScript, NewObjectsRecordTheDomainOfTheCodeThatMadeThem)
{
    // Level 0's code makes an object and a function on its root; level 1, of another
    // domain, makes an array on its own root (level 0's members are closed to it). Each
    // records the domain of the code that made it.
    const std::vector<uint8_t> other = assembleMovie(R"(
        movie version=8
        script
          push "fromOther" 0
          ArrayBuild
          VarWrite
          ClipStop
        end
        frame
    )");
    test::ScriptedPlayer<> player;
    play(player, R"(
        movie version=8
        script
          push "made" 0
          ObjectBuild
          VarWrite
          push "f"
          FuncDefine ""
          end
          VarWrite
          ClipStop
        end
        frame
    )");
    ASSERT_NE(player.host.loadLevelBytes(1, other.data(), other.size(), "http://other.example/level1.qvm"), nullptr);
    player.tick();
    MoviePlayer* level0 = player.host.levels();
    MoviePlayer* level1 = CorePlayer::findLevel(player.host.levels(), 1);
    ASSERT_TRUE(level0 && level1);
    StageScriptHost& scripts = player.runner.sandbox();
    ScriptObject* root = scripts.clipObjectFor(level0);
    ASSERT_NE(root, nullptr);
    ScriptObject* otherRoot = scripts.clipObjectFor(level1);
    ASSERT_NE(otherRoot, nullptr);
    auto domainOf = [&](const char* name, ScriptObject* holder = nullptr) -> const SecurityDomain* {
        PropertySlot* slot = (holder ? holder : root)->findSlotExact(scripts.nameTable()->internName(name, 8));
        ScriptObject* object = slot && slot->value.isObject() ? slot->value.object() : nullptr;
        SecurityContext* context = object ? object->securityContext() : nullptr;
        return context ? context->domain : nullptr;
    };
    const SecurityDomain* own = level0->securityContext()->domain;
    const SecurityDomain* theirs = level1->securityContext()->domain;
    ASSERT_NE(own, theirs);
    EXPECT_EQ(domainOf("made"), own);
    EXPECT_EQ(domainOf("f"), own);
    EXPECT_EQ(domainOf("fromOther", otherRoot), theirs);
}

TEST(StageScript, ClipsAreObjectsReachedByPathsAndNames)
{
    // Root: variables on clips through every path form, then reads back.
    std::string out = play(nested(R"(
        push "/a/b:v" "slash"
        VarWrite
        push "_root.a.b.w" "dot"
        VarWrite
        push "a:x" "colon"
        VarWrite
        push "_root"
        VarRead
        push "a"
        MemberRead
        push "b"
        MemberRead
        push "v"
        MemberRead
        TraceValue
        push "a.b:w"
        VarRead
        TraceValue
        push "_level0/a:x"
        VarRead
        TraceValue
        push "/a/b"
        VarRead
        TraceValue
        push "a"
        VarRead
        TypeName
        TraceValue
        push "_root"
        VarRead
        push "a"
        MemberRead
        push "b"
        MemberRead
        push "_parent"
        MemberRead
        ClipPathText
        TraceValue
        push "this"
        VarRead
        TraceValue
        push "nothing/here:v"
        VarRead
        TraceValue
        push "_level7"
        VarRead
        TraceValue
    )"));
    EXPECT_EQ(out, "slash|dot|colon|_level0.a.b|movieclip|_level0.a|_level0|undefined|undefined|");
}

TEST(StageScript, BlocksRunWithTheirClipAsThisAndScope)
{
    // b's own frame script stores an undeclared variable on b, reads its parent by "../"
    // and by _parent, and the root sees it through the path.
    std::string out = play(nested(R"(
        push "a/b:mine"
        VarRead
        TraceValue
    )", R"(
        push "mine" "on b"
        VarWrite
        push "this"
        VarRead
        TraceValue
        push "../b:mine"
        VarRead
        TraceValue
        push "_parent"
        VarRead
        TraceValue
    )"));
    EXPECT_EQ(out, "_level0.a.b|on b|_level0.a|on b|");
}

TEST(StageScript, TellTargetAndWithChooseWhereNamesGo)
{
    std::string out = play(nested(R"(
        TargetFromText "a/b"
        push "told" 1
        VarWrite
        TargetFromText ""
        push "a.b.told"
        VarRead
        TraceValue
        push "told"
        VarRead
        TraceValue
        push "o" 0
        ObjectBuild
        VarWrite
        push "o"
        VarRead
        WithBlock
          push "fresh" 2
          VarWrite
        end
        push "fresh"
        VarRead
        TraceValue
        push "o"
        VarRead
        push "fresh"
        MemberRead
        TraceValue
    )"));
    // Inside `with`, an undeclared name lands on the clip, not on the object.
    EXPECT_EQ(out, "1|undefined|2|undefined|");
}

TEST(StageScript, PropertiesByNumberAndByName)
{
    std::string out = play(nested(R"(
        push "a" 0
        PropRead
        TraceValue
        push "a" 0 10.07
        PropWrite
        push "a"
        VarRead
        push "_x"
        MemberRead
        TraceValue
        push "a"
        VarRead
        push "_alpha" 50
        MemberWrite
        push "a/b" 6
        PropRead
        TraceValue
        push "a:_alpha"
        VarRead
        TraceValue
        push "a"
        VarRead
        push "_rotation" 270
        MemberWrite
        push "a._rotation"
        VarRead
        TraceValue
        push "a/b" 11
        PropRead
        TraceValue
        push "a/b" 13
        PropRead
        TraceValue
        push "a/b" 13 "c"
        PropWrite
        push "a/c" 11
        PropRead
        TraceValue
        push "" 5
        PropRead
        TraceValue
        push "nowhere" 0
        PropRead
        TraceValue
    )"));
    EXPECT_EQ(out, "10|10.05|100|50|-90|/a/b|b|/a/c|1|undefined|");
}

TEST(StageScript, FrameCallRunsAnotherFramesScriptsNow)
{
    std::string out = play(R"(
        movie version=6
        script
          push "start"
          TraceValue
          push "2"
          FrameCall
          push "named"
          FrameCall
          push "after"
          TraceValue
          ClipStop
        end
        frame
        script
          push "frame two"
          TraceValue
        end
        frame
        label named
        script
          push "labelled"
          TraceValue
        end
        frame
    )");
    EXPECT_EQ(out, "start|frame two|labelled|after|");
}

TEST(StageScript, FrameWaitSkipsOnlyWhileFramesAreMissing)
{
    // Frame 1 waits for frame 2 (index 1); the second frame holds a long script so that a
    // cut through it leaves only the first frame loaded.
    std::string padding;
    for (int i = 0; i < 40; ++i)
        padding += "  push \"padding padding padding\"\n  Discard\n";
    std::vector<uint8_t> bytes = assembleMovie(R"(
        movie version=6
        script
          FrameWait 1 2
          push "frame 2 is in"
          TraceValue
          push "2"
          FrameWaitValue 2
          push "by value too"
          TraceValue
          push "1"
          FrameWaitValue 2
          push "frame 1 is in"
          TraceValue
          ClipStop
        end
        frame
        script
)" + padding + R"(
        end
        frame
    )");
    for (bool whole : {false, true}) {
        test::ScriptedPlayer<> player;
        NullHost& host = player.host;
        LoadStream stream;
        ASSERT_TRUE(host.streamBegin(stream));
        host.announceTotalBytes(stream, int32_t(bytes.size()));
        host.deliverStreamData(stream, bytes.data(), whole ? bytes.size() : bytes.size() - 200);
        if (whole)
            host.completeStream(stream);
        player.tick();
        EXPECT_EQ(player.traced, whole ? "frame 2 is in|by value too|frame 1 is in|" : "frame 1 is in|") << whole;
    }
}

TEST(StageScript, ValuesOfRemovedClipsResolveToNothing)
{
    // The clip lives on frame 1 only; a value kept on the root outlives it.
    std::string out = play(R"(
        movie version=8
        sprite 2
          frame
        end
        place2 1 id=2 name=gone
        script
          push "kept" "gone"
          VarRead
          VarWrite
          push "kept"
          VarRead
          TraceValue
        end
        frame
        remove 1
        script
          push "kept"
          VarRead
          TraceValue
          push "kept"
          VarRead
          TypeName
          TraceValue
          ClipStop
        end
        frame
    )", 2);
    EXPECT_EQ(out, "_level0.gone||movieclip|");
}

TEST(StageScript, DuplicateAndRemoveTouchOnlyScriptMadeClips)
{
    std::string out = play(nested(R"(
        push "a" "copy" 16385
        ClipDuplicate
        push "copy" 1
        PropRead
        TraceValue
        push "copy"
        ClipRemove
        push "a"
        ClipRemove
        push "copy"
        VarRead
        TypeName
        TraceValue
        push "a"
        VarRead
        TypeName
        TraceValue
    )"));
    // The copy sits where a does; a, placed by the timeline, stays.
    EXPECT_EQ(out, "20|undefined|movieclip|");
    // A copy placed at its source's own depth replaces the source.
    EXPECT_EQ(play(nested(R"(
        push "a" "copy" 1
        ClipDuplicate
        push "copy" 1
        PropRead
        TraceValue
        push "a"
        VarRead
        TypeName
        TraceValue
    )")),
              "20|undefined|");
}

TEST(StageScript, MovieClipMethodsSteerTheirClip)
{
    std::string out = play(R"(
        movie version=8
        sprite 2
          frame
          label two
          frame
          frame
        end
        place2 1 id=2 name=a
        script
          push 3 1 "a"
          VarRead
          push "gotoAndStop"
          MethodCall
          Discard
          push "a._currentframe"
          VarRead
          TraceValue
          push "two" 1 "a"
          VarRead
          push "gotoAndPlay"
          MethodCall
          Discard
          push 0 "a"
          VarRead
          push "prevFrame"
          MethodCall
          Discard
          push "a._currentframe"
          VarRead
          TraceValue
          push 5 "d" 2 "a"
          VarRead
          push "duplicateMovieClip"
          MethodCall
          TraceValue
          push 0 "d"
          VarRead
          push "removeMovieClip"
          MethodCall
          Discard
          push "d"
          VarRead
          TypeName
          TraceValue
          ClipStop
        end
        frame
    )");
    EXPECT_EQ(out, "3|1|_level0.d|undefined|");
}

TEST(StageScript, FrameReferencesOfTheMethodsMayNameAnotherClip)
{
    // "path:frame" moves the clip the path names, taken from the clip the method was called on.
    std::string out = play(R"(
        movie version=8
        sprite 2
          frame
          label two
          frame
          label three
          frame
        end
        place2 1 id=2 name=a
        place2 2 id=2 name=b
        script
)" + test::MiniScript::compile(R"(
          a.stop(); b.stop();
          a.gotoAndStop("/a:three"); trace(a._currentframe);
          a.gotoAndStop("_parent.b:TWO"); trace(a._currentframe + " " + b._currentframe);
          _root.gotoAndStop("a:2"); trace(a._currentframe + " " + _root._currentframe);
          a.gotoAndPlay("_root.b:3"); trace(a._currentframe + " " + b._currentframe);
          a.gotoAndStop("nowhere:1"); trace(a._currentframe);
)") + R"(
          ClipStop
        end
        frame
    )");
    EXPECT_EQ(out, "3|3 2|2 1|2 3|2|");
}

TEST(StageScript, LabelsThatSpellNumberWordsAreLabels)
{
    // Only the script's own number form is a frame number: a label named "Nan", "Inf" or
    // "0x2" is gone to by both the goto action and the methods, and "2" is still frame 2.
    std::string out = play(R"(
        movie version=8
        sprite 2
          frame
          label Nan
          frame
          label Inf
          frame
          label 0x2
          frame
        end
        place2 1 id=2 name=a
        script
)" + test::MiniScript::compile(R"(
          a.stop();
          a.gotoAndStop("Inf"); trace(a._currentframe);
          a.gotoAndStop("/a:Nan"); trace(a._currentframe);
          a.gotoAndStop("0x2"); trace(a._currentframe);
          a.gotoAndStop(" 2"); trace(a._currentframe);
)") + R"(
          TargetFromText "/a"
          push "Nan"
          FrameGotoValue 0
          TargetFromText ""
)" + test::MiniScript::compile("trace(a._currentframe);") + R"(
          TargetFromText "/a"
          push "Inf"
          FrameGotoValue 0
          TargetFromText ""
)" + test::MiniScript::compile("trace(a._currentframe);") + R"(
          ClipStop
        end
        frame
    )");
    EXPECT_EQ(out, "3|2|4|2|2|3|");
}

TEST(StageScript, VariableAccessReadsAndWritesByPath)
{
    test::ScriptedPlayer<> player;
    play(player, nested(R"(
        push "score" 12
        VarWrite
        push "a:lives" 3
        VarWrite
    )"));
    VariableAccess* access = player.host.variableAccess();
    ASSERT_NE(access, nullptr);
    std::string text;
    EXPECT_TRUE(access->getVariableText(nullptr, "score", text));
    EXPECT_EQ(text, "12");
    EXPECT_TRUE(access->getVariableText(nullptr, "_root.a:lives", text));
    EXPECT_EQ(text, "3");
    EXPECT_FALSE(access->getVariableText(nullptr, "missing", text));
    EXPECT_TRUE(access->setVariableText(nullptr, "/a/b:name", "typed"));
    EXPECT_TRUE(access->getVariableText(nullptr, "a.b:name", text));
    EXPECT_EQ(text, "typed");
    EXPECT_FALSE(access->setVariableText(nullptr, "/nowhere:x", "lost"));
    std::string key;
    EXPECT_TRUE(access->absoluteVariablePath(nullptr, "a/b:name", key));
    EXPECT_EQ(key, "_level0/a/b:name");
    EXPECT_TRUE(access->absoluteVariablePath(nullptr, "score", key));
    EXPECT_EQ(key, "_level0:score");
}

TEST(StageScript, LegacyCodeSeesOnlySlashPaths)
{
    // Version 4: "_root" is a plain child name, and a dot is part of a variable's name
    // (only ".scroll" and ".maxscroll" split off a variable): "a.b" is the root's own
    // variable, not b of clip a.
    std::string out = play(nested(R"(
        push "/a/b:v" "old"
        VarWrite
        push "/a/b:v"
        VarRead
        TraceValue
        push "_root.a.b.v"
        VarRead
        TraceValue
        push "a.b" 7
        VarWrite
        push "/a:b"
        VarRead
        TraceValue
        push "a.b"
        VarRead
        TraceValue
        ClipStop
    )", "", 4), 2);
    EXPECT_EQ(out, "old|||7|");
}

TEST(StageScript, VariablesUnderAMissingTellTargetUseLevelZero)
{
    // A tellTarget whose path names no clip leaves no target: variables are then read and
    // written on the root of level 0, in old and newer code alike, not on the clip whose
    // script it is (and not lost).
    for (int version : {4, 6}) {
        std::string out = play(nested("", R"(
            TargetFromText "nosuch"
            push "x" 5
            VarWrite
            push "x"
            VarRead
            TraceValue
            TargetFromText ""
            push "/:x"
            VarRead
            TraceValue
            push "x"
            VarRead
            TraceValue
        )", version));
        EXPECT_EQ(out, "5|5||") << "version " << version;
    }
}

TEST(StageScript, PropertiesByPathUnderAMissingTellTargetFromLevelZero)
{
    // setProperty and getProperty name their clip by a path; under a tellTarget that named
    // no clip the path is resolved from the root of level 0. An empty path has no clip.
    for (int version : {4, 6}) {
        std::string out = play(nested(R"(
            TargetFromText "nosuch"
            push "/a" 0 33
            PropWrite
            push "a/b" 13 "renamed"
            PropWrite
            push "/a" 0
            PropRead
            TraceValue
            push "" 0
            PropRead
            TraceValue
            TargetFromText ""
            push "/a/renamed" 11
            PropRead
            TraceValue
        )", "", version));
        EXPECT_EQ(out, "33||/a/renamed|") << "version " << version;
    }
}

TEST(StageScript, RandomOfAHugeBoundIsStillRandom)
{
    // random(n) of a bound beyond the 32-bit integers draws below the largest one; it was
    // wrapped into 32 bits and came out 0 (or from a small range) every time. Bounds of
    // 0 and below (and text that is no number) give 0.
    std::string source = "movie version=4\nscript\n";
    for (const char* bound : {"double:3e9", "double:1e12", "double:1e300", "double:Infinity"})
        for (int i = 0; i < 6; ++i)
            source += std::string("  push ") + bound + "\n  RandomBelow\n  TraceValue\n";
    source += "  push 0\n  RandomBelow\n  TraceValue\n  push -5\n  RandomBelow\n  TraceValue\n"
              "  push \"abc\"\n  RandomBelow\n  TraceValue\nend\nframe\n";
    std::vector<double> draws;
    std::string out = play(source);
    for (size_t at = 0, bar; (bar = out.find('|', at)) != std::string::npos; at = bar + 1)
        draws.push_back(std::stod(out.substr(at, bar - at)));
    ASSERT_EQ(draws.size(), 27u) << out;
    for (int group = 0; group < 4; ++group) {
        double largest = 0;
        for (int i = 0; i < 6; ++i) {
            const double v = draws[group * 6 + i];
            EXPECT_TRUE(v >= 0 && v < 2147483647.0 && v == std::floor(v)) << out;
            largest = std::max(largest, v);
        }
        EXPECT_GT(largest, 65536.0) << "bound " << group << ": " << out;
    }
    EXPECT_EQ(out.substr(out.size() - 6), "0|0|0|");
}

TEST(StageScript, GetterReadingItsOwnPropertyIsGuarded)
{
    // The getter counts its runs in n and reads its own property. Older code runs it once and
    // the inner read gets the slot's plain value; newer code nests it 65 deep before the plain
    // value answers. A second read shows the guard was released.
    const std::string script = R"(
        push "n" 0
        VarWrite
        push "o" 0 "Object"
        FuncConstruct
        VarWrite
        push "o"
        VarRead
        push "p" "plain"
        MemberWrite
        FuncDefine "getP"
          push "n"
          push "n"
          VarRead
          push 1
          ValueAdd
          VarWrite
          push "this"
          VarRead
          push "p"
          MemberRead
          push "+"
          TextConcat
          FuncReturn
        end
        push null
        push "getP"
        VarRead
        push "p" 3
        push "o"
        VarRead
        push "addProperty"
        MethodCall
        Discard
        push "o"
        VarRead
        push "p"
        MemberRead
        push "n"
        VarRead
        TraceValue
        TraceValue
        push "o"
        VarRead
        push "p"
        MemberRead
        Discard
        push "n"
        VarRead
        TraceValue
    )";
    const std::string deep = "plain" + std::string(65, '+');
    const struct {
        int version;
        std::string expected;
    } cases[] = {
        {6, "1|plain+|2|"},
        {7, "65|" + deep + "|130|"},
        {8, "65|" + deep + "|130|"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(play(nested(script, "", c.version)), c.expected) << "version " << c.version;
}

TEST(StageScript, MembersOfLaterVersionsAreHiddenFromOlderCode)
{
    // Function (from 6), Object.prototype.watch (from 6), System.security.allowInsecureDomain
    // (from 7) and Key.isAccessible (from 8), read by code of each version.
    const std::string script = R"(
        push "Function"
        VarRead
        TypeName
        TraceValue
        push 0 "Object"
        FuncConstruct
        push "watch"
        MemberRead
        TypeName
        TraceValue
        push "System"
        VarRead
        push "security"
        MemberRead
        push "allowInsecureDomain"
        MemberRead
        TypeName
        TraceValue
        push "Key"
        VarRead
        push "isAccessible"
        MemberRead
        TypeName
        TraceValue
    )";
    const struct {
        int version;
        const char* expected;
    } cases[] = {
        {5, "undefined|undefined|undefined|undefined|"},
        {6, "function|function|undefined|undefined|"},
        {7, "function|function|function|undefined|"},
        {8, "function|function|function|function|"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(play(nested(script, "", c.version)), c.expected) << "version " << c.version;
}

TEST(StageScript, FunctionOutlivesTheMovieThatDefinedIt)
{
    // Level 1 defines a function and keeps it in `_global`; the level is unloaded and the
    // root calls the function afterwards: its body must still be readable.
    const std::string level1 = R"(
        movie version=8
        script
          FuncDefine "f" "a"
            push "alive "
            push "a"
            VarRead
            TextConcat
            TraceValue
            push "kept"
            FuncReturn
          end
          push "_level0"
          VarRead
          push "keep"
          push "f"
          VarRead
          MemberWrite
          ClipStop
        end
        frame
    )";
    std::vector<uint8_t> other = assembleMovie(level1);
    test::ScriptedPlayer<> player;
    play(player, R"(
        movie version=8
        frame
        frame
        script
          push "x" 1 "_level0"
          VarRead
          push "keep"
          MethodCall
          TraceValue
          ClipStop
        end
        frame
    )");
    ASSERT_NE(player.host.loadLevelBytes(1, other.data(), other.size(), "file:///stage.qvm"), nullptr);
    player.tick();
    player.host.unloadLevel(1);
    ASSERT_EQ(CorePlayer::findLevel(player.host.levels(), 1), nullptr);
    player.tick();
    EXPECT_EQ(player.traced, "alive x|kept|");
}

TEST(StageScript, AddPropertyAccessorsAnswerMemberReadsAndWrites)
{
    // A getter/setter pair made by addProperty on a plain object, and the sandbox type the
    // bootstrap declares the same way on System.security, are reached by member reads; the
    // setter takes member writes, and a write to the getter-only sandbox type leaves its getter
    // answering.
    const std::string script = R"(
        push "o" 0 "Object"
        FuncConstruct
        VarWrite
        FuncDefine "setP" "v"
          push "v"
          VarRead
          TraceValue
        end
        FuncDefine "getP"
          push "got"
          FuncReturn
        end
        push "setP"
        VarRead
        push "getP"
        VarRead
        push "p" 3
        push "o"
        VarRead
        push "addProperty"
        MethodCall
        TraceValue
        push "o"
        VarRead
        push "p"
        MemberRead
        TraceValue
        push "o"
        VarRead
        push "p" 5
        MemberWrite
        push "_global"
        VarRead
        push "System"
        MemberRead
        push "security"
        MemberRead
        push "sandboxType"
        MemberRead
        TraceValue
        push "System"
        VarRead
        push "security"
        MemberRead
        push "sandboxType" "forged"
        MemberWrite
        push "System"
        VarRead
        push "security"
        MemberRead
        push "sandboxType"
        MemberRead
        TraceValue
    )";
    for (int version : {6, 7, 8}) {
        std::string out = play(nested(script, "", version));
        // A local movie the user has not trusted plays in the local-with-file sandbox.
        EXPECT_EQ(out, "true|got|5|localWithFile|localWithFile|") << "version " << version;
    }
    // A movie of another domain reads the sandbox type from its own `_global`.
    test::ScriptedPlayer<> player;
    play(player, nested(""));
    std::vector<uint8_t> other = assembleMovie("movie version=8\nscript\n" + script + "\nend\nframe\n");
    ASSERT_NE(player.host.loadLevelBytes(1, other.data(), other.size(), "http://other.example/level1.qvm"), nullptr);
    player.tick();
    MoviePlayer* level1 = CorePlayer::findLevel(player.host.levels(), 1);
    ASSERT_TRUE(level1 && level1->securityContext());
    EXPECT_EQ(player.traced, std::string("true|got|5|") + sandboxTypeName(level1->securityContext()->sandboxType()) + "|" +
                          sandboxTypeName(level1->securityContext()->sandboxType()) + "|");

    // Names are not case-sensitive in version 6 code.
    std::string lower = play(nested(R"(
        push "system"
        VarRead
        push "SECURITY"
        MemberRead
        push "sandboxtype"
        MemberRead
        TraceValue
        push "O" 0 "object"
        FuncConstruct
        VarWrite
        FuncDefine "getP"
          push "got"
          FuncReturn
        end
        push null
        push "getp"
        VarRead
        push "P" 3
        push "o"
        VarRead
        push "addproperty"
        MethodCall
        Discard
        push "o"
        VarRead
        push "p"
        MemberRead
        TraceValue
    )", "", 6));
    EXPECT_EQ(lower, "localWithFile|got|");
}

TEST(StageScript, ConstantPoolsAreBuiltOncePerMoviePosition)
{
    // A function whose body defines its own pool, called three times, and a second pool in
    // the frame script after the calls; the movie loops, so the script runs again on its
    // third frame. Every call sees the names of the pool in force, and no payload is built
    // twice: the second pass builds nothing.
    const std::string movie = R"(
        movie version=8
        script
          PoolDefine "outer" "f"
          FuncDefine "f" "n"
            PoolDefine "in" "side"
            push pool:0 "n"
            VarRead
            push pool:1
            TextConcat
            TextConcat
            TraceValue
          end
          push 1 1 pool:1
          FuncCall
          Discard
          push 2 1 pool:1
          FuncCall
          Discard
          push pool:0 pool:1
          TextConcat
          TraceValue
          PoolDefine "again"
          push pool:0
          TraceValue
        end
        frame
        frame
    )";
    test::ScriptedPlayer<> once, twice;
    const std::string lines = "in1side|in2side|outerf|again|";
    EXPECT_EQ(play(once, movie, 1), lines);
    EXPECT_EQ(play(twice, movie, 3), lines + lines);
    EXPECT_EQ(twice.runner.sandbox().interpreter().poolsBuilt(), once.runner.sandbox().interpreter().poolsBuilt());
}

TEST(StageScript, ArgumentsIsBuiltWhenReadAndFollowsWrites)
{
    // f reads its arguments from a frame call and from g; h gets them in a register; k has
    // none. Names are case-blind below version 7, so `ARGUMENTS` answers there only.
    const std::string script = R"(
        FuncDefine "g"
          push "r" "q" "p" 3 "f"
          FuncCall
          Discard
        end
        FuncDefine "f" "a" "b"
          push "arguments"
          VarRead
          push "length"
          MemberRead
          TraceValue
          push "arguments"
          VarRead
          push 2
          MemberRead
          TraceValue
          push "arguments"
          VarRead
          push "callee"
          MemberRead
          push "f"
          VarRead
          StrictEqual
          TraceValue
          push "arguments"
          VarRead
          push "caller"
          MemberRead
          TypeName
          TraceValue
          push "a" 9
          VarWrite
          push "arguments"
          VarRead
          push 0
          MemberRead
          TraceValue
          push "ARGUMENTS"
          VarRead
          push "length"
          MemberRead
          TraceValue
          push "arguments" "w"
          VarWrite
          push "arguments"
          VarRead
          TraceValue
          push "arguments" null
          VarWrite
          push "arguments"
          VarRead
          push "length"
          MemberRead
          TraceValue
        end
        FuncDefineExt "h" registers=2 flags=arguments|nothis|nosuper
          push reg:1 "length"
          MemberRead
          push reg:1 "callee"
          MemberRead
          push "h"
          VarRead
          StrictEqual
          TextConcat
          TraceValue
        end
        FuncDefineExt "k" registers=1 flags=noarguments|nothis|nosuper
          push "arguments"
          VarRead
          TypeName
          TraceValue
        end
        push "z" "y" "x" 3 "f"
        FuncCall
        Discard
        push 0 "g"
        FuncCall
        Discard
        push 2 1 2 "h"
        FuncCall
        Discard
        push 1 1 "k"
        FuncCall
        Discard
    )";
    struct Case {
        int version;
        const char* caseBlind;  // what `ARGUMENTS.length` traces
    };
    for (const Case& c : {Case{5, "3"}, Case{6, "3"}, Case{7, "undefined"}, Case{8, "undefined"}}) {
        const std::string blind = c.caseBlind;
        const std::string expected = "3|z|true|null|x|" + blind + "|w|3|" + "3|r|true|function|p|" + blind +
                                     "|w|3|" + "2true|undefined|";
        EXPECT_EQ(play("movie version=" + std::to_string(c.version) + "\nscript\n" + script + "\nend\nframe\n"),
                  expected)
            << "version " << c.version;
    }
}

TEST(StageScript, StoringAClipEventHandlerRaisesTheHandlerChangeFlag)
{
    // The second frame stores a member on the root clip; the flag (which building `_global`
    // and the clip's object raise: prototypes there hold handlers) is cleared before it runs.
    for (const char* name : {"onLoadStart", "onEnterFrame"}) {
        test::ScriptedPlayer<> player;
        play(player, std::string(R"(
            movie version=7
            script
              push "this"
              VarRead
              Discard
            end
            frame
            script
              push "this"
              VarRead
              push ")") + name + R"(" 1
              MemberWrite
              ClipStop
            end
            frame
        )");
        player.host.setHandlersChanged(false);
        player.tick();
        EXPECT_EQ(player.host.handlersChanged(), std::string(name) == "onEnterFrame") << name;
    }
}

// Classes A <- B <- C <- D (D.prototype has no `who`), each constructor calling super()
// and tracing its name, each prototype with a `tag`.
std::string superClasses(int version)
{
    std::string script = "movie version=" + std::to_string(version) + "\nscript\n";
    const char* names[] = {"A", "B", "C", "D"};
    for (const char* name : names) {
        script += std::string("FuncDefine \"") + name + "\"\n";
        if (name[0] != 'A')
            script += "push 0 \"super\"\nVarRead\npush undefined\nMethodCall\nDiscard\n";
        script += std::string("push \"") + name + "\"\nTraceValue\nend\n";
    }
    for (int i = 1; i < 4; ++i)
        script += std::string("push \"") + names[i] + "\"\nVarRead\npush \"" + names[i - 1] + "\"\nVarRead\nInherit\n";
    for (const char* name : names)
        script += std::string("push \"") + name + "\"\nVarRead\npush \"prototype\"\nMemberRead\npush \"tag\" \"" +
                  name + "\"\nMemberWrite\n";
    // who() on A, B and C: its letter followed by super.who() (A's stops).
    for (int i = 0; i < 3; ++i) {
        const std::string lower(1, char(names[i][0] + 32));
        script += std::string("push \"") + names[i] + "\"\nVarRead\npush \"prototype\"\nMemberRead\npush \"who\"\n" +
                  "FuncDefine \"\"\npush \"" + lower + "\"\n" +
                  (i > 0 ? "push 0 \"super\"\nVarRead\npush \"who\"\nMethodCall\nValueAdd\n" : "") +
                  "FuncReturn\nend\nMemberWrite\n";
    }
    return script;
}

TEST(StageScript, SuperReadsAboveTheMethodsHolderFromVersion7)
{
    // C.prototype.where returns super.tag and is called on a D: from version 7 the look-up
    // reports D.prototype below the holder, so super starts above C.prototype ("B");
    // version 6 has no report and starts above the D's own prototype ("C"). The same
    // function stored on the object itself (own) reads from above the object's prototype
    // in both. Below 6 there is no super.
    const std::string calls = R"(
        push "obj" 0 "D"
        FuncConstruct
        VarWrite
        push "C"
        VarRead
        push "prototype"
        MemberRead
        push "where"
        FuncDefine ""
          push "super"
          VarRead
          push "tag"
          MemberRead
          FuncReturn
        end
        MemberWrite
        push 0 "obj"
        VarRead
        push "where"
        MethodCall
        TraceValue
        push "obj"
        VarRead
        push "own" "C"
        VarRead
        push "prototype"
        MemberRead
        push "where"
        MemberRead
        MemberWrite
        push 0 "obj"
        VarRead
        push "own"
        MethodCall
        TraceValue
        push "c" 0 "C"
        FuncConstruct
        VarWrite
        push 0 "c"
        VarRead
        push "who"
        MethodCall
        TraceValue
        push 0 "obj"
        VarRead
        push "who"
        MethodCall
        TraceValue
        end
        frame
    )";
    struct Case {
        int version;
        const char* traced;
    };
    // In version 6 D's who (inherited from C.prototype) first finds itself through super;
    // each super value climbs one level more, so the second pass goes on to B and A.
    for (const Case& c : {Case{5, "D|||C|c|c|"}, Case{6, "A|B|C|D|C|C|A|B|C|cba|ccba|"},
                          Case{7, "A|B|C|D|B|C|A|B|C|cba|cba|"}, Case{8, "A|B|C|D|B|C|A|B|C|cba|cba|"}}) {
        EXPECT_EQ(play(superClasses(c.version) + calls), c.traced) << "version " << c.version;
    }
}

// o = {}
constexpr char kNewObjectO[] = "push \"o\" 0\nObjectBuild\nVarWrite\n";

TEST(StageScript, ResolveAnswersMemberVariableAndMethodReadsOnly)
{
    // o.__resolve traces the name it is asked for. Member reads, method calls, variable
    // reads through a with-scope and reads through a prototype reach it; a path through
    // members ("o.x:y"), the `prototype` look-up of new and of instanceof (on an object
    // without one) do not.
    const std::string script = std::string(kNewObjectO) + R"(
        push "o"
        VarRead
        push "__resolve"
        FuncDefine "" "n"
          push "resolve " "n"
          VarRead
          ValueAdd
          TraceValue
          push "r:" "n"
          VarRead
          ValueAdd
          FuncReturn
        end
        MemberWrite
        push "o"
        VarRead
        push "missing"
        MemberRead
        TraceValue
        push 0 "o"
        VarRead
        push "m"
        MethodCall
        TypeName
        TraceValue
        push "o"
        VarRead
        WithBlock
          push "inWith"
          VarRead
          TraceValue
        end
        push "o.x:y"
        VarRead
        TypeName
        TraceValue
        push "p" 0
        ObjectBuild
        VarWrite
        push "p"
        VarRead
        push "__proto__" "o"
        VarRead
        MemberWrite
        push "p"
        VarRead
        push "zz"
        MemberRead
        TraceValue
        push "F" 0
        ObjectBuild
        VarWrite
        push "F"
        VarRead
        push "__resolve" "o"
        VarRead
        push "__resolve"
        MemberRead
        MemberWrite
        push "x" 0 "F"
        FuncConstruct
        VarWrite
        push "x"
        VarRead
        push "F"
        VarRead
        IsInstance
        TraceValue
    )";
    for (int version : {6, 7, 8}) {
        EXPECT_EQ(play("movie version=" + std::to_string(version) + "\nscript\n" + script + "\nend\nframe\n"),
                  "resolve missing|r:missing|resolve m|undefined|resolve inWith|r:inWith|undefined|"
                  "resolve zz|r:zz|false|")
            << "version " << version;
    }
}

TEST(StageScript, ForInPassesOverHiddenMembersAndNamesEachOnce)
{
    // o has a, x (DontEnum) and h (hidden below version 7); its prototype p has a, y and
    // x (in slot order). The loop visits the names in the reverse of their pushing: o's
    // own, then p's not pushed already; o's DontEnum x does not hide p's x, and p's a is
    // o's a.
    const std::string script = std::string(kNewObjectO) + R"(
        push "o"
        VarRead
        push "a" 1
        MemberWrite
        push "o"
        VarRead
        push "x" 2
        MemberWrite
        push "o"
        VarRead
        push "h" 3
        MemberWrite
        push "o"
        VarRead
        push "__proto__" "x" 9 "y" 8 "a" 7 3
        ObjectBuild
        MemberWrite
        push 1 "x" "o"
        VarRead
        push 3 "ZSSetPropFlags"
        FuncCall
        Discard
        push 0x400 "h" "o"
        VarRead
        push 3 "ZSSetPropFlags"
        FuncCall
        Discard
        push "o"
        VarRead
        EnumObject
        loop:
        RegStore 0
        push null
        ValueEqual
        BranchIf done
        push reg:0
        TraceValue
        Branch loop
        done:
    )";
    for (int version : {6, 7, 8}) {
        EXPECT_EQ(play("movie version=" + std::to_string(version) + "\nscript\n" + script + "\nend\nframe\n"),
                  version < 7 ? "x|y|a|" : "x|y|h|a|")
            << "version " << version;
    }
}

// Enumerating a clip gives its members and then its children by instance name, in depth
// order (popped in reverse); a child placed without a name has the player's own.
TEST(StageScript, ForInOverAClipNamesItsChildren)
{
    EXPECT_EQ(play(R"(
        movie version=6
        sprite 2
          frame
        end
        place2 1 id=2 name=b
        place2 2 id=2 name=c
        place2 3 id=2
        script
          push "x" 1
          VarWrite
          push 0 "this"
          VarRead
          EnumObject
          loop:
          RegStore 0
          push null
          ValueEqual
          BranchIf done
          push reg:0
          TraceValue
          Branch loop
          done:
        end
        frame
    )"),
              "x|$version|instance1|c|b|");
}
TEST(StageScript, LockedRootsAnswerRootPathsByVersion)
{
    // Clip b inside clip a, whose `_lockroot` the root sets; b's second frame reads `_root`,
    // its `_target`, the clip "/" names, and the `_name` of where "/" leads as a tell-target
    // by value and by text. `_lockroot` counts from version 7; `_target` is relative to the
    // locked root from version 8; a path given by value resolves as older movies did (the
    // lock ignored) unless the movie is of version 8 or later.
    const std::string inner = R"(
        push "_root"
        VarRead
        TraceValue
        push "" 11
        PropRead
        TraceValue
        push "/"
        VarRead
        TraceValue
        push "/"
        TargetFromValue
        push "" 13
        PropRead
        TraceValue
        TargetFromText ""
        TargetFromText "/"
        push "" 13
        PropRead
        TraceValue
        TargetFromText ""
        ClipStop
    )";
    struct Case {
        int version;
        const char* expected;
    };
    const Case cases[] = {
        {6, "_level0|/a/b|_level0|||"},
        {7, "_level0.a|/a/b|_level0.a||a|"},
        {8, "_level0.a|/b|_level0.a|a|a|"},
    };
    for (const Case& c : cases) {
        const std::string movie = "movie version=" + std::to_string(c.version) +
                                  "\n"
                                  "sprite 2\n"
                                  "  frame\n"
                                  "  script\n" + inner + "\n  end\n"
                                  "  frame\n"
                                  "end\n"
                                  "sprite 3\n"
                                  "  place2 1 id=2 name=b\n"
                                  "  frame\n"
                                  "end\n"
                                  "place2 1 id=3 name=a\n"
                                  "script\n"
                                  "  push \"a\"\n  VarRead\n  push \"_lockroot\" true\n  MemberWrite\n"
                                  "end\n"
                                  "frame\n";
        EXPECT_EQ(play(movie, 3), c.expected) << "version " << c.version;
    }
}

TEST(StageScript, ClassActionsAndCallTargets)
{
    // I is an interface of C (and J of I): instances of C are instances of both through
    // the prototype's declared interfaces; a cast of a non-instance is null. Array and
    // object literals with a negative count give undefined.
    const std::string classes = R"(
        FuncDefine "I"
        end
        FuncDefine "J"
        end
        FuncDefine "C"
        end
        push "J"
        VarRead
        push 1 "I"
        VarRead
        DeclareImplements
        push "I"
        VarRead
        push 1 "C"
        VarRead
        DeclareImplements
        push "c" 0 "C"
        FuncConstruct
        VarWrite
        push "c"
        VarRead
        push "I"
        VarRead
        IsInstance
        TraceValue
        push "c"
        VarRead
        push "J"
        VarRead
        IsInstance
        TraceValue
        push "C"
        VarRead
        push "c"
        VarRead
        CastValue
        push "c"
        VarRead
        StrictEqual
        TraceValue
        push "Array"
        VarRead
        push "c"
        VarRead
        CastValue
        TraceValue
        push 5 "Number"
        VarRead
        IsInstance
        TraceValue
        push -1
        ArrayBuild
        TypeName
        TraceValue
        push -1
        ObjectBuild
        TypeName
        TraceValue
    )";
    EXPECT_EQ(play(nested(classes)), "true|true|true|null|false|undefined|undefined|");

    // An interface that names itself as its own interface makes the walk endless: the
    // scripts stop there, as for a prototype chain too long to walk.
    const std::string looped = R"(
        FuncDefine "K"
        end
        FuncDefine "L"
        end
        push "K"
        VarRead
        push 1 "K"
        VarRead
        DeclareImplements
        push "k" 0 "K"
        FuncConstruct
        VarWrite
        push "before"
        TraceValue
        push "k"
        VarRead
        push "L"
        VarRead
        IsInstance
        TraceValue
        push "after"
        TraceValue
    )";
    EXPECT_EQ(play(nested(looped)), "before|");

    // f, defined on the root, is called as a method of clip a: below version 6 it runs
    // with a as its target (and its undeclared variable lands there), from 6 with the root.
    // A named function inside a function is a local of the call from version 6.
    const std::string targets = R"(
        push "x" "root"
        VarWrite
        push "a.x" "clip"
        VarWrite
        FuncDefine "f"
          push "x"
          VarRead
          TraceValue
          push "y" 1
          VarWrite
          FuncDefine "inner"
          end
        end
        push "a"
        VarRead
        push "f" "f"
        VarRead
        MemberWrite
        push 0 "a"
        VarRead
        push "f"
        MethodCall
        Discard
        push "a.y"
        VarRead
        TraceValue
        push "y"
        VarRead
        TraceValue
        push "a.inner"
        VarRead
        TypeName
        TraceValue
    )";
    EXPECT_EQ(play(nested(targets, "", 5)), "clip|1||function|");
    EXPECT_EQ(play(nested(targets, "", 6)), "root||1|undefined|");

    // Preloaded registers: _parent takes a register only when the target has a parent, so
    // on the root `_global` comes right after `this`.
    const std::string registers = R"(
        FuncDefineExt "g" registers=4 flags=this|parent|global|nosuper|noarguments
          push r:1 r:2
          StrictEqual
          TraceValue
          push r:2 "_global"
          VarRead
          StrictEqual
          TraceValue
          push r:3
          TypeName
          TraceValue
        end
        push 0 "g"
        FuncCall
        Discard
    )";
    // Defined and called in clip b (whose parent is a), then on the root.
    EXPECT_EQ(play(nested(registers, registers)), "false|false|object|false|true|undefined|");
}

TEST(StageScript, LooseEqualityOfNaNAndOfNothingAgainstAnObject)
{
    // A number is equal to itself when it is the very same value, NaN too (a variable read
    // twice, the global NaN); two NaNs computed apart are not. undefined and null meet an
    // object through its valueOf (an object without one is never nothing).
    const std::string script = test::MiniScript::compile(R"(
        n = NaN; m = n; a = 0 / 0; b = 0 / 0;
        trace(n == n); trace(m == n); trace(n === n); trace(NaN == NaN);
        trace(a == a); trace(a == b); trace(n == a); trace(a === b);
        o = { valueOf: function() { trace("valueOf"); return undefined; } };
        trace(undefined == o);
        p = { valueOf: function() { return null; } };
        q = { valueOf: function() { return 0; } };
        trace(null == p); trace(p == undefined); trace(q == undefined); trace(undefined == {}); trace(null == q);
        bare = new Object(); bare.__proto__ = null;
        trace(bare == undefined);
    )");
    for (int version : {5, 6, 7}) {
        SCOPED_TRACE(version);
        // Version 5 compares what valueOf gave, nothing when there is none.
        EXPECT_EQ(play("movie version=" + std::to_string(version) + "\nscript\n" + script + "  ClipStop\nend\nframe\n"),
                  std::string("true|true|true|true|true|false|false|false|valueOf|true|true|true|false|false|false|") +
                      (version == 5 ? "true|" : "false|"));
    }
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// A read that walks a prototype loop stops the scripts at once, also when the actions after
// it are the common ones that jump straight from one to the next: clip a is not moved.
TEST(StageScript, APrototypeLoopStopsTheActionsRightAfterTheRead)
{
    const std::string script = R"(
        push "p" 0
        ObjectBuild
        VarWrite
        push "q" 0
        ObjectBuild
        VarWrite
        push "p"
        VarRead
        push "__proto__" "q"
        VarRead
        MemberWrite
        push "q"
        VarRead
        push "__proto__" "p"
        VarRead
        MemberWrite
        push "before"
        TraceValue
        push "p"
        VarRead
        push "missing"
        MemberRead
        push "a"
        VarRead
        push "_x" 50
        MemberWrite
        push "after"
        TraceValue
    )";
    test::ScriptedPlayer<> player;
    EXPECT_EQ(play(player, nested(script)), "before|");
    DisplayObject* root = player.host.display().root()->firstChild;
    DisplayObject* a = root ? root->firstChild : nullptr;
    while (a && a->name != "a")
        a = a->nextSibling;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->matrix.tx, 200);
}

TEST(StageScript, KeptClipValuesFollowTheClipTheirPathNames)
{
    // A clip value kept in a variable reads the clip while it lives, nothing once it is
    // removed, and the clip made again under its path after that; a function defined on the
    // root reads it through its scope chain. Each read of `c._x` finds the clip anew.
    const std::string script = test::MiniScript::compile(R"(
        this.createEmptyMovieClip("mc", 1); mc._x = 10; c = mc;
        f = function() { trace(c._x + 1); };
        trace(c._x); f();
        mc.removeMovieClip();
        trace(c._x); f(); trace(c);
        this.createEmptyMovieClip("mc", 2); mc._x = 30;
        trace(c._x); f(); trace(c);
    )");
    EXPECT_EQ(play("movie version=8\nscript\n" + script + "  ClipStop\nend\nframe\n"),
              "10|11|undefined|NaN||30|31|_level0.mc|");
}

}  // namespace
}  // namespace vx
