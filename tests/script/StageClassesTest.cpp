// The script classes nearly every movie calls, played as authors use them: Date in
// several zones, interval timers on the virtual clock, MovieClip's display-list members,
// the drawing members, Color, ColorTransform and Transform.

#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DrawingShape.h"
#include "runtime/TimeZone.h"
#include "tests/script/PlayedMovie.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/MiniScript.h"
#include "tests/support/TempDir.h"
#include "tools/headless/StageSnapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::frameScript;
using test::MiniScript;
using test::playMovie;

using test::args;
using test::call;
using test::get;
using test::newObject;
using test::setVar;
using test::trace;
using test::var;

class ZoneScope {
public:
    explicit ZoneScope(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        setenv("TZ", tz, 1);
        resetTimeZoneCacheForTesting();
    }
    ~ZoneScope()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        resetTimeZoneCacheForTesting();
    }

private:
    std::string m_old;
    bool m_had = false;
};

// ---- Date ---------------------------------------------------------------------------------

TEST(DateClass, UtcMembersAndEdges)
{
    ZoneScope zone("UTC0");
    const std::string d = var("d");
    const std::string body =
        trace(call(var("Date"), "UTC", {"2000", "0", "1"})) +              // 946684800000
        trace(call(var("Date"), "UTC", {"99", "0"})) +                     // 1999-01-01
        trace(call(var("Date"), "UTC", {"2000"})) +                        // undefined
        trace(call(newObject("Date", {"0"}), "getUTCFullYear")) +          // 1970
        trace(call(newObject("Date", {"double:NaN"}), "toString")) +       // Invalid Date
        trace(call(newObject("Date", {"double:NaN"}), "getFullYear")) +    // NaN
        setVar("d", newObject("Date", {"0"})) +
        trace(call(d, "setTime", {"double:9e15"})) +                       // NaN
        trace(call(d, "setTime", {"1.7"})) +                               // 1
        trace(call(newObject("Date", {"2005", "undefined", "3"}), "getTime")) +  // NaN
        trace(call(newObject("Date", {"-86400001"}), "getUTCDay")) +       // 2 (Tuesday 30 Dec 1969)
        trace(call(newObject("Date", {"-86400001"}), "getUTCHours")) +     // 23
        trace(call(newObject("Date", {"951782400000"}), "getUTCDate")) +   // 29 (29 Feb 2000)
        trace(call(newObject("Date", {"978307200000"}), "toString"));      // Mon Jan 1 ...
    EXPECT_EQ(playMovie(frameScript(body)),
              "946684800000|915148800000|undefined|1970|Invalid Date|NaN|NaN|1|NaN|2|23|29|"
              "Mon Jan 1 00:00:00 GMT+0000 2001|");
}

TEST(DateClass, TimesFarBeyondTheCalendarStillHaveFields)
{
    // new Date(t) keeps any number. Far beyond year 275760 the fields still come back,
    // and where a double no longer tells one year from the next they come back at once:
    // the year as near as the value says, the day kept within its month.
    ZoneScope zone("UTC0");
    const std::string body =
        trace(call(newObject("Date", {"double:1e20"}), "toString")) +
        trace(call(newObject("Date", {"double:1e40"}), "getUTCFullYear")) +
        trace(call(newObject("Date", {"double:1e40"}), "getUTCDate")) +
        trace(call(newObject("Date", {"double:-1e40"}), "getUTCMonth")) +
        trace(call(newObject("Date", {"double:1e40"}), "toString")) +
        trace(call(newObject("Date", {"double:1e300"}), "getDay"));
    EXPECT_EQ(playMovie(frameScript(body)), "Wed Sep 6 09:46:40 GMT+0000 3168875820|3.16887385068114e+29|31|0|"
                                            "Fri Dec 31 00:40:56 GMT+0000 316887385068114326310734528512|2|");
}

TEST(DateClass, TextOfTheFarthestTimesKeepsTheWholeYear)
{
    // The year of a time value near the largest double runs to about 300 digits; the text
    // keeps every one of them.
    ZoneScope zone("UTC0");
    const std::string year =
        "31688738506811433823288180030973796449522543330987940969104376148311080253512406682742252748850190"
        "12937129201578480633437718595267978930199784872899055371300137290910438612383337071945378816408512"
        "6616146602019912396145161915405485141987231017324645828606329274989586059860512502358671884288";
    const std::string body = trace(call(newObject("Date", {"double:1e300"}), "toString")) +
                             trace(call(newObject("Date", {"double:-1e300"}), "toString"));
    EXPECT_EQ(playMovie(frameScript(body)),
              "Tue Jan 1 08:24:36 GMT+0000 " + year + "|Fri Jan 1 16:36:24 GMT+0000 -" + year + "|");
}

TEST(DateClass, LocalFieldsFollowTheZone)
{
    // Local fields, the offset and the text in a zone east of UTC, one west with daylight
    // saving (in July), and UTC.
    struct Case {
        const char* tz;
        const char* expected;
    };
    const Case cases[] = {
        {"CET-1", "-60|1|Sun Jul 1 13:00:00 GMT+0100 2001|"},
        {"EST5EDT,M3.2.0,M11.1.0", "240|8|Sun Jul 1 08:00:00 GMT-0400 2001|"},
        {"UTC0", "0|12|Sun Jul 1 12:00:00 GMT+0000 2001|"},
    };
    // 2001-07-01 12:00 UTC.
    const std::string date = newObject("Date", {"993988800000"});
    const std::string body = trace(call(date, "getTimezoneOffset")) + trace(call(date, "getHours")) +
                             trace(call(date, "toString"));
    for (const Case& c : cases) {
        ZoneScope zone(c.tz);
        std::string expected = c.expected;
        // getHours of 13:00 is 13 in CET, 8 in EDT, 12 in UTC.
        if (std::string(c.tz) == "CET-1")
            expected = "-60|13|Sun Jul 1 13:00:00 GMT+0100 2001|";
        EXPECT_EQ(playMovie(frameScript(body)), expected) << c.tz;
    }
}

TEST(DateClass, LocalTimesAcrossDaylightSavingChanges)
{
    // Local fields are made into a time value by taking the saving that applies at the
    // fields read as standard time: a time in the hour that is skipped in spring comes out
    // an hour earlier in standard time, and one in the hour that comes twice in autumn is
    // the second of the two. Southern zones save from spring to autumn across the new
    // year; a zone whose "saving" is behind its standard time keeps winter as standard; a
    // saving of half an hour is not one.
    struct Case {
        const char* tz;
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3",
         "trace(new Date(2024, 2, 31, 1, 30)); trace(new Date(2024, 2, 31, 2, 30)); trace(new Date(2024, 2, 31, 3, 30));"
         "trace(new Date(2024, 9, 27, 2, 30)); trace(new Date(2024, 9, 27, 1, 30).getTimezoneOffset());",
         "Sun Mar 31 01:30:00 GMT+0100 2024|Sun Mar 31 01:30:00 GMT+0100 2024|Sun Mar 31 03:30:00 GMT+0200 2024|"
         "Sun Oct 27 02:30:00 GMT+0100 2024|-120|"},
        {"EST5EDT,M3.2.0,M11.1.0",
         "trace(new Date(2024, 2, 10, 2, 30)); trace(new Date(2024, 10, 3, 1, 30)); trace(new Date(2024, 10, 3, 0, 30).getTimezoneOffset());",
         "Sun Mar 10 01:30:00 GMT-0500 2024|Sun Nov 3 01:30:00 GMT-0500 2024|240|"},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3",
         "trace(new Date(2024, 3, 7, 2, 30)); trace(new Date(2024, 9, 6, 2, 30)); trace(new Date(2024, 0, 1).getTimezoneOffset());",
         "Sun Apr 7 02:30:00 GMT+1000 2024|Sun Oct 6 01:30:00 GMT+1000 2024|-660|"},
        {"IST-1GMT0,M10.5.0,M3.5.0/1", "trace(new Date(2024, 6, 1, 12)); trace(new Date(2024, 0, 1, 12));",
         "Mon Jul 1 12:00:00 GMT+0100 2024|Mon Jan 1 12:00:00 GMT+0000 2024|"},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
         "trace(new Date(2024, 0, 15, 12)); trace(new Date(2024, 0, 15, 12).getTimezoneOffset());",
         "Mon Jan 15 12:00:00 GMT+1030 2024|-630|"},
    };
    for (const Case& c : cases) {
        ZoneScope zone(c.tz);
        EXPECT_EQ(playMovie(frameScript(MiniScript::compile(c.script))), c.expected) << c.tz;
    }
}

TEST(DateClass, SetMonthCutsTheDayFromVersion7)
{
    ZoneScope zone("UTC0");
    // new Date(2005, 0, 31).setMonth(1), then the month and date read back.
    const std::string body = setVar("d", newObject("Date", {"2005", "0", "31"})) +
                             call(var("d"), "setMonth", {"1"}) + "Discard\n" +
                             trace(call(var("d"), "getMonth")) + trace(call(var("d"), "getDate")) +
                             setVar("e", newObject("Date", {"2005", "0", "31", "10"})) +
                             call(var("e"), "setMinutes", {"90"}) + "Discard\n" +
                             trace(call(var("e"), "getHours")) + trace(call(var("e"), "getMinutes"));
    EXPECT_EQ(playMovie(frameScript(body, 7)), "1|28|11|30|");
    EXPECT_EQ(playMovie(frameScript(body, 6)), "2|3|11|30|");
}

// ---- Interval timers ----------------------------------------------------------------------

// A movie at `rate` frames a second whose first frame runs `setup` and whose every frame
// traces `n`.
std::string counting(const std::string& setup, int rate, int frames)
{
    std::string movie = "movie version=8 rate=" + std::to_string(rate) + "\nscript\n" + setup + "end\n";
    for (int i = 0; i < frames; ++i) {
        if (i > 0)
            movie += "script\n";
        if (i > 0)
            movie += trace(var("n")) + "end\n";
        movie += "frame\n";
    }
    return movie;
}

const std::string kCountUp = "FuncDefine \"tick\"\n" + setVar("n", var("n") + "Inc\n") + "end\n";

TEST(IntervalTimers, FireByTheVirtualClock)
{
    // A 250 ms interval at 10 frames a second (frames at 10, 110, 210 ... ms: the first
    // comes with the first step of the frame timer) fires at the first frame 250 ms after
    // the end of its last call: at 310 and 610 ms. The id is 1.
    const std::string start =
        kCountUp + setVar("n", "push 0\n") + trace("push 250\n" + var("tick") + "push 2 \"setInterval\"\nFuncCall\n");
    EXPECT_EQ(playMovie(counting(start, 10, 8), 8), "1|0|0|0|1|1|1|2|");
}

TEST(IntervalTimers, LongDelaysFireOnceTheirTimeHasPassed)
{
    // Timeouts of twelve, thirteen and twenty days on a player left running: the clock
    // moves on past each, then the next frame fires what is due.
    const std::string setup =
        "FuncDefine \"said\" \"what\"\n" + trace(var("what")) + "end\n" +
        "push 1036800000\n" + var("said") + "push 2 \"setTimeout\"\nFuncCall\nDiscard\n" +
        "push \"thirteen\" 1123200000\n" + var("said") + "push 3 \"setTimeout\"\nFuncCall\nDiscard\n" +
        "push \"twenty\" 1728000000\n" + var("said") + "push 3 \"setTimeout\"\nFuncCall\nDiscard\nClipStop\n";
    test::ScriptedPlayer<> player;
    EXPECT_EQ(playMovie(player, "movie version=8 rate=1\nscript\n" + setup + "end\nframe\n"), "");
    const std::pair<uint32_t, const char*> waits[] = {
        {1000000000u, ""},             // 11.6 days: nothing is due yet
        {100000000u, "undefined|"},    // 12.7 days: the first (its argument is missing)
        {30000000u, "thirteen|"},      // 13.1 days
        {500000000u, ""},              // 18.9 days
        {100000000u, "twenty|"},       // 20 days
    };
    for (const auto& [ms, expected] : waits) {
        player.host.advanceClock(ms);
        player.tick();
        EXPECT_EQ(player.take(), expected) << ms;
    }
}

TEST(IntervalTimers, FasterThanTheFrameRateAndClearedInTheirOwnCall)
{
    // A 10 ms interval at 2 frames a second fires on the ticks between frames (a tenth of
    // the 500 ms interval each): at frame 2, nine times between, and at frame 3. A second
    // one clears itself on its third call; a timeout fires once; setInterval without an
    // interval makes nothing.
    const std::string setup =
        kCountUp + setVar("n", "push 0\n") + setVar("m", "push 0\n") + setVar("t", "push 0\n") +
        "FuncDefine \"self\"\n" + setVar("m", var("m") + "Inc\n") + var("m") + "push 3\nNumEqual\nBoolNot\n" +
        "BranchIf keep\npush 1\n" + var("selfId") + "push 1 \"clearInterval\"\nFuncCall\nDiscard\nkeep:\nend\n" +
        "FuncDefine \"once\"\n" + setVar("t", var("t") + "Inc\n") + "end\n" +
        "push 10\n" + var("tick") + "push 2 \"setInterval\"\nFuncCall\nDiscard\n" +
        setVar("selfId", "push 10\n" + var("self") + "push 2 \"setInterval\"\nFuncCall\n") +
        "push 10\n" + var("once") + "push 2 \"setTimeout\"\nFuncCall\nDiscard\n" +
        trace(var("tick") + "push 1 \"setInterval\"\nFuncCall\n") +
        trace("push undefined\n" + var("tick") + "push 2 \"setInterval\"\nFuncCall\n");
    std::string movie = "movie version=8 rate=2\nscript\n" + setup + "end\nframe\nframe\nscript\n" +
                        trace(var("n")) + trace(var("m")) + trace(var("t")) + "end\nframe\n";
    EXPECT_EQ(playMovie(movie, 3), "undefined|undefined|11|3|1|");
}

TEST(IntervalTimers, CallMethodsOfObjectsWithArguments)
{
    // setInterval(obj, "m", 100, "a", 2) calls obj.m("a", 2); without an interval nothing
    // is made. The first id of the player is 1 and ids count up across both kinds.
    const std::string setup =
        setVar("o", "push 0\nObjectBuild\n") +
        "push \"m\"\n" + var("o") + "SwapTop\n" + "FuncDefine \"\" \"a\" \"b\"\n" +
        trace(var("a") + var("b") + "ValueAdd\n") + "end\nMemberWrite\n" +
        trace("push 2 \"a\" 100 \"m\"\n" + var("o") + "push 5 \"setInterval\"\nFuncCall\n") +
        trace("push \"m\"\n" + var("o") + "push 2 \"setInterval\"\nFuncCall\n") +
        trace("push 3 \"b\" 100 \"m\"\n" + var("o") + "push 5 \"setTimeout\"\nFuncCall\n");
    std::string movie = "movie version=8 rate=10\nscript\n" + setup + "end\nframe\nframe\nframe\n";
    // Frames at 10 and 110 ms: both fire at the second.
    EXPECT_EQ(playMovie(movie, 3), "1|undefined|2|a2|b3|");
}

TEST(IntervalTimers, AMethodTimerEndsWithItsClipThoughAnotherTakesItsName)
{
    // A game respawns its enemy clip under the same name; each enemy thinks on its own
    // timer, faster than the frame rate. The timer of a removed enemy ends with it: it
    // does not go on calling the new enemy found under the old name (which would then
    // think twice as often).
    using test::MiniScript;
    const std::string spawn = MiniScript::compile(R"(
        spawn = function(box) {
            var c = _root.createEmptyMovieClip("enemy", 1);
            c.think = function(b) { b.n = b.n + 1; };
            return setInterval(c, "think", 1, box);
        };
        first = { n: 0 };
        spawn(first);
    )");
    const std::string respawn = MiniScript::compile(R"(
        enemy.removeMovieClip();
        second = { n: 0 };
        trace(spawn(second));
        firstThen = first.n;
    )");
    const std::string look = MiniScript::compile(R"(
        trace(first.n == firstThen);
        trace(second.n == 0);
    )");
    const std::string movie = "movie version=8 rate=12\nscript\n" + spawn + "end\nframe\nscript\n" + respawn +
                              "end\nframe\nframe\nscript\n" + look + "ClipStop\nend\nframe\n";
    EXPECT_EQ(playMovie(movie, 4), "2|true|false|");
}


// ---- MovieClip display members ------------------------------------------------------------

TEST(MovieClipMembers, DepthsAndBadArguments)
{
    const std::string root = var("_root");
    const std::string body =
        trace(call(root, "getNextHighestDepth")) +                                  // only timeline objects
        setVar("a", call(root, "createEmptyMovieClip", {"\"a\"", "5"})) +
        setVar("b", call(root, "createEmptyMovieClip", {"\"b\"", "-20000"})) +  // any depth
        trace(call(var("a"), "getDepth")) + trace(call(var("b"), "getDepth")) +
        trace(call(root, "getNextHighestDepth")) +
        trace(call(root, "getInstanceAtDepth", {"2130690046"})) +                   // reserved
        trace(get(call(root, "getInstanceAtDepth", {"5"}), "_name")) +
        trace(call(root, "getInstanceAtDepth", {"7"})) +
        trace(get(call(var("a"), "getBounds"), "xMin")) +                           // empty clip
        call(var("a"), "swapDepths", {var("b")}) + "Discard\n" +              // b below 0: refused
        trace(call(var("a"), "getDepth")) +
        call(var("b"), "removeMovieClip") + "Discard\n" +                         // below 0: stays
        trace(get(call(root, "getInstanceAtDepth", {"5"}), "_name")) +
        trace(call(var("b"), "getDepth")) +
        trace(call(var("a"), "hitTest", {"10", "10", "true"})) +                    // draws nothing
        trace(call(var("a"), "hitTest")) +
        setVar("p", "push \"x\" 4 \"y\" \"n\" 2\nObjectBuild\n") +
        call(var("a"), "localToGlobal", {var("p")}) + "Discard\n" +                // y no number
        trace(get(var("p"), "x")) +
        call(var("a"), "localToGlobal", {var("p"), "1"}) + "Discard\n" +           // two arguments
        trace(get(var("p"), "x")) +
        call(var("_root"), "setMask", {"undefined"}) + "TraceValue\n" +
        call(var("a"), "setMask", {"\"nowhere\""}) + "TraceValue\n";
    EXPECT_EQ(playMovie(frameScript(body)),
              "0|5|-20000|6|undefined|a|undefined|6710886.35|5|a|-20000|false|false|4|4|true|false|");
}

TEST(MovieClipMembers, DepthsAtTheEndOfTheIntegerRange)
{
    // createEmptyMovieClip and createTextField take any depth; one near the largest integer
    // still reads back, and the next highest depth past it wraps to nothing higher: 0.
    const std::string body = MiniScript::compile(R"(
        createEmptyMovieClip("a", 2147483647);
        trace(a.getDepth());
        trace(getNextHighestDepth());
        createTextField("t", 2147483646, 0, 0, 10, 10);
        trace(t.getDepth());
        a.createTextField("u", 2147483647, 0, 0, 10, 10);
        trace(a.u.getDepth());
        trace(a.getNextHighestDepth());
    )");
    EXPECT_EQ(playMovie(frameScript(body)), "2147483647|0|2147483646|2147483647|0|");
}

TEST(MovieClipMembers, FrameNumbersAtTheEndsOfTheIntegerRange)
{
    // A three-frame clip c stands on frame 2; each frame number goes to the clip by the
    // frame-goto action, by gotoAndStop and by a frame call. Numbers past the last frame
    // give the last; 0, negative numbers and the lowest integer name no frame.
    std::string body;
    for (const char* number : {"\"2147483647\"", "\"-2147483648\"", "\"-1\"", "\"0\""}) {
        body += MiniScript::compile("c.gotoAndStop(2);");
        body += "  TargetFromText \"c\"\n  push " + std::string(number) + "\n  FrameGotoValue 0\n";
        body += "  push " + std::string(number) + "\n  FrameCall\n  TargetFromText \"\"\n";
        body += MiniScript::compile("trace(c._currentframe);");
        body += "  push " + std::string(number) + " 1 \"c\"\n  VarRead\n  push \"gotoAndStop\"\n  MethodCall\n  Discard\n";
        body += MiniScript::compile("trace(c._currentframe);");
    }
    const std::string movie = "movie version=8\nsprite 2\n  frame\n  frame\n  frame\nend\n"
                              "place2 1 id=2 name=c\nscript\n" + body + "end\nframe\n";
    EXPECT_EQ(playMovie(movie), "3|3|2|2|2|2|2|2|");
}

TEST(MovieClipMembers, PathArgumentsResolveFromTheCallingTimeline)
{
    // The root's code calls methods of clip a with the path "m": it names the root's clip
    // m (a has no child of that name), for the argument of setMask, getBounds and swapDepths
    // alike; a clip value names its clip wherever it is.
    const std::string root = var("_root");
    const std::string body =
        setVar("a", call(root, "createEmptyMovieClip", {"\"a\"", "1"})) +
        setVar("m", call(root, "createEmptyMovieClip", {"\"m\"", "2"})) +
        call(var("a"), "createEmptyMovieClip", {"\"n\"", "1"}) + "Discard\n" +
        trace(call(var("a"), "setMask", {"\"m\""})) +
        trace(call(var("a"), "setMask", {"\"n\""})) +                      // a's child: not from here
        trace(call(var("a"), "setMask", {get(var("a"), "n")})) +
        trace(call(var("a"), "getBounds", {"\"m\""}) + "TypeName\n") +
        call(var("a"), "swapDepths", {"\"m\""}) + "Discard\n" +
        trace(call(var("a"), "getDepth"));
    EXPECT_EQ(playMovie(frameScript(body)), "true|false|true|object|2|");
}

TEST(MovieClipMembers, AccessorsReadBack)
{
    const std::string a = var("a");
    auto set = [&](const std::string& name, const std::string& item) {
        return a + "push \"" + name + "\" " + item + "\nMemberWrite\n";
    };
    const std::string body =
        setVar("a", call(var("_root"), "createEmptyMovieClip", {"\"a\"", "1"})) +
        trace(get(a, "tabIndex")) + set("tabIndex", "double:3.7") + trace(get(a, "tabIndex")) +
        set("tabIndex", "null") + trace(get(a, "tabIndex")) +
        trace(get(a, "_lockroot")) + set("_lockroot", "true") + trace(get(a, "_lockroot")) +
        trace(get(a, "cacheAsBitmap")) + set("cacheAsBitmap", "1") + trace(get(a, "cacheAsBitmap")) +
        trace(get(a, "blendMode")) + set("blendMode", "\"multiply\"") + trace(get(a, "blendMode")) +
        set("blendMode", "\"Screen\"") + trace(get(a, "blendMode")) +      // case counts: unchanged
        set("blendMode", "double:7.9") + trace(get(a, "blendMode")) +
        set("blendMode", "undefined") + trace(get(a, "blendMode")) +
        trace(get(get(a, "transform"), "matrix"));
    EXPECT_EQ(playMovie(frameScript(body)),
              "undefined|3|undefined|false|true|false|true|normal|multiply|multiply|difference|normal|"
              "(a=1, b=0, c=0, d=1, tx=0, ty=0)|");
}

TEST(MovieClipMembers, ScriptMadeClipsNestUpToTheNestingLimit)
{
    // Clips made inside script-made clips are clips of their own, found by name and
    // traced by path; a script nesting clips in a loop stops at the nesting limit (the
    // clip that would go deeper is no clip), with the player still drawing the stage.
    const std::string body =
        setVar("a", call(var("_root"), "createEmptyMovieClip", {"\"a\"", "1"})) +
        trace(call(var("a"), "createEmptyMovieClip", {"\"b\"", "1"})) +
        trace(get(get(var("a"), "b"), "_name")) +
        setVar("c", var("_root")) + setVar("n", "push 0\n") +
        "more:\n" + setVar("c", call(var("c"), "createEmptyMovieClip", {"\"x\"", "1"})) +
        var("c") + "push undefined\nStrictEqual\nBranchIf done\n" +
        setVar("n", var("n") + "Inc\n") + var("n") + "push 5000\nValueLess\nBranchIf more\n" +
        "done:\n" + trace(var("n"));
    test::ScriptedPlayer<> player;
    EXPECT_EQ(playMovie(player, frameScript(body)),
              "_level0.a.b|b|" + std::to_string(Display::kMaxClipNesting - 1) + "|");
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    EXPECT_TRUE(renderStagePixels(player.host, pixels, width, height));
}

TEST(MovieClipMembers, DrawnContentCountsInBoundsAndHits)
{
    // A clip at (100, 50) draws a 40 x 20 filled box from its origin, with a 4-pixel line;
    // getRect leaves the strokes out, getBounds and _width count them.
    const std::string c = var("c");
    auto drop = [](const std::string& code) { return code + "Discard\n"; };
    const std::string body =
        setVar("c", call(var("_root"), "createEmptyMovieClip", {"\"c\"", "1"})) +
        drop(call(c, "lineStyle", {"4", "0", "100"})) + drop(call(c, "beginFill", {"255"})) +
        drop(call(c, "lineTo", {"40", "0"})) + drop(call(c, "lineTo", {"40", "20"})) +
        drop(call(c, "lineTo", {"0", "20"})) + drop(call(c, "lineTo", {"0", "0"})) + drop(call(c, "endFill")) +
        c + "push \"_x\" 100\nMemberWrite\n" + c + "push \"_y\" 50\nMemberWrite\n" +
        trace(get(call(c, "getRect"), "xMax")) +
        trace(get(call(c, "getBounds"), "xMax")) +
        trace(get(call(c, "getBounds", {var("_root")}), "xMin")) +
        trace(get(c, "_width")) +
        trace(call(c, "hitTest", {"120", "60", "true"})) +
        trace(call(c, "hitTest", {"150", "60", "true"})) +
        trace(call(c, "hitTest", {"150", "60"}));
    EXPECT_EQ(playMovie("movie version=8 rect=0,8000,0,6000\nscript\n" + body + "end\nframe\n"),
              "40|42|98|44|true|false|false|");
}

TEST(MovieClipMembers, ShapeHitTestsCountHiddenClipsAndTheirHiddenChildren)
{
    // c draws a box at (100, 100) and its child k one 100 pixels further right; hiding
    // either leaves the shapes for hitTest with the shape flag.
    const std::string body = MiniScript::compile(R"(
        c = _root.createEmptyMovieClip("c", 1);
        c.beginFill(255); c.moveTo(0, 0); c.lineTo(50, 0); c.lineTo(50, 50); c.lineTo(0, 50); c.endFill();
        c._x = 100; c._y = 100;
        k = c.createEmptyMovieClip("k", 1);
        k.beginFill(255); k.moveTo(0, 0); k.lineTo(50, 0); k.lineTo(50, 50); k.lineTo(0, 50); k.endFill();
        k._x = 100;
        k._visible = false;
        trace(c.hitTest(120, 120, true) + " " + c.hitTest(220, 120, true) + " " + c.hitTest(170, 120, true));
        c._visible = false;
        trace(c.hitTest(120, 120, true) + " " + c.hitTest(220, 120, true) + " " + k.hitTest(220, 120, true));)");
    EXPECT_EQ(playMovie(frameScript(body)), "true true false|true true true|");
}

TEST(MovieClipMembers, AScrollWindowWiderThanTheTwipRangeEndsWhereItEnds)
{
    // A window from -200,000,000 pixels 400,000,000 wide: its left edge is held at the
    // furthest pixel there is and its width at what 32 bits of twips hold; it reads back,
    // measures and hit-tests without overflowing.
    const std::string body = MiniScript::compile(R"(
        r = _root.createEmptyMovieClip("r", 1); r._x = 10; r._y = 20;
        r.beginFill(255); r.moveTo(0, 0); r.lineTo(200, 0); r.lineTo(200, 100); r.lineTo(0, 100); r.endFill();
        r.scrollRect = {x: -200000000, y: -200000000, width: 400000000, height: 400000000};
        trace(r.scrollRect); trace(r.hitTest(20, 30, true)); trace(r.getBounds().xMax);)");
    EXPECT_EQ(playMovie(frameScript(body)), "(x=-67108863, y=-67108863, w=107374182, h=107374182)|false|107374182.35|");
}

TEST(MovieClipMembers, AScrollWindowOfFractionsEndsAtItsWidthFromItsWholeCorner)
{
    // The window's corner is made whole first and its width and height are added to that:
    // x 10.5 with width 20.7 is 20 pixels wide, not 21; a corner that is no number counts
    // as 0 and keeps its width, a width that is none leaves the window empty. A picture's
    // rectangle adds them before cutting: 10.5 + 20.7 fills pixels 10 to 30.
    const std::string body = MiniScript::compile(R"(
        r = _root.createEmptyMovieClip("r", 1);
        r.scrollRect = {x: 10.5, y: 3.5, width: 20.7, height: 10.6}; trace(r.scrollRect);
        r.scrollRect = {x: -10.5, y: -2.5, width: 20.2, height: 1.2}; trace(r.scrollRect);
        r.scrollRect = {x: "no number", y: 2, width: 20, height: 10}; trace(r.scrollRect);
        r.scrollRect = {x: 5, y: 2, width: "no number", height: 10}; trace(r.scrollRect);
        BitmapData = vexil.display.BitmapData; b = new BitmapData(40, 4, false, 0);
        b.fillRect({x: 10.5, y: 0, width: 20.7, height: 4}, 16711680);
        trace(b.getColorBoundsRect(16777215, 16711680));)");
    EXPECT_EQ(playMovie(frameScript(body)),
              "(x=10, y=3, w=20, h=10)|(x=-10, y=-2, w=20, h=2)|(x=0, y=2, w=20, h=10)|(x=5, y=2, w=0, h=0)|"
              "(x=10, y=0, w=21, h=4)|");
}

TEST(MovieClipMembers, ATurnedTextFieldIsHitOnlyOverItsOwnBox)
{
    // A 100 x 20 field in clip h, turned 45 degrees about (200, 200): (230, 235) lies on
    // the field, (260, 205) only inside the box around it, and a field squeezed flat by a
    // zero scale is hit nowhere off its line. The box test without the shape flag counts
    // the box around it.
    const std::string body = MiniScript::compile(R"(
        h = _root.createEmptyMovieClip("h", 1); h._x = 200; h._y = 200; h._rotation = 45;
        h.createTextField("tf", 1, 0, 0, 100, 20);
        trace(h.hitTest(230, 235, true) + " " + h.hitTest(260, 205, true) + " " + h.hitTest(260, 205));
        h._rotation = 0; h._yscale = 0;
        trace(h.hitTest(250, 200, true) + " " + h.hitTest(250, 210, true));)");
    EXPECT_EQ(playMovie(frameScript(body)), "true false true|true false|");
}

TEST(MovieClipMembers, PointsAndBoundsInsideAScrolledClipFollowItsWindow)
{
    // Panel p at (200, 100) shows its content from (40, 40) through a 60 x 60 window; its
    // child c (a 200 x 200 box at 10, 0 of the content) is drawn 40 pixels up and left.
    const std::string body = MiniScript::compile(R"(
        p = _root.createEmptyMovieClip("p", 1);
        p._x = 200; p._y = 100;
        c = p.createEmptyMovieClip("c", 1);
        c.beginFill(255); c.moveTo(0, 0); c.lineTo(200, 0); c.lineTo(200, 200); c.lineTo(0, 200); c.endFill();
        c._x = 10;
        p.scrollRect = { x: 40, y: 40, width: 60, height: 60 };
        pt = { x: 50, y: 50 }; c.localToGlobal(pt); trace(pt.x + "," + pt.y);
        pt = { x: 220, y: 110 }; c.globalToLocal(pt); trace(pt.x + "," + pt.y);
        pt = { x: 50, y: 50 }; p.localToGlobal(pt); trace(pt.x + "," + pt.y);
        b = c.getBounds(_root); trace(b.xMin + "," + b.yMin + "," + b.xMax + "," + b.yMax);
        b = c.getBounds(p); trace(b.xMin + "," + b.yMin);
        trace(c.hitTest(175, 65) + " " + c.hitTest(380, 270));
        b = p.getBounds(_root); trace(b.xMin + "," + b.yMin + "," + b.xMax + "," + b.yMax);
        trace(c.transform.concatenatedMatrix.tx);)");
    EXPECT_EQ(playMovie(frameScript(body)), "220,110|50,50|210,110|170,60,370,260|10,0|true false|200,100,260,160|170|");
}

TEST(MovieClipMembers, ClipsHandedBackAreClipValues)
{
    // What getInstanceAtDepth finds is the clip itself: it prints as its path and is the
    // same value its name gives.
    const std::string body = MiniScript::compile(R"(
        a = this.createEmptyMovieClip("a", 3);
        a.createEmptyMovieClip("inner", 0);
        trace(this.getInstanceAtDepth(3));
        trace(this.getInstanceAtDepth(3) == a);
        trace(a.getInstanceAtDepth(0));
        trace("at " + a.getInstanceAtDepth(0)._name);
        trace(Object(a));)");
    EXPECT_EQ(playMovie(frameScript(body)), "_level0.a|true|_level0.a.inner|at inner|_level0.a|");
}

TEST(MovieClipMembers, APictureLoadedIntoAClipCountsTheFilesBytes)
{
    // The picture is held wrapped as a movie; its clip's byte counts are the file's, the
    // same as the loader's progress tells.
    test::TempDir dir;
    const fixtures::Bytes jpeg = fixtures::encodeJpegRgb(fixtures::makePicture(40, 30, 7, false), 40, 30, 90, false);
    {
        std::ofstream out(dir.file("photo.jpg"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }
    const std::string script = MiniScript::compile(R"(
        l = new MovieClipLoader();
        o = new Object();
        o.onLoadInit = function(c) {
            trace(c.getBytesLoaded() + "/" + c.getBytesTotal());
            var p = l.getProgress(c);
            trace(p.bytesLoaded + "/" + p.bytesTotal);
        };
        l.addListener(o);
        this.createEmptyMovieClip("box", 1);
        l.loadClip("photo.jpg", box);)");
    std::string source = "movie version=8\nscript\n" + script + "end\nframe\n";
    for (int i = 0; i < 8; ++i)
        source += "frame\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(source), "file://" + dir.path() + "/gallery.qvm"));
    player.tick(8);
    const std::string size = std::to_string(jpeg.size());
    EXPECT_EQ(player.take(), size + "/" + size + "|" + size + "/" + size + "|");
}

// ---- Drawing members --------------------------------------------------------------------------

// The drawing commands of the clip named "c" of level 0 after the movie's first frame.
std::vector<DrawCommand> drawnCommands(const std::string& body, int version)
{
    test::ScriptedPlayer<> player;
    playMovie(player, frameScript(setVar("c", call(var("_root"), "createEmptyMovieClip", {"\"c\"", "1"})) + body,
                                  version));
    DisplayObject* root = player.host.display().root()->firstChild;
    for (DisplayObject* o = root ? root->firstChild : nullptr; o; o = o->nextSibling)
        if (o->name == "c" && o->drawing())
            return o->drawing()->commands();
    return {};
}

TEST(DrawingMembers, MiteredLinesReportTheBoundsOfTheirOutline)
{
    // A 10-pixel line without caps: its outline is the bounds, where a margin for the
    // longest miter would overstate them; a right-angled mitered corner reaches out to
    // its point. Round joints keep the half-width margin.
    const std::string body = MiniScript::compile(R"(
        c = this.createEmptyMovieClip("c", 1);
        c.lineStyle(10, 0, 100, false, "normal", "none", "miter", 3);
        c.lineTo(50, 0);
        b = c.getBounds(c); trace(b.xMin + " " + b.xMax + " " + b.yMin + " " + b.yMax);
        trace(c._width);
        c.lineTo(50, 50);
        b = c.getBounds(c); trace(b.xMin + " " + b.xMax + " " + b.yMin + " " + b.yMax);
        b = c.getRect(c); trace(b.xMin + " " + b.xMax + " " + b.yMin + " " + b.yMax);
        c.clear();
        c.lineStyle(10, 0, 100, false, "normal", "none", "round");
        c.lineTo(50, 0);
        b = c.getBounds(c); trace(b.xMin + " " + b.xMax + " " + b.yMin + " " + b.yMax);
        c.clear();
        c.lineStyle(10, 0, 100, false, "normal", "none", "miter", 3);
        c.lineTo(90000000, 0);
        b = c.getBounds(c); trace(b.xMin + " " + b.yMax);)");
    // Coordinates beyond what the stroker measures keep the margin for the longest miter.
    EXPECT_EQ(playMovie(frameScript(body)), "0 50 -5 5|50|0 55 -5 50|0 50 0 50|-5 55 -5 5|-20 20|");
}

TEST(DrawingMembers, MiterLimitsBeyondTheirRangeAreHeldAtItsEnds)
{
    // A sharp mitered corner pointing up: a negative limit draws as the least limit (1)
    // and one too large for the style word as the greatest (255), not as whatever its
    // wrapped bits happen to say.
    std::string body;
    for (const char* limit : {"-1", "1", "100000000", "255"})
        body += std::string(R"(c.clear(); c.lineStyle(10, 0, 100, false, "normal", "none", "miter", )") + limit +
                R"(); c.moveTo(20, 100); c.lineTo(60, 20); c.lineTo(100, 100); trace(c.getBounds(c).yMin);)";
    body = MiniScript::compile(R"(c = this.createEmptyMovieClip("c", 1);)" + body);
    EXPECT_EQ(playMovie(frameScript(body)), "15|15|8.85|8.85|");
}

TEST(DrawingMembers, ALineDrawnFarBeyondThePictureStillDraws)
{
    // A line a million pixels long drawn a thousand times wider into a picture: its far
    // end lies past the 32-bit raster coordinates, and the part on the picture (the round
    // start) is drawn all the same.
    const std::string body = MiniScript::compile(R"(
        Matrix = vexil.geom.Matrix; BitmapData = vexil.display.BitmapData;
        c = this.createEmptyMovieClip("c", 1); c.lineStyle(10, 255, 100, false, "none");
        c.moveTo(0, 0); c.lineTo(1000000, 0);
        m = new Matrix(); m.scale(1000, 1); m.translate(0, 5);
        b = new BitmapData(20, 10, false, 16777215); trace(b.draw(c, m)); trace(b.getPixel(2, 5));)");
    EXPECT_EQ(playMovie(frameScript(body)), "0|255|");
}

TEST(DrawingMembers, ACopyOfAClipDrawsWhatItsSourceDrew)
{
    // duplicateMovieClip copies the drawing (and the scaling grid): the copy keeps it when
    // the source is cleared, and a copy made at the source's own depth, which replaces the
    // source, still has it.
    const std::string body = MiniScript::compile(R"(
        c = this.createEmptyMovieClip("c", 1);
        c.beginFill(65280, 100); c.moveTo(0, 0); c.lineTo(20, 0); c.lineTo(10, 30); c.endFill();
        Rectangle = vexil.geom.Rectangle; c.scale9Grid = new Rectangle(2, 2, 10, 10);
        d = c.duplicateMovieClip("d", 2);
        trace(d._width + " " + d._height + " " + d.scale9Grid);
        c.clear();
        trace(c._width + " " + d._width);
        e = d.duplicateMovieClip("e", d.getDepth());
        trace(e._width + " " + e._height);)");
    EXPECT_EQ(playMovie(frameScript(body)), "20 30 (x=2, y=2, w=10, h=10)|0 20|20 30|");
}

TEST(DrawingMembers, ArgumentsBecomeCommands)
{
    const std::string c = var("c");
    auto drop = [](const std::string& code) { return code + "Discard\n"; };
    const std::string colors9 = "push 9 8 7 6 5 4 3 2 1 9\nArrayBuild\n";
    const std::string box = "push \"matrixType\" \"box\" \"x\" 0 \"y\" 0 \"w\" 100 \"h\" 100 \"r\" 0 6\nObjectBuild\n";
    // Version 8: the style words, a focal ratio beyond 1, nine colours, NaN coordinates.
    const std::string v8 =
        drop(call(c, "lineStyle", {"1", "0", "100", "false", "\"none\"", "\"square\"", "\"miter\""})) +
        drop(call(c, "lineStyle", {"double:0.7"})) + drop(call(c, "lineStyle")) +
        drop(call(c, "beginGradientFill", {"\"radial\"", colors9, colors9, colors9, box, "\"reflect\"",
                                           "\"linearRGB\"", "-2"})) +
        drop(call(c, "moveTo", {"double:NaN", "5"})) + drop(call(c, "beginFill")) +
        drop(call(c, "beginGradientFill", {"\"conic\"", colors9, colors9, colors9, box}));
    std::vector<DrawCommand> commands = drawnCommands(v8, 8);
    ASSERT_GE(commands.size(), 6u);
    std::vector<DrawCommand> kept;
    for (const DrawCommand& d : commands)
        if (d.type != DrawCommand::kPlaceholder)
            kept.push_back(d);
    ASSERT_EQ(kept.size(), 6u);
    EXPECT_EQ(kept[0].type, DrawCommand::kLineStyle);
    EXPECT_EQ(kept[0].v[4], 6 | 0x280 | 0x20);
    EXPECT_EQ(kept[0].v[5], 768);
    EXPECT_EQ(kept[1].v[0], 0);      // 0.7 pixels truncated
    EXPECT_EQ(kept[2].v[3], 1);      // no arguments: no line
    ASSERT_EQ(kept[3].type, DrawCommand::kGradientFill);
    ASSERT_TRUE(kept[3].gradient);
    EXPECT_EQ(kept[3].gradient->count, 9);
    EXPECT_EQ(kept[3].gradient->mode & 0x1FF, 0x101u);  // -255 in nine bits
    EXPECT_EQ(kept[3].gradient->mode & 0x1E00, 0x800u | 0x200u);
    EXPECT_EQ(kept[4].type, DrawCommand::kMoveTo);
    EXPECT_EQ(kept[4].v[0], 0);
    EXPECT_EQ(kept[4].v[1], 100);
    EXPECT_EQ(kept[5].type, DrawCommand::kSolidFill);
    EXPECT_EQ(kept[5].v[0], 1);      // no colour: no fill
    // Version 7: six arguments do nothing; nine colours are cut to eight.
    const std::string v7 =
        drop(call(c, "beginGradientFill", {"\"linear\"", colors9, colors9, colors9, box, "\"pad\""})) +
        drop(call(c, "beginGradientFill", {"\"linear\"", colors9, colors9, colors9, box}));
    commands = drawnCommands(v7, 7);
    int gradients = 0;
    for (const DrawCommand& d : commands)
        if (d.type == DrawCommand::kGradientFill) {
            ++gradients;
            EXPECT_EQ(d.gradient->count, 8);
        }
    EXPECT_EQ(gradients, 1);
}

TEST(DrawingMembers, ABitmapFillWithoutAPictureChangesNothing)
{
    // The red fill stays open through the two calls without a picture; a picture starts
    // a bitmap fill.
    const std::string body = MiniScript::compile(R"(
        c.beginFill(16711680); c.beginBitmapFill(5); c.beginBitmapFill();
        c.moveTo(0, 0); c.lineTo(10, 0); c.lineTo(10, 10); c.endFill();
        BitmapData = vexil.display.BitmapData; c.beginBitmapFill(new BitmapData(2, 2));)");
    int solid = 0, bitmap = 0;
    for (const DrawCommand& d : drawnCommands(body, 8)) {
        solid += d.type == DrawCommand::kSolidFill;
        bitmap += d.type == DrawCommand::kBitmapFill;
    }
    EXPECT_EQ(solid, 1);
    EXPECT_EQ(bitmap, 1);
}

TEST(DrawingMembers, ALineGradientColoursTheStrokesThatFollowIt)
{
    // Red strokes, then a blue line gradient: the stroke drawn before it stays red, the one
    // under way keeps its colour to its end, and the next stroke is blue.
    const std::string body = MiniScript::compile(R"(
        Matrix = vexil.geom.Matrix; m = new Matrix(); m.createGradientBox(20, 20, 0, 0, 0);
        BitmapData = vexil.display.BitmapData; b = new BitmapData(20, 20, false, 0);
        c = this.createEmptyMovieClip("c", 1);
        c.lineStyle(4, 16711680, 100);
        c.moveTo(0, 2); c.lineTo(20, 2);
        c.moveTo(0, 8); c.lineTo(10, 8);
        c.lineGradientStyle("linear", new Array(255, 255), new Array(100, 100), new Array(0, 255), m);
        c.lineTo(20, 8);
        c.moveTo(0, 14); c.lineTo(20, 14);
        b.draw(c); trace(b.getPixel(10, 2) + " " + b.getPixel(15, 8) + " " + b.getPixel(10, 14));)");
    EXPECT_EQ(playMovie(frameScript(body)), "16711680 16711680 255|");
}

TEST(DrawingMembers, AMoveEndsTheStrokeEvenWhereTheLastOneEnded)
{
    // Lines without caps, mitered: a corner drawn on fills its outer square, but after a
    // move to the corner the two strokes each end flat there and leave that square open.
    // Seen through a picture and through the pointer.
    const std::string body = MiniScript::compile(R"(
        BitmapData = vexil.display.BitmapData; b = new BitmapData(60, 30, false, 16777215);
        c = this.createEmptyMovieClip("c", 1);
        c.lineStyle(10, 255, 100, false, "normal", "none", "miter");
        c.moveTo(5, 10); c.lineTo(20, 10); c.lineTo(20, 25);
        c.moveTo(35, 10); c.lineTo(50, 10); c.moveTo(50, 10); c.lineTo(50, 25);
        b.draw(c); trace(b.getPixel(23, 7) + " " + b.getPixel(53, 7));
        trace(c.hitTest(23, 7, true) + " " + c.hitTest(53, 7, true) + " " + c.hitTest(53, 12, true));)");
    EXPECT_EQ(playMovie(frameScript(body)), "255 16777215|true false true|");
}

TEST(DrawingMembers, AGradientTakesSixteenStops)
{
    // Fifteen red stops at ratios 0 to 14 and a blue one: the right end of the box is blue
    // with the sixteenth stop at 255, and also when it sits at 128 before a seventeenth
    // (green) stop at 255, which is dropped.
    auto list = [](const std::string& item, int count, const std::string& tail) {
        std::string out = "new Array(";
        for (int i = 0; i < count; ++i)
            out += (item == "ratio" ? std::to_string(i) : item) + ", ";
        return out + tail + ")";
    };
    const std::string sixteen = list("16711680", 15, "255") + ", " + list("100", 15, "100") + ", " +
                                list("ratio", 15, "255");
    const std::string seventeen = list("16711680", 15, "255, 65280") + ", " + list("100", 15, "100, 100") + ", " +
                                  list("ratio", 15, "128, 255");
    const std::string body = MiniScript::compile(R"(
        Matrix = vexil.geom.Matrix; m = new Matrix(); m.createGradientBox(100, 10, 0, 0, 0);
        BitmapData = vexil.display.BitmapData; b = new BitmapData(100, 10, false, 0);
        c = this.createEmptyMovieClip("c", 1);
        c.beginGradientFill("linear", )" + sixteen + R"(, m);
        c.moveTo(0, 0); c.lineTo(100, 0); c.lineTo(100, 10); c.lineTo(0, 10); c.endFill();
        b.draw(c); trace(b.getPixel(98, 5));
        c.clear(); b = new BitmapData(100, 10, false, 0);
        c.beginGradientFill("linear", )" + seventeen + R"(, m);
        c.moveTo(0, 0); c.lineTo(100, 0); c.lineTo(100, 10); c.lineTo(0, 10); c.endFill();
        b.draw(c); trace(b.getPixel(98, 5));)");
    const std::string traced = playMovie(frameScript(body));
    const size_t bar = traced.find('|');
    ASSERT_NE(bar, std::string::npos) << traced;
    for (const std::string& pixel : {traced.substr(0, bar), traced.substr(bar + 1)}) {
        const long rgb = std::stol(pixel);
        EXPECT_LT(rgb >> 16 & 0xFF, 16) << traced;
        EXPECT_LT(rgb >> 8 & 0xFF, 16) << traced;
        EXPECT_GT(rgb & 0xFF, 240) << traced;
    }
}

// ---- Color, ColorTransform, Transform -------------------------------------------------------

TEST(ColorClasses, RoundTrips)
{
    const std::string color = var("k");
    const std::string ct = var("ct");
    const std::string geom = get(get(var("_global"), "vexil"), "geom");
    auto make = [&](const std::string& cls, const std::vector<std::string>& values) {
        return args(values) + geom + "push \"" + cls + "\"\nMethodConstruct\n";
    };
    auto drop = [](const std::string& code) { return code + "Discard\n"; };
    const std::string body =
        setVar("c", call(var("_root"), "createEmptyMovieClip", {"\"c\"", "1"})) +
        setVar("k", newObject("Color", {"\"c\""})) +
        drop(call(color, "setRGB", {"1193046"})) +                                    // 0x123456
        trace(call(color, "getRGB")) +
        trace(get(call(color, "getTransform"), "ra")) +
        trace(get(call(color, "getTransform"), "aa")) +
        drop(call(color, "setTransform", {"push \"rb\" -10 1\nObjectBuild\n"})) +
        trace(call(color, "getRGB")) +
        setVar("ct", make("ColorTransform", {"2", "1", "1", "1", "5", "0", "0", "0"})) +
        drop(call(ct, "concat", {make("ColorTransform", {"0.5", "1", "1", "1", "10", "0", "0", "0"})})) +
        trace(get(ct, "redMultiplier")) + trace(get(ct, "redOffset")) +
        ct + "push \"redOffset\" 300\nMemberWrite\n" + trace(get(ct, "rgb")) +
        trace(get(make("ColorTransform", {"1", "2", "3"}), "greenMultiplier")) +    // identity
        setVar("t", make("Transform", {var("c")})) +
        var("t") + "push \"colorTransform\"\n" + ct + "MemberWrite\n" +
        trace(get(get(var("t"), "colorTransform"), "redOffset")) +
        trace(get(get(var("t"), "matrix"), "tx")) +
        trace(get(make("Transform", {"5"}), "matrix"));                               // no clip
    EXPECT_EQ(playMovie(frameScript(body)), "1193046|0|100|-641962|1|25|19660800|1|300|0|undefined|");
}

TEST(ColorClasses, LargeValuesHoldAtTheEndsOfTheirRange)
{
    // Multipliers and offsets past what the 16-bit colour transform holds stay at its ends
    // instead of wrapping round to the other sign: each of the four grey boxes (128, 128, 64)
    // shows full red, and a fade-in that keeps adding to _alpha stays visible.
    const std::string body = MiniScript::compile(R"(
        CT = vexil.geom.ColorTransform;
        box = function(name, depth, x) { var c = _root.createEmptyMovieClip(name, depth); c._x = x;
            c.beginFill(8421440, 100); c.moveTo(0, 0); c.lineTo(20, 0); c.lineTo(20, 20); c.lineTo(0, 20);
            c.endFill(); return c; };
        a = box("a", 1, 0); a.transform.colorTransform = new CT(1, 1, 1, 1, 40000, 0, 0, 0);
        b = box("b", 2, 30); b.transform.colorTransform = new CT(200, 1, 1, 1, 0, 0, 0, 0);
        c = box("c", 3, 60); k = new Color(c); k.setTransform({ra: 20000, rb: 70000, bb: -70000});
        d = box("d", 4, 90); d.transform.colorTransform = new CT(1, 1, 1, 1, 255, 0, 0, 0); d._alpha = 13000;
        trace(a.transform.colorTransform.redOffset); trace(b.transform.colorTransform.redMultiplier);
        t = k.getTransform(); trace(t.ra + " " + t.rb + " " + t.bb); trace(d._alpha);)");
    test::ScriptedPlayer<> player;
    EXPECT_EQ(playMovie(player, "movie version=8 rect=0,2400,0,600\nbackground #FFFFFF\nscript\n" + body +
                                    "end\nframe\n"),
              "32767|127.99609375|12799.609375 32767 -32768|12799.609375|");
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderStagePixels(player.host, pixels, w, h));
    for (int x : {10, 40, 70, 100})
        EXPECT_EQ(pixels[size_t(10 * w + x)] & 0xFFFFFF, x == 70 ? 0xFF8000u : 0xFF8040u) << "box at " << x;
}

TEST(ColorClasses, AColourSetByScriptOutlastsTheTimelinesTween)
{
    // A clip the timeline tints frame by frame: once a script sets its colour, through
    // Color or through its Transform, the timeline's later tints leave it alone.
    for (const char* set : {"new Color(box).setTransform({rb: 100});",
                            "CT = vexil.geom.ColorTransform; box.transform.colorTransform = new CT(1, 1, 1, 1, 100, 0, 0, 0);"}) {
        SCOPED_TRACE(set);
        const std::string movie =
            "movie version=8 rect=0,2000,0,2000\n"
            "shape 1 bounds=0,200,0,200\n  fill solid #808080\n  style move=0,0 fill0=1\n"
            "  edge 200 0\n  edge 0 200\n  edge -200 0\n  edge 0 -200\nend\n"
            "sprite 2\nplace2 1 id=1\nframe\nend\n"
            "place2 1 id=2 name=box mul=256,256,256\nscript\n" + MiniScript::compile(set) + "end\nframe\n"
            "place2 1 move mul=128,128,128\nframe\n"
            "script\n" + MiniScript::compile("c = box.transform.colorTransform; trace(c.redMultiplier + ' ' + c.redOffset);") +
            "ClipStop\nend\nframe\n";
        EXPECT_EQ(playMovie(movie, 3), "1 100|");
    }
}

TEST(ColorClasses, NestedBrighteningStaysBright)
{
    // A clip that multiplies red by 12 inside one that does the same, and one that adds 1000
    // to blue inside one that multiplies blue by 200: both combine past what 16 bits hold
    // and show the channel full, as the concatenated transform reads.
    const std::string body = MiniScript::compile(R"(
        CT = vexil.geom.ColorTransform;
        box = function(parent, x) { var o = _root.createEmptyMovieClip(parent, x + 1); o._x = x;
            var c = o.createEmptyMovieClip("c", 1);
            c.beginFill(8421440, 100); c.moveTo(0, 0); c.lineTo(20, 0); c.lineTo(20, 20); c.lineTo(0, 20);
            c.endFill(); return c; };
        i = box("o", 0); i.transform.colorTransform = new CT(12, 1, 1, 1, 0, 0, 0, 0);
        o.transform.colorTransform = new CT(12, 1, 1, 1, 0, 0, 0, 0);
        j = box("p", 30); j.transform.colorTransform = new CT(1, 1, 1, 1, 0, 0, 1000, 0);
        p.transform.colorTransform = new CT(1, 1, 200, 1, 0, 0, 0, 0);
        trace(i.transform.concatenatedColorTransform.redMultiplier);
        trace(j.transform.concatenatedColorTransform.blueOffset);)");
    test::ScriptedPlayer<> player;
    EXPECT_EQ(playMovie(player, "movie version=8 rect=0,1200,0,600\nbackground #FFFFFF\nscript\n" + body +
                                    "end\nframe\n"),
              "127.99609375|32767|");
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderStagePixels(player.host, pixels, w, h));
    EXPECT_EQ(pixels[size_t(10 * w + 10)] & 0xFFFFFF, 0xFF8040u);
    EXPECT_EQ(pixels[size_t(10 * w + 40)] & 0xFFFFFF, 0x8080FFu);
}

// ---- Geometry values ------------------------------------------------------------------------

TEST(GeometryClasses, MatrixMethodsMapPoints)
{
    // Each change applies after the matrix's own mapping; the gradient box maps the
    // gradient square (1638.4 pixels a side around 0) onto the box; a singular matrix
    // inverts to the identity.
    const std::string body = MiniScript::compile(R"(
        Matrix = vexil.geom.Matrix; Point = vexil.geom.Point;
        m = new Matrix(); m.translate(10, 20); m.scale(2, 3); trace(m);
        m.rotate(Math.PI / 2); p = m.transformPoint(new Point(1, 0));
        trace(Math.round(p.x) + " " + Math.round(p.y));
        trace(new Matrix(2, 0, 0, 3, 10, 10).deltaTransformPoint(new Point(1, 1)));
        i = new Matrix(2, 0, 0, 4, 10, 20); k = i.clone(); i.invert(); trace(i); trace(k.tx);
        z = new Matrix(0, 0, 0, 0, 3, 4); z.invert(); trace(z);
        c = new Matrix(1, 0, 0, 1, 5, 5); c.concat(new Matrix(2, 0, 0, 2, 0, 0)); trace(c);
        g = new Matrix(); g.createGradientBox(100, 50, 0, 10, 20); trace(g);
        b = new Matrix(); b.createBox(2, 3); trace(b);
        b.identity(); trace(b);)");
    EXPECT_EQ(playMovie(frameScript(body)),
              "(a=2, b=0, c=0, d=3, tx=20, ty=60)|-60 22|(x=2, y=3)|(a=0.5, b=0, c=0, d=0.25, tx=-5, ty=-5)|10|"
              "(a=1, b=0, c=0, d=1, tx=0, ty=0)|(a=2, b=0, c=0, d=2, tx=10, ty=10)|"
              "(a=0.06103515625, b=0, c=0, d=0.030517578125, tx=60, ty=45)|(a=2, b=0, c=0, d=3, tx=0, ty=0)|"
              "(a=1, b=0, c=0, d=1, tx=0, ty=0)|");
}

TEST(GeometryClasses, PointAndRectangleMethods)
{
    const std::string body = MiniScript::compile(R"(
        Point = vexil.geom.Point; Rectangle = vexil.geom.Rectangle;
        p = new Point(3, 4); trace(p.length); trace(Point.distance(new Point(1, 1), new Point(4, 5)));
        trace(Point.interpolate(new Point(0, 0), new Point(10, 10), 0.25)); trace(Point.polar(2, 0));
        trace(p.add(new Point(1, 2)) + " " + p.subtract(new Point(1, 2)) + " " + p.equals(new Point(3, 4)));
        p.normalize(10); trace(p); p.offset(1, 1); trace(p);
        r = new Rectangle(10, 20, 30, 40);
        trace(r.left + " " + r.right + " " + r.top + " " + r.bottom + " " + r.size + " " + r.bottomRight);
        trace(r.contains(10, 20) + " " + r.contains(40, 60) + " " + r.containsPoint(new Point(39, 59)));
        trace(r.containsRectangle(r.clone()) + " " + r.equals(r.clone()) + " " + r.intersects(new Rectangle(40, 20, 5, 5)));
        trace(r.intersection(new Rectangle(30, 50, 100, 100)) + " " + r.intersection(new Rectangle(100, 0, 5, 5)));
        trace(r.union(new Rectangle(0, 0, 5, 5)) + " " + r.union(new Rectangle(0, 0, 0, 5)));
        q = r.clone(); q.inflate(5, 5); q.offset(1, 1); trace(q);
        q.left = 0; q.bottom = 100; trace(q);
        q.topLeft = new Point(10, 10); trace(q);
        q.setEmpty(); trace(q + " " + q.isEmpty() + " " + new Rectangle(0, 0, -1, 5).isEmpty());)");
    EXPECT_EQ(playMovie(frameScript(body)),
              "5|5|(x=7.5, y=7.5)|(x=2, y=0)|(x=4, y=6) (x=2, y=2) true|(x=6, y=8)|(x=7, y=9)|"
              "10 40 20 60 (x=30, y=40) (x=40, y=60)|true false true|true true false|"
              "(x=30, y=50, w=10, h=10) (x=0, y=0, w=0, h=0)|(x=0, y=0, w=40, h=60) (x=10, y=20, w=30, h=40)|"
              "(x=6, y=16, w=40, h=50)|(x=0, y=16, w=46, h=84)|(x=10, y=10, w=36, h=90)|"
              "(x=0, y=0, w=0, h=0) true true|");
}

TEST(GeometryClasses, AGradientBoxPlacesTheGradient)
{
    // Red to blue across a 100-pixel box made with createGradientBox: red at the left end,
    // blue at the right.
    const std::string body = MiniScript::compile(R"(
        Matrix = vexil.geom.Matrix; m = new Matrix(); m.createGradientBox(100, 10, 0, 0, 0);
        c = this.createEmptyMovieClip("c", 1);
        c.beginGradientFill("linear", new Array(16711680, 255), new Array(100, 100), new Array(0, 255), m);
        c.moveTo(0, 0); c.lineTo(100, 0); c.lineTo(100, 10); c.lineTo(0, 10); c.endFill();
        BitmapData = vexil.display.BitmapData; b = new BitmapData(100, 10, false, 0); b.draw(c);
        trace(b.getPixel(1, 5)); trace(b.getPixel(98, 5));)");
    const std::string traced = playMovie(frameScript(body));
    const size_t bar = traced.find('|');
    ASSERT_NE(bar, std::string::npos) << traced;
    const long left = std::stol(traced.substr(0, bar)), right = std::stol(traced.substr(bar + 1));
    EXPECT_GT(left >> 16 & 0xFF, 240) << traced;
    EXPECT_LT(left & 0xFF, 16) << traced;
    EXPECT_LT(right >> 16 & 0xFF, 16) << traced;
    EXPECT_GT(right & 0xFF, 240) << traced;
}

TEST(GeometryClasses, LineGradientsSpreadAsTheyAreTold)
{
    // A 20-pixel red-to-blue line gradient reflected along a 100-pixel line: red again at
    // 40 pixels, mostly red at 45 (a padded gradient stays blue past 20).
    const std::string body = MiniScript::compile(R"(
        Matrix = vexil.geom.Matrix; m = new Matrix(); m.createGradientBox(20, 10, 0, 0, 0);
        c = this.createEmptyMovieClip("c", 1); c.lineStyle(10, 0, 100);
        c.lineGradientStyle("linear", new Array(16711680, 255), new Array(100, 100), new Array(0, 255), m, "reflect");
        c.moveTo(0, 5); c.lineTo(100, 5);
        BitmapData = vexil.display.BitmapData; b = new BitmapData(100, 10, false, 0); b.draw(c);
        trace(b.getPixel(45, 5)); trace(b.getPixel(15, 5));)");
    const std::string traced = playMovie(frameScript(body));
    const size_t bar = traced.find('|');
    ASSERT_NE(bar, std::string::npos) << traced;
    const long reflected = std::stol(traced.substr(0, bar)), first = std::stol(traced.substr(bar + 1));
    EXPECT_GT(reflected >> 16 & 0xFF, 0x80) << traced;
    EXPECT_LT(reflected & 0xFF, 0x80) << traced;
    EXPECT_LT(first >> 16 & 0xFF, 0x80) << traced;
    EXPECT_GT(first & 0xFF, 0x80) << traced;
}

TEST(GeometryClasses, ALineGradientWithoutColoursGivesTheLineItsOwnColourBack)
{
    // A red line given a blue-to-green gradient, which lineGradientStyle without colours
    // (no arguments, or undefined) takes off again: the line is drawn red.
    for (const char* off : {"c.lineGradientStyle();", "c.lineGradientStyle(undefined);"}) {
        SCOPED_TRACE(off);
        const std::string body = MiniScript::compile(std::string(R"(
            Matrix = vexil.geom.Matrix; m = new Matrix(); m.createGradientBox(100, 10, 0, 0, 0);
            c = this.createEmptyMovieClip("c", 1); c.lineStyle(10, 16711680, 100);
            c.lineGradientStyle("linear", new Array(255, 65280), new Array(100, 100), new Array(0, 255), m);
            )") + off + R"(
            c.moveTo(0, 5); c.lineTo(100, 5);
            BitmapData = vexil.display.BitmapData; b = new BitmapData(100, 10, false, 16777215); b.draw(c);
            trace(b.getPixel(50, 5));)");
        EXPECT_EQ(playMovie(frameScript(body)), "16711680|");
    }
}

// ---- BitmapData and filters -----------------------------------------------------------------

TEST(BitmapEffects, PixelColoursAreSignedNumbers)
{
    const std::string body = MiniScript::compile(R"(
        BitmapData = vexil.display.BitmapData;
        b = new BitmapData(2, 2, false, 16711680); trace(b.getPixel32(0, 0)); trace(b.getPixel(0, 0));
        t = new BitmapData(2, 2, true, 0); t.setPixel32(1, 1, -2130771968); trace(t.getPixel32(1, 1));
        trace(t.getPixel32(0, 0));)");
    EXPECT_EQ(playMovie(frameScript(body)), "-65536|16711680|-2130771968|0|");
}

TEST(BitmapEffects, RefusedConstructionsGiveUndefined)
{
    // A picture of a size outside 1..2880, or a Transform of no clip, leaves the new
    // expression undefined.
    const std::string body = MiniScript::compile(R"(
        BitmapData = vexil.display.BitmapData;
        trace(new BitmapData(2881, 10)); trace(new BitmapData(0, 10)); trace(new BitmapData(2880, 1).width);
        Transform = vexil.geom.Transform; trace(new Transform(5)); trace(new Transform(this) == undefined);)");
    EXPECT_EQ(playMovie(frameScript(body)), "undefined|undefined|2880|undefined|false|");
}

TEST(BitmapEffects, OnePointOffsetsEveryOctaveOfPerlinNoise)
{
    const std::string body = MiniScript::compile(R"(
        BitmapData = vexil.display.BitmapData; Point = vexil.geom.Point; p = new Point(3, 5);
        one = new BitmapData(8, 8, false, 0); one.perlinNoise(4, 4, 2, 5, false, true, 7, true, p);
        each = new BitmapData(8, 8, false, 0); each.perlinNoise(4, 4, 2, 5, false, true, 7, true, new Array(p, p));
        none = new BitmapData(8, 8, false, 0); none.perlinNoise(4, 4, 2, 5, false, true, 7, true);
        trace(one.getPixel(0, 0) == each.getPixel(0, 0)); trace(one.getPixel(7, 6) == each.getPixel(7, 6));
        trace(one.getPixel(0, 0) == none.getPixel(0, 0));)");
    EXPECT_EQ(playMovie(frameScript(body)), "true|true|false|");
}

TEST(BitmapEffects, AnotherPictureIsHitAtItsCornerUnlessAPointIsGiven)
{
    // Two opaque-alpha 4 x 4 pictures: without a point the second one lies at (0, 0); a
    // second argument that is no point is refused.
    const std::string body = MiniScript::compile(R"(
        BitmapData = vexil.display.BitmapData; Point = vexil.geom.Point;
        a = new BitmapData(4, 4, true, 4294901760); o = new BitmapData(4, 4, true, 4278255360);
        trace(a.hitTest(new Point(0, 0), 1, o)); trace(a.hitTest(new Point(10, 10), 1, o));
        trace(a.hitTest(new Point(10, 10), 1, o, new Point(12, 12))); trace(a.hitTest(new Point(0, 0), 1, o, 5));)");
    EXPECT_EQ(playMovie(frameScript(body)), "true|false|true|-4|");
}

TEST(BitmapEffects, AFilterRectangleStartsFromThePartOnThePicture)
{
    // A 10 x 10 picture and a blur that grows by 2 pixels: a rectangle reaching past the
    // picture, one inside it and one beside it.
    const std::string body = MiniScript::compile(R"(
        BitmapData = vexil.display.BitmapData; Rectangle = vexil.geom.Rectangle;
        BlurFilter = vexil.filters.BlurFilter; b = new BitmapData(10, 10); f = new BlurFilter(4, 4, 1);
        trace(b.generateFilterRect(new Rectangle(0, 0, 100, 100), f));
        trace(b.generateFilterRect(new Rectangle(2, 2, 4, 4), f));
        trace(b.generateFilterRect(new Rectangle(20, 20, 4, 4), f));)");
    EXPECT_EQ(playMovie(frameScript(body)),
              "(x=-2, y=-2, w=14, h=14)|(x=0, y=0, w=8, h=8)|(x=0, y=0, w=0, h=0)|");
}

TEST(BitmapEffects, DrawingAPictureSmoothsItWhenAsked)
{
    // A red pixel beside a black one drawn 20 times larger: pixel 19 lies just before
    // their border, where smoothing mixes the two and plain drawing keeps red.
    const std::string body = MiniScript::compile(R"(
        BitmapData = vexil.display.BitmapData; Matrix = vexil.geom.Matrix;
        s = new BitmapData(2, 1, false, 0); s.setPixel(0, 0, 16711680); m = new Matrix(); m.scale(20, 20);
        a = new BitmapData(40, 20, false, 16777215); a.draw(s, m);
        b = new BitmapData(40, 20, false, 16777215); b.draw(s, m, null, null, null, true);
        trace(a.getPixel(19, 10)); trace(b.getPixel(19, 10)); trace(b.getPixel(5, 10));)");
    const std::string traced = playMovie(frameScript(body));
    const size_t first = traced.find('|'), second = traced.find('|', first + 1);
    ASSERT_NE(second, std::string::npos) << traced;
    EXPECT_EQ(traced.substr(0, first), "16711680");
    const long mixed = std::stol(traced.substr(first + 1));
    EXPECT_GT(mixed >> 16 & 0xFF, 0x40) << traced;
    EXPECT_LT(mixed >> 16 & 0xFF, 0xC0) << traced;
    EXPECT_EQ(traced.substr(second + 1), "16711680|");
}

TEST(BitmapEffects, StitchedPerlinNoiseTakesThirtyOctaves)
{
    // A stitched tile doubles with every octave: thirty of them of a wide tile, and of a
    // base frequency that makes a tile of a million pixels, give the same picture each time.
    const std::string body = MiniScript::compile(R"(
        BitmapData = vexil.display.BitmapData;
        a = new BitmapData(200, 4, false, 0); a.perlinNoise(1, 1, 30, 7, true, true, 7, false);
        b = new BitmapData(200, 4, false, 0); b.perlinNoise(1, 1, 30, 7, true, true, 7, false);
        trace(a.getPixel(150, 3) == b.getPixel(150, 3));
        c = new BitmapData(4, 4, true, 0); trace(c.perlinNoise(0.000001, 0.000001, 40, 3, true, false, 15, false));)");
    EXPECT_EQ(playMovie(frameScript(body)), "true|0|");
}

TEST(BitmapEffects, StitchedPerlinNoiseTiles)
{
    // Stitched noise continues past the picture's right edge as it starts on the left, and
    // past the bottom as it starts at the top: moved one pixel left (every octave offset
    // by 1), the last column is the first column of the unmoved noise; moved one pixel up,
    // the last row is its first row. Without stitching the noise does not repeat there.
    struct Case {
        int width, height;
        const char* noise; // baseX, baseY, octaves, seed
        bool stitch;
    } cases[] = {
        {64, 48, "20, 15, 3, 5", true},
        {37, 23, "10, 7, 2, 9", true},
        {64, 48, "20, 15, 3, 5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.noise) + (c.stitch ? " stitched" : ""));
        const std::string size = std::to_string(c.width) + ", " + std::to_string(c.height);
        const std::string args = std::string(c.noise) + (c.stitch ? ", true" : ", false") + ", false, 7, false";
        std::string compare;
        for (int y = 0; y < c.height; ++y)
            compare += "trace(x.getPixel(" + std::to_string(c.width - 1) + ", " + std::to_string(y) +
                       ") == a.getPixel(0, " + std::to_string(y) + "));\n";
        for (int x = 0; x < c.width; ++x)
            compare += "trace(y.getPixel(" + std::to_string(x) + ", " + std::to_string(c.height - 1) +
                       ") == a.getPixel(" + std::to_string(x) + ", 0));\n";
        const std::string body = MiniScript::compile(R"(
            BitmapData = vexil.display.BitmapData; Point = vexil.geom.Point;
            a = new BitmapData()" + size + ", false, 0); a.perlinNoise(" + args + R"();
            x = new BitmapData()" + size + ", false, 0); x.perlinNoise(" + args + R"(, new Point(1, 0));
            y = new BitmapData()" + size + ", false, 0); y.perlinNoise(" + args + R"(, new Point(0, 1));
            )" + compare);
        const std::string traced = playMovie(frameScript(body));
        if (c.stitch)
            EXPECT_EQ(traced.find("false"), std::string::npos) << traced;
        else
            EXPECT_EQ(traced.find("true"), std::string::npos) << traced;
    }
}

TEST(BitmapEffects, PointsAtTheEndsOfTheIntegersCopyNothing)
{
    // Destination points at the largest and the most negative integers, with source
    // rectangles as wide as rectangles are read: nothing lands on the 20 x 20 picture.
    const std::string body = MiniScript::compile(R"(
        BitmapData = vexil.display.BitmapData; Rectangle = vexil.geom.Rectangle; Point = vexil.geom.Point;
        b = new BitmapData(20, 20, false, 16711680); s = new BitmapData(20, 20, false, 255);
        huge = new Rectangle(-2147483648, -2147483648, 4294967295, 4294967295);
        far = new Point(2147483647, 2147483647); nfar = new Point(-2147483648, -2147483648);
        trace(b.copyPixels(s, huge, far)); trace(b.copyPixels(s, huge, nfar)); trace(b.copyPixels(b, huge, far));
        trace(b.copyPixels(s, huge, nfar, b, far, true));
        trace(b.threshold(s, huge, far, "<", 0)); trace(b.merge(s, huge, nfar, 1, 1, 1, 1));
        trace(b.copyChannel(s, huge, far, 4, 1)); trace(b.paletteMap(s, huge, nfar));
        trace(b.pixelDissolve(s, huge, far, 1, 100));
        trace(b.getPixel(0, 0)); trace(b.getPixel(19, 19));)");
    EXPECT_EQ(playMovie(frameScript(body)), "0|0|0|0|0|-1|-1|-1|1|16711680|16711680|");
}

TEST(BitmapEffects, FiltersCloneAndTakeOpaqueColours)
{
    // Every filter is a BitmapFilter whose clone is independent; a colour given to the
    // convolution and displacement constructors is opaque unless an alpha follows.
    const std::string body = MiniScript::compile(R"(
        F = vexil.filters; BlurFilter = F.BlurFilter; DropShadowFilter = F.DropShadowFilter;
        ConvolutionFilter = F.ConvolutionFilter; DisplacementMapFilter = F.DisplacementMapFilter;
        f = new BlurFilter(7, 8, 2); g = f.clone(); g.blurX = 1;
        trace(f.blurX + " " + g.blurX + " " + g.blurY + " " + g.quality);
        trace((g instanceof F.BlurFilter) + " " + (f instanceof F.BitmapFilter));
        s = new DropShadowFilter(10); trace(s.clone().distance);
        k = new Array(0, 1, 0, 1, 1, 1, 0, 1, 0);
        trace(new ConvolutionFilter(3, 3, k, 5, 0, true, false, 16711680).alpha);
        trace(new ConvolutionFilter(3, 3, k, 5, 0, true, false, 16711680, 0.5).alpha);
        trace(new ConvolutionFilter(3, 3, k).alpha);
        trace(new DisplacementMapFilter(undefined, undefined, 1, 2, 10, 10, "color", 65280).alpha);)");
    EXPECT_EQ(playMovie(frameScript(body)), "7 1 8 2|true true|10|1|0.498039215686275|0|1|");
}

TEST(BitmapEffects, AFilterClassServesOnlyItsOwnFilters)
{
    // A blur filter reached through the drop shadow's prototype neither reads nor takes a
    // blur; a gradient bevel is served by the gradient class.
    const std::string body = MiniScript::compile(R"(
        F = vexil.filters; BlurFilter = F.BlurFilter; GradientBevelFilter = F.GradientBevelFilter;
        b = new BlurFilter(7, 8, 2); b.__proto__ = F.DropShadowFilter.prototype;
        trace(b.blurX); b.blurX = 30; b.__proto__ = BlurFilter.prototype; trace(b.blurX);
        g = new GradientBevelFilter(); g.blurX = 9; trace(g.blurX);)");
    EXPECT_EQ(playMovie(frameScript(body)), "undefined|7|9|");
}

// ---- Clip properties by number ------------------------------------------------------------

TEST(ClipProperties, TextFieldsArePlacedAndSizedByTheirBounds)
{
    // Field t's bounds start at (-100, -60) twips; it is placed at (2000, 1000). Its _x and
    // _y are its bounds' corner; writing _x moves that corner there; _width resizes the
    // bounds and leaves the scale.
    const std::string t = var("t");
    const std::string body = trace(get(t, "_x")) + trace(get(t, "_y")) + t + "push \"_x\" 200\nMemberWrite\n" +
                             trace(get(t, "_x")) + t + "push \"_width\" 50\nMemberWrite\n" +
                             trace(get(t, "_width")) + trace(get(t, "_xscale")) + t +
                             "push \"_width\" -5\nMemberWrite\n" + trace(get(t, "_width"));
    EXPECT_EQ(playMovie("movie version=8 rect=0,8000,0,6000\n"
                        "edittext 1 bounds=-100,1900,-60,340 text=\"hello\"\n"
                        "place2 1 id=1 name=t translate=2000,1000\n"
                        "script\n" + body + "end\nframe\n"),
              "95|47|200|50|100|50|");
}

TEST(ClipProperties, FocusRectPerObjectAndForTheStage)
{
    // From version 6 a clip keeps a setting of its own (null: none) and the root clip
    // stands for the stage's switch; below 6 every clip reads the switch as a number.
    const std::string a = var("a");
    const std::string root = var("_root");
    const std::string body = setVar("a", call(root, "createEmptyMovieClip", {"\"a\"", "1"})) +
                             trace(get(a, "_focusrect")) + a + "push \"_focusrect\" false\nMemberWrite\n" +
                             trace(get(a, "_focusrect")) + a + "push \"_focusrect\" undefined\nMemberWrite\n" +
                             trace(get(a, "_focusrect")) + trace(get(root, "_focusrect")) + root +
                             "push \"_focusrect\" 0\nMemberWrite\n" + trace(get(root, "_focusrect")) +
                             trace(get(a, "_focusrect"));
    EXPECT_EQ(playMovie(frameScript(body)), "null|false|null|true|false|null|");
    const std::string old = "push \"_root\" 17\nPropRead\nTraceValue\npush \"_root\" 17 0\nPropWrite\n"
                            "push \"_root\" 17\nPropRead\nTraceValue\n";
    EXPECT_EQ(playMovie(frameScript(old, 5)), "1|0|");
}

TEST(ClipProperties, LegacyCodeWorksOnTheMatrix)
{
    // Clip a is placed at twice its size. Code below version 5 reads scales and rotations
    // from the matrix and writes them into it; a rotation keeps both column lengths.
    const std::string script = R"(
        push "a" 2
        PropRead
        TraceValue
        push "a" 10
        PropRead
        TraceValue
        push "a" 10 90
        PropWrite
        push "a" 10
        PropRead
        TraceValue
        push "a" 2
        PropRead
        TraceValue
        push "a" 3 50
        PropWrite
        push "a" 3
        PropRead
        TraceValue
        push "a" 2
        PropRead
        TraceValue
    )";
    EXPECT_EQ(playMovie("movie version=4 rect=0,8000,0,6000\n"
                        "sprite 2\n  frame\nend\n"
                        "place2 1 id=2 name=a translate=2000,1000 scale=2.0,2.0\n"
                        "script\n" + std::string(script) + "end\nframe\n"),
              "200|0|90|200|50|200|");
}

}  // namespace
}  // namespace vx
