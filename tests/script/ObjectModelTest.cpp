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

}  // namespace
}  // namespace vx
