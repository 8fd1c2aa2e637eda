// The player's clock and collector as the tick uses them: frames and the script time limit
// across the wrap of the 31-bit millisecond clock, the stack the tick clears for the
// collector, and the administrator's collector switches.

#include "movie/player/CorePlayer.h"
#include "runtime/Clock.h"
#include "runtime/GC.h"
#include "script/ScriptSandbox.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/writer/ActionWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace vx {
namespace {

constexpr uint32_t kClockWrap = 0x80000000u;

const char* const kTwoFrames = R"(
    movie version=8 rate=12
    script
      push "a"
      TraceValue
    end
    frame
    script
      push "b"
      TraceValue
    end
    frame
)";

TEST(PlayerClock, DistancesAndDueTimesCountAcrossTheWrap)
{
    EXPECT_EQ(clockDistance(0x7fffff00u, 0x10u), 0x110);
    EXPECT_EQ(clockDistance(0x10u, 0x7fffff00u), -0x110);
    EXPECT_EQ(clockElapsed(0x7fffff00u, 0x10u), 0x110u);
    EXPECT_TRUE(clockReached(0x10u, 0x7fffff00u));
    EXPECT_FALSE(clockReached(0x7fffff00u, 0x10u));
    EXPECT_TRUE(clockReached(5u, 5u));
}

// A movie started just before the clock wraps keeps playing one frame per interval
// after it.
TEST(PlayerClock, FramesKeepComingAcrossTheWrap)
{
    test::ScriptedPlayer<> p;
    p.host.setClock(kClockWrap - 200);
    ASSERT_TRUE(p.open(assembleMovie(kTwoFrames), "file:///wrap.qvm"));
    p.tick(8);
    EXPECT_LT(p.host.clockMs(), 1000u);  // the clock did wrap
    EXPECT_EQ(p.take(), "a|b|a|b|a|b|a|b|a|");
    // A tick before the next interval has passed still shows no frame (the last frame came
    // with the first step of the last tick, 8 ms into it).
    p.host.advanceClock(5);
    p.host.doPlay();
    EXPECT_EQ(p.take(), "");
}

// The script time limit measures a run across the wrap as it does anywhere else: a runaway
// loop is stopped after the same number of clock reads wherever the clock starts.
TEST(PlayerClock, TheScriptTimeLimitWorksAcrossTheWrap)
{
    struct SteppingClock : ScriptSandbox {
        uint32_t now = 0;
        int reads = 0;
        uint32_t clockMs() override
        {
            ++reads;
            now = (now + 1000) & 0x7fffffffu;  // every read is a second later
            return now;
        }
    };
    auto readsUntilStopped = [](uint32_t start) {
        SteppingClock s;
        s.now = start;
        ActionWriter w;
        w.label("top");
        w.branch("top");
        std::vector<uint8_t> code = w.finish();
        s.run(code.data(), code.size(), 8);
        EXPECT_TRUE(s.interpreter().aborted());
        return s.reads;
    };
    const int plain = readsUntilStopped(1000000);
    EXPECT_GT(plain, 10);  // 15 seconds at one second a read
    EXPECT_EQ(readsUntilStopped(kClockWrap - 4500), plain);
}

// The tick clears the stack a deep script call left behind once per marking cycle, so
// stale words there keep nothing alive.
TEST(PlayerClock, TheTickClearsTheStackScriptsLeftBehind)
{
    test::ScriptedPlayer<> p;
    ASSERT_TRUE(p.open(assembleMovie(kTwoFrames), "file:///stack.qvm"));
    GC* gc = p.runner.sandbox().gc();
    static volatile uintptr_t* probe;
    struct Deep {
        // Far below the tick's own frames, as a deep script call goes.
        __attribute__((noinline)) static void dive(GC* g, int depth)
        {
            volatile char pad[2048];
            pad[0] = static_cast<char>(depth);
            if (depth > 0) {
                dive(g, depth - 1);
                return;
            }
            volatile uintptr_t marker[64];
            for (auto& m : marker)
                m = 0xDEADBEEFCAFEull;
            probe = marker;
            // A scan from here lowers the collector's low-water mark. It marks what it
            // finds, so it belongs inside a marking cycle, where the collector's own scans
            // run: outside one it would keep a dead object that the last sweep finalized
            // but has not yet freed, and the next cycle would finalize it again.
            MarkStack s;
            g->scanStack(s);
            g->drainMarkStack(s);
            (void)pad[0];
        }
    };
    gc->startIncrementalCollection();
    ASSERT_TRUE(gc->isMarking());
    Deep::dive(gc, 64);
    ASSERT_EQ(probe[10], 0xDEADBEEFCAFEull);
    p.tick();
    EXPECT_NE(probe[10], 0xDEADBEEFCAFEull);
    gc->finishIncrementalCollection();
}

// `_quality` set to an automatic quality lets the tick follow the frame times: ticks that
// take longer than a frame interval bring the quality down, quick ones bring it back up.
TEST(PlayerClock, AutomaticQualityFollowsTheFrameTimes)
{
    struct TimedHost : NullHost {
        uint32_t perRead = 0;  // what each reading of the clock finds passed since the last
        uint32_t clockMs() override
        {
            advanceClock(perRead);
            return NullHost::clockMs();
        }
    };
    // `set` is the property number and value pushed for the one write.
    auto play = [](const std::string& set, uint32_t perRead) {
        test::ScriptedPlayer<TimedHost> p;
        p.host.perRead = perRead;
        EXPECT_TRUE(p.open(assembleMovie(std::string(R"(
            movie version=8 rate=12
            script
              push "set"
              VarRead
              BranchIf traced
              push "" )") + set + R"(
              PropWrite
              push "set" true
              VarWrite
            traced:
              push "" 19
              PropRead
              TraceValue
            end
            frame
            frame
        )"),
                           "file:///quality.qvm"));
        p.tick(12);
        return p.take();
    };
    // The first frame traces at once, then every second tick. Slow ticks: high until the
    // fifth counted tick, then low for good.
    EXPECT_EQ(play("19 \"AutoHigh\"", 200), "HIGH|HIGH|HIGH|LOW|LOW|LOW|LOW|");
    // Quick ticks: from low to high; a fixed quality stays whatever the ticks take.
    EXPECT_EQ(play("19 \"autolow\"", 0), "LOW|LOW|LOW|HIGH|HIGH|HIGH|HIGH|");
    EXPECT_EQ(play("19 \"LOW\"", 0), "LOW|LOW|LOW|LOW|LOW|LOW|LOW|");
    EXPECT_EQ(play("19 \"best\"", 200), "BEST|BEST|BEST|BEST|BEST|BEST|BEST|");
    EXPECT_EQ(play("19 \"Unknown\"", 200), "HIGH|HIGH|HIGH|HIGH|HIGH|HIGH|HIGH|");
    // `_highquality`: 0 low, 2 best; automatic quality ends with it.
    EXPECT_EQ(play("16 0", 0), "LOW|LOW|LOW|LOW|LOW|LOW|LOW|");
    EXPECT_EQ(play("16 2", 200), "BEST|BEST|BEST|BEST|BEST|BEST|BEST|");
}

// The administrator's "DumpGCStats" writes the collector's statistics into gcstats.txt in
// the current folder when the player goes; "DisableIncrementalGC" makes collection
// stop-the-world for the process.
TEST(PlayerClock, TheAdministratorsCollectorSettingsTakeEffect)
{
    test::TempDir dir;
    {
        std::ofstream cfg(dir.file("kqs.cfg"));
        cfg << "DumpGCStats=1\nDisableIncrementalGC=1\n";
    }
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    setenv("VEXIL_SYSTEM_CONFIG_DIR", dir.path().c_str(), 1);
    {
        {
            HeadlessPlayer<> player;  // torn down as the programs tear theirs down
            NullHost& host = player.host;
            EXPECT_FALSE(GC::incremental());
            const std::vector<uint8_t> movie = assembleMovie(kTwoFrames);
            ASSERT_TRUE(host.openRootMovieBytes(movie.data(), movie.size(), "file:///stats.qvm"));
            for (int i = 0; i < 3; ++i) {
                host.advanceClock(100);
                host.doPlay();
            }
            EXPECT_FALSE(std::ifstream(dir.file("gcstats.txt")).good());
        }
        std::ifstream in(dir.file("gcstats.txt"));
        std::stringstream text;
        text << in.rdbuf();
        std::istringstream lines(text.str());
        std::string line;
        for (const char* start : {"GC Pause (", "Mark rate: ", "Average item size: ", "Items marked: ",
                                  "Marking increments: ", "Sweeps: "}) {
            ASSERT_TRUE(std::getline(lines, line)) << text.str();
            EXPECT_EQ(line.rfind(start, 0), 0u) << line;
        }
        EXPECT_FALSE(std::getline(lines, line));
    }
    // Without the settings the collector is incremental again and nothing is written.
    std::remove(dir.file("gcstats.txt").c_str());
    std::remove(dir.file("kqs.cfg").c_str());
    {
        test::ScriptedPlayer<> p;
        EXPECT_TRUE(GC::incremental());
    }
    EXPECT_FALSE(std::ifstream(dir.file("gcstats.txt")).good());
    unsetenv("VEXIL_SYSTEM_CONFIG_DIR");
    ASSERT_EQ(chdir(saved), 0);
}

}  // namespace
}  // namespace vx
