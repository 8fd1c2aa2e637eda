// The collector's safe point at the end of the outermost script thread: objects whose counts
// fell to zero are reaped there, objects the operand stack holds survive it, and nothing a
// live record still uses is reaped (the checked safe point finds such holds). Movies are
// assembled from text and played by the headless core.

#include "script/PlayerScriptRunner.h"

#include "movie/player/CorePlayer.h"
#include "runtime/WeakHandle.h"
#include "script/ScriptObject.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// An assembled movie playing; with `checked`, every safe point first looks for objects
// that reaping would free while a live record still holds them.
struct Stage : test::ScriptedPlayer<> {
    explicit Stage(const std::string& source, bool checked = false)
    {
        runner.sandbox().safePointState().setChecked(checked);
        EXPECT_TRUE(open(assembleMovie(source), "file:///safepoint.qvm"));
    }
    GC* gc() { return runner.sandbox().gc(); }
    uint32_t uncountedHolds() { return runner.sandbox().safePointState().uncountedHolds(); }
};

// Frame 1 of a two-frame root that loops: 200 times a new object with an array member
// replaces the previous one in a variable. (A function would not do: it and its prototype
// count each other, and only tracing reclaims them.)
const char* kGarbageMovie = R"(movie version=8
script
  push "i" 0
  VarWrite
loop:
  push "o" 0 "Object"
  FuncConstruct
  VarWrite
  push "o"
  VarRead
  push "list" 1 2 3 3
  ArrayBuild
  MemberWrite
  push "i" "i"
  VarRead
  Inc
  VarWrite
  push "i"
  VarRead
  push 200
  ValueLess
  BranchIf loop
  push "o"
  VarRead
  push "list"
  MemberRead
  push "length"
  MemberRead
  TraceValue
end
frame
frame
)";

TEST(SafePoint, GarbageBuiltEveryFrameIsReapedSoTheHeapStaysBounded)
{
    Stage stage(kGarbageMovie);
    stage.gc()->setStressMode(false);  // this test counts objects and sweeps
    stage.tick(5);
    const size_t objects = stage.gc()->objectCount();
    const uint32_t sweeps = stage.gc()->stats().sweeps;
    const uint32_t pages = stage.gc()->gcPageCount();
    const size_t runs = 30;
    stage.tick(2 * runs);  // 400 dead objects each run
    // What stays is the block's own scope node (one per run), which only tracing reclaims.
    EXPECT_LE(stage.gc()->objectCount(), objects + runs);
    EXPECT_EQ(stage.gc()->gcPageCount(), pages);
    // Reaping did it, not tracing.
    EXPECT_EQ(stage.gc()->stats().sweeps, sweeps);
    EXPECT_EQ(stage.traced.substr(0, 4), "3|3|");
}

TEST(SafePoint, ObjectsOnTheOperandStackSurviveAndAreReapedOnceDropped)
{
    Stage stage(kGarbageMovie);
    StageScriptHost& engine = stage.runner.sandbox();
    // A collection would empty the zero-count table that this test fills by hand.
    engine.gc()->setStressMode(false);
    ScriptValueStack& stack = engine.interpreter().stack();
    ScriptObject* direct = engine.newObject(0);
    ScriptObject* inCell = engine.newObject(0);
    ASSERT_TRUE(direct && inCell);
    // Both counted once and let go: they wait in the zero-count table.
    for (ScriptObject* object : {direct, inCell}) {
        object->addRef();
        object->release();
    }
    WeakHandle directHandle(engine.gc(), direct);
    WeakHandle cellHandle(engine.gc(), inCell);
    ScriptCell* cell = ScriptValue::newCell(engine.gc());
    ASSERT_NE(cell, nullptr);
    ScriptValue::storeCellValue(cell, ScriptValue::fromPointer(inCell, kTypeObject));
    inCell->release();  // the cell's count goes: only the stack item holds the cell now
    const uint32_t depth = stack.count();
    stack.push(ScriptValue::fromPointer(direct, kTypeObject));
    stack.push(ScriptValue::fromPointer(cell, 7));

    stage.runner.safePoint();
    EXPECT_EQ(directHandle.target(), direct);
    EXPECT_EQ(cellHandle.target(), inCell);
    EXPECT_EQ(direct->refCount(), 0u);  // the counts are lowered again
    EXPECT_EQ(inCell->refCount(), 0u);

    stack.truncate(depth);
    stage.runner.safePoint();
    EXPECT_EQ(directHandle.target(), nullptr);
    EXPECT_EQ(cellHandle.target(), nullptr);
}

// Checked safe points: nothing that reaping frees may still be held by a live record without
// a count. Frame 1 of each looping movie drops the last count of an object the engine itself
// keeps (a clip's object through a with-block, `_global` through a variable) and stores 5 in
// it; frame 2 reads it back.
TEST(SafePoint, ObjectsTheEngineHoldsAreNotReaped)
{
    struct Case {
        const char* name;
        const char* script;
        const char* check;
        const char* trace;
    };
    const Case cases[] = {
        {"a clip's object, counted by a with-block", R"(
  push "a"
  VarRead
  push "n" 5
  MemberWrite
  push "a"
  VarRead
  WithBlock
  end
)",
         R"(
  push "a"
  VarRead
  push "n"
  MemberRead
)",
         "5|5|"},
        {"_global, counted by a variable", R"(
  push "g" "_global"
  VarRead
  VarWrite
  push "g" null
  VarWrite
  push "_global"
  VarRead
  push "n" 5
  MemberWrite
)",
         R"(
  push "_global"
  VarRead
  push "n"
  MemberRead
)",
         "5|5|"},
        {"a removed clip's object, still named by a variable", R"(
  push "a" "b" 16384
  ClipDuplicate
  push "x" "b"
  VarRead
  VarWrite
  push "b"
  ClipRemove
  push "_global"
  VarRead
  push "n" 5
  MemberWrite
)",
         R"(
  push "x"
  VarRead
  push "_name"
  MemberRead
  push "_global"
  VarRead
  push "n"
  MemberRead
  TextConcat
)",
         "undefined5|undefined5|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = std::string("movie version=8\n"
                                               "sprite 2\n"
                                               "  frame\n"
                                               "end\n"
                                               "place2 1 id=2 name=a\n"
                                               "script\n") +
                                   c.script + "end\nframe\nscript\n" + c.check + "  TraceValue\nend\nframe\n";
        Stage stage(source, true);
        stage.tick(3);
        EXPECT_EQ(stage.traced, c.trace);
        EXPECT_EQ(stage.uncountedHolds(), 0u);
    }
}

}  // namespace
}  // namespace vx
