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

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {
namespace {

KvspTestServer& server() { return KvspTestServer::get(); }

// Puts a stream the server can play under `name`.
void serveStream(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string folder = testRoot() + "/kvsp-server/streams";
    std::filesystem::create_directories(folder);
    std::ofstream out(folder + "/" + name + ".kvd", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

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
        serveStream("clip", clipFile(20, {300, 600}));
        serveStream("live_cam", clipFile(20));
    }
};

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

}  // namespace
}  // namespace vx::test
