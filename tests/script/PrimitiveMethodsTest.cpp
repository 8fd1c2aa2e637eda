// Plain numbers, strings and booleans used as objects, and arrays made by natives, in
// movies played by the player: their members come from their classes' prototypes, and the
// natives they reach know the clip that calls them.

#include "tests/script/PlayedMovie.h"
#include "tests/support/MiniScript.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::frameScript;
using test::playMovie;

TEST(PrimitiveMethods, PlainValuesReachTheirClassesMethods)
{
    std::string out = playMovie(frameScript(R"(
        push 0 "Hello" "toUpperCase"      ; "Hello".toUpperCase()
        MethodCall
        TraceValue
        push 16 1 255 "toString"          ; (255).toString(16)
        MethodCall
        TraceValue
        push 0 true "toString"            ; true.toString()
        MethodCall
        TraceValue
        push "s" "abc"                    ; s = "abc"; s.charAt(1)
        VarWrite
        push 1 1 "s"
        VarRead
        push "charAt"
        MethodCall
        TraceValue
        push "abc" "toUpperCase"          ; typeof "abc".toUpperCase
        MemberRead
        TypeName
        TraceValue
        push "abc"                        ; with ("abc") trace(length)
        WithBlock
          push "length"
          VarRead
          TraceValue
        end
        push 0 5 "valueOf"                ; (5).valueOf() + 1: the number itself, not its wrapper
        MethodCall
        push 1
        ValueAdd
        TraceValue
    )"));
    EXPECT_EQ(out, "HELLO|ff|true|b|function|3|6|");
}

TEST(PrimitiveMethods, AMemberNameOfAPlainStringIsConvertedOnce)
{
    // "abc"[key] asks the key object for its text once, as a read from an object does.
    std::string out = playMovie(frameScript(test::MiniScript::compile(R"(
        n = 0;
        key = { toString: function() { n = n + 1; trace("asked " + n); return "charAt"; } };
        trace("abc"[key]);
        len = { toString: function() { n = n + 1; trace("asked " + n); return "length"; } };
        trace("abc"[len]);
        o = { charAt: 1 };
        trace(o[key]);
    )")));
    EXPECT_EQ(out, "asked 1|[type Function]|asked 2|3|asked 3|1|");
}

TEST(PrimitiveMethods, NewObjectOfAValueGivesThatValueAsAnObject)
{
    // An object (a clip too) comes back itself, a plain value wrapped in its class, and
    // nothing (null, undefined, no argument) gives a fresh object; Object called without
    // new does the same. A script constructor's returned object is not taken.
    std::string out = playMovie(frameScript(test::MiniScript::compile(R"(
        var c = _root.createEmptyMovieClip("box", 1);
        var o = new Object(c);
        trace(o == c); trace(o); trace(o._name);
        o.tag = "kept"; trace(c.tag);
        var p = { a: 1 };
        trace(new Object(p) == p);
        var n = new Object(5);
        trace(n instanceof Number); trace(n + 1);
        var s = new Object("ab");
        trace(s instanceof String); trace(s.length);
        trace(new Object(true) instanceof Boolean);
        trace(new Object(null) instanceof Object); trace(new Object(undefined) == undefined);
        trace(Object(c) == c); trace(Object(7) instanceof Number);
        F = function() { this.x = 1; return c; };
        F.prototype.y = 2;
        var m = new F();
        trace(m == c); trace(m.x + m.y);
    )")));
    EXPECT_EQ(out, "true|_level0.box|box|kept|true|true|6|true|2|true|true|false|true|true|false|3|");
}

TEST(PrimitiveMethods, ArraysMadeByNativesAreArrays)
{
    std::string out = playMovie(frameScript(R"(
        push "-" 1 "," 1 "a,b,c" "split"  ; "a,b,c".split(",").join("-")
        MethodCall
        push "join"
        MethodCall
        TraceValue
        push 0 9 1 1 1 2 1 3 3            ; [3,1,2].slice(1).concat(9).join()
        ArrayBuild
        push "slice"
        MethodCall
        push "concat"
        MethodCall
        push "join"
        MethodCall
        TraceValue
        push 0 2 1 2 "Array"              ; Array(1,2).join()
        FuncCall
        push "join"
        MethodCall
        TraceValue
        push 0 1 1 2 7 6 5 3              ; [5,6,7].splice(1,1).join()
        ArrayBuild
        push "splice"
        MethodCall
        push "join"
        MethodCall
        TraceValue
        push 0 8 1 "a" "b" 2              ; ["b","a"].sort(RETURNINDEXEDARRAY).join()
        ArrayBuild
        push "sort"
        MethodCall
        push "join"
        MethodCall
        TraceValue
        push "," 1 "x,y" "split"          ; "x,y".split(",") instanceof Array
        MethodCall
        push "Array"
        VarRead
        IsInstance
        TraceValue
    )"));
    EXPECT_EQ(out, "a-b-c|1,2,9|1,2|6|1,0|true|");
}

TEST(PrimitiveMethods, CallAndApplyWrapAPlainThis)
{
    std::string out = playMovie(frameScript(R"(
        FuncDefine "up"
          push 0 "this"
          VarRead
          push "toUpperCase"
          MethodCall
          FuncReturn
        end
        FuncDefine "binary"
          push 2 1 "this"
          VarRead
          push "toString"
          MethodCall
          FuncReturn
        end
        push "abc" 1 "up"                 ; up.call("abc")
        VarRead
        push "call"
        MethodCall
        TraceValue
        push 5 1 "binary"                 ; binary.apply(5)
        VarRead
        push "apply"
        MethodCall
        TraceValue
    )"));
    EXPECT_EQ(out, "ABC|101|");
}

// A version-5 movie's split takes one separator character at most and splits at commas
// without a separator; from version 6 the separator is the whole text.
TEST(PrimitiveMethods, SplitFollowsTheCallingMoviesVersion)
{
    const char* body = R"(
        push "--" 1 "a--b" "split"
        MethodCall
        push "length"
        MemberRead
        TraceValue
        push 0 "a,b" "split"
        MethodCall
        push "length"
        MemberRead
        TraceValue
    )";
    EXPECT_EQ(playMovie(frameScript(body, 5)), "1|2|");
    EXPECT_EQ(playMovie(frameScript(body, 6)), "2|1|");
}

}  // namespace
}  // namespace vx
