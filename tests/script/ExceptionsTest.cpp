// Exceptions in movies played by the player: a function that throws reaches the try of the
// script that called it, also when a native made the call for that script (call and apply,
// getters and setters, watchers, conversions, a sort's compare function).

#include "tests/script/PlayedMovie.h"
#include "tests/support/MiniScript.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::frameScript;
using test::MiniScript;
using test::playMovie;

// try { body } catch (e) { trace("caught " + e); } as a compiler writes it: the try block
// jumps over the catch block when it ends without a throw.
std::string tryCatch(const std::string& body, const std::string& label)
{
    return "TryBlock \"e\"\n" + MiniScript::compile(body) + "Branch " + label + "\ncatch\n" +
           MiniScript::compile(R"(trace("caught " + e);)") + "end\n" + label + ":\n";
}

TEST(Exceptions, AThrowInAFunctionANativeCallsReachesTheCallersTry)
{
    const std::string setup = MiniScript::compile(R"(
        thrower = function(v) { trace("threw " + v); throw v; };
        g = {};
        g.addProperty("p", function() { throw "getter"; }, function(v) { throw "setter"; });
        w = { a: 1 };
        w.watch("a", function() { throw "watcher"; });
        s = { toString: function() { throw "toString"; } };
        list = new Array(3, 1, 2);
    )");
    struct Case {
        const char* body;
        const char* expected;
    };
    const Case cases[] = {
        {R"(thrower.call(null, "call"); trace("not reached");)", "threw call|caught call|"},
        {R"(thrower.apply(null, new Array("apply")); trace("not reached");)", "threw apply|caught apply|"},
        {R"(o = { m: function() { return thrower.apply(this, arguments); } }; o.m("delegated");)",
         "threw delegated|caught delegated|"},
        {R"(x = g.p; trace("not reached");)", "caught getter|"},
        {R"(g.p = 1; trace("not reached");)", "caught setter|"},
        {R"(w.a = 2; trace("not reached");)", "caught watcher|"},
        {R"(x = "a" + s; trace("not reached");)", "caught toString|"},
        // The first throw ends the sort's other calls of its compare function.
        {R"(list.sort(thrower); trace("not reached");)", "threw 3|caught 3|"},
    };
    for (const Case& c : cases) {
        std::string out = playMovie(frameScript(setup + tryCatch(c.body, "after") + MiniScript::compile(R"(
            trace("goes on");
        )")));
        EXPECT_EQ(out, std::string(c.expected) + "goes on|") << c.body;
    }
}

TEST(Exceptions, AnUncaughtThrowThroughANativeEndsTheBlockOnly)
{
    // Without a try the frame script ends at the call; the next frame's script runs.
    std::string out = playMovie("movie version=8\nscript\n" + MiniScript::compile(R"(
        thrower = function() { throw "x"; };
        trace("before");
        thrower.call(null);
        trace("not reached");
    )") + "end\nframe\nscript\n" + MiniScript::compile(R"(trace("next frame");)") + "end\nframe\n",
                                2);
    EXPECT_EQ(out, "before|next frame|");
}

TEST(Exceptions, ACatchBlockDoesNotSeeTheWithScopeItsTryOpened)
{
    // try { with (o) { ...throw... } } catch (e) { trace(a); a = "set"; }: the catch block
    // reads and writes the timeline's `a`, not o's; a with around the whole try stays.
    const std::string setup = MiniScript::compile(R"(
        o = { a: "o's" };
        a = "timeline's";
        thrower = function() { throw "x"; };
    )");
    const std::string catchBody = MiniScript::compile(R"(trace(a); a = "set";)");
    const std::string throws[] = {MiniScript::compile("thrower();"), "push \"x\"\nThrowValue\n"};
    for (const std::string& thrower : throws) {
        std::string out = playMovie(frameScript(setup + "TryBlock \"e\"\npush \"o\"\nVarRead\nWithBlock\n" + thrower +
                                                "end\nBranch done\ncatch\n" + catchBody + "end\ndone:\n" +
                                                MiniScript::compile(R"(trace(a); trace(o.a);)")));
        EXPECT_EQ(out, "timeline's|set|o's|") << thrower;
    }
    std::string out = playMovie(frameScript(setup + "push \"o\"\nVarRead\nWithBlock\nTryBlock \"e\"\n" +
                                            MiniScript::compile("thrower();") + "Branch done\ncatch\n" + catchBody +
                                            "end\ndone:\nend\n" + MiniScript::compile(R"(trace(a); trace(o.a);)")));
    EXPECT_EQ(out, "o's|timeline's|set|");
}

TEST(Exceptions, AReturnInsideAFinallyStillRunsTheEnclosingFinallyBlocks)
{
    // function f() { try { try { BODY } finally { trace("inner"); return 2; } }
    //                catch (e) { trace("caught " + e); } finally { trace("outer"); } }
    // The return of the inner finally replaces what it was entered for (a return or a
    // throw), and leaves through the outer finally as a return from there would.
    struct Case {
        const char* body;
        const char* expected;
    };
    const Case cases[] = {
        {"push 1\nFuncReturn\n", "inner|outer|2|"},
        {"push \"x\"\nThrowValue\n", "inner|outer|2|"},
        {"push \"in try\"\nTraceValue\n", "in try|inner|outer|2|"},
    };
    for (const Case& c : cases) {
        std::string out = playMovie(frameScript(std::string(R"(
            FuncDefine "f"
              TryBlock "e"
                TryBlock
                  )") + c.body + R"(
                finally
                  push "inner"
                  TraceValue
                  push 2
                  FuncReturn
                end
              catch
                push "caught "
                push "e"
                VarRead
                ValueAdd
                TraceValue
              finally
                push "outer"
                TraceValue
              end
              push "after"
              TraceValue
            end
            push 0 "f"
            FuncCall
            TraceValue
        )"));
        EXPECT_EQ(out, c.expected) << c.body;
    }
    // Nested in a finally of its own, the inner try's return ends the function once both
    // finally blocks ran.
    std::string out = playMovie(frameScript(R"(
        FuncDefine "g"
          TryBlock
            push "try"
            TraceValue
          finally
            TryBlock
              push 3
              FuncReturn
            finally
              push "inner"
              TraceValue
              push 4
              FuncReturn
            end
            push "not reached"
            TraceValue
          end
        end
        push 0 "g"
        FuncCall
        TraceValue
    )"));
    EXPECT_EQ(out, "try|inner|4|");
}

}  // namespace
}  // namespace vx
