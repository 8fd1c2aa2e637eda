// The sound of streams played from the loopback streaming server: a recording played
// through a buffer is heard through the headless player's mixer capture, whole and in step
// with the pictures, in every format; pausing, seeking, closing and receiveAudio(false)
// silence it; a live stream without a buffer plays through an audio stream player, the
// stream's own or that of a clip it is attached to, shaped by the clip's Sound, and is
// heard in the capture with the mix; damaged
// sound is silent; and a server that floods a stream cannot make it hold without bound.

#include "media/sound/MediaRegistry.h"
#include "media/sound/NullWaveDevice.h"
#include "media/sound/ProcessMixer.h"
#include "net/PlayerGlobals.h"
#include "tests/stream/KvspTestServer.h"
#include "tests/stream/StreamClips.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/sound/TestSounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vx::test::serversound {
namespace {

KvspTestServer& server() { return KvspTestServer::get(); }

// A 96 x 64 stage at 10 frames a second with a Video named vid. The script connects nc
// and makes ns on it, which traces its status events and shows in vid; then `script` runs.
std::vector<uint8_t> movie(const std::string& script)
{
    const std::string start = R"(
        nc = new NetConnection();
        nc.connect("kvsp://127.0.0.1:)" + std::to_string(server().kvsp) + R"(/vod");
        ns = new NetStream(nc);
        ns.onStatus = function(i) { trace(i.code); };
        vid.attachVideo(ns);
    )";
    std::string s = "movie version=8 rect=0,1920,0,1280 rate=10\nbackground #000000\nattributes 1\n";
    s += "video 1 codec=screen width=96 height=64 frames=1\nplace2 1 id=1 name=vid\n";
    s += "script\n" + MiniScript::compile(start + script) + "ClipStop\nend\nframe\n";
    return assembleMovie(s);
}

struct SoundPlayer : ScriptedPlayer<> {
    bool open(const std::vector<uint8_t>& movie)
    {
        player.capture.keepSamples();
        return ScriptedPlayer::open(movie, "file:///vexil-tests/net/movie.qvm");
    }
    // Ticks until the server saw `text`, then lets its answer arrive.
    void tickUntilServer(const std::string& text, size_t count = 1)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server().logCount(text) < count && std::chrono::steady_clock::now() < end) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(server().logCount(text), count) << text;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::string tickUntil(const std::string& text, int32_t seconds = 10)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (traced.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return take();
    }
    void call(const std::string& function)
    {
        runner.runFunctionUrl(host, host.level0(), ("asfunction:" + function).c_str(), nullptr);
    }
    // The left channel of what the mixer played.
    std::vector<int16_t> heard() const
    {
        const std::vector<int16_t>& s = player.capture.samples();
        std::vector<int16_t> left(s.size() / 2);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = s[2 * i];
        return left;
    }
    int32_t pictureShown()
    {
        std::vector<uint32_t> pixels;
        int32_t width = 0, height = 0;
        if (!renderStagePixels(host, pixels, width, height))
            return -1;
        for (uint32_t& p : pixels)
            p &= 0xFFFFFF;
        for (int32_t f = 0; f < 20; ++f)
            if (pixels == clipScene(f))
                return f;
        return -1;
    }
    NullWaveSystem& sound() { return dynamic_cast<NullWaveSystem&>(player.assembly().globals().mixer()->system()); }
    size_t streamPlayers() { return player.assembly().globals().mixer()->media().streamPlayerCount(); }
};

size_t silentFrom(const std::vector<int16_t>& left, size_t from)
{
    return size_t(std::count(left.begin() + std::min(from, left.size()), left.end(), 0));
}

class NetStreamServerSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        server().reset();
        server().serveStream("talk", clipWithSound(20));
        server().serveStream("live_talk", clipWithSound(20));
    }
};

TEST_F(NetStreamServerSound, ARecordingsSoundPlaysWholeInStepWithThePictures)
{
    SoundPlayer p;
    ASSERT_TRUE(p.open(movie(R"(ns.setBufferTime(0.5); ns.play("talk");)")));
    p.tickUntilServer(R"("name": "play")");
    int32_t compared = 0;
    for (int32_t tick = 0; tick < 40; ++tick) {
        p.tick();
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
    // Every message once, in order, each for its length, without a gap.
    const std::vector<int16_t> left = p.heard();
    EXPECT_EQ(messagesHeard(left), messageRange(0, 39));
    for (int32_t m = 1; m < 40; ++m)
        EXPECT_EQ(std::count(left.begin(), left.end(), levelOf(m)), kMessageFrames) << m;
    const auto first = std::find(left.begin(), left.end(), levelOf(1));
    const auto last = std::find(left.begin(), left.end(), levelOf(39));
    ASSERT_LT(first, last);
    EXPECT_EQ(std::count(first, last, 0), 0);
}

// The sound of a buffered stream attached to a clip is shaped by the clip's Sound; attached
// to another clip (in a movie of version 8, the stream's sound plays through one clip at a
// time) it follows that one.
TEST_F(NetStreamServerSound, ABufferedStreamsSoundFollowsTheClipItIsAttachedTo)
{
    SoundPlayer p;
    ASSERT_TRUE(p.open(movie(R"(
        _root.createEmptyMovieClip("quiet", 5);
        _root.createEmptyMovieClip("loud", 6);
        new Sound(quiet).setVolume(50);
        quiet.attachAudio(ns);
        ns.setBufferTime(0.5); ns.play("talk");
        move = function() { loud.attachAudio(ns); };)")));
    p.tickUntilServer(R"("name": "play")");
    p.tick(8);
    std::vector<int16_t> left = p.heard();
    const size_t moved = left.size();
    // Messages 1 and 2 at half their levels (which no message has at full volume).
    EXPECT_EQ(std::count(left.begin(), left.end(), int16_t(levelOf(1) / 2)), kMessageFrames);
    EXPECT_EQ(std::count(left.begin(), left.end(), int16_t(levelOf(2) / 2)), kMessageFrames);
    p.call("move");
    p.tick(6);
    // Later messages at full volume (above any halved level).
    const std::vector<int32_t> loud = messagesHeard(p.heard(), moved + 4096);
    ASSERT_FALSE(loud.empty());
    EXPECT_GE(loud.back(), 22);
}

// A second of sound in each format a server sends, without pictures: heard for about a
// second, with the stream's audiocodec.
TEST_F(NetStreamServerSound, EveryFormatPlays)
{
    struct Case {
        const char* name;
        uint8_t format;
        uint32_t messageMs;
        std::vector<uint8_t> (*message)();
        int32_t codec;
    };
    static const uint8_t layer1[4] = {0xFF, 0xFF, 0x10, 0xC0};  // layer I, 44.1 kHz, mono
    const Case cases[] = {
        {"pcm 22 kHz 8-bit", 0x38, 100,
         [] { return testsound::pcm8Bytes(testsound::tone(2205, 22050, 440, 9000, false)); }, 3},
        {"adpcm 44 kHz", 0x1E, 2048 * 1000 / 44100,
         [] { return testsound::encodeAdpcm(testsound::tone(2048, 44100, 440, 9000, false), false, 4); }, 1},
        {"mp3 44 kHz", 0x2E, 3 * 384 * 1000 / 44100, [] { return testsound::toneMp3Frames(3, layer1, 3); }, 2},
        {"speech 8 kHz", 0x52, 64,
         [] { return testsound::encodeSpeech(testsound::tone(512, 8000, 440, 9000, false)); }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KvdWriter kvd;
        uint32_t t = 0;
        for (; t < 1000; t += c.messageMs)
            kvd.audio(t, c.format, c.message());
        server().serveStream("tone", kvd.bytes());
        server().reset();
        SoundPlayer p;
        ASSERT_TRUE(p.open(movie(R"(ns.setBufferTime(0.3); ns.play("tone");
            check = function() { trace(ns.audiocodec); };)")));
        p.tickUntilServer(R"("name": "play")");
        p.tick(25);
        const std::vector<int16_t> left = p.heard();
        size_t first = 0, last = 0;
        for (size_t i = 0; i < left.size(); ++i)
            if (std::abs(int32_t(left[i])) > 200) {
                first = first ? first : i;
                last = i;
            }
        EXPECT_NEAR(double(last - first) / 44100, t / 1000.0, 0.08);
        p.call("check");
        const std::string said = p.take();
        EXPECT_EQ(said.substr(said.size() - std::min<size_t>(said.size(), 2)), std::to_string(c.codec) + "|");
    }
}

TEST_F(NetStreamServerSound, PauseSeekCloseAndReceiveAudioSilenceIt)
{
    SoundPlayer p;
    ASSERT_TRUE(p.open(movie(R"(ns.setBufferTime(0.5); ns.play("talk");
        pause = function() { ns.pause(true); };
        resume = function() { ns.pause(false); };
        seek = function() { ns.seek(1.2); };
        mute = function() { ns.receiveAudio(false); };
        close = function() { ns.close(); };)")));
    p.tickUntilServer(R"("name": "play")");
    p.tick(8);
    const int32_t before = messagesHeard(p.heard()).back();
    // Paused: silent (after the block being mixed) until resumed.
    p.call("pause");
    const size_t paused = p.heard().size();
    p.tickUntilServer(R"("name": "pause")");
    p.tick(6);
    EXPECT_EQ(silentFrom(p.heard(), paused + 4096), p.heard().size() - paused - 4096);
    // Resumed: the server sends from where the stream stood.
    p.call("resume");
    const size_t resumed = p.heard().size();
    p.tickUntilServer(R"("name": "pause")", 2);
    p.tick(6);
    const std::vector<int32_t> after = messagesHeard(p.heard(), resumed);
    ASSERT_FALSE(after.empty());
    // (from the key frame at or before that time: key frames are 400 ms apart)
    EXPECT_GE(after.front(), before - 9);
    EXPECT_LE(after.front(), before + 1);
    EXPECT_EQ(after.front() % 8, 0);
    // Sought: the sound goes on from the key frame before 1.2 s.
    // (The first of them may already be heard by the time the server is seen to have the
    // seek, so the sound is looked at from when it was asked.)
    p.call("seek");
    const size_t sought = p.heard().size();
    p.tickUntilServer(R"("name": "seek")");
    p.tick(4);
    const std::vector<int32_t> moved = messagesHeard(p.heard(), sought);
    const auto from = std::find(moved.begin(), moved.end(), 24);
    ASSERT_NE(from, moved.end());
    EXPECT_EQ(*std::min_element(from, moved.end()), 24);
    // receiveAudio(false): what is queued and what still comes is not heard; the pictures go on.
    p.call("mute");
    const size_t muted = p.heard().size();
    const int32_t picture = p.pictureShown();
    p.tickUntilServer(R"("name": "receiveAudio")");
    p.tick(3);
    EXPECT_EQ(silentFrom(p.heard(), muted + 4096), p.heard().size() - muted - 4096);
    EXPECT_GT(p.pictureShown(), picture);
    // Closed: nothing more.
    p.call("close");
    p.call("resume");
    const size_t closed = p.heard().size();
    p.tick(5);
    EXPECT_EQ(silentFrom(p.heard(), closed + 4096), p.heard().size() - closed - 4096);
}

// Without a buffer time the sound of a live stream plays at once on an audio stream player:
// the stream's own, or that of the clip it is attached to, shaped by the clip's Sound.
TEST_F(NetStreamServerSound, ALiveStreamPlaysThroughTheClipItIsAttachedTo)
{
    for (const bool attached : {false, true}) {
        SCOPED_TRACE(attached);
        server().reset();
        SoundPlayer p;
        ASSERT_TRUE(p.open(movie(std::string(attached ? R"(
            _root.createEmptyMovieClip("speaker", 5);
            voice = new Sound(speaker); voice.setVolume(50);
            speaker.attachAudio(ns);)" : "") + R"(
            ns.play("live_talk");
            check = function() { trace(ns.audiocodec + " " + ns.liveDelay); };
            detach = function() { speaker.attachAudio(false); };
            stop = function() { ns.close(); };)")));
        p.tickUntilServer(R"("name": "play")");
        p.tick(2);
        p.call("check");
        // The stream's codec, and the sound its player holds as the live delay.
        const std::string said = p.take();
        const size_t at = said.rfind("3 ");
        ASSERT_NE(at, std::string::npos) << said;
        EXPECT_GT(std::stod(said.substr(at + 2)), 0.05) << said;
        ASSERT_EQ(p.streamPlayers(), 1u);
        // Heard with the mix, as the desktop's sound server mixes the player's outputs: each
        // message at its level, or at half with the clip's Sound.
        p.tick(30);
        std::vector<int32_t> levels;
        for (int16_t s : p.heard())
            if (s != 0 && (levels.empty() || levels.back() != s))
                levels.push_back(s);
        ASSERT_FALSE(levels.empty());
        const int32_t scale = attached ? 2 : 1;
        EXPECT_NEAR(levels.front(), levelOf(0) / scale, 2);
        EXPECT_NEAR(levels.back(), levelOf(39) / scale, 2);
        EXPECT_GE(levels.size(), 30u);
        if (!attached) {
            EXPECT_EQ(messagesHeard(p.heard()), messageRange(0, 39));
        }
        if (attached) {
            // Detached: the clip's player hears the end and goes once it played out.
            p.call("detach");
            p.tick(2);
            EXPECT_EQ(p.streamPlayers(), 0u);
        } else {
            // Closed: the stream's player goes (none is left to count as heard).
            p.call("stop");
            EXPECT_EQ(p.streamPlayers(), 0u);
        }
    }
}

// A live stream whose sound ends (an empty sound message) before its buffer time is
// filled plays what it holds at once.
TEST_F(NetStreamServerSound, ALiveStreamWhoseSoundEndsPlaysWithoutFillingItsBuffer)
{
    KvdWriter kvd;
    for (int32_t m = 0; m < 10; ++m)
        kvd.audio(uint32_t(m) * kMessageMs, kPcm44kMono16, levelMessage(m));
    kvd.tag(8, 10 * kMessageMs, {});  // no format byte, no samples
    server().serveStream("live_short", kvd.bytes());
    SoundPlayer p;
    ASSERT_TRUE(p.open(movie(R"(ns.setBufferTime(5); ns.play("live_short");)")));
    p.tickUntilServer(R"("name": "play")");
    p.tick(12);
    EXPECT_EQ(messagesHeard(p.heard()), messageRange(0, 9));
    EXPECT_NE(p.take().find("NetStream.Buffer.Full"), std::string::npos);
}

TEST_F(NetStreamServerSound, DamagedSoundIsSilentAndTheRestPlays)
{
    KvdWriter kvd;
    int32_t m = 0;
    for (; m < 20; ++m) {
        kvd.audio(uint32_t(m) * kMessageMs, kPcm44kMono16, levelMessage(m));
        if (m == 4)
            kvd.audio(uint32_t(m) * kMessageMs + 10, 0xFE, {1, 2, 3});      // a format nobody reads
        if (m == 8)
            kvd.audio(uint32_t(m) * kMessageMs + 10, kPcm44kMono16, {7});   // half a sample
        if (m == 12)
            kvd.audio(uint32_t(m) * kMessageMs + 10, 0x2E, {0xFF, 0xFB});    // a cut MPEG header
    }
    server().serveStream("hurt", kvd.bytes());
    SoundPlayer p;
    ASSERT_TRUE(p.open(movie(R"(ns.setBufferTime(0.3); ns.play("hurt");)")));
    p.tickUntilServer(R"("name": "play")");
    p.tick(20);
    const std::vector<int32_t> heard = messagesHeard(p.heard());
    for (int32_t k : {0, 3, 5, 7, 9, 11, 13, 19})
        EXPECT_NE(std::find(heard.begin(), heard.end(), k), heard.end()) << k;
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
}

// A server that sends far ahead of what the stream plays: what the stream holds is bounded
// (the rest is dropped), whether the player takes the messages as they come or is busy.
TEST_F(NetStreamServerSound, AFloodingServerCannotMakeTheStreamHoldWithoutBound)
{
    for (const bool ticking : {true, false}) {
        SCOPED_TRACE(ticking);
        server().reset();
        SoundPlayer p;
        ASSERT_TRUE(p.open(movie(R"(
            ns.setBufferTime(600);
            ns.play("live_talk");
            flood = function() { nc.call("streamFlood", null, 1, 160, 524288); };
            check = function() { trace("held " + ns.bufferLength); };)")));
        p.tickUntilServer(R"("name": "play")");
        p.take();
        p.call("flood");
        if (!ticking) {
            // Busy while the whole flood arrives: the server says when the player's
            // connection has read the last byte of it.
            p.tick();
            ASSERT_TRUE(waitFor([] { return server().logCount(R"("flood_done")") > 0; }, 60000));
        }
        // 80 MB take a while on a busy machine.
        EXPECT_NE(p.tickUntil("Test.Flood.Done", 60).find("Test.Flood.Done"), std::string::npos);
        // (The server's word comes before the next round resets its log.)
        EXPECT_TRUE(waitFor([] { return server().logCount(R"("flood_done")") > 0; }, 60000));
        p.tick(2);
        p.call("check");
        // 160 pictures of half a megabyte 100 ms apart (16 s): at most 32 MB are kept.
        const std::string said = p.take();
        const size_t at = said.find("held ");
        ASSERT_NE(at, std::string::npos) << said;
        const double held = std::stod(said.substr(at + 5));
        // (The buffer length spans the times of the first and last message kept, so pictures
        // dropped between them may stretch it past what the bytes held would play for.)
        EXPECT_GT(held, 1.0);
        EXPECT_LT(held, ticking ? 12.0 : 6.5);
    }
}

}  // namespace
}  // namespace vx::test::serversound
