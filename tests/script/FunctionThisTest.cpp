// What `this` is in a function, in movies played by the player: a function called by its
// name gets the object that held the name, and one the player calls as a plain value gets
// none. And what a call's own members are.

#include "tests/script/PlayedMovie.h"
#include "tests/support/MiniScript.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::frameScript;
using test::playMovie;

TEST(FunctionThis, AFunctionCalledByNameRunsOnTheObjectThatHeldTheName)
{
    // Called from inside a method, a timeline function still runs on its timeline and a
    // global one on `_global`: the method's object is not passed on.
    std::string out = playMovie(frameScript(test::MiniScript::compile(R"(
        helper = function() { return this; };
        _global.shared = function() { return this; };
        o = { m: function() {
            trace(helper() == _root); trace(helper() == this);
            trace(shared() == _global); trace(shared() == this);
        } };
        o.m();
        trace(helper() == _root);
    )")));
    EXPECT_EQ(out, "true|false|true|false|true|");
}

TEST(FunctionThis, AnIntervalFunctionHasNoThis)
{
    // setInterval with a function calls it as a value: `this` read by name is undefined,
    // as it is in a function that keeps `this` in a register; with an object and a method
    // name, the object.
    std::string out = playMovie(frameScript(test::MiniScript::compile(R"(
        id = setInterval(function() { trace(this == undefined); trace(this); clearInterval(id); }, 10);
        o = { m: function() { trace(this == o); clearInterval(id2); } };
        id2 = setInterval(o, "m", 10);
    )")), 3);
    EXPECT_EQ(out, "true|undefined|true|");
}

TEST(FunctionThis, AFunctionsLocalsCannotBeDeleted)
{
    // Locals made by var, with or without a value, stay; a parameter is an ordinary member
    // of the call and goes.
    std::string out = playMovie(frameScript(R"(
        FuncDefine "f" "p"
          push "v" 1
          LocalWrite
          push "d"
          LocalDeclare
          push "v"
          VarDelete
          TraceValue
          push "d"
          VarDelete
          TraceValue
          push "p"
          VarDelete
          TraceValue
          push "v"
          VarRead
          TraceValue
        end
        push 5 1 "f"
        FuncCall
        Discard
    )"));
    EXPECT_EQ(out, "false|false|true|1|");
}

TEST(FunctionThis, ATimelineVarWithoutAValueMakesItsVariable)
{
    // var x; in a frame script makes x on the timeline, unless a scope already has x.
    std::string out = playMovie(frameScript(R"(
        push "_global"
        VarRead
        push "g" 1
        MemberWrite
        push "x"
        LocalDeclare
        push "g"
        LocalDeclare
        push "x" 1 "_root"
        VarRead
        push "hasOwnProperty"
        MethodCall
        TraceValue
        push "g" 1 "_root"
        VarRead
        push "hasOwnProperty"
        MethodCall
        TraceValue
        push "g"
        VarRead
        TraceValue
    )"));
    EXPECT_EQ(out, "true|false|1|");
}

}  // namespace
}  // namespace vx
