// NetStream on a streaming server as movies use it, against the loopback test server of
// servers/ (which streams the KVD files the tests put in its folder): a recorded stream
// through a buffer into a Video with its status events in order, a live stream without a
// buffer, pausing, seeking and closing, publishing data messages, the server's calls on a
// stream, and a server that sends damaged messages.

#include "tests/stream/KvspTestServer.h"
#include "tests/stream/StreamClips.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {
namespace {

KvspTestServer& server() { return KvspTestServer::get(); }

// A 96 x 64 stage at 10 frames a second with a Video named vid, allowed the network. The
// script connects nc (which traces its status codes) and makes ns, a stream on it that
// traces its status events and shows in vid; then `script` runs.
std::vector<uint8_t> movie(const std::string& script)
{
    const std::string start = R"(
        nc = new NetConnection();
        nc.onStatus = function(info) { trace(info.code); };
        nc.connect("kvsp://127.0.0.1:)" + std::to_string(server().kvsp) + R"(/vod");
        ns = new NetStream(nc);
        ns.onStatus = function(i) { trace(i.code + " " + i.level); };
        vid.attachVideo(ns);
    )";
    std::string s = "movie version=8 rect=0,1920,0,1280 rate=10\nbackground #000000\nattributes 1\n";
    s += "video 1 codec=screen width=96 height=64 frames=1\nplace2 1 id=1 name=vid\n";
    s += "script\n" + MiniScript::compile(start + script) + "ClipStop\nend\nframe\n";
    return assembleMovie(s);
}

struct ServerPlayer : ScriptedPlayer<> {
    bool open(const std::vector<uint8_t>& movie) { return ScriptedPlayer::open(movie, "file:///vexil-tests/net/movie.qvm"); }
    // Ticks until the server saw `text` `count` times, then lets its answer arrive.
    void tickUntilServer(const std::string& text, size_t count = 1)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server().logCount(text) < count && std::chrono::steady_clock::now() < end) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GE(server().logCount(text), count) << text;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Ticks until the trace holds text; returns the whole trace since the last take.
    std::string tickUntil(const std::string& text)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (traced.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return take();
    }
    std::vector<uint32_t> stage()
    {
        std::vector<uint32_t> pixels;
        int32_t width = 0, height = 0;
        EXPECT_TRUE(renderStagePixels(host, pixels, width, height));
        for (uint32_t& p : pixels)
            p &= 0xFFFFFF;
        return pixels;
    }
    // Runs the movie's function of that name (as an "asfunction:" link would).
    void call(const std::string& function)
    {
        runner.runFunctionUrl(host, host.level0(), ("asfunction:" + function).c_str(), nullptr);
    }
    // The frame of the clip on the stage, or -1.
    int32_t shownFrame(int32_t frames = 20)
    {
        const std::vector<uint32_t> pixels = stage();
        for (int32_t f = 0; f < frames; ++f)
            if (pixels == clipScene(f))
                return f;
        return -1;
    }
};

const std::string kPlay = R"("name": "play")";

// The trace lines that start with one of the prefixes.
std::string linesStarting(const std::string& trace, const char* a, const char* b = nullptr)
{
    std::string out;
    size_t at = 0;
    while (at < trace.size()) {
        const size_t end = trace.find('|', at);
        const std::string line = trace.substr(at, end - at);
        if (line.rfind(a, 0) == 0 || (b && line.rfind(b, 0) == 0))
            out += line + "|";
        at = end == std::string::npos ? trace.size() : end + 1;
    }
    return out;
}

class NetStreamServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server().reset();
        server().serveStream("clip", clipFile(20, {300, 600}));
        server().serveStream("live_cam", clipFile(20));
    }
};

// A picture drawn of the Video reads the server's stream: it is drawn for a movie of the
// server's own host, and refused to a movie of this machine, which may reach the network
// but not read what comes from it.
TEST_F(NetStreamServerTest, APictureOfTheVideoIsDrawnOnlyForAMovieThatMayReadTheServer)
{
    struct Case {
        const char* movieUrl;
        const char* expected;
    } cases[] = {{"file:///vexil-tests/net/movie.qvm", "drawn -5 true|"},
                 {"http://127.0.0.1/vexil-tests/movie.qvm", "drawn 0 false|"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movieUrl);
        ServerPlayer p;
        ASSERT_TRUE(p.ScriptedPlayer::open(movie(R"(
            draw = function() {
                BD = vexil.display.BitmapData;
                p = new BD(96, 64, false, 1193046);
                trace("drawn " + p.draw(vid) + " " + (p.getPixel(48, 32) == 1193046));
            };
            ns.play("clip");)"), c.movieUrl));
        p.tickUntilServer(kPlay);
        for (int32_t i = 0; i < 40 && p.shownFrame() < 0; ++i)
            p.tick();
        ASSERT_GE(p.shownFrame(), 0);
        p.take();
        p.call("draw");
        EXPECT_EQ(linesStarting(p.take(), "drawn"), c.expected);
    }
}

TEST_F(NetStreamServerTest, ARecordedStreamPlaysThroughItsBufferIntoTheVideo)
{
    ServerPlayer p;
    ASSERT_TRUE(p.open(movie(R"(
        ns.onMetaData = function(m) { trace("meta " + m.duration + " " + m.width); };
        ns.onCuePoint = function(c) { trace("cue " + c.time + " " + this.time); };
        ns.setBufferTime(1);
        ns.play("clip");)")));
    p.tickUntilServer(kPlay);
    // The pictures follow the stream clock from the first frame to the last, which stays.
    int32_t first = -1, last = -1, frames = 0;
    for (int32_t i = 0; i < 40; ++i) {
        p.tick();
        const int32_t f = p.shownFrame();
        if (f >= 0 && f != last)
            ++frames;
        if (f >= 0 && first < 0)
            first = f;
        if (f >= 0)
            last = f;
    }
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 19);
    EXPECT_GE(frames, 15);
    const std::string said = p.take();
    // The server's reports as they came, the buffer's as it filled, drained and ran dry (the
    // buffer's checks come once a second, so where they fall among the handlers' calls
    // depends on the phase of the clock).
    EXPECT_EQ(linesStarting(said, "NetStream.", "NetConnection."),
              "NetConnection.Connect.Success|NetStream.Play.Reset status|NetStream.Play.Start status|"
              "NetStream.Play.Stop status|NetStream.Buffer.Full status|NetStream.Buffer.Flush status|"
              "NetStream.Buffer.Empty status|");
    EXPECT_EQ(linesStarting(said, "meta", "cue"), "meta 2 96|cue 0.3 0.3|cue 0.6 0.6|");
    // The stream asked for its buffer time when it was made; play named the stream.
    const std::string log = server().log();
    EXPECT_NE(log.find(R"("buffer_length": [{"stream": 1, "ms": 1000}])"), std::string::npos) << log;
    EXPECT_NE(log.find(R"("name": "play", "id": 0.0, "object": null, "args": ["clip"], "stream": 1)"),
              std::string::npos)
        << log;
}

TEST_F(NetStreamServerTest, ALiveStreamWithoutBufferShowsTheFramesAsTheyCome)
{
    ServerPlayer p;
    ASSERT_TRUE(p.open(movie(R"(
        ns.play("live_cam");
        check = function() { trace(ns.time + " " + ns.bufferTime + " " + ns.liveDelay); };)")));
    p.tickUntilServer(kPlay);
    // Every frame is shown in its turn, none held back for a clock, the last one stays. The
    // frames come over the socket as the server sends them: the player ticks until the last
    // one and the stream's stop arrived (or a generous deadline passed), however busy the
    // machine is.
    std::vector<int32_t> shown;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((shown.empty() || shown.back() != 19 || p.traced.find("Play.Stop") == std::string::npos) &&
           std::chrono::steady_clock::now() < end) {
        p.tick();
        const int32_t f = p.shownFrame();
        if (f >= 0 && (shown.empty() || shown.back() != f))
            shown.push_back(f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(shown.back(), 19);
    p.call("check");
    // (The stream's reports may come while the player waits for the server's word on play.)
    EXPECT_EQ(linesStarting(p.take(), "NetStream.", "1.9"),
              "NetStream.Play.Reset status|NetStream.Play.Start status|NetStream.Play.Stop status|1.9 0 0|");
}

TEST_F(NetStreamServerTest, PauseSeekAndCloseGoToTheServer)
{
    ServerPlayer p;
    ASSERT_TRUE(p.open(movie(R"(
        ns.play("clip");
        ns.receiveAudio(false);
        check = function() { trace(ns.time + " " + ns.bufferTime); };
        pause = function() { ns.pause(true); };
        resume = function() { ns.pause(); };
        seek = function() { ns.seek(1.5); };
        close = function() { ns.close(); trace(ns.time + " " + ns.bufferLength); };
        gone = function() { delete _root.ns; };)")));
    p.tickUntilServer(kPlay);
    // A recording without a buffer time gets a tenth of a second.
    p.tick(8);
    p.call("check");
    const int32_t shown = p.shownFrame();
    EXPECT_GT(shown, 2);
    std::string said = p.take();
    EXPECT_NE(said.find("NetStream.Play.Start status|"), std::string::npos) << said;
    EXPECT_NE(said.find(" 0.1|"), std::string::npos) << said;
    // Paused: the buffer is dropped and the picture stands still; the server hears the time.
    p.call("pause");
    p.tickUntilServer(R"("name": "pause")");
    p.tick(5);
    EXPECT_EQ(p.shownFrame(), shown);
    // Resumed: the server starts again where the stream stood.
    p.call("resume");
    p.tickUntilServer(R"("name": "pause")", 2);
    p.tick(5);
    EXPECT_GT(p.shownFrame(), shown);
    said = p.take();
    EXPECT_NE(said.find("NetStream.Pause.Notify status|NetStream.Unpause.Notify status|"), std::string::npos) << said;
    // A seek restarts the stream at the key frame before the place sought.
    p.call("seek");
    p.tickUntilServer(R"("name": "seek")");
    p.tick();
    said = p.take();
    EXPECT_NE(said.find("NetStream.Seek.Notify status|NetStream.Play.Start status|"), std::string::npos) << said;
    p.tick(3);
    EXPECT_GE(p.shownFrame(), 12);
    // (On a busy machine the buffer's reports on the restarted stream may come later than
    // the first tick: they are not what the close is checked for.)
    p.take();
    p.call("close");
    EXPECT_EQ(p.take().substr(0, 4), "0 0|");
    p.tickUntilServer(R"("name": "closeStream")");
    // A stream whose object goes is deleted on the server.
    p.call("gone");
    p.runner.sandbox().gc()->collect();
    p.tickUntilServer(R"("name": "deleteStream")");
    const std::string log = server().log();
    EXPECT_NE(log.find(R"("name": "pause", "id": 0.0, "object": null, "args": [true, )"), std::string::npos) << log;
    EXPECT_NE(log.find(R"("name": "pause", "id": 0.0, "object": null, "args": ["<undefined>", )"), std::string::npos)
        << log;
    EXPECT_NE(log.find(R"("name": "seek", "id": 0.0, "object": null, "args": [1500.0], "stream": 1)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(R"("name": "receiveAudio", "id": 0.0, "object": null, "args": [false], "stream": 1)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(R"("name": "deleteStream", "id": 0.0, "object": null, "args": [1.0], "stream": 0)"),
              std::string::npos)
        << log;
}

TEST_F(NetStreamServerTest, PublishingSendsDataMessagesAndABadNameClosesTheStream)
{
    ServerPlayer p;
    ASSERT_TRUE(p.open(movie(R"(
        ns.onChat = function(who, text) { trace("chat " + who + " " + text); };
        ns.send("onChat", "early", "ignored");
        ns.publish("mine", "live");
        ns.send("onChat", "ann", "hello");
        taken = function() { ns.publish("taken"); };)")));
    // The server sends the data message back on the stream, so the stream's handler hears it.
    const std::string said = p.tickUntil("chat ");
    EXPECT_NE(said.find("NetStream.Publish.Start status|chat ann hello|"), std::string::npos) << said;
    EXPECT_EQ(said.find("early"), std::string::npos) << said;
    // A name the server refuses closes the stream.
    p.call("taken");
    p.tickUntilServer(R"("name": "closeStream")");
    p.tick();
    EXPECT_NE(p.take().find("NetStream.Publish.BadName error|"), std::string::npos);
    const std::string log = server().log();
    EXPECT_NE(log.find(R"("name": "publish", "id": 0.0, "object": null, "args": ["mine", "live"], "stream": 1)"),
              std::string::npos)
        << log;
}

TEST_F(NetStreamServerTest, TheServerCallsTheStreamsMethodsAndHearsTheirResults)
{
    ServerPlayer p;
    ASSERT_TRUE(p.open(movie(R"(
        ns.onCue = function(name) { trace("cue " + name + " " + (this == ns)); return name + "!"; };
        nc.call("streamCall", null, 1, "onCue", 5, "intro");
        ask = function() { nc.call("lastClientReply", { onResult: function(r) { trace(r); } }); };
        missing = function() { nc.call("streamCall", null, 1, "onMissing", 7, "x"); };
        askAgain = function() {
            nc.call("lastClientReply", { onResult: function(r) { trace(r[0] + " " + r[1].code + " " + r[1].level); } });
        };)")));
    // The method runs with the stream as this, and its result goes back to the server.
    p.tickUntilServer(R"("name": "_result")");
    p.call("ask");
    EXPECT_EQ(p.tickUntil("intro!"), "NetConnection.Connect.Success|cue intro true|_result,intro!|");
    // A method the stream lacks: an error with the call's id.
    p.call("missing");
    p.tickUntilServer(R"("name": "_error")");
    p.call("askAgain");
    EXPECT_EQ(p.tickUntil("_error"), "_error NetConnection.Call.Failed error|");
}

TEST_F(NetStreamServerTest, AServerCallingTheStreamFasterThanThePlayerIsHeldBackNotStored)
{
    // 60 MB of calls on the stream while the player does not tick: the stream's inbox takes
    // a bounded part, the rest waits in the server's socket, and every call still runs once
    // the player takes them.
    ServerPlayer p;
    ASSERT_TRUE(p.open(movie(R"(
        calls = 0;
        ns.onFlood = function(text) { calls = calls + 1; };
        ns.play("live_cam");
        flood = function() { nc.call("floodCommands", null, 6000, 10000, 1); };
        check = function() { trace("calls " + calls); };)")));
    p.tickUntilServer(kPlay);
    p.take();
    p.call("flood");
    p.tick();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(server().logCount(R"("flood_sent")"), 0u);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string said;
    while (said != "calls 6000|" && std::chrono::steady_clock::now() < end) {
        p.tick(20);
        p.take();
        p.call("check");
        said = p.take();
    }
    EXPECT_EQ(said, "calls 6000|");
}

TEST_F(NetStreamServerTest, DamagedMessagesOnAStreamChangeNothing)
{
    ServerPlayer p;
    ASSERT_TRUE(p.open(movie(R"(
        ns.onLate = function() { trace("late"); };
        ns.replay = NetStream.prototype.play;
        ns.play = function() { trace("play called"); };
        nc.call("streamFault", null, 1);
        again = function() { ns.replay("clip"); };)")));
    std::string said = p.tickUntil("Test.Faults.Done");
    p.tick(3);
    said += p.take();
    // Only what is whole and allowed reaches the script (a status without an info object
    // included); the data message comes after the commands of the tick it arrived in.
    const size_t late = said.find("late|");
    ASSERT_NE(late, std::string::npos) << said;
    EXPECT_EQ(said.substr(0, late) + said.substr(late + 5),
              "NetConnection.Connect.Success|undefined undefined|Test.Faults.Done status|");
    // The stream still plays afterwards.
    p.call("again");
    p.tickUntilServer(kPlay);
    p.tick(25);
    EXPECT_EQ(p.shownFrame(), 19);
}

}  // namespace
}  // namespace vx::test
