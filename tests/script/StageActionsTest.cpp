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
