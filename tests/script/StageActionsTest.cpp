// The actions that work on the whole player: SoundsSilence stops every sound,
// QualityFlip toggles between high and low quality and ElapsedMs reads the player's clock.

#include "movie/player/CorePlayer.h"
#include "tests/script/PlayedMovie.h"
#include "tools/headless/SoundCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vx {
namespace {

using test::frameScript;
using test::playMovie;
using test::setVar;
using test::trace;
using test::var;

TEST(StageActions, QualityFlipTogglesHighAndLow)
{
    test::ScriptedPlayer<> player;
    // Traces _quality (property 19) and _highquality (16).
    const std::string quality = "push \"\" 19\nPropRead\nTraceValue\n";
    const std::string highQuality = "push \"\" 16\nPropRead\nTraceValue\n";
    std::string out = playMovie(
        player, frameScript(quality + "QualityFlip\n" + quality + highQuality + "QualityFlip\n" + quality));
    EXPECT_EQ(out, "HIGH|LOW|0|HIGH|");
    EXPECT_EQ(player.host.quality(), 2);
}

TEST(StageActions, TheTimerCountsFromThePlayersStart)
{
    // getTimer() in the first frame is the time since the player was made: well under a
    // minute here, where the machine's own clock has run for longer than this build took.
    test::ScriptedPlayer<> player;
    const std::string out = playMovie(player, frameScript("push \"t\"\nElapsedMs\nVarWrite\n"
                                                          "push \"t\"\nVarRead\npush 0\nNumLess\nTraceValue\n"
                                                          "push \"t\"\nVarRead\npush 60000\nNumLess\nTraceValue\n"));
    EXPECT_EQ(out, "false|true|");
}

// getTimer() reads the clock the frames run on, from where it stood when the player was
// made: a movie of 10 frames a second that traces it in each frame and in a 100 ms interval
// reads the times of its frames exactly, however fast the machine runs the scripts, also
// when the clock wraps in between.
TEST(StageActions, TheTimerReadsTheClockTheFramesRunOn)
{
    struct LateClock : NullHost {
        explicit LateClock(SharedPlayerState* globals) : NullHost(globals) { setClock(0x80000000u - 50); }
    };
    const std::string stamp = "ElapsedMs\nValueAdd\nTraceValue\n";
    std::string movie = "movie version=8 rate=10\nscript\nFuncDefine \"beat\"\npush \"beat \"\n" + stamp +
                        "end\npush 100\npush \"beat\"\nVarRead\npush 2 \"setInterval\"\nFuncCall\nDiscard\nend\n";
    for (int i = 0; i < 4; ++i)
        movie += "script\npush \"frame \"\n" + stamp + "end\nframe\n";
    test::ScriptedPlayer<LateClock> player;
    // The first frame shows at once; the next comes with the first step of the frame timer.
    // A due interval fires once the timelines have advanced, before their frames' scripts.
    EXPECT_EQ(playMovie(player, movie, 4), "frame 0|frame 10|beat 110|frame 110|beat 210|frame 210|");
}

// A script that waits for the timer to move sees it move by the work it does, the same on
// every machine: the frames come on from where the wait left the clock. A runaway loop meets
// its time limit the same way.
TEST(StageActions, AScriptThatWaitsForTheTimerSeesItMove)
{
    const std::string wait = setVar("start", "ElapsedMs\n") + "busy:\nElapsedMs\n" + var("start") +
                             "NumSubtract\npush 500\nNumLess\nBranchIf busy\n" +
                             trace("ElapsedMs\n" + var("start") + "NumSubtract\n") + trace("ElapsedMs\n");
    const std::string movie = "movie version=8 rate=10\nscript\n" + wait + "end\nframe\nscript\n" +
                              trace("ElapsedMs\n") + "end\nframe\n";
    test::ScriptedPlayer<> player;
    EXPECT_EQ(playMovie(player, movie, 2), "500|500|510|");
    EXPECT_EQ(player.host.window().scriptQuestions, 0);

    test::ScriptedPlayer<> runaway;
    EXPECT_EQ(playMovie(runaway, "movie version=8\nlimits 256 1\nscript\nloop:\nBranch loop\nend\nframe\n"), "");
    EXPECT_EQ(runaway.host.window().scriptQuestions, 1);
}

// Sum of squares of the captured samples from `fromMs` to `toMs`.
double energy(const SoundCapture& capture, int fromMs, int toMs)
{
    const std::vector<int16_t>& s = capture.samples();
    double sum = 0;
    for (size_t i = size_t(fromMs) * 441 / 10 * 2; i < std::min(s.size(), size_t(toMs) * 441 / 10 * 2); ++i)
        sum += double(s[i]) * s[i];
    return sum;
}

TEST(StageActions, SoundsSilenceStopsEverySound)
{
    // A tenth of a second of a square wave, started looped in frame 1 at ten frames a
    // second; frame 3 stops every sound.
    std::string samples;
    for (int i = 0; i < 4410; ++i) {
        char hex[8];
        const int v = (i / 50) % 2 ? 8000 : -8000;
        std::snprintf(hex, sizeof hex, "%02X%02X", v & 0xFF, (v >> 8) & 0xFF);
        samples += hex;
    }
    const std::string movie = "movie rate=10\n"
                              "sound 1 0x3E 4410 " + samples + "\n"
                              "startsound 1 loops=50\n"
                              "frame\n"
                              "frame\n"
                              "script\n"
                              "  SoundsSilence\n"
                              "end\n"
                              "frame\n"
                              "frame\n"
                              "frame\n";
    test::ScriptedPlayer<> player;
    SoundCapture& capture = player.player.capture;
    capture.keepSamples();
    ASSERT_TRUE(player.open(assembleMovie(movie), "file:///silence.qvm"));
    player.tick(4);
    capture.playUntil(500);
    EXPECT_GT(energy(capture, 0, 150), 0);
    EXPECT_EQ(energy(capture, 350, 500), 0);
}

}  // namespace
}  // namespace vx
