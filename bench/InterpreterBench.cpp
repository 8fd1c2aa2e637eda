// The action interpreter beside two embeddable script engines (an ECMAScript one and Lua
// 5.4), running the same programs in one run: a numeric loop, property reads and writes on
// an object, function calls, method calls on an object through its prototype, string
// building, sorting an array and draining a queue by shift (the built-in classes of the
// bootstrap movie) and reads of a movie clip's `_x` (in the player assembly, as a frame
// script of a movie; the other engines read a plain member). Prints each time and our ratio.

#include "script/Bootstrap.h"
#include "script/ScriptSandbox.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/writer/ActionWriter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <duktape.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace vx;
using A = ActionCode;
using P = PushItem;

// Builds equivalent programs for the three engines, times them under the benchmark library and
// prints a ratio table at the end. A program carries action bytes for our interpreter plus source
// text for the two others. The main function registers it once per engine under an
// "engine/program" name, and the reporter later splits that name to file the time in a shared map,
// which is read after the run. Our side prepares its sandbox or player before the timed loop,
// while the Duktape and Lua sides create, fill and destroy a whole engine inside it.
constexpr int32_t kLoops = 200000;
// A tenth of the numeric loop's count, because the text grows to 40,000 characters: an engine that
// copied the whole string for each append would move 2 * (1 + 2 + ... + 20000), about 400 million
// characters, per run.
constexpr int32_t kStringLoops = 20000;
constexpr int32_t kSortCount = 5000;
constexpr int32_t kQueueCount = 5000;

// while (r2 < n) { body; r2++ } with r1 and r3 free for the body.
std::vector<uint8_t> loop(int32_t n, const std::function<void(ActionWriter&)>& setup,
                          const std::function<void(ActionWriter&)>& body,
                          const std::function<void(ActionWriter&)>& after = {})
{
    // The writer emits code in call order, so the callbacks decide what lands before, inside and
    // after the loop. They must leave the operand stack as they found it: a value left behind by
    // the body would pile up once per pass. The labels "top" and "end" are taken here, so a
    // callback needs other names.
    ActionWriter w;
    w.push({P::integerValue(0)});
    // Storing to a register leaves the value on the stack, which is why a Discard follows each
    // store.
    w.regStore(1);
    w.op(A::Discard);
    w.push({P::integerValue(0)});
    w.regStore(2);
    w.op(A::Discard);
    // Runs after r1 and r2 are zeroed, so setup may replace the start value of r1, as string
    // building does. It must not change r2, the loop counter.
    setup(w);
    w.label("top");
    // The left operand is pushed first, so this tests r2 < n. The branch is taken on true, hence
    // the BoolNot: the loop leaves as soon as the test fails, and n = 0 skips the body entirely.
    w.push({P::reg(2), P::integerValue(n)});
    w.op(A::ValueLess);
    w.op(A::BoolNot);
    w.branchIf("end");
    body(w);
    w.push({P::reg(2)});
    w.op(A::Inc);
    w.regStore(2);
    w.op(A::Discard);
    w.branch("top");
    w.label("end");
    // The default argument is an empty std::function, which tests false; calling it would throw.
    // The code added here runs once per run, after the last pass.
    if (after)
        after(w);
    return w.finish();
}

// One workload in three forms that must do the same work, or the ratios mean nothing: a change to
// a loop count or a body has to be made in each of them.
struct Program {
    const char* name;
    std::vector<uint8_t> ours;
    std::string js;
    std::string lua;
    bool needsClasses = false;  // ours runs with the bootstrap's `_global`
    bool asMovie = false;       // ours is a whole movie (played by the player assembly)
};

// A movie whose first frame reads clip mc's `_x` n times in a loop; the movie loops over
// two frames, so every two ticks run the script once.
std::vector<uint8_t> clipPropertyMovie(int32_t n)
{
    // The script does by hand what loop() emits, because the assembler takes text: r1 is the sum,
    // r2 the counter, r3 the clip. Both r1 and r2 are set to 0 at the start, so a later pass
    // through the first frame does the full n reads again. The clip is looked up by name once,
    // before the loop, which leaves the member read as the work that is measured.
    const std::string source = R"(movie version=8 rect=0,8000,0,6000 rate=12
sprite 2
  frame
end
place2 1 id=2 name=mc translate=200,400
script
  push 0
  RegStore 1
  Discard
  push 0
  RegStore 2
  Discard
  push "mc"
  VarRead
  RegStore 3
  Discard
top:
  push r:2 )" + std::to_string(n) + R"(
  ValueLess
  BoolNot
  BranchIf done
  push r:1 r:3 "_x"
  MemberRead
  ValueAdd
  RegStore 1
  Discard
  push r:2
  Inc
  RegStore 2
  Discard
  Branch top
done:
end
frame
frame
)";
    return assembleMovie(source);
}

std::vector<Program> programs()
{
    // The loop counts are pasted into the script texts from the same constants that the action
    // bytes use, so the three forms cannot drift apart in length.
    std::vector<Program> list;
    list.push_back({"numeric loop",
                    loop(kLoops, [](ActionWriter&) {},
                         [](ActionWriter& w) {
                             // Adds the counter to r1. The sum of 0 to 199,999 is 19,999,900,000,
                             // and it passes the signed 32-bit range once i = 65,536 is added, so
                             // most of the passes work on numbers that no longer fit an int32.
                             w.push({P::reg(1), P::reg(2)});
                             w.op(A::ValueAdd);
                             w.regStore(1);
                             w.op(A::Discard);
                         }),
                    "var s = 0, i = 0; while (i < " + std::to_string(kLoops) + ") { s = s + i; i = i + 1; }",
                    "local s, i = 0, 0 while i < " + std::to_string(kLoops) + " do s = s + i i = i + 1 end"});
    list.push_back({"property read/write",
                    loop(kLoops,
                         [](ActionWriter& w) {
                             // ObjectBuild takes name and value pairs with their count on top,
                             // here one pair: {x: 0}. It is part of setup, so x starts from 0
                             // again in each run.
                             w.push({P::string("x"), P::integerValue(0), P::integerValue(1)});
                             w.op(A::ObjectBuild);
                             w.regStore(3);
                             w.op(A::Discard);
                         },
                         [](ActionWriter& w) {
                             // The object and name are pushed twice. MemberRead uses up the upper
                             // pair and leaves the value; adding 1 then leaves object, name and
                             // new value, the order MemberWrite expects.
                             w.push({P::reg(3), P::string("x"), P::reg(3), P::string("x")});
                             w.op(A::MemberRead);
                             w.push({P::integerValue(1)});
                             w.op(A::ValueAdd);
                             w.op(A::MemberWrite);
                         }),
                    "var o = {x: 0}, i = 0; while (i < " + std::to_string(kLoops) + ") { o.x = o.x + 1; i = i + 1; }",
                    "local o, i = {x = 0}, 0 while i < " + std::to_string(kLoops) + " do o.x = o.x + 1 i = i + 1 end"});
    list.push_back({"function calls",
                    loop(kLoops,
                         [](ActionWriter& w) {
                             // Defined once per run, ahead of the loop, so the loop pays for calls
                             // only. The flags keep this, arguments and super from being set up,
                             // which leaves a plain call with its one parameter in a register.
                             w.beginFunctionExt("f", 2,
                                                FunctionFlags::SuppressThis | FunctionFlags::SuppressArguments |
                                                    FunctionFlags::SuppressSuper,
                                                {{1, "a"}});
                             // Inside the function r1 is the parameter a, by the {1, "a"} entry
                             // above, not the running value that the loop keeps in its own r1.
                             w.push({P::reg(1), P::integerValue(1)});
                             w.op(A::ValueAdd);
                             w.op(A::FuncReturn);
                             w.end();
                         },
                         [](ActionWriter& w) {
                             // A call takes its arguments first, then their count, then the
                             // function name. The result goes back to r1, so s climbs by 1 per
                             // pass and ends at 200,000.
                             w.push({P::reg(1), P::integerValue(1), P::string("f")});
                             w.op(A::FuncCall);
                             w.regStore(1);
                             w.op(A::Discard);
                         }),
                    "function f(a) { return a + 1; } var s = 0, i = 0; while (i < " + std::to_string(kLoops) +
                        ") { s = f(s); i = i + 1; }",
                    "function f(a) return a + 1 end local s, i = 0, 0 while i < " + std::to_string(kLoops) +
                        " do s = f(s) i = i + 1 end"});
    list.push_back({"string building",
                    loop(kStringLoops,
                         [](ActionWriter& w) {
                             w.push({P::string("")});
                             w.regStore(1);
                             w.op(A::Discard);
                         },
                         [](ActionWriter& w) {
                             w.push({P::reg(1), P::string("ab")});
                             w.op(A::ValueAdd);
                             w.regStore(1);
                             w.op(A::Discard);
                         }),
                    "var s = '', i = 0; while (i < " + std::to_string(kStringLoops) + ") { s = s + 'ab'; i = i + 1; }",
                    "local s, i = '', 0 while i < " + std::to_string(kStringLoops) + " do s = s .. 'ab' i = i + 1 end"});
    // o's prototype holds f(a), which reads this.k: s = o.f(s) in the loop.
    list.push_back({"method calls",
                    loop(kLoops,
                         [](ActionWriter& w) {
                             // The own object holds only k; f goes on a separate prototype object,
                             // so a lookup of f on o has to go on to the prototype, as in the two
                             // script texts.
                             w.push({P::string("k"), P::integerValue(1), P::integerValue(1)});
                             w.op(A::ObjectBuild);
                             w.regStore(3);
                             w.op(A::Discard);
                             // ObjectBuild with a count of 0 makes an empty object, and
                             // MemberWrite installs it as the prototype of r3.
                             w.push({P::reg(3), P::string("__proto__"), P::integerValue(0)});
                             w.op(A::ObjectBuild);
                             w.op(A::MemberWrite);
                             // Fetches the new prototype back, then stacks the name "f" and the
                             // function above it: object, name, value for the MemberWrite after
                             // end(). Nothing may be left on the stack between these steps.
                             w.push({P::reg(3), P::string("__proto__")});
                             w.op(A::MemberRead);
                             w.push({P::string("f")});
                             // This is preloaded into r1 and the parameter a is placed in r2. The
                             // two must not share a register, or this.k would be read from the
                             // argument.
                             w.beginFunctionExt("", 3,
                                                FunctionFlags::PreloadThis | FunctionFlags::SuppressArguments |
                                                    FunctionFlags::SuppressSuper,
                                                {{2, "a"}});
                             w.push({P::reg(1), P::string("k")});
                             w.op(A::MemberRead);
                             w.push({P::reg(2)});
                             w.op(A::ValueAdd);
                             w.op(A::FuncReturn);
                             w.end();
                             w.op(A::MemberWrite);
                         },
                         [](ActionWriter& w) {
                             // A method call stacks arguments, count, object and name, in that
                             // order. With k = 1 the value grows by 1 per pass, as in the function
                             // call program.
                             w.push({P::reg(1), P::integerValue(1), P::reg(3), P::string("f")});
                             w.op(A::MethodCall);
                             w.regStore(1);
                             w.op(A::Discard);
                         }),
                    "function P() { this.k = 1; } P.prototype.f = function (a) { return this.k + a; };"
                    "var o = new P(), s = 0, i = 0; while (i < " + std::to_string(kLoops) +
                        ") { s = o.f(s); i = i + 1; }",
                    "local P = {} P.__index = P function P.f(self, a) return self.k + a end "
                    "local o, s, i = setmetatable({k = 1}, P), 0, 0 while i < " + std::to_string(kLoops) +
                        " do s = o:f(s) i = i + 1 end"});
    Program clip{"clip property reads", clipPropertyMovie(kLoops),
                 "var mc = {_x: 10}, s = 0, i = 0; while (i < " + std::to_string(kLoops) +
                     ") { s = s + mc._x; i = i + 1; }",
                 "local mc, s, i = {_x = 10}, 0, 0 while i < " + std::to_string(kLoops) +
                     " do s = s + mc._x i = i + 1 end"};
    // Makes benchOurs play the bytes in a player; they are a whole movie and not a bare action
    // block that a sandbox could run.
    clip.asMovie = true;
    list.push_back(clip);
    // a = []; a.push((i * 7919) % 1000) n times; a.sort(): the default order compares texts.
    const std::string n = std::to_string(kSortCount);
    Program sort{"array sort",
                 loop(kSortCount,
                      [](ActionWriter& w) {
                          // A count of 0 builds an empty array. As setup is part of the program,
                          // each run fills and sorts a new array instead of one that is already in
                          // order.
                          w.push({P::integerValue(0)});
                          w.op(A::ArrayBuild);
                          w.regStore(3);
                          w.op(A::Discard);
                      },
                      [](ActionWriter& w) {
                          // Leaves (r2 * 7919) % 1000 on the stack as the argument of push: 0,
                          // 919, 838 and so on. 7919 shares no factor with 1000, so 1000 passes in
                          // a row give each value from 0 to 999 once, and 5000 elements hold each
                          // value five times. The largest product, 4999 * 7919 = 39,587,081, fits
                          // in 32 bits.
                          w.push({P::reg(2), P::integerValue(7919)});
                          w.op(A::NumMultiply);
                          w.push({P::integerValue(1000)});
                          w.op(A::NumModulo);
                          w.push({P::integerValue(1), P::reg(3), P::string("push")});
                          w.op(A::MethodCall);
                          // Drops the return value of push, which would otherwise stay on the
                          // stack once per pass.
                          w.op(A::Discard);
                      },
                      [](ActionWriter& w) {
                          // Sorts with no arguments, so the default text order applies and 10
                          // comes before 9. The Lua form needs its tostring comparison for the
                          // same order, as table.sort would compare the numbers.
                          w.push({P::integerValue(0), P::reg(3), P::string("sort")});
                          w.op(A::MethodCall);
                          w.op(A::Discard);
                      }),
                 "var a = [], i = 0; while (i < " + n + ") { a.push((i * 7919) % 1000); i = i + 1; } a.sort();",
                 "local a, i = {}, 0 while i < " + n + " do a[#a + 1] = (i * 7919) % 1000 i = i + 1 end "
                 "table.sort(a, function(x, y) return tostring(x) < tostring(y) end)"};
    sort.needsClasses = true;
    list.push_back(sort);
    // q = []; q.push(i) n times; then q.shift() until q is empty: a queue drained from its head.
    const std::string m = std::to_string(kQueueCount);
    Program queue{"array queue",
                  loop(kQueueCount,
                       [](ActionWriter& w) {
                           w.push({P::integerValue(0)});
                           w.op(A::ArrayBuild);
                           w.regStore(3);
                           w.op(A::Discard);
                       },
                       [](ActionWriter& w) {
                           w.push({P::reg(2), P::integerValue(1), P::reg(3), P::string("push")});
                           w.op(A::MethodCall);
                           w.op(A::Discard);
                       },
                       [](ActionWriter& w) {
                           // A second loop after the first, with labels of its own. The 0 is
                           // pushed below the length, so the test reads 0 < q.length and an empty
                           // queue leaves at once.
                           w.label("drain");
                           w.push({P::integerValue(0), P::reg(3), P::string("length")});
                           w.op(A::MemberRead);
                           w.op(A::ValueLess);
                           w.op(A::BoolNot);
                           w.branchIf("drained");
                           // Taking from the head is the costly end for an array that moves its
                           // other elements down: emptying 5000 that way makes 4999 + 4998 + ... +
                           // 0 = 12,497,500 moves. Lua's table.remove(q, 1) does just that.
                           w.push({P::integerValue(0), P::reg(3), P::string("shift")});
                           w.op(A::MethodCall);
                           w.op(A::Discard);
                           w.branch("drain");
                           w.label("drained");
                       }),
                  "var q = [], i = 0; while (i < " + m + ") { q.push(i); i = i + 1; } while (q.length > 0) q.shift();",
                  "local q, i = {}, 0 while i < " + m + " do q[#q + 1] = i i = i + 1 end "
                  "while #q > 0 do table.remove(q, 1) end"};
    queue.needsClasses = true;
    list.push_back(queue);
    return list;
}

// Filled by RatioReporter while the benchmarks run and read by main afterwards. A time of 0 means
// that nothing has been recorded for that engine.
std::map<std::string, std::map<std::string, double>> g_times;  // program -> engine -> ms

// The program comes by value, and as a parameter it outlives the player or sandbox below, so the
// byte pointers handed to them stay valid until they are gone.
void benchOurs(benchmark::State& state, Program program)
{
    if (program.asMovie) {
        HeadlessPlayer<> player;
        player.open(program.ours.data(), program.ours.size(), "file:///bench.qvm");
        // The first tick is left out of the timing. From then on a pair of ticks covers both
        // frames of the movie, whichever frame the first one ended on, so an iteration holds one
        // full pass of the script.
        player.tick();
        for (auto _ : state) {
            player.tick();
            player.tick();
            benchmark::ClobberMemory();
        }
        return;
    }
    ScriptSandbox sandbox;
    // The bootstrap's functions run from its action bytes: they live as long as the engine.
    std::vector<std::vector<uint8_t>> blocks;
    if (program.needsClasses) {
        // The order matters: prepareGlobal comes before the bootstrap blocks run and finishGlobal
        // after them, told whether there were any blocks. All of it happens before the timed loop,
        // so class setup does not count towards our time.
        prepareGlobal(&sandbox, &sandbox, sandbox.globalObject());
        blocks = bootstrapActionBlocks();
        for (auto& block : blocks)
            sandbox.run(block.data(), block.size(), kBootstrapVersion);
        finishGlobal(&sandbox, sandbox.globalObject(), !blocks.empty());
    }
    for (auto _ : state) {
        // One sandbox serves all iterations, so globals such as f stay between runs; the programs
        // set their registers and objects anew at the start. The 8 matches the version in the text
        // of the clip movie.
        sandbox.run(program.ours.data(), program.ours.size(), 8);
        benchmark::ClobberMemory();
    }
}

void benchDuktape(benchmark::State& state, Program program)
{
    for (auto _ : state) {
        // A new heap per iteration gives the script fresh globals. Creating it, compiling the text
        // and destroying it all count in the time.
        duk_context* ctx = duk_create_heap_default();
        duk_peval_string_noresult(ctx, program.js.c_str());
        duk_destroy_heap(ctx);
    }
}

void benchLua(benchmark::State& state, Program program)
{
    for (auto _ : state) {
        lua_State* L = luaL_newstate();
        // The programs need the standard libraries: setmetatable for the method calls, table.sort
        // and tostring for the sort, table.remove for the queue. Opening them is part of the timed
        // iteration.
        luaL_openlibs(L);
        luaL_dostring(L, program.lua.c_str());
        lua_close(L);
    }
}

// Keeps each run's processor time per iteration for the ratio table (other work on the
// machine inflates wall time unevenly).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With --benchmark_repetitions the fastest repetition counts (a busy machine only
        // ever slows a run down).
        for (const Run& run : runs) {
            // Aggregates such as the standard deviation arrive as runs too. A small deviation
            // would win the minimum below and be shown as the program's time.
            if (run.run_type == Run::RT_Aggregate)
                continue;
            std::string name = run.run_name.function_name;
            // Splits at the first slash, because a program name may hold one itself:
            // "ours/property read/write" gives the engine "ours" and the program "property
            // read/write". Searching from the end would break that name apart.
            size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            // Indexing creates a missing entry with the value 0, which the test below takes as no
            // time yet.
            double& kept = g_times[name.substr(slash + 1)][name.substr(0, slash)];
            // The time is per iteration and in the unit the benchmark was registered with. The
            // three registrations in main all use milliseconds, so the values can be divided by
            // each other.
            const double time = run.GetAdjustedCPUTime();
            if (kept == 0 || time < kept)
                kept = time;
        }
        // The base class still prints the usual console lines; without this call only the ratio
        // table would appear.
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // The list is a temporary that is gone after this loop, before any benchmark runs. This works
    // because registering stores a copy of p with the benchmark.
    for (const Program& p : programs()) {
        benchmark::RegisterBenchmark((std::string("ours/") + p.name).c_str(), benchOurs, p)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("duktape/") + p.name).c_str(), benchDuktape, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("lua/") + p.name).c_str(), benchLua, p)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %12s %12s %12s %10s %10s\n", "program", "ours", "duktape", "lua", "ours/duk", "ours/lua");
    // The map is ordered by name, so the rows come out alphabetically and not in the order of
    // programs().
    for (auto& [program, times] : g_times) {
        // An engine left out by a benchmark filter reads as 0 here, and its ratio is then printed
        // as 0.00 instead of dividing by zero. Otherwise a ratio above 1 means ours took longer:
        // 30 ms against 20 ms prints 1.50.
        double ours = times["ours"], duk = times["duktape"], lua = times["lua"];
        std::printf("%-22s %12.3f %12.3f %12.3f %10.2f %10.2f\n", program.c_str(), ours, duk, lua,
                    duk > 0 ? ours / duk : 0.0, lua > 0 ? ours / lua : 0.0);
    }
    return 0;
}
