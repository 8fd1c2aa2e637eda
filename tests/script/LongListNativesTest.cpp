// Natives that walk a list as long as its `length` says, played by the player: a script that
// sets a length of billions (new Array(count) with a bad count, an object claiming a length)
// is stopped at the script time limit, as any script running too long is, instead of holding
// the player for minutes while memory grows.

#include "tests/script/PlayedMovie.h"
#include "tests/support/MiniScript.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vx {
namespace {

using test::MiniScript;
using test::playMovie;

// A movie of the version whose scripts may run one second.
std::string oneSecondMovie(const std::string& source, int version = 8)
{
    return "movie version=" + std::to_string(version) + "\nlimits 256 1\nscript\n" + MiniScript::compile(source) +
           "end\nframe\n";
}

TEST(LongListNatives, TheLargestLengthsDoNotWrapAround)
{
    // An element at the largest index, or a push onto the largest length, keeps the length
    // there (one more would wrap to a negative length and delete every element); a pop from
    // the smallest length takes nothing, and nor does a reverse of it.
    const std::string traced = playMovie(oneSecondMovie(R"(
        b = new Array("first");
        b[2147483647] = "last";
        trace(b.length); trace(b[0]); trace(b[2147483647]);
        c = new Array("x");
        c.length = 2147483647;
        trace(c.push("y")); trace(c[0]);
        o = { length: 2147483647 };
        Array.prototype.push.call(o, "z");
        trace(o.length);
        d = new Array("x");
        d.length = -2147483648;
        trace(d.pop()); trace(d.length);
        e = { length: -2147483648 };
        Array.prototype.pop.call(e);
        trace(e.length);
        d.reverse(); trace(d.length);
        Array.prototype.reverse.call(e); trace(e.length);)"));
    EXPECT_EQ(traced, "2147483647|first|last|2147483647|x|2147483647|undefined|-2147483648|-2147483648|"
                      "-2147483648|-2147483648|");
}

TEST(LongListNatives, ArrayMethodsOverBillionsOfElementsStopAtTheTimeLimit)
{
    const char* const calls[] = {
        "r = a.concat(1);",
        "r = new Array(1, 2).concat(a);",
        "r = a.slice(5);",
        "r = a.splice(1, 1);",
        "r = a.reverse();",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        const std::string traced = playMovie(oneSecondMovie(std::string(R"(
            a = new Array(2000000000);
            trace("start");
            )") + call + R"(
            trace(r);
            trace("not reached");)"));
        EXPECT_EQ(traced, "start|");
    }
}

TEST(LongListNatives, SearchesAndSplitsOfLongTextsStopAtTheTimeLimit)
{
    // Half a million characters: splitting them one by one, or looking for a quarter of a
    // million of them followed by one that is not there, is many seconds of work.
    std::string doubling = "s = 'aaaaaaaaaaaaaaaa';";
    for (int i = 0; i < 15; ++i)
        doubling += " s = s + s;";
    const char* const calls[] = {
        "r = s.split('');",
        "r = s.indexOf(s.substr(0, 262144) + 'b');",
        "r = s.lastIndexOf('b' + s.substr(0, 262144));",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        const std::string traced = playMovie(oneSecondMovie(doubling + R"(
            trace(s.length);
            )" + call + R"(
            trace(r);
            trace("not reached");)"));
        EXPECT_EQ(traced, "524288|");
    }
}

TEST(LongListNatives, ASortOfHundredsOfMillionsOfHolesStopsSoonAfterTheTimeLimit)
{
    // The sort's snapshot of the elements grows as they are read: it is not made (and
    // scanned by the collector) for all 300 million of them before the first is read.
    const auto started = std::chrono::steady_clock::now();
    const std::string traced = playMovie(oneSecondMovie(R"(
        a = new Array(300000000);
        trace("start");
        r = a.sort();
        trace("not reached");)"));
    EXPECT_EQ(traced, "start|");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(LongListNatives, SortOnAFieldListOfBillionsStopsAtTheTimeLimit)
{
    // The names of the fields are read while scripts may run: a field list whose length
    // was set to billions held the player for minutes, its memory growing.
    const auto started = std::chrono::steady_clock::now();
    const std::string traced = playMovie(oneSecondMovie(R"(
        a = new Array({ n: 2 }, { n: 1 });
        f = new Array("n");
        trace(a.sortOn(f)[0].n);
        f.length = 2000000000;
        trace("start");
        a.sortOn(f);
        trace("not reached");)"));
    EXPECT_EQ(traced, "1|start|");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(LongListNatives, ApplyWithAListOfBillionsCallsNothing)
{
    // A list longer than any call can pass calls nothing at once; a long one that could be
    // passed is gathered only while scripts may run.
    const std::string traced = playMovie(oneSecondMovie(R"(
        f = function() { trace("called"); return arguments.length; };
        trace(f.apply(null, { length: 2000000000 }));
        trace(f.apply(null, new Array(1, 2, 3)));
        trace(f.apply(null, { length: 60000000 }));
        trace("not reached");)"));
    EXPECT_EQ(traced, "undefined|called|3|");
}

TEST(LongListNatives, BroadcastToBillionsOfListenersStopsAtTheTimeLimit)
{
    // From version 7 the listeners are taken first, before any is called; below 7 they are
    // walked live. Either way the listeners there are were reached before the limit.
    for (int version : {6, 8}) {
        SCOPED_TRACE(version);
        const std::string traced = playMovie(oneSecondMovie(R"(
            b = {};
            ZsBroadcaster.initialize(b);
            b.addListener({ onTick: function(n) { trace("tick " + n); } });
            trace(b.broadcastMessage("onTick", 1));
            b._listeners.length = 2000000000;
            trace(b.broadcastMessage("onTick", 2));
            trace("not reached");)",
                                                                 version));
        EXPECT_EQ(traced, version >= 7 ? "tick 1|true|" : "tick 1|true|tick 2|");
    }
}

}  // namespace
}  // namespace vx
