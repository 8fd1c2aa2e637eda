// A movie publishing its camera and microphone on a NetStream of a streaming server, played
// through the headless player (whose cameras are the synthetic ones and whose recording
// device hears a tone), against the loopback test server, which keeps what it is sent: the
// pictures decode to the camera's pattern, the speech comes in rising time, detaching
// stops both, a slow connection makes the publish queue drop, and a player may go while
// it publishes.

#include "media/sound/MediaRegistry.h"
#include "media/sound/NullWaveDevice.h"
#include "media/video/ColorConversion.h"
#include "media/video/h263/H263Decoder.h"
#include "net/PlayerGlobals.h"
#include "stream/StorageServices.h"
#include "tests/stream/KvspTestServer.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {
namespace {

KvspTestServer& server() { return KvspTestServer::get(); }

// A 320 x 240 stage at 10 frames a second with a 160 x 120 Video named vid. The script
// connects nc to the server's application `app`, makes ns on it (tracing its status
// codes), takes the still test pattern as cam and the default microphone as mic (never
// silent); then `script` runs.
std::vector<uint8_t> movie(const std::string& script, const std::string& app = "live")
{
    const std::string start = R"(
        nc = new NetConnection();
        nc.connect("kvsp://127.0.0.1:)" + std::to_string(server().kvsp) + "/" + app + R"(");
        ns = new NetStream(nc);
        ns.onStatus = function(i) { trace(i.code); };
        cam = Camera.get("1");
        mic = Microphone.get();
        mic.setSilenceLevel(0);
    )";
    std::string s = "movie version=8 rect=0,6400,0,4800 rate=10\nbackground #808080\n";
    s += "video 1 codec=h263 width=160 height=120 frames=1\nplace2 1 id=1 name=vid\n";
    s += "script\n" + MiniScript::compile(start + script) + "ClipStop\nend\nframe\n";
    return assembleMovie(s);
}

struct PublishPlayer : ScriptedPlayer<> {
    PublishPlayer()
    {
        storage().settings().setAutomaticAnswer(true);
        input().setInputSignal(12000);
    }
    StorageServices& storage() { return *player.assembly().storage(); }
    NullWaveSystem& input()
    {
        return dynamic_cast<NullWaveSystem&>(player.assembly().globals().media()->inputSystem());
    }
    bool open(const std::vector<uint8_t>& bytes) { return ScriptedPlayer::open(bytes, "file:///vexil-tests/net/movie.qvm"); }
    // Ticks (in real time, the server answering meanwhile) until `done`; false on time-out.
    bool tickUntil(const std::function<bool()>& done, int32_t seconds = 10)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    void call(const std::string& function)
    {
        runner.runFunctionUrl(host, host.level0(), ("asfunction:" + function).c_str(), nullptr);
    }
};

std::vector<PublishedMessage> ofType(const std::vector<PublishedMessage>& all, int32_t type)
{
    std::vector<PublishedMessage> out;
    for (const PublishedMessage& m : all)
        if (m.type == type)
            out.push_back(m);
    return out;
}

size_t countOf(int32_t type) { return ofType(server().published(), type).size(); }

class NetStreamPublishTest : public ::testing::Test {
protected:
    void SetUp() override { server().reset(); }
};

TEST_F(NetStreamPublishTest, TheServerGetsTheCamerasPicturesAndTheMicrophonesSpeechUntilTheyAreDetached)
{
    PublishPlayer p;
    ASSERT_TRUE(p.open(movie(R"(
        vid.attachVideo(cam);
        ns.attachVideo(cam);
        ns.attachAudio(mic);
        ns.publish("mine", "live");
        stop = function() { ns.attachVideo(null); ns.attachAudio(null); trace("stopped " + (ns.time == 0)); };)")));
    ASSERT_TRUE(p.tickUntil([] { return countOf(9) >= 6 && countOf(8) >= 6; }));
    EXPECT_NE(p.take().find("NetStream.Publish.Start|"), std::string::npos);

    const std::vector<PublishedMessage> all = server().published();
    const std::vector<PublishedMessage> video = ofType(all, 9), audio = ofType(all, 8);
    for (const PublishedMessage& m : all)
        EXPECT_EQ(m.stream, 1u);
    // Pictures: a key frame of codec 2 first, in a time that does not go back.
    ASSERT_FALSE(video.front().payload.empty());
    EXPECT_EQ(video.front().payload[0], 0x12);
    for (size_t i = 1; i < video.size(); ++i) {
        EXPECT_GE(int32_t(video[i].timestamp - video[i - 1].timestamp), 0) << i;
        // The speech the pictures' times follow keeps the player's clock: no leap between.
        EXPECT_LT(int32_t(video[i].timestamp - video[i - 1].timestamp), 1000) << i;
    }
    EXPECT_LT(std::abs(int32_t(audio.front().timestamp - video.front().timestamp)), 1000);
    // The first one decodes to the colour bars of the still pattern.
    auto decoder = video::H263Decoder::create(160, 120);
    ASSERT_TRUE(decoder);
    std::vector<uint8_t> rgb(160 * 120 * 4);
    video::RgbImage image;
    image.kind = video::kRgbImage32;
    image.width = 160;
    image.height = 120;
    image.stride = 160 * 4;
    image.pixels = rgb.data();
    ASSERT_EQ(decoder->decode(video.front().payload.data() + 1, video.front().payload.size() - 1, &image), 0);
    // Bars white, green, magenta and black (the same in either byte order), eight across.
    const struct {
        int32_t bar;
        uint8_t red, green, blue;
    } bars[] = {{0, 255, 255, 255}, {3, 0, 255, 0}, {4, 255, 0, 255}, {7, 0, 0, 0}};
    for (const auto& b : bars) {
        const uint8_t* px = rgb.data() + (60 * 160 + b.bar * 20 + 10) * 4;
        EXPECT_NEAR(px[0], b.blue, 24) << "bar " << b.bar;
        EXPECT_NEAR(px[1], b.green, 24) << "bar " << b.bar;
        EXPECT_NEAR(px[2], b.red, 24) << "bar " << b.bar;
    }
    // Speech: 8 kHz frames of 256 samples, their times rising.
    for (size_t i = 0; i < audio.size(); ++i) {
        ASSERT_EQ(audio[i].payload.size(), 65u) << i;
        EXPECT_EQ(audio[i].payload[0], 0x52);
        if (i > 0) {
            EXPECT_GT(int32_t(audio[i].timestamp - audio[i - 1].timestamp), 0) << i;
        }
    }

    // Detached: the talk ends with an empty sound message, and nothing more comes.
    p.call("stop");
    EXPECT_EQ(p.take(), "stopped false|");
    ASSERT_TRUE(p.tickUntil([] {
        const std::vector<PublishedMessage> now = ofType(server().published(), 8);
        return !now.empty() && now.back().payload.empty();
    }));
    p.tick(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t sent = server().published().size();
    p.tick(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server().published().size(), sent);
    // The microphone no longer captures.
    EXPECT_FALSE(p.player.assembly().globals().media()->microphones().front()->running());
}

TEST_F(NetStreamPublishTest, OnlyAPublishingStreamSendsAndASnapshotSendsOnePicture)
{
    PublishPlayer p;
    ASSERT_TRUE(p.open(movie(R"(
        ns.attachVideo(cam, 300);
        ns.attachAudio(mic);
        go = function() { ns.publish("mine"); };
        again = function() { ns.attachVideo(cam, -1); };)")));
    // Attached but not publishing: nothing is sent.
    ASSERT_TRUE(p.tickUntil([] { return server().logCount(R"("name": "createStream")") > 0; }));
    p.tick(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(server().published().empty());
    p.call("go");
    ASSERT_TRUE(p.tickUntil([] { return countOf(9) >= 2 && countOf(8) >= 4; }));
    p.tick(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // One picture, and its end (the codec byte alone) 300 ms later.
    std::vector<PublishedMessage> video = ofType(server().published(), 9);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0].payload[0], 0x12);
    EXPECT_EQ(video[1].payload, std::vector<uint8_t>{2});
    EXPECT_EQ(video[1].timestamp - video[0].timestamp, 300u);
    // A snapshot without an end of its own.
    p.call("again");
    ASSERT_TRUE(p.tickUntil([] { return countOf(9) >= 3; }));
    p.tick(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    video = ofType(server().published(), 9);
    ASSERT_EQ(video.size(), 3u);
    EXPECT_EQ(video[2].payload[0], 0x12);
}

TEST_F(NetStreamPublishTest, TheBandwidthLimitDropsTheSamePicturesOnAFastOrASlowMachine)
{
    // The still pattern at 10 frames a second with a key frame every 5, limited to 1800
    // bytes a second at a fixed quality: a key frame makes more, so pictures are dropped.
    // The player's clock decides which, so a machine that takes longer over each frame
    // sends the very same pictures.
    auto sentPictures = [](int32_t pauseMs) {
        server().reset();
        PublishPlayer p;
        EXPECT_TRUE(p.open(movie(R"(
            cam.setMode(160, 120, 10);
            cam.setQuality(1800, 90);
            cam.setKeyFrameInterval(5);
            ns.publish("mine", "live");
            start = function() { ns.attachVideo(cam); };
            stop = function() { ns.attachVideo(null); ns.attachAudio(mic); };)")));
        EXPECT_TRUE(p.tickUntil([&] { return p.traced.find("NetStream.Publish.Start") != std::string::npos; }));
        p.call("start");
        for (int frame = 0; frame < 30; ++frame) {
            p.tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        // The speech comes after the last picture.
        p.call("stop");
        EXPECT_TRUE(p.tickUntil([] { return countOf(8) > 0; }));
        // Each picture sent: its kind and its time after the first.
        // (The sizes of pictures between key frames vary from one encoder to the next.)
        const std::vector<PublishedMessage> video = ofType(server().published(), 9);
        std::vector<std::pair<int32_t, uint32_t>> sent;
        for (const PublishedMessage& m : video)
            sent.emplace_back(m.payload.empty() ? -1 : m.payload[0], m.timestamp - video.front().timestamp);
        return sent;
    };
    const auto fast = sentPictures(0), slow = sentPictures(60);
    // A key frame and the pictures that follow it, then drops until a second has passed.
    EXPECT_GE(fast.size(), 6u);
    EXPECT_LT(fast.size(), 20u);
    EXPECT_EQ(fast, slow);
}

TEST_F(NetStreamPublishTest, ASlowConnectionMakesThePublishQueueDropFrames)
{
    // The server takes 3000 bytes a second; the camera makes far more.
    PublishPlayer p;
    ASSERT_TRUE(p.open(movie(R"(
        cam.setMode(320, 240, 15);
        cam.setQuality(0, 90);
        cam.setKeyFrameInterval(5);
        ns.setBufferTime(0.5);
        ns.attachVideo(cam);
        ns.publish("mine", "live");
        most = 0;
        _root.onEnterFrame = function() { most = Math.max(most, ns.bufferLength); };
        report = function() { trace("most " + most); };)",
                             "bandwidth/3000")));
    ASSERT_TRUE(p.tickUntil([&] { return p.traced.find("NetStream.Buffer.Full") != std::string::npos; }, 20));
    p.tick(20);
    p.take();
    p.call("report");
    // The backlog never holds much more than twice the half-second limit.
    const std::string most = p.take();
    ASSERT_EQ(most.rfind("most ", 0), 0u) << most;
    EXPECT_LE(std::atof(most.c_str() + 5), 1.2) << most;
    EXPECT_GT(std::atof(most.c_str() + 5), 0.5) << most;
}

TEST_F(NetStreamPublishTest, APlayerMayGoWhilePublishing)
{
    for (int round = 0; round < 2; ++round) {
        PublishPlayer p;
        ASSERT_TRUE(p.open(movie(R"(
            vid.attachVideo(cam);
            _root.attachAudio(mic);
            ns.attachVideo(cam);
            ns.attachAudio(mic);
            ns.publish("mine");
            drop = function() { ns = null; };)")));
        ASSERT_TRUE(p.tickUntil([] { return countOf(9) >= 2 && countOf(8) >= 2; }));
        if (round == 1) {
            // The stream object goes first: the server hears so, and the camera and the
            // microphone go on for the Video and the clip.
            p.call("drop");
            p.runner.sandbox().gc()->collect();
            ASSERT_TRUE(p.tickUntil([] { return server().logCount(R"("name": "deleteStream")") > 0; }));
            p.tick(3);
            EXPECT_TRUE(p.player.assembly().globals().media()->microphones().front()->running());
        }
        server().reset();
    }
}

}  // namespace
}  // namespace vx::test
