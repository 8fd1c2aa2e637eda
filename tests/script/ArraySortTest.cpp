// Array.sort in movies: the work grows as n log n whatever the order of the items, and a
// sort stops when the script time limit stops the movie's scripts.

#include "movie/player/CorePlayer.h"
#include "script/VariableAccess.h"
#include "tests/script/PlayedMovie.h"
#include "tests/support/MiniScript.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::frameScript;
using test::playMovie;

// `cmp` counts its calls in `_root.calls` and answers `result` (x - y: numbers ascending).
std::string countingCompare(const std::string& result = "push \"x\"\nVarRead\npush \"y\"\nVarRead\nNumSubtract")
{
    return R"(
        push "_root.calls" 0
        VarWrite
        FuncDefine "cmp" "x" "y"
          push "_root.calls" "_root.calls"
          VarRead
          Inc
          VarWrite
)" + result + R"(
          FuncReturn
        end
)";
}

// a = [0, 1, ..., n - 1]
std::string ascendingArray(int n)
{
    return R"(
        push "a" 0 "Array"
        FuncConstruct
        VarWrite
        push "i" 0
        VarWrite
      fill:
        push "i"
        VarRead
        push )" + std::to_string(n) + R"(
        ValueLess
        BoolNot
        BranchIf filled
        push "i"
        VarRead
        push 1 "a"
        VarRead
        push "push"
        MethodCall
        Discard
        push "i" "i"
        VarRead
        Inc
        VarWrite
        Branch fill
      filled:
)";
}

// a.sort(cmp)
const char* kSortWithCompare = R"(
        push "cmp"
        VarRead
        push 1 "a"
        VarRead
        push "sort"
        MethodCall
        Discard
)";

const char* kTraceCalls = R"(
        push "_root.calls"
        VarRead
        TraceValue
)";

// Sorted and equal items were the slow cases of a sort that took the first item of each
// range as its pivot: about n * n / 2 comparisons.
TEST(ArraySort, ComparesAboutNLogNTimesOnSortedAndEqualItems)
{
    for (const char* fill : {"sorted", "equal"}) {
        SCOPED_TRACE(fill);
        const std::string items = std::string(fill) == "sorted" ? ascendingArray(2000) : R"(
            push "a" 2000 1 "Array"
            FuncConstruct
            VarWrite
        )";
        // The movie allows its scripts the longest time: a loaded sanitizer build is slow.
        std::string out = playMovie("movie version=8\nlimits 256 60\nscript\n" + countingCompare() + items +
                                    kSortWithCompare + kTraceCalls + "\nend\nframe\n");
        ASSERT_FALSE(out.empty());
        // n log2 n is about 22,000; n * n / 2 is 2,000,000.
        EXPECT_LE(std::stoi(out), 100000) << out;
    }
    // Without a compare function: 20,000 equal items (the movie allows its scripts the
    // longest time, for the sanitizer build's sake).
    EXPECT_EQ(playMovie("movie version=8\nlimits 256 60\nscript\n" + std::string(R"(
        push "a" 20000 1 "Array"
        FuncConstruct
        VarWrite
        push 0 "a"
        VarRead
        push "sort"
        MethodCall
        push "length"
        MemberRead
        TraceValue
    end
    frame
    )")), "20000|");
}

// The movie allows scripts one second: the sort stops with the run and the rest of the
// script does not run. Its compare function counts to 40 before answering, so that the
// sort would take many seconds.
TEST(ArraySort, StopsAtTheScriptTimeLimit)
{
    const std::string slowGreater = R"(
          push "k" 0
          LocalWrite
        count:
          push "k"
          VarRead
          push 40
          ValueLess
          BoolNot
          BranchIf counted
          push "k" "k"
          VarRead
          Inc
          VarWrite
          Branch count
        counted:
          push 1
    )";
    test::ScriptedPlayer<> player;
    std::string out = playMovie(player, "movie version=8\nlimits 256 1\nscript\n" + countingCompare(slowGreater) + R"(
        push "a" 20000 1 "Array"
        FuncConstruct
        VarWrite
        push "before"
        TraceValue
    )" + kSortWithCompare + R"(
        push "after"
        TraceValue
    end
    frame
    )");
    EXPECT_EQ(out, "before|");
    std::string calls;
    ASSERT_TRUE(player.host.variableAccess()->getVariableText(nullptr, "calls", calls));
    EXPECT_GT(std::stoi(calls), 0);
}

// Compare functions written `return a > b;` answer true or false, never a negative number.
// The partition asks only whether one item is greater than another, and so must the heap
// sort that takes over the ranges still being split deep down (sorted and reversed lists
// reach it): it left items out of place.
TEST(ArraySort, ACompareFunctionAnsweringTrueOrFalseSorts)
{
    const std::string greater = "push \"x\"\nVarRead\npush \"y\"\nVarRead\nValueGreater";
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += std::to_string(i) + (i < 199 ? "," : "|");
    for (const char* order : {"sorted", "reversed"}) {
        SCOPED_TRACE(order);
        const std::string reverse = std::string(order) == "reversed" ? R"(
            push 0 "a"
            VarRead
            push "reverse"
            MethodCall
            Discard
        )" : "";
        EXPECT_EQ(playMovie("movie version=8\nlimits 256 60\nscript\n" + countingCompare(greater) +
                            ascendingArray(200) + reverse + kSortWithCompare + R"(
            push 0 "a"
            VarRead
            push "join"
            MethodCall
            TraceValue
        end
        frame
        )"),
                  expected);
    }
}

TEST(ArraySort, TheIndexesOfAnEmptyListAreANewList)
{
    // Sorting nothing with RETURNINDEXEDARRAY gives a list of no indexes, not the list
    // itself: what the caller adds to the indexes stays out of the sorted list.
    std::string out = playMovie(frameScript(test::MiniScript::compile(R"(
        rows = new Array();
        order = rows.sort(Array.RETURNINDEXEDARRAY);
        trace(order == rows); trace(order.length);
        order.push(7);
        trace(rows.length);
        byName = rows.sortOn("name", Array.RETURNINDEXEDARRAY);
        trace(byName == rows); trace(byName.length);
        trace(rows.sort() == rows);
    )")));
    EXPECT_EQ(out, "false|0|0|false|0|true|");
}

// sortOn keeps the names of its fields while scripts run during the sort (here the toString
// of the first field's values). A name made at run time and held only by the field list,
// which that script empties, was held by nothing the collector saw: a collection (here
// before every allocation) freed it, the rows then got the field under a new name, and
// the sort looked up the freed one and ignored the field.
TEST(ArraySort, SortOnKeepsItsFieldNamesThroughACollection)
{
    for (const char* version : {"6", "8"}) {
        SCOPED_TRACE(version);
        test::ScriptedPlayer<> player;
        player.runner.sandbox().gc()->setStressMode(true);
        const std::string out = playMovie(player, std::string("movie version=") + version + "\nscript\n" +
                                                      test::MiniScript::compile(R"(
            fields = new Array("rank", "sco" + "re", "id");
            level = { toString: function() {
                fields.length = 0;
                var debris = new Array(new Object(), "x" + fields.length);
                rows[0]["sco" + "re"] = "c"; rows[1]["sco" + "re"] = "a"; rows[2]["sco" + "re"] = "b";
                return "1";
            } };
            rows = new Array({ rank: level, id: 1 }, { rank: level, id: 2 }, { rank: level, id: 3 });
        )") + "end\nframe\nscript\n" + test::MiniScript::compile(R"(
            rows.sortOn(fields);
            trace(rows[0].id + "," + rows[1].id + "," + rows[2].id);
        )") + "ClipStop\nend\nframe\n", 2);
        EXPECT_EQ(out, "2,3,1|");
    }
}

}  // namespace
}  // namespace vx
