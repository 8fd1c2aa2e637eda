// The sound of KVD files played by NetStream over a connection to null: heard through the
// headless player's mixer capture, in step with the pictures, silent while paused, from the
// new place after a seek and not at all after close; every sound format of the files, and
// damaged audio tags.

#include "tests/stream/StreamClips.h"
#include "tests/support/KvdWriter.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/sound/TestSounds.h"
#include "tools/video/ScreenVideoWriter.h"
#include "tools/video/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::clipWithSound;
using test::kMessageFrames;
using test::kMessageMs;
using test::kPcm44kMono16;
using test::levelMessage;
using test::levelOf;
using test::messageOf;
using test::messageRange;
using test::messagesHeard;

constexpr size_t kRate = 44100;

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const char* const kPlayer = R"(
    nc = new NetConnection(); nc.connect(null);
    ns = new NetStream(nc);
    ns.onStatus = function(info) { trace(info.code); };
    vid.attachVideo(ns);
)";

struct Played {
    test::TempDir dir;
    test::ScriptedPlayer<> player;
    bool open(const std::vector<uint8_t>& file, const std::vector<std::string>& scripts)
    {
        writeFile(dir.file("clip.kvd"), file);
        player.player.capture.keepSamples();
        return player.open(test::videoStageMovie(scripts), "file://" + dir.file("movie.qvm"));
    }
    // The left channel of what was heard.
    std::vector<int16_t> heard() const
    {
        const std::vector<int16_t>& s = player.player.capture.samples();
        std::vector<int16_t> left(s.size() / 2);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = s[2 * i];
        return left;
    }
    int32_t pictureShown()
    {
        std::vector<uint32_t> pixels;
        int32_t width = 0, height = 0;
        if (!renderStagePixels(player.host, pixels, width, height))
            return -1;
        for (uint32_t& p : pixels)
            p &= 0xFFFFFF;
        for (int32_t f = 0; f < 40; ++f)
            if (pixels == test::clipScene(f))
                return f;
        return -1;
    }
};

TEST(NetStreamSound, TheFilesSoundPlaysWholeInStepWithThePictures)
{
    Played p;
    std::vector<std::string> frames(60);
    frames[0] = std::string(kPlayer) + R"(ns.play("clip.kvd");)";
    ASSERT_TRUE(p.open(clipWithSound(20), frames));
    int32_t compared = 0;
    for (int32_t tick = 0; tick < 40; ++tick) {
        p.player.tick();
        const std::vector<int16_t> left = p.heard();
        const int32_t shown = p.pictureShown();
        const int32_t sounding = left.empty() ? -1 : messageOf(left.back());
        if (shown > 0 && sounding >= 0 && shown < 19) {
            // The picture of the sound being heard, within a frame.
            EXPECT_LE(std::abs(int32_t(sounding * kMessageMs) - shown * 100), 100) << "tick " << tick;
            ++compared;
        }
    }
    EXPECT_GT(compared, 10);
    p.player.tick(10);
    EXPECT_NE(p.player.take().find("NetStream.Play.Stop|"), std::string::npos);
    // Every message once, in order, each for its length (the first fades in).
    const std::vector<int16_t> left = p.heard();
    EXPECT_EQ(messagesHeard(left), messageRange(0, 39));
    for (int32_t m = 1; m < 40; ++m)
        EXPECT_EQ(std::count(left.begin(), left.end(), levelOf(m)), kMessageFrames) << m;
    // Without a gap.
    const auto first = std::find(left.begin(), left.end(), levelOf(1));
    const auto last = std::find(left.begin(), left.end(), levelOf(39));
    ASSERT_LT(first, last);
    EXPECT_EQ(std::count(first, last, 0), 0);
}

TEST(NetStreamSound, PauseIsSilentSeekMovesTheSoundCloseEndsIt)
{
    Played p;
    std::vector<std::string> frames(60);
    frames[0] = std::string(kPlayer) + R"(ns.play("clip.kvd");)";
    frames[10] = R"(ns.pause(true); t = ns.time;)";
    frames[20] = R"(trace(ns.time == t); ns.pause(false); ns.onStatus = undefined;)";
    frames[25] = R"(ns.seek(2.5);)";
    frames[30] = R"(ns.close();)";
    ASSERT_TRUE(p.open(clipWithSound(40), frames));
    p.player.tick(11);
    const size_t paused = p.heard().size();
    const int32_t before = messagesHeard(p.heard()).back();
    p.player.tick(8);
    const size_t resumed = p.heard().size();
    p.player.tick(2);
    EXPECT_NE(p.player.take().find("true|"), std::string::npos);
    // Silent from the end of the message being heard until the resume.
    const std::vector<int16_t> left = p.heard();
    const size_t quiet = paused + kMessageFrames + 2048;
    ASSERT_LT(quiet, resumed);
    EXPECT_EQ(std::count(left.begin() + quiet, left.begin() + resumed, 0), int64_t(resumed - quiet));
    p.player.tick(3);
    const size_t seeking = p.heard().size();
    // The sound goes on from where it stopped.
    const std::vector<int32_t> after = messagesHeard(p.heard(), paused, seeking);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after, messageRange(after.front(), after.back()));
    EXPECT_GE(after.front(), before);
    EXPECT_LE(after.front(), before + 1);
    p.player.tick(6);
    const size_t closing = p.heard().size();
    // After the seek, from the key frame at 2.8 s on.
    const std::vector<int32_t> moved = messagesHeard(p.heard(), seeking, closing);
    const auto sought = std::find(moved.begin(), moved.end(), 56);
    ASSERT_NE(sought, moved.end());
    EXPECT_EQ(std::vector<int32_t>(sought, moved.end()), messageRange(56, moved.back()));
    EXPECT_GT(moved.back(), 60);
    p.player.tick(5);
    const std::vector<int16_t> end = p.heard();
    const size_t quietAgain = closing + 4096 + 2048;
    EXPECT_EQ(std::count(end.begin() + quietAgain, end.end(), 0), int64_t(end.size() - quietAgain));
}

// One second of sound in each format the files carry, without pictures: heard for about
// a second at its pitch, and the stream time follows it. Speech coded at 8 or 16 kHz is
// heard at its own speed whatever its rate bits say.
TEST(NetStreamSound, EveryFormatOfTheFilesPlays)
{
    struct Case {
        const char* name;
        uint8_t format;
        uint32_t messageMs;
        std::vector<uint8_t> (*message)(uint32_t index);
        int32_t codec;
        double hz;
    };
    static const uint8_t layer1[4] = {0xFF, 0xFF, 0x10, 0xC0};  // layer I, 44.1 kHz, mono
    const Case cases[] = {
        {"pcm 22 kHz 8-bit", 0x38, 100,
         [](uint32_t) { return testsound::pcm8Bytes(testsound::tone(2205, 22050, 440, 9000, false)); }, 3, 440},
        {"pcm 11 kHz stereo", 0x07, 100,
         [](uint32_t) { return testsound::pcm16Bytes(testsound::tone(1102, 11025, 440, 9000, true)); }, 0, 440},
        {"adpcm 44 kHz", 0x1E, 2048 * 1000 / 44100,
         [](uint32_t) { return testsound::encodeAdpcm(testsound::tone(2048, 44100, 440, 9000, false), false, 4); }, 1,
         440},
        {"mp3 44 kHz", 0x2E, 3 * 384 * 1000 / 44100,
         [](uint32_t) { return testsound::toneMp3Frames(3, layer1, 3); }, 2, 3.0 / 64 * 44100},
        {"speech 8 kHz", 0x52, 64,
         [](uint32_t) { return testsound::encodeSpeech(testsound::tone(512, 8000, 440, 9000, false)); }, 5, 440},
        {"speech 8 kHz, rate bits of 44 kHz", 0x5E, 64,
         [](uint32_t) { return testsound::encodeSpeech(testsound::tone(512, 8000, 440, 9000, false)); }, 5, 440},
        {"speech 16 kHz", 0x42, 32,
         [](uint32_t) { return testsound::encodeSpeech(testsound::tone(512, 16000, 880, 9000, false)); }, 4, 880},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::KvdWriter kvd;
        uint32_t t = 0;
        for (; t < 1000; t += c.messageMs)
            kvd.audio(t, c.format, c.message(t));
        Played p;
        std::vector<std::string> frames(40);
        frames[0] = std::string(kPlayer) + R"(ns.play("clip.kvd");)";
        frames[25] = R"(trace(ns.audiocodec + " " + Math.round(ns.time * 10));)";
        ASSERT_TRUE(p.open(kvd.bytes(), frames));
        p.player.tick(30);
        const std::string said = p.player.take();
        EXPECT_NE(said.find("NetStream.Play.Stop|"), std::string::npos) << said;
        const std::string time = std::to_string(c.codec) + " " + std::to_string(std::lround((t - c.messageMs) / 100.0)) + "|";
        EXPECT_EQ(said.substr(said.size() - std::min(said.size(), time.size())), time);
        const std::vector<int16_t> left = p.heard();
        size_t first = 0, last = 0;
        for (size_t i = 0; i < left.size(); ++i)
            if (std::abs(int32_t(left[i])) > 200) {
                first = first ? first : i;
                last = i;
            }
        EXPECT_NEAR(double(last - first) / kRate, t / 1000.0, 0.06);
        // Rising crossings with some hysteresis, so that the speech codec's noise near zero
        // does not count.
        int32_t crossings = 0;
        bool low = false;
        for (size_t i = first + kRate / 10; i < first + kRate * 8 / 10 && i < left.size(); ++i) {
            if (left[i] < -1000)
                low = true;
            else if (low && left[i] > 1000)
                low = false, ++crossings;
        }
        EXPECT_NEAR(crossings / 0.7, c.hz, c.hz * 0.03);
    }
}

TEST(NetStreamSound, ASoundThatChangesItsRateMidwayKeepsEveryMessagesLength)
{
    // 44.1 kHz, then 11,025 Hz, then 44.1 kHz again: each message lasts its 50 ms.
    test::KvdWriter kvd;
    for (int32_t m = 0; m < 12; ++m) {
        const bool slow = m >= 4 && m < 8;
        const std::vector<int16_t> samples(slow ? kMessageFrames / 4 : kMessageFrames, levelOf(m));
        kvd.audio(uint32_t(m) * kMessageMs, slow ? 0x36 : kPcm44kMono16, testsound::pcm16Bytes(samples));
    }
    Played p;
    std::vector<std::string> frames(40);
    frames[0] = std::string(kPlayer) + R"(ns.play("clip.kvd");)";
    ASSERT_TRUE(p.open(kvd.bytes(), frames));
    p.player.tick(30);
    const std::vector<int16_t> left = p.heard();
    EXPECT_EQ(messagesHeard(left), messageRange(0, 11));
    for (int32_t m = 1; m < 12; ++m)
        EXPECT_NEAR(double(std::count(left.begin(), left.end(), levelOf(m))), double(kMessageFrames), 8) << m;
}

TEST(NetStreamSound, DamagedAudioTagsAreSilentAndTheRestPlays)
{
    test::KvdWriter kvd;
    int32_t m = 0;
    for (; m < 4; ++m)
        kvd.audio(uint32_t(m) * kMessageMs, kPcm44kMono16, levelMessage(m));
    kvd.tag(8, 200, {});                        // no format byte
    kvd.audio(210, 0x7E, {1, 2, 3, 4});         // a format no decoder reads
    kvd.audio(220, 0xFF, levelMessage(9));
    kvd.audio(230, kPcm44kMono16, {0x10});      // half a sample
    kvd.audio(240, 0x2E, {0xFF, 0xFB, 0x90});   // a cut MPEG header
    kvd.audio(250, 0x1E, {0xFF});               // ADPCM of one byte
    kvd.audio(260, 0x5A, {1, 2, 3});            // speech shorter than a frame
    for (m = 6; m < 10; ++m)
        kvd.audio(uint32_t(m) * kMessageMs, kPcm44kMono16, levelMessage(m));
    Played p;
    std::vector<std::string> frames(40);
    frames[0] = std::string(kPlayer) + R"(ns.play("clip.kvd");)";
    ASSERT_TRUE(p.open(kvd.bytes(), frames));
    p.player.tick(30);
    EXPECT_NE(p.player.take().find("NetStream.Play.Stop|"), std::string::npos);
    const std::vector<int32_t> heard = messagesHeard(p.heard());
    EXPECT_EQ(heard, (std::vector<int32_t>{0, 1, 2, 3, 6, 7, 8, 9}));

    // A player that goes while its stream sounds, and a stream let go by its script.
    Played q;
    ASSERT_TRUE(q.open(clipWithSound(20), {std::string(kPlayer) + R"(ns.play("clip.kvd");)", "", "", "ns = undefined;"}));
    q.player.tick(5);
    EXPECT_FALSE(messagesHeard(q.heard()).empty());
    q.player.host.unloadAll();
    q.player.tick(2);
}


// The file's sound is shaped as the first clip that plays it, and without one as the
// main timeline: its Sound object, like the player's own, sets how loud it is heard.
TEST(NetStreamSound, TheSoundFollowsTheTransformOfItsClipOrOfTheMainTimeline)
{
    struct Case {
        const char* script;
        int16_t level;  // the level message 20 is heard at
    };
    const Case cases[] = {
        {"", levelOf(20)},
        {"s = new Sound(); s.setVolume(50);", int16_t(levelOf(20) / 2)},
        {"s = new Sound(_root); s.setVolume(50);", int16_t(levelOf(20) / 2)},
        {"s = new Sound(_root); s.setVolume(50); t = new Sound(); t.setVolume(50);", int16_t(levelOf(20) / 4)},
        {"_root.createEmptyMovieClip('holder', 1); holder.attachAudio(ns); s = new Sound(holder); s.setVolume(50);",
         int16_t(levelOf(20) / 2)},
        {"_root.createEmptyMovieClip('holder', 1); holder.attachAudio(ns); s = new Sound(holder); s.setVolume(0);"
         "t = new Sound(_root); t.setVolume(100);",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Played p;
        std::vector<std::string> frames(40);
        frames[0] = std::string(kPlayer) + c.script + R"(ns.play("clip.kvd");)";
        ASSERT_TRUE(p.open(clipWithSound(20), frames));
        p.player.tick(30);
        const std::vector<int16_t> left = p.heard();
        int64_t near = 0;
        for (int16_t s : left)
            near += std::abs(s - c.level) <= 2 && (c.level != 0 || s == 0);
        EXPECT_GT(near, int64_t(kMessageFrames) / 2);
        if (c.level == 0) {
            EXPECT_EQ(std::count(left.begin(), left.end(), int16_t(0)), int64_t(left.size()));
        }
    }
}


// A new play on a paused stream plays: the new file is heard from its start, and is not
// held silent by the pause of the file before it.
TEST(NetStreamSound, PlayingAgainAfterAPauseIsHeard)
{
    Played p;
    std::vector<std::string> frames(60);
    frames[0] = std::string(kPlayer) + R"(ns.play("clip.kvd");)";
    frames[5] = R"(ns.pause(true);)";
    frames[10] = R"(ns.play("clip.kvd");)";
    ASSERT_TRUE(p.open(clipWithSound(20), frames));
    p.player.tick(10);
    const size_t replayed = p.heard().size();
    p.player.tick(40);
    EXPECT_NE(p.player.take().find("NetStream.Play.Stop|"), std::string::npos);
    const std::vector<int32_t> heard = messagesHeard(p.heard(), replayed);
    ASSERT_FALSE(heard.empty());
    EXPECT_LE(heard.front(), 1);
    EXPECT_EQ(heard, messageRange(heard.front(), 39));
}

}  // namespace
}  // namespace vx
