/*
 * Writes small blocks of script actions, runs them in a ScriptSandbox and compares the text they
 * trace with the text expected. ActionWriter turns a test's pushes, operations and labels into
 * bytes; the sandbox runs them under a given movie version and collects a line for a traced value.
 * The work is on a stack, so the order of the pushes decides which value is an operand, an
 * argument, a count or a name. A test that passes its own sandbox to several runs keeps variables,
 * functions and the aborted state between them, while the trace is cleared before a run.
 */
#include "script/Interpreter.h"
#include "script/ScriptSandbox.h"
#include "tools/writer/ActionWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace vx {
namespace {

using A = ActionCode;
using P = PushItem;

// Runs the actions that build writes as a frame script and returns the trace lines.
std::string runScript(int32_t version, const std::function<void(ActionWriter&)>& build, ScriptSandbox* box = nullptr)
{
    // The bytes live in this function and are freed when it returns. A function that a script
    // defined in a sandbox from the caller can still be called by a later run, which
    // FunctionsOutliveTheBufferThatHeldTheirCode relies on.
    ActionWriter w;
    build(w);
    std::vector<uint8_t> code = w.finish();
    ScriptSandbox local;
    // Without a box the script gets a fresh sandbox, so variables of one case cannot reach the
    // next. With one, what earlier runs defined is still there, and clearing the trace keeps their
    // output out of this result.
    ScriptSandbox& s = box ? *box : local;
    s.traced.clear();
    s.run(code.data(), code.size(), version);
    return s.traced;
}

// trace(a <op> b) for two pushed items.
std::string binary(int32_t version, P a, P b, A op)
{
    // The left operand is pushed first and the right one lies on top: 1 and 3 with NumDivide give
    // 1 / 3, not 3 / 1.
    return runScript(version, [&](ActionWriter& w) {
        w.push({a, b});
        w.op(op);
        w.op(A::TraceValue);
    });
}

TEST(Interpreter, ArithmeticAndNumberText)
{
    // The same operands can give another text in another version, so a case names its version.
    // Shift counts wrap at 32, so 1 shifted by 33 is 1 shifted by 1, which is 2. Bit operations
    // take the number modulo 2^32: 4294967296 + 5 becomes 5, and 5 & 7 is 5. A leading 0 means
    // octal from a text, also after a minus sign (-017 is -15), but a sign before 0x makes the
    // text no number.
    struct Case {
        int32_t version;
        P a, b;
        A op;
        const char* traced;
    } cases[] = {
        {6, P::doubleValue(0.1), P::doubleValue(0.2), A::ValueAdd, "0.3\n"},
        {6, P::integerValue(1), P::integerValue(3), A::NumDivide, "0.333333333333333\n"},
        {6, P::integerValue(1), P::integerValue(0), A::NumDivide, "Infinity\n"},
        {4, P::integerValue(1), P::integerValue(0), A::NumDivide, "#ERROR#\n"},
        {6, P::integerValue(-7), P::integerValue(3), A::NumModulo, "-1\n"},
        {6, P::integerValue(5), P::integerValue(0), A::NumModulo, "NaN\n"},
        {6, P::string("2"), P::integerValue(3), A::ValueAdd, "23\n"},
        {6, P::string("2"), P::integerValue(3), A::NumAdd, "5\n"},
        {6, P::integerValue(268435455), P::integerValue(1), A::NumAdd, "268435456\n"},
        {6, P::integerValue(-1), P::integerValue(0), A::ShiftRightZero, "-1\n"},
        {6, P::integerValue(1), P::integerValue(33), A::ShiftLeft, "2\n"},
        {6, P::doubleValue(4294967296.0 + 5), P::integerValue(7), A::AndBits, "5\n"},
        {6, P::string("0x10"), P::integerValue(1), A::NumMultiply, "16\n"},
        {6, P::string("017"), P::integerValue(1), A::NumMultiply, "15\n"},
        {5, P::string("0x10"), P::integerValue(1), A::NumMultiply, "NaN\n"},
        {6, P::string("-0x10"), P::integerValue(1), A::NumMultiply, "NaN\n"},
        {6, P::string("+0X10"), P::integerValue(1), A::NumMultiply, "NaN\n"},
        {6, P::string("0X1f"), P::integerValue(1), A::NumMultiply, "31\n"},
        {6, P::string("-017"), P::integerValue(1), A::NumMultiply, "-15\n"},
        {6, P::string("12abc"), P::integerValue(1), A::NumMultiply, "NaN\n"},
        {4, P::string("12abc"), P::integerValue(1), A::NumMultiply, "12\n"},
        {6, P::undefined(), P::integerValue(1), A::NumAdd, "1\n"},
        {7, P::undefined(), P::integerValue(1), A::NumAdd, "NaN\n"},
        {6, P::string("a"), P::undefined(), A::ValueAdd, "a\n"},
        {7, P::string("a"), P::undefined(), A::ValueAdd, "aundefined\n"},
        {6, P::string("ab"), P::string("cd"), A::TextConcat, "abcd\n"},
    };
    // Many cases share this one line, so the message names the version, the operation and the
    // expected text to tell which of them failed.
    for (const Case& c : cases)
        EXPECT_EQ(binary(c.version, c.a, c.b, c.op), c.traced) << "version " << c.version << " op " << int(c.op)
                                                                  << " expect " << c.traced;
}

TEST(Interpreter, EqualityOrderingAndTruthByVersion)
{
    // Two strings are ordered by their characters, so "10" is less than "9"; with a number on one
    // side both are compared as numbers, and 10 < 9 is false. A comparison with NaN gives
    // undefined, which traces as an empty line in version 6 and by its name in version 7. In
    // version 4 a comparison gives 1 rather than true.
    struct Case {
        int32_t version;
        P a, b;
        A op;
        const char* traced;
    } cases[] = {
        {6, P::string("10"), P::string("9"), A::ValueLess, "true\n"},
        {6, P::integerValue(10), P::integerValue(9), A::ValueLess, "false\n"},
        {6, P::string("10"), P::integerValue(9), A::ValueLess, "false\n"},
        {6, P::doubleValue(std::nan("")), P::integerValue(1), A::ValueLess, "\n"},
        {7, P::doubleValue(std::nan("")), P::integerValue(1), A::ValueLess, "undefined\n"},
        {6, P::null(), P::undefined(), A::ValueEqual, "true\n"},
        {6, P::string("1"), P::integerValue(1), A::ValueEqual, "true\n"},
        {6, P::string("1"), P::integerValue(1), A::StrictEqual, "false\n"},
        {6, P::boolean(true), P::integerValue(1), A::ValueEqual, "true\n"},
        {6, P::integerValue(3), P::doubleValue(3.0), A::StrictEqual, "true\n"},
        {6, P::string("abc"), P::string("abd"), A::TextLess, "true\n"},
        {4, P::integerValue(2), P::integerValue(2), A::NumEqual, "1\n"},
        {6, P::string("b"), P::string("a"), A::ValueGreater, "true\n"},
        // Strings are true by their numbers below version 7, by their length from 7.
        {6, P::string("abc"), P::boolean(true), A::BoolAnd, "false\n"},
        {7, P::string("abc"), P::boolean(true), A::BoolAnd, "true\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(binary(c.version, c.a, c.b, c.op), c.traced) << "version " << c.version << " op " << int(c.op)
                                                                  << " expect " << c.traced;
}

TEST(Interpreter, ComparisonsFoldIntoNotAndBranch)
{
    // if (!(a < b)) trace("ge") else trace("lt"), through NumLess, BoolNot, BranchIf.
    auto run = [](P a, P b) {
        // NaN is why the negation may not be turned into a >= b: NaN < 2 does not hold, so the
        // BoolNot makes it true and the branch goes to "ge", although NaN >= 2 does not hold
        // either.
        return runScript(6, [&](ActionWriter& w) {
            w.push({a, b});
            w.op(A::NumLess);
            w.op(A::BoolNot);
            w.branchIf("ge");
            w.push({P::string("lt")});
            w.op(A::TraceValue);
            // Jumps over the other arm; without it the "lt" path would run on into "ge" and trace
            // both.
            w.branch("end");
            w.label("ge");
            w.push({P::string("ge")});
            w.op(A::TraceValue);
            w.label("end");
            // Both arms meet here, so this line follows whichever was taken and shows that the
            // script went on after the branches.
            w.push({P::string("stack")});
            w.op(A::TraceValue);
        });
    };
    EXPECT_EQ(run(P::integerValue(1), P::integerValue(2)), "lt\nstack\n");
    EXPECT_EQ(run(P::integerValue(2), P::integerValue(2)), "ge\nstack\n");
    EXPECT_EQ(run(P::doubleValue(std::nan("")), P::integerValue(2)), "ge\nstack\n");
}

TEST(Interpreter, PushItemsPoolsAndRegisters)
{
    EXPECT_EQ(runScript(6, [](ActionWriter& w) {
                  // No pool yet: the pool item pushes nothing and the next item is read.
                  w.push({P::string("x"), P::pool(0), P::string("y")});
                  // Joins x and y directly. Had the pool item pushed undefined, it would lie
                  // between them and the trace would not be "xy".
                  w.op(A::TextConcat);
                  w.op(A::TraceValue);
                  w.poolDefine({"alpha", "beta"});
                  // Item 1 is "beta"; item 2 is past the end of the two-entry pool and pushes
                  // undefined, whose type name is then joined on to give "betaundefined".
                  w.push({P::pool(1), P::pool(2)});
                  w.op(A::TypeName);
                  w.op(A::TextConcat);
                  w.op(A::TraceValue);
                  // Types 2, 3 and a bare 10: null and undefined, nothing for the 10.
                  w.push({P::null(), P::undefined(), P::typeByte(10)});
                  // TypeName takes the top value, so undefined is named before the null below it.
                  // A value pushed for the bare 10 would come out first and shift both lines.
                  w.op(A::TypeName);
                  w.op(A::TraceValue);
                  w.op(A::TypeName);
                  w.op(A::TraceValue);
                  // RegStore with Discard pops; register 5 does not exist in a frame block.
                  w.push({P::integerValue(41)});
                  // RegStore copies the top value and leaves it on the stack, so the Discard is
                  // needed to take the 41 away.
                  w.regStore(3);
                  w.op(A::Discard);
                  w.push({P::integerValue(7)});
                  w.regStore(5);
                  // Register 3 still holds 41, while reading register 5 gives undefined: the store
                  // into it was dropped. The joined line is "41undefined".
                  w.push({P::reg(3), P::reg(5)});
                  w.op(A::TypeName);
                  w.op(A::TextConcat);
                  w.op(A::TraceValue);
                  w.op(A::TraceValue);  // the 7 RegStore 5 left on the stack
              }),
              "xy\nbetaundefined\nundefined\nnull\n41undefined\n7\n");
    // A double item from the bytes 00 00 F0 3F 00 00 00 00 is 1.0.
    ActionWriter w;
    // The 6 is the item's type byte. The half with the sign and exponent comes first and each half
    // has its low byte first, so the halves are 0x3FF00000 and 0, which make 1.0.
    w.raw(0x96, {6, 0x00, 0x00, 0xF0, 0x3F, 0, 0, 0, 0});
    w.op(A::TraceValue);
    std::vector<uint8_t> code = w.finish();
    ScriptSandbox s;
    s.run(code.data(), code.size(), 6);
    EXPECT_EQ(s.traced, "1\n");
}

TEST(Interpreter, DamagedBlocksEndCleanly)
{
    // The payload of the last action runs past the block's end; a branch to before the
    // block's start ends it; a truncated push stops at its end.
    std::vector<std::vector<uint8_t>> blocks = {
        {0x96, 0x09, 0x00, 0x00, 'a', 0x00},
        {0x99, 0x02, 0x00, 0x00, 0x80},
        {0x96, 0x03, 0x00, 0x07, 0x01, 0x00, 0x26, 0x00},
        {0x8E, 0x02, 0x00, 0x00, 0x00},
        {0x8F, 0x03, 0x00, 0x01, 0x00, 0x00},
        {0x88, 0x05, 0x00, 0x03, 0x00, 'a', 0x00, 'b'},
    };
    for (const auto& block : blocks) {
        // A new sandbox for the block, so that values left or an abort caused by one damaged block
        // cannot change the result of the next.
        ScriptSandbox s;
        // Damage is an ordinary end of the block, not an abort: run still reports true, unlike a
        // sandbox that hit the recursion limit. The stack must be empty as well, so a half-read
        // action may leave nothing behind for the next script.
        EXPECT_TRUE(s.run(block.data(), block.size(), 8));
        EXPECT_EQ(s.interpreter().stack().count(), 0u);
    }
}

// A function f(a, b) defined in the old form, returning a + b.
void defineAdder(ActionWriter& w, const std::string& name)
{
    // What is written up to end() is the function's body and runs when it is called. The
    // parameters are read by name: a push of the name, then VarRead, which puts the value in its
    // place.
    w.beginFunction(name, {"a", "b"});
    w.push({P::string("a")});
    w.op(A::VarRead);
    w.push({P::string("b")});
    w.op(A::VarRead);
    w.op(A::ValueAdd);
    w.op(A::FuncReturn);
    w.end();
}

TEST(Interpreter, FunctionsArgumentsAndRegisters)
{
    EXPECT_EQ(runScript(6, [](ActionWriter& w) {
                  defineAdder(w, "add");
                  // Arguments are pushed last first, then their count, then the name. The top
                  // argument, 3, becomes a and the 4 below it b, giving 7.
                  w.push({P::integerValue(4), P::integerValue(3), P::integerValue(2), P::string("add")});
                  w.op(A::FuncCall);
                  w.op(A::TraceValue);
                  // Extended form: parameters in registers, arguments preloaded.
                  w.beginFunctionExt("count", 3, FunctionFlags::PreloadArguments | FunctionFlags::SuppressThis |
                                                     FunctionFlags::SuppressSuper,
                                     {{2, "x"}});
                  // With this and super suppressed, the preloaded arguments object takes register
                  // 1, the first one free, and x is placed in register 2 by the parameter list.
                  // Without the suppress flags the registers read here would hold other values.
                  w.push({P::reg(1), P::string("length")});
                  w.op(A::MemberRead);
                  w.push({P::reg(2)});
                  w.op(A::ValueAdd);
                  w.op(A::FuncReturn);
                  w.end();
                  // x is 10, and "z" has no parameter of its own but still counts in
                  // arguments.length, so the result is 2 + 10 = 12.
                  w.push({P::string("z"), P::integerValue(10), P::integerValue(2), P::string("count")});
                  w.op(A::FuncCall);
                  w.op(A::TraceValue);
                  // A function's locals do not leak; undeclared stores go to the timeline.
                  w.beginFunction("setter", {});
                  w.push({P::string("local"), P::integerValue(1)});
                  w.op(A::LocalWrite);
                  w.push({P::string("shared"), P::integerValue(2)});
                  w.op(A::VarWrite);
                  w.end();
                  w.push({P::integerValue(0), P::string("setter")});
                  w.op(A::FuncCall);
                  // setter has no FuncReturn, but a call leaves a result on the stack all the
                  // same, and it has to be taken off.
                  w.op(A::Discard);
                  w.push({P::string("local")});
                  w.op(A::VarRead);
                  w.op(A::TypeName);
                  w.op(A::TraceValue);
                  w.push({P::string("shared")});
                  w.op(A::VarRead);
                  w.op(A::TraceValue);
              }),
              "7\n12\nundefined\n2\n");
}

TEST(Interpreter, RecursionAndTheRecursionLimit)
{
    // fact(n) = n < 2 ? 1 : n * fact(n - 1)
    auto fact = [](ActionWriter& w) {
        w.beginFunction("fact", {"n"});
        w.push({P::string("n")});
        w.op(A::VarRead);
        w.push({P::integerValue(2)});
        w.op(A::ValueLess);
        w.branchIf("one");
        // This n stays on the stack while the inner call runs and is the left factor of the
        // multiplication after it, so a call must leave its caller's values below its arguments
        // untouched.
        w.push({P::string("n")});
        w.op(A::VarRead);
        w.push({P::string("n")});
        w.op(A::VarRead);
        w.op(A::Dec);
        w.push({P::integerValue(1), P::string("fact")});
        w.op(A::FuncCall);
        w.op(A::NumMultiply);
        w.op(A::FuncReturn);
        w.label("one");
        w.push({P::integerValue(1)});
        w.op(A::FuncReturn);
        w.end();
    };
    // Both scripts run in this one sandbox, so the aborted flag can be checked after the recursion
    // that ends (10! is 3628800) and again after the one that does not.
    ScriptSandbox s;
    EXPECT_EQ(runScript(6, [&](ActionWriter& w) {
                  fact(w);
                  w.push({P::integerValue(10), P::integerValue(1), P::string("fact")});
                  w.op(A::FuncCall);
                  w.op(A::TraceValue);
              }, &s),
              "3628800\n");
    EXPECT_FALSE(s.interpreter().aborted());
    // Endless recursion stops at the limit and ends every running script.
    EXPECT_EQ(runScript(6, [&](ActionWriter& w) {
                  w.beginFunction("down", {});
                  w.push({P::integerValue(0), P::string("down")});
                  w.op(A::FuncCall);
                  w.op(A::FuncReturn);
                  w.end();
                  w.push({P::integerValue(0), P::string("down")});
                  w.op(A::FuncCall);
                  // Not traced: the limit ends the frame script that made the first call too, not
                  // just the nested calls of down.
                  w.push({P::string("after")});
                  w.op(A::TraceValue);
              }, &s),
              "");
    EXPECT_TRUE(s.interpreter().aborted());
    // The abort leaves no arguments or half-finished operands of the nested calls on the stack.
    EXPECT_EQ(s.interpreter().stack().count(), 0u);
    EXPECT_FALSE(s.run(reinterpret_cast<const uint8_t*>("\x00"), 1, 6));  // refused until cleared
}

TEST(Interpreter, TimeLimitEndsARunawayLoop)
{
    ScriptSandbox s;
    // The loop has no end of its own, so the time limit has to stop it. A clock that jumps ahead
    // when read reaches the limit after few reads, and the test need not wait for it in real time.
    s.fakeClockStep = 1000;  // every clock read is a second later
    ActionWriter w;
    w.label("top");
    w.branch("top");
    std::vector<uint8_t> code = w.finish();
    s.run(code.data(), code.size(), 6);
    EXPECT_TRUE(s.interpreter().aborted());
}

TEST(Interpreter, WithScopesAndTryCatchFinally)
{
    EXPECT_EQ(runScript(6, [](ActionWriter& w) {
                  // o = {v: "outer"}; with (o) trace(v); the end of the range counts as inside.
                  w.push({P::string("o"), P::string("v"), P::string("outer"), P::integerValue(1)});
                  // Takes the count 1 and one name and value pair off the stack. The "o" pushed
                  // first stays below the new object, as the name VarWrite needs.
                  w.op(A::ObjectBuild);
                  w.op(A::VarWrite);
                  w.push({P::string("o")});
                  w.op(A::VarRead);
                  w.beginWith();
                  w.push({P::string("v")});
                  w.op(A::VarRead);
                  w.op(A::TraceValue);
                  w.end();
                  // The with scope is closed here, so v is no longer looked up in o; the timeline
                  // has no v, and its type name is "undefined".
                  w.push({P::string("v")});
                  w.op(A::VarRead);
                  w.op(A::TypeName);
                  w.op(A::TraceValue);
                  // try { throw "boom" } catch (e) { trace(e) } finally { trace("fin") }
                  w.beginTry(std::nullopt, "e");
                  w.push({P::string("boom")});
                  w.op(A::ThrowValue);
                  w.beginCatch();
                  w.push({P::string("e")});
                  w.op(A::VarRead);
                  w.op(A::TraceValue);
                  w.beginFinally();
                  w.push({P::string("fin")});
                  w.op(A::TraceValue);
                  w.end();
                  // try { throw 1 } finally { trace("only finally") } ends the block.
                  w.beginTry(std::nullopt, "");
                  w.push({P::integerValue(1)});
                  w.op(A::ThrowValue);
                  w.beginFinally();
                  w.push({P::string("only finally")});
                  w.op(A::TraceValue);
                  w.end();
                  // With no catch block the throw goes on once the finally block has run. Nothing
                  // outside catches it, so the script ends before this push.
                  w.push({P::string("not reached")});
                  w.op(A::TraceValue);
              }),
              "outer\nundefined\nboom\nfin\nonly finally\n");
}

TEST(Interpreter, ReturnThroughFinallyAndExceptionsAcrossCalls)
{
    EXPECT_EQ(runScript(6, [](ActionWriter& w) {
                  // function f() { try { return "r" } finally { trace("cleanup") } }
                  w.beginFunction("f", {});
                  w.beginTry(std::nullopt, "");
                  // The return value has to be kept while the finally block uses the stack for its
                  // own trace: "cleanup" comes out first, then the caller still gets "r".
                  w.push({P::string("r")});
                  w.op(A::FuncReturn);
                  w.beginFinally();
                  w.push({P::string("cleanup")});
                  w.op(A::TraceValue);
                  w.end();
                  w.end();
                  w.push({P::integerValue(0), P::string("f")});
                  w.op(A::FuncCall);
                  w.op(A::TraceValue);
                  // function g() { throw "inner" }  try { g() } catch (r1) { trace(r1) }
                  w.beginFunction("g", {});
                  w.push({P::string("inner")});
                  w.op(A::ThrowValue);
                  w.end();
                  // The catch block gets the thrown value in register 1 instead of a named
                  // variable, and reads it from there.
                  w.beginTry(uint8_t(1), "");
                  w.push({P::integerValue(0), P::string("g")});
                  w.op(A::FuncCall);
                  w.push({P::string("not reached")});
                  w.op(A::TraceValue);
                  w.beginCatch();
                  w.push({P::reg(1)});
                  w.op(A::TraceValue);
                  w.end();
                  // function h() { try { throw 1 } finally { return "from finally" } }
                  w.beginFunction("h", {});
                  w.beginTry(std::nullopt, "");
                  w.push({P::integerValue(1)});
                  w.op(A::ThrowValue);
                  w.beginFinally();
                  w.push({P::string("from finally")});
                  // A return in the finally block replaces the throw that was under way, so h
                  // returns normally and the frame script goes on without a try of its own.
                  w.op(A::FuncReturn);
                  w.end();
                  w.end();
                  w.push({P::integerValue(0), P::string("h")});
                  w.op(A::FuncCall);
                  w.op(A::TraceValue);
              }),
              "cleanup\nr\ninner\nfrom finally\n");
}

// Defines a constructor whose prototype method `name` returns its own text followed by
// super.name() when chained.
TEST(Interpreter, PrototypesConstructorsAndSuperTwoLevelsUp)
{
    // MemberWrite needs the object, the member's name and the value in that order, so the
    // prototype and "who" are pushed before the function. A function with an empty name is left on
    // the stack as that value.
    auto method = [](ActionWriter& w, const char* cls, const char* text, bool callSuper) {
        w.push({P::string(cls)});
        w.op(A::VarRead);
        w.push({P::string("prototype")});
        w.op(A::MemberRead);
        w.push({P::string("who")});
        w.beginFunction("", {});
        w.push({P::string(text)});
        if (callSuper) {
            // The method's own text is already on the stack. The 0 is the argument count for
            // MethodCall and stays below while VarRead turns "super" into its value; ValueAdd then
            // joins the text and the result.
            w.push({P::integerValue(0), P::string("super")});
            w.op(A::VarRead);
            w.push({P::string("who")});
            w.op(A::MethodCall);
            w.op(A::ValueAdd);
        }
        w.op(A::FuncReturn);
        w.end();
        w.op(A::MemberWrite);
    };
    EXPECT_EQ(runScript(6, [&](ActionWriter& w) {
                  for (const char* cls : {"A", "B", "C"}) {
                      w.beginFunction(cls, {});
                      w.end();
                  }
                  w.push({P::string("B")});
                  w.op(A::VarRead);
                  w.push({P::string("A")});
                  w.op(A::VarRead);
                  // Inherit takes the subclass below and the superclass on top. The links are made
                  // before the methods, so that who is written to the prototypes the classes have
                  // after inheriting.
                  w.op(A::Inherit);
                  w.push({P::string("C")});
                  w.op(A::VarRead);
                  w.push({P::string("B")});
                  w.op(A::VarRead);
                  w.op(A::Inherit);
                  method(w, "A", "a", false);
                  method(w, "B", "b", true);
                  method(w, "C", "c", true);
                  // super has to follow the class whose method is running, not the object's own
                  // class. In B's who, called on a C object, a super taken from the object would
                  // find B's who again and recurse without end. Done properly the call goes c, b,
                  // a and gives "cba".
                  w.push({P::string("obj"), P::integerValue(0), P::string("C")});
                  w.op(A::FuncConstruct);
                  w.op(A::VarWrite);
                  w.push({P::integerValue(0), P::string("obj")});
                  w.op(A::VarRead);
                  w.push({P::string("who")});
                  w.op(A::MethodCall);
                  w.op(A::TraceValue);
                  // obj instanceof A
                  w.push({P::string("obj")});
                  w.op(A::VarRead);
                  w.push({P::string("A")});
                  w.op(A::VarRead);
                  w.op(A::IsInstance);
                  w.op(A::TraceValue);
              }),
              "cba\ntrue\n");
}

TEST(Interpreter, GettersSettersWatchersAndResolve)
{
    ScriptSandbox s;
    Interpreter& in = s.interpreter();
    // Gives the bytes without running them, because the object with the getter, the watcher and
    // __resolve has to be set up from C++ between the two blocks.
    auto compile = [](const std::function<void(ActionWriter&)>& build) {
        ActionWriter w;
        build(w);
        return w.finish();
    };
    // Script functions made by a first block: get() returns 7, set(v) traces v, watch
    // returns newValue * 2, resolve(name) returns "resolved " + name.
    std::vector<uint8_t> setup = compile([](ActionWriter& w) {
        w.beginFunction("get", {});
        w.push({P::integerValue(7)});
        w.op(A::FuncReturn);
        w.end();
        w.beginFunction("set", {"v"});
        w.push({P::string("set "), P::string("v")});
        w.op(A::VarRead);
        w.op(A::ValueAdd);
        w.op(A::TraceValue);
        w.end();
        w.beginFunction("twice", {"name", "oldValue", "newValue"});
        w.push({P::string("newValue")});
        w.op(A::VarRead);
        w.push({P::integerValue(2)});
        w.op(A::NumMultiply);
        w.op(A::FuncReturn);
        w.end();
        w.beginFunction("resolve", {"name"});
        w.push({P::string("resolved "), P::string("name")});
        w.op(A::VarRead);
        w.op(A::ValueAdd);
        w.op(A::FuncReturn);
        w.end();
    });
    s.run(setup.data(), setup.size(), 6);
    ScriptObject* root = s.root();
    // Fetches a function the setup block defined as a timeline variable, so that block must have
    // run before this is used.
    auto member = [&](const char* name) { return in.getMember(root, in.intern(name)); };
    ScriptObject* target = s.newObject(4);
    root->setSlot(in.intern("t"), ScriptValue::fromPointer(target, kTypeObject), 0);
    ASSERT_TRUE(target->addProperty(in.intern("p"), member("get"), member("set"), 0));
    ASSERT_TRUE(target->watch(in.intern("w"), member("twice"), ScriptValue::undefined(), false));
    // __resolve is called with the name when a member is not found: reading t.missing below gives
    // "resolved missing", while p is answered by its getter.
    target->setSlot(in.intern("__resolve"), member("resolve"), 0);

    std::vector<uint8_t> code = compile([](ActionWriter& w) {
        for (const char* name : {"p", "missing"}) {
            w.push({P::string("t")});
            w.op(A::VarRead);
            w.push({P::string(name)});
            w.op(A::MemberRead);
            w.op(A::TraceValue);
        }
        w.push({P::string("t")});
        w.op(A::VarRead);
        w.push({P::string("p"), P::integerValue(3)});
        w.op(A::MemberWrite);
        // The watcher's return value is what gets stored: writing 21 calls twice, and the read
        // that follows gives 42.
        w.push({P::string("t.w"), P::integerValue(21)});
        w.op(A::VarWrite);
        w.push({P::string("t.w")});
        w.op(A::VarRead);
        w.op(A::TraceValue);
    });
    s.traced.clear();
    s.run(code.data(), code.size(), 6);
    EXPECT_EQ(s.traced, "7\nresolved missing\nset 3\n42\n");
}

TEST(Interpreter, EnumerationVisitsOwnThenInheritedNames)
{
    EXPECT_EQ(runScript(6, [](ActionWriter& w) {
                  w.push({P::string("x"), P::integerValue(1), P::string("y"), P::integerValue(2), P::integerValue(2)});
                  w.op(A::ObjectBuild);
                  // Leaves the names on the stack above a null that marks the end, so the loop can
                  // run without knowing their number.
                  w.op(A::EnumObject);
                  w.label("loop");
                  // Keeps the name in register 0, because the comparison with null uses up the
                  // copy on the stack. The last round uses up the null as well.
                  w.regStore(0);
                  w.push({P::null()});
                  w.op(A::ValueEqual);
                  w.branchIf("done");
                  w.push({P::reg(0)});
                  w.op(A::TraceValue);
                  w.branch("loop");
                  w.label("done");
              }),
              "x\ny\n");
}

TEST(Interpreter, TargetPathsInSlashColonAndDotForms)
{
    // _root.a = {b: {}}; then writes and reads of the same member through each form.
    EXPECT_EQ(runScript(6, [](ActionWriter& w) {
                  // Builds from the inside out: the count 0 makes the empty object, which becomes
                  // the value for "b" in the next ObjectBuild, and that result the value for "a".
                  w.push({P::string("a"), P::string("b"), P::integerValue(0)});
                  w.op(A::ObjectBuild);
                  w.push({P::integerValue(1)});
                  w.op(A::ObjectBuild);
                  w.op(A::VarWrite);
                  w.push({P::string("/a/b:x"), P::string("slash")});
                  w.op(A::VarWrite);
                  // A ':' that would start a segment is skipped.
                  for (const char* path : {"/a/b:x", "a/b:x", "_root.a.b.x", "a.b.x", "/:a/b:x"}) {
                      w.push({P::string(path)});
                      w.op(A::VarRead);
                      w.op(A::TraceValue);
                  }
                  // Written through the dot form and read back through the slash form, which shows
                  // that both reach the same member and not two of their own.
                  w.push({P::string("a.b.x"), P::string("dot")});
                  w.op(A::VarWrite);
                  w.push({P::string("a/b:x")});
                  w.op(A::VarRead);
                  w.op(A::TraceValue);
              }),
              "slash\nslash\nslash\nslash\nslash\ndot\n");
}

TEST(Interpreter, NativeFunctionsGetTheirMemberIndexThisAndArguments)
{
    ScriptSandbox s;
    ScriptObject* native = s.newObject(0);
    native->setNativeDispatcher([](NativeCall& call) {
        bool hasThis = call.thisValue.isObject();
        // Packs three facts into one number: member index 7, two arguments and a this that is an
        // object give 700 + 20 + 1 = 721.
        call.result = ScriptValue::smallInteger(call.memberIndex * 100 + call.argc * 10 + (hasThis ? 1 : 0));
    });
    // The dispatcher receives this number as its memberIndex, so one dispatcher can tell apart the
    // functions it serves.
    native->setNativeData(7);
    s.globalObject()->setSlot(s.interpreter().intern("nat"), ScriptValue::fromPointer(native, kTypeObject), 0);
    EXPECT_EQ(runScript(6, [](ActionWriter& w) {
                  w.push({P::integerValue(1), P::integerValue(2), P::integerValue(2), P::string("nat")});
                  w.op(A::FuncCall);
                  w.op(A::TraceValue);
              }, &s),
              "721\n");
}

TEST(Interpreter, PushedTextsFollowBytesReusedAtTheSameAddress)
{
    // Pushed texts are answered from a cache by address: bytes rewritten in place (a movie
    // freed and another loaded where it was) must give the new text, also a non-ASCII one.
    ScriptSandbox box;
    ActionWriter w;
    w.push({P::string("ab")});
    w.op(A::TraceValue);
    std::vector<uint8_t> code = w.finish();
    const std::string marker = "ab";
    auto at = std::search(code.begin(), code.end(), marker.begin(), marker.end());
    ASSERT_NE(at, code.end());
    std::string traced;
    for (const char* text : {"ab", "cd", "\xC3\xA9", "ab"}) {
        // The texts are two bytes long each, the accented letter being one character in two UTF-8
        // bytes, so the lengths written in the block stay right when they are overwritten.
        std::copy(text, text + 2, at);
        box.traced.clear();
        box.run(code.data(), code.size(), 8);
        // The last round puts "ab" back, so a text that was cached, replaced and then restored has
        // to come out right too.
        traced += box.traced;
    }
    EXPECT_EQ(traced, "ab\ncd\n\xC3\xA9\nab\n");
}


TEST(Interpreter, FunctionsOutliveTheBufferThatHeldTheirCode)
{
    // The first block's bytes lie in no movie and are freed after it ran: f (and g, which
    // f defines when it runs) must read their own copy of the code.
    ScriptSandbox box;
    // The byte buffer of this run is gone once runScript returns, while box still holds f. f has
    // not been called yet, so g's definition is first read after that.
    runScript(7, [](ActionWriter& w) {
                  w.beginFunction("f", {"x"});
                  w.beginFunction("g", {"y"});
                  w.push({P::string("g "), P::string("y")});
                  w.op(A::VarRead);
                  w.op(A::ValueAdd);
                  w.op(A::FuncReturn);
                  w.end();
                  w.push({P::string("x")});
                  w.op(A::VarRead);
                  w.push({P::integerValue(1), P::string("g")});
                  w.op(A::FuncCall);
                  w.op(A::FuncReturn);
                  w.end();
              }, &box);
    // Likely to land where the freed code was, so an f still reading the old address would meet
    // these bytes instead of its own actions.
    std::vector<uint8_t> junk(4096, 0x96);  // reuse freed memory with push actions
    EXPECT_EQ(runScript(7, [](ActionWriter& w) {
                  // f passes "ok" on to g, which puts "g " before it, and f returns that result:
                  // "g ok" needs the code of both functions intact.
                  w.push({P::string("ok"), P::integerValue(1), P::string("f")});
                  w.op(A::FuncCall);
                  w.op(A::TraceValue);
              }, &box),
              "g ok\n");
}
}  // namespace
}  // namespace vx
