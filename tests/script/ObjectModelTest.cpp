// Objects as class libraries and models use them: watchers, getter/setter properties and
// the element moves of the Array methods, played by the player.

#include "tests/script/PlayedMovie.h"
#include "tests/support/MiniScript.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::frameScript;
using test::playMovie;

std::string playedScript(const std::string& script, int version = 8)
{
    return playMovie(frameScript(test::MiniScript::compile(script), version));
}

TEST(ObjectModel, AWatchOnAnElementOutlivesTheMovesOfArrayMethods)
{
    // A queue whose head is watched: after shift has moved the elements, a store into the
    // head still goes through the watcher, for short and long arrays alike. (A short array
    // moves by ordinary stores, which its watcher hears; a long one moves its slots.)
    const std::string script = R"(
        watchHead = function(q) {
            q.watch("0", function(name, was, now) { trace("head " + now); return now; });
        };
        short = new Array(1, 2, 3);
        long = new Array(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
        watchHead(short);
        watchHead(long);
        short.shift();
        long.shift();
        short[0] = "s";
        long[0] = "l";
        trace(long);
    )";
    EXPECT_EQ(playedScript(script), "head 2|head s|head l|l,3,4,5,6,7,8,9,10|");
}

TEST(ObjectModel, AnElementMovedOntoAGetterReplacesIt)
{
    // A getter/setter pair defined on an element belongs to that element: the element moved
    // into its place by shift is read as it is.
    const std::string script = R"(
        list = new Array(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
        list.addProperty("0", function() { return "got"; }, function(v) { trace("set " + v); });
        trace(list[0]);
        list.shift();
        trace(list[0]);
        list[0] = 7;
        trace(list[0]);
    )";
    EXPECT_EQ(playedScript(script), "got|2|7|");
}

// Every member of q as it is enumerated, "name=value", then q's length.
const char* kTraceMembersOfQ = R"(
        push "q"
        VarRead
        EnumObject
      next:
        RegStore 0
        push null
        ValueEqual
        BranchIf done
        push reg:0
        push "="
        ValueAdd
        push "q"
        VarRead
        push reg:0
        MemberRead
        ValueAdd
        TraceValue
        Branch next
      done:
        push "q"
        VarRead
        push "length"
        MemberRead
        TraceValue
)";

TEST(ObjectModel, ShiftAndUnshiftLeaveTheMembersInTheOrderOfTheirMoves)
{
    // A queue with a member of its own among the elements: after the moves, the elements
    // hold the right values and enumerate in the order the element moves left them, the
    // other member where it was, for short and long arrays, with and without holes.
    struct Case {
        const char* name;
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"long", R"(
            q = new Array(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
            q.tag = "t"; q.push(11); q.push(12);
            q.shift(); q.shift(); q.unshift("a", "b", "c"); q.shift();
        )", "11=12|10=11|9=10|8=9|7=8|6=7|5=6|4=5|3=4|2=3|1=c|0=b|tag=t|12|"},
        {"short", R"(
            q = new Array(1, 2, 3);
            q.tag = "t";
            q.shift(); q.unshift("x");
        )", "0=x|1=2|2=3|tag=t|3|"},
        {"more values than elements", R"(
            q = new Array(1);
            q.unshift("a", "b", "c");
        )", "2=c|1=b|0=a|3=undefined|4|"},
        {"holes", R"(
            q = new Array(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
            q[13] = 14; q.tag = "t";
            q.shift(); q.unshift("a", "b");
        )", "1=b|0=a|2=2|3=3|4=4|5=5|6=6|7=7|8=8|9=9|10=10|11=undefined|12=undefined|13=undefined|14=14|tag=t|15|"},
        {"objects", R"(
            q = new Array({ n: 1 }, { n: 2 }, { n: 3 }, { n: 4 }, { n: 5 }, { n: 6 }, { n: 7 }, { n: 8 }, { n: 9 });
            first = q.shift(); q.shift(); q.push({ n: 10 }); q.unshift({ n: 0 }); q.shift();
            trace(first.n + "," + q[0].n + "," + q[6].n + "," + q[7].n);
        )", "1,3,9,10|7=[object Object]|6=[object Object]|5=[object Object]|4=[object Object]|3=[object Object]|"
            "2=[object Object]|1=[object Object]|0=[object Object]|8|"},
        {"emptied", R"(
            q = new Array(1, 2, 3, 4, 5, 6, 7, 8, 9);
            q.shift(); q.shift(); q.shift(); q.shift(); q.shift(); q.shift(); q.shift(); q.shift(); q.shift();
            q.shift(); q.unshift("z");
        )", "0=z|1|"},
    };
    // The queue of objects also with a collection before every allocation: the values moved
    // keep their objects.
    for (bool stress : {false, true}) {
        for (const Case& c : cases) {
            if (stress && std::string(c.name) != "objects")
                continue;
            SCOPED_TRACE(std::string(c.name) + (stress ? ", collecting" : ""));
            test::ScriptedPlayer<> player;
            player.runner.sandbox().gc()->setStressMode(stress);
            EXPECT_EQ(playMovie(player, frameScript(test::MiniScript::compile(c.script) + kTraceMembersOfQ)), c.expected);
        }
    }
}

}  // namespace
}  // namespace vx
