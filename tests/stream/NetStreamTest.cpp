// NetStream playing KVD files over a connection to null, as movies use it: pictures in a
// Video object, status events, data messages, seeking, pausing and closing; and the byte
// sources and file reader under it.

#include "movie/player/CorePlayer.h"
#include "platform/ThreadStart.h"
#include "runtime/File.h"
#include "stream/NetConnection.h"
#include "stream/StorageServices.h"
#include "stream/progressive/ByteSource.h"
#include "stream/progressive/KvdReader.h"
#include "tests/stream/StreamClips.h"
#include "tests/support/KvdWriter.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tests/net/NetTestServers.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/video/ScreenVideoWriter.h"
#include "tools/video/TestPictures.h"
#include "tools/video/Vp6Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace vx {
namespace {

using progressive::ByteSource;
using progressive::FileSource;
using progressive::KvdStatus;
using progressive::MemorySource;

std::vector<uint32_t> scene(int32_t frame) { return test::clipScene(frame); }

std::vector<uint8_t> clip(int32_t frames, const std::vector<uint32_t>& cues = {}) { return test::clipFile(frames, cues); }

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const char* const kPlayer = R"(
    nc = new NetConnection(); nc.connect(null);
    ns = new NetStream(nc);
    ns.onStatus = function(info) { trace(info.code + " " + info.level); };
    vid.attachVideo(ns);
)";

std::vector<uint32_t> stage(test::ScriptedPlayer<>& player)
{
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    EXPECT_TRUE(renderStagePixels(player.host, pixels, width, height));
    for (uint32_t& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

struct Played {
    test::TempDir dir;
    test::ScriptedPlayer<> player;
    bool open(const std::vector<uint8_t>& file, const std::string& script, int32_t version = 8)
    {
        return open(file, std::vector<std::string>{script}, version);
    }
    bool open(const std::vector<uint8_t>& file, const std::vector<std::string>& scripts, int32_t version = 8)
    {
        writeFile(dir.file("clip.kvd"), file);
        return player.open(test::videoStageMovie(scripts, version), "file://" + dir.file("movie.qvm"));
    }
};

TEST(NetStreamPlay, PicturesFollowTheStreamClockAndTheStatusEventsComeInOrder)
{
    Played p;
    ASSERT_TRUE(p.open(clip(20), std::string(kPlayer) + R"(ns.play("clip.kvd");)"));
    // The first frame shows while the buffer fills; then the frames follow the clock.
    p.player.tick(2);
    EXPECT_EQ(p.player.take(), "NetStream.Play.Start status|");
    bool matched = false;
    for (int32_t i = 0; i < 30 && !matched; ++i) {
        p.player.tick();
        const std::vector<uint32_t> pixels = stage(p.player);
        for (int32_t f = 0; f < 20 && !matched; ++f)
            matched = pixels == scene(f) && f > 0;
    }
    EXPECT_TRUE(matched);
    p.player.tick(40);
    EXPECT_EQ(p.player.take(), "NetStream.Buffer.Full status|NetStream.Buffer.Flush status|"
                               "NetStream.Play.Stop status|NetStream.Buffer.Empty status|");
    // The last frame stays.
    EXPECT_EQ(stage(p.player), scene(19));
}

TEST(NetStreamPlay, MissingAndDamagedFiles)
{
    {
        // A file that is not there: an error, also heard by the connection when the stream
        // does not handle it.
        Played p;
        ASSERT_TRUE(p.open(clip(2), R"(
            nc = new NetConnection();
            nc.onStatus = function(info) { trace("nc " + info.code); };
            nc.connect(null);
            ns = new NetStream(nc); ns.play("none.kvd");)"));
        p.player.tick(3);
        EXPECT_EQ(p.player.take(), "nc NetConnection.Connect.Success|nc NetStream.Play.StreamNotFound|");
    }
    {
        // Not a KVD file: nothing plays and nothing is said.
        Played p;
        std::vector<uint8_t> bytes = clip(4);
        bytes[2] = 'X';
        ASSERT_TRUE(p.open(bytes, std::string(kPlayer) + R"(ns.play("clip.kvd");)"));
        p.player.tick(30);
        EXPECT_EQ(p.player.take(), "");
    }
    {
        // Cut short inside a tag: what is whole plays, and the stream ends.
        Played p;
        std::vector<uint8_t> bytes = clip(6);
        bytes.resize(bytes.size() - 20);
        ASSERT_TRUE(p.open(bytes, std::string(kPlayer) + R"(ns.play("clip.kvd");)"));
        p.player.tick(40);
        const std::string said = p.player.take();
        EXPECT_NE(said.find("NetStream.Play.Stop status|"), std::string::npos) << said;
        EXPECT_EQ(stage(p.player), scene(4));
    }
    {
        // A tag whose size reaches past the file.
        Played p;
        test::KvdWriter kvd;
        kvd.video(0, {0x13, 1, 2});
        std::vector<uint8_t> bytes = kvd.bytes();
        bytes[14] = 0x7F;
        ASSERT_TRUE(p.open(bytes, std::string(kPlayer) + R"(ns.play("clip.kvd");)"));
        p.player.tick(30);
        EXPECT_EQ(p.player.take(), "NetStream.Play.Start status|NetStream.Play.Stop status|");
    }
}

TEST(NetStreamPlay, AStreamTheSystemGivesNoThreadIsNotFound)
{
    Played p;
    const std::string play = R"(trace("play"); ns.play("clip.kvd");)";
    ASSERT_TRUE(p.open(clip(4), {kPlayer, "", play, "", "", "", play, "", "", ""}));
    p.player.tick();
    EXPECT_EQ(p.player.take(), "");
    platform::failNextThreadStartsForTesting(1);
    p.player.tick(4);
    EXPECT_EQ(p.player.take(), "play|NetStream.Play.StreamNotFound error|");
    // The next play has its thread.
    p.player.tick(2);
    EXPECT_EQ(p.player.take(), "play|NetStream.Play.Start status|");
}

TEST(NetStreamPlay, DataMessagesCallTheStreamsHandlers)
{
    Played p;
    ASSERT_TRUE(p.open(clip(10, {300, 600}), std::string(kPlayer) + R"(
        ns.onMetaData = function(info) { trace("meta " + info.duration + " " + info.width); };
        ns.onCuePoint = function(cue) { trace("cue " + cue.time + " " + this.time); };
        ns.onStatus = function(info) { };
        ns.play("clip.kvd");)"));
    p.player.tick(30);
    EXPECT_EQ(p.player.take(), "meta 1 96|cue 0.3 0.3|cue 0.6 0.6|");
}

TEST(NetStreamPlay, MembersPauseSeekAndClose)
{
    Played p;
    std::vector<std::string> frames(30);
    frames[0] = std::string(kPlayer) + R"(
        trace(ns.bufferTime + " " + ns.bytesTotal + " " + ns.time);
        ns.setBufferTime(0.05); trace(ns.bufferTime);
        ns.play("clip.kvd");)";
    frames[10] = R"(trace(ns.bytesLoaded == ns.bytesTotal); ns.pause(true); t = ns.time;)";
    frames[20] = R"(trace(ns.time == t); ns.seek(2);)";
    frames[23] = R"(trace(ns.time); ns.seek(10);)";
    frames[26] = R"(ns.close(); trace(ns.time + " " + ns.bytesTotal);)";
    ASSERT_TRUE(p.open(clip(30), frames));
    p.player.tick(1);
    EXPECT_EQ(p.player.take(), "0 0 0|0.1|NetStream.Play.Start status|");
    p.player.tick(9);
    const std::vector<uint32_t> paused = stage(p.player);
    EXPECT_EQ(paused, scene(8));
    p.player.tick(9);
    // Paused: the picture and the time stand still.
    EXPECT_EQ(stage(p.player), paused);
    p.player.tick(1);
    // A seek while paused shows the frame sought.
    EXPECT_EQ(stage(p.player), scene(20));
    p.player.tick(8);
    EXPECT_EQ(p.player.take(), "true|true|NetStream.Seek.Notify status|NetStream.Buffer.Full status|"
                               "NetStream.Buffer.Flush status|2|NetStream.Seek.InvalidTime error|"
                               "NetStream.Play.Stop status|0 0|");
}

// A movie from a web server plays a file of its server while it downloads; a file the
// server does not have is not found.
TEST(NetStreamPlay, FilesFromTheMoviesServer)
{
    const test::NetTestServers& servers = test::NetTestServers::get();
    const std::vector<uint8_t> bytes = clip(12, {500});
    servers.serveFile("127.0.0.1", "/video/clip.kvd", std::string(bytes.begin(), bytes.end()));
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(test::videoStageMovie({std::string(kPlayer) + R"(
        ns.onCuePoint = function(cue) { trace("cue " + cue.time + " " + ns.bytesLoaded); };
        ns.play("clip.kvd");
        other = new NetStream(nc);
        other.onStatus = function(info) { trace("other " + info.code); };
        other.play("none.kvd");)"}), servers.url("a.test", "/video/movie.qvm")));
    player.tick(30);
    EXPECT_EQ(player.take(), "other NetStream.Play.StreamNotFound|NetStream.Play.Start status|cue 0.5 " +
                                 std::to_string(bytes.size()) +
                                 "|NetStream.Buffer.Full status|NetStream.Buffer.Flush status|NetStream.Play.Stop status|NetStream.Buffer.Empty status|");
    EXPECT_EQ(stage(player), scene(11));
}

// A movie from a web server reads no file of this machine: the play is refused as a file
// that is not there, in the tick, so that the handler set after play() hears it.
TEST(NetStreamPlay, AFileOfThisMachineRefusedToAMovieFromTheWebIsNotFound)
{
    const test::NetTestServers& servers = test::NetTestServers::get();
    test::TempDir dir;
    writeFile(dir.file("clip.kvd"), clip(4));
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(test::videoStageMovie({R"(
        nc = new NetConnection(); nc.connect(null);
        ns = new NetStream(nc);
        ns.play("file://)" + dir.file("clip.kvd") + R"(");
        ns.onStatus = function(info) { trace(info.code + " " + info.level); };
        trace("asked");)"}), servers.url("a.test", "/video/movie.qvm")));
    player.tick(5);
    EXPECT_EQ(player.take(), "asked|NetStream.Play.StreamNotFound error|");
}

// A picture drawn of a Video, or of a clip that holds one, reads the stream's pictures: it
// is drawn only for a movie that may read what the stream's URL holds. A stream of another
// domain, which that domain's policy file lets the movie play, is refused as that domain's
// movies are.
TEST(NetStreamPlay, APictureDrawsAVideoOnlyOfAStreamTheMovieMayRead)
{
    const test::NetTestServers& servers = test::NetTestServers::get();
    const std::vector<uint8_t> bytes = clip(12);
    servers.serveFile("127.0.0.1", "/drawn/clip.kvd", std::string(bytes.begin(), bytes.end()));
    servers.serveFile("127.0.0.2", "/drawn/clip.kvd", std::string(bytes.begin(), bytes.end()));
    servers.serveFile("127.0.0.2", "crossdomain.xml",
                      "<cross-domain-policy><allow-access-from domain=\"a.test\"/></cross-domain-policy>");
    // The last case draws just after the stream went on to a file of the movie's own
    // server: the Video still shows the other domain's picture.
    const std::string own = servers.url("a.test", "/drawn/clip.kvd");
    struct Case {
        const char* streamHost;
        std::string beforeDrawing;
        const char* expected;  // draw(vid), the picture left as filled, draw(_root), the same
    } cases[] = {{"a.test", "", "0 false 0 false|"},
                 {"b.test", "", "-5 true -5 true|"},
                 {"b.test", "ns.play(\"" + own + "\");", "-5 true -5 true|"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.streamHost) + " " + c.beforeDrawing);
        test::ScriptedPlayer<> player;
        ASSERT_TRUE(player.open(test::videoStageMovie({std::string(kPlayer) + R"(
            ns.play(")" + servers.url(c.streamHost, "/drawn/clip.kvd") + R"(");
            ns.onStatus = function(info) {};
            f = function() {
                clearInterval(id);)" + c.beforeDrawing + R"(
                BD = vexil.display.BitmapData;
                p = new BD(96, 64, false, 1193046);
                r = p.draw(vid);
                q = new BD(96, 64, false, 1193046);
                s = q.draw(_root);
                trace(r + " " + (p.getPixel(48, 32) == 1193046) + " " + s + " " + (q.getPixel(48, 32) == 1193046));
            };
            id = setInterval(f, 1000);)"}), servers.url("a.test", "/drawn/movie.qvm")));
        player.tick(30);
        EXPECT_EQ(player.take(), c.expected);
    }
}

// The player's cache folder for downloaded video.
std::string cacheFolder() { return std::string(std::getenv("XDG_CACHE_HOME")) + "/vexil"; }

// The files of the cache folder this process holds open (they have left the folder).
int32_t openCacheFiles()
{
    int32_t n = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.rfind(cacheFolder() + "/", 0) == 0)
            ++n;
    }
    return n;
}

bool cacheFolderEmpty()
{
    std::error_code ec;
    return !std::filesystem::is_directory(cacheFolder(), ec) || std::filesystem::is_empty(cacheFolder(), ec);
}

// A downloaded file plays from a private file of the cache folder, which no one else can
// open and which is gone once the stream closes; play(name, 0) keeps the file in memory
// and asks that no cache keep it.
TEST(NetStreamPlay, DownloadsPlayFromAPrivateCacheFile)
{
    const test::NetTestServers& servers = test::NetTestServers::get();
    const std::vector<uint8_t> bytes = clip(40);
    servers.serveFile("127.0.0.1", "/cached/long.kvd", std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(openCacheFiles(), 0);
    struct Case {
        const char* play;
        int32_t cacheFiles;
        bool noStore;
    };
    for (const Case& c : {Case{"ns.play(\"long.kvd\");", 1, false}, Case{"ns.play(\"long.kvd\", 0);", 0, true},
                          Case{"ns.play(\"long.kvd\", 2);", 1, false}}) {
        SCOPED_TRACE(c.play);
        const size_t requestsBefore = servers.requestLog("a.test").size();
        test::ScriptedPlayer<> player;
        // The movie closes the stream in its 90th frame.
        std::vector<std::string> scripts(90);
        scripts.front() = std::string(kPlayer) + c.play + R"(
            ns.onStatus = function(info) { trace(info.code + " " + ns.bytesLoaded); };)";
        scripts.back() = "ns.close();";
        ASSERT_TRUE(player.open(test::videoStageMovie(scripts), servers.url("a.test", "/cached/movie.qvm")));
        player.tick(5);
        EXPECT_EQ(openCacheFiles(), c.cacheFiles);
        EXPECT_TRUE(cacheFolderEmpty());
        if (c.cacheFiles) {
            struct stat st;
            ASSERT_EQ(stat(cacheFolder().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
        player.tick(70);
        const std::string events = player.take();
        EXPECT_NE(events.find("NetStream.Play.Start"), std::string::npos) << events;
        EXPECT_NE(events.find("NetStream.Play.Stop " + std::to_string(bytes.size())), std::string::npos) << events;
        EXPECT_EQ(stage(player), scene(39));
        EXPECT_EQ(openCacheFiles(), c.cacheFiles);
        player.tick(20);
        EXPECT_EQ(openCacheFiles(), 0);
        const std::string log = servers.requestLog("a.test").substr(requestsBefore ? requestsBefore - 1 : 0);
        const size_t request = log.find(R"("path": "/cached/long.kvd")");
        ASSERT_NE(request, std::string::npos);
        const size_t end = log.find("\"method\"", request);
        EXPECT_EQ(log.substr(request, end - request).find(R"(["Cache-Control", "no-store"])") != std::string::npos,
                  c.noStore);
    }
    // The file also goes with the movie.
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(test::videoStageMovie({std::string(kPlayer) + R"(ns.play("long.kvd");)"}),
                            servers.url("a.test", "/cached/movie.qvm")));
    player.tick(5);
    EXPECT_EQ(openCacheFiles(), 1);
    player.host.unloadAll();
    player.tick(2);
    EXPECT_EQ(openCacheFiles(), 0);
    EXPECT_TRUE(cacheFolderEmpty());
}

// Without a usable cache folder the download is kept in memory and plays; a cache file
// that cannot take the data (the disk is full) ends the stream and leaves nothing behind.
TEST(NetStreamPlay, CacheFilesThatCannotBeMadeOrFilled)
{
    const test::NetTestServers& servers = test::NetTestServers::get();
    const std::vector<uint8_t> bytes = clip(20);
    servers.serveFile("127.0.0.1", "/cached/short.kvd", std::string(bytes.begin(), bytes.end()));
    const std::string script = std::string(kPlayer) + R"(ns.play("short.kvd");)";
    std::error_code ec;
    std::filesystem::remove_all(cacheFolder(), ec);
    {
        std::ofstream(cacheFolder()) << "not a folder";
        test::ScriptedPlayer<> player;
        ASSERT_TRUE(player.open(test::videoStageMovie({script}), servers.url("a.test", "/cached/movie.qvm")));
        player.tick(40);
        EXPECT_NE(player.take().find("NetStream.Play.Stop"), std::string::npos);
        EXPECT_EQ(stage(player), scene(19));
        std::filesystem::remove(cacheFolder(), ec);
    }
    {
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        small.rlim_cur = 4096;
        void (*savedSignal)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        test::ScriptedPlayer<> player;
        ASSERT_TRUE(player.open(test::videoStageMovie({script}), servers.url("a.test", "/cached/movie.qvm")));
        player.tick(40);
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, savedSignal);
        EXPECT_EQ(player.take().find("NetStream.Play.Stop"), std::string::npos);
        EXPECT_EQ(openCacheFiles(), 0);
    }
    EXPECT_TRUE(cacheFolderEmpty());
}

// play(name, 0) keeps a download in memory only up to a bound: a longer file moves into a
// private cache file and plays on, seeking back into the part that moved.
TEST(NetStreamPlay, ALongDownloadKeptInMemoryMovesToACacheFile)
{
    const test::NetTestServers& servers = test::NetTestServers::get();
    std::vector<uint8_t> bytes = clip(30);
    // Tags of a type the stream does not play, larger together than the memory bound.
    for (int32_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t> pad{0x0F, 0xB7, 0x1B, 0x00, 0x00, 0x0B, 0x54, 0, 0, 0, 0};  // 12,000,000 bytes
        bytes.insert(bytes.end(), pad.begin(), pad.end());
        bytes.resize(bytes.size() + 12000000, 0x55);
        const uint32_t size = 11 + 12000000;
        bytes.insert(bytes.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
    }
    ASSERT_GT(bytes.size(), MemorySource::kMemoryLimit);
    servers.serveFile("127.0.0.1", "/cached/huge.kvd", std::string(bytes.begin(), bytes.end()));
    // At the end the movie pauses and goes back into the part that moved.
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(test::videoStageMovie({std::string(kPlayer) + R"(
        atStop = { true: { go: function() { ns.pause(true); ns.seek(2); } } };
        ns.onStatus = function(info) {
            trace(info.code + " " + (ns.bytesLoaded == ns.bytesTotal));
            atStop[info.code == "NetStream.Play.Stop"].go();
        };
        ns.play("huge.kvd", 0);)"}), servers.url("a.test", "/cached/movie.qvm")));
    std::string events;
    for (int32_t i = 0; i < 1500 && events.find("NetStream.Play.Stop") == std::string::npos; ++i) {
        player.tick();
        events += player.take();
    }
    EXPECT_NE(events.find("NetStream.Play.Start"), std::string::npos) << events;
    ASSERT_NE(events.find("NetStream.Play.Stop true"), std::string::npos) << events;
    EXPECT_EQ(openCacheFiles(), 1);
    EXPECT_TRUE(cacheFolderEmpty());
    player.tick(5);
    events += player.take();
    EXPECT_NE(events.find("NetStream.Seek.Notify"), std::string::npos) << events;
    EXPECT_EQ(stage(player), scene(20));
    player.host.unloadAll();
    player.tick(2);
    EXPECT_EQ(openCacheFiles(), 0);
}

// A connection to null lives as long as its object: a gallery that makes one for each clip
// it shows leaves none behind once it lets them go, while the one it keeps stays.
TEST(NetStreamPlay, ANullConnectionTheMovieLetsGoGoesWithItsObject)
{
    Played p;
    std::vector<std::string> frames(4);
    frames[0] = std::string(kPlayer) + R"(ns.play("clip.kvd");
        kept = new NetConnection(); kept.connect(null);)";
    frames[2] = R"(ns.close(); vid.attachVideo(null); ns = undefined; nc = undefined;
        other = new NetConnection(); other.connect(null); other = undefined;)";
    ASSERT_TRUE(p.open(clip(30), frames));
    const auto& connections = p.player.player.assembly().storage()->connections().connections();
    p.player.tick(3);
    EXPECT_EQ(connections.size(), 3u);
    for (int32_t i = 0; i < 2; ++i) {
        p.player.runner.sandbox().gc()->collect();
        p.player.tick(2);
    }
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(p.player.take().find("error"), std::string::npos);
}

TEST(NetStreamPlay, StreamsStopWhenTheMovieGoes)
{
    Played p;
    ASSERT_TRUE(p.open(clip(30), std::string(kPlayer) + R"(ns.play("clip.kvd"); ns = undefined;)"));
    p.player.tick(3);
    p.player.host.unloadAll();
    p.player.tick(3);
}

// ---- Byte sources and the reader --------------------------------------------------------

TEST(ByteSources, MemoryAndFiles)
{
    MemorySource memory;
    EXPECT_EQ(memory.seek(0, ByteSource::kFromStart), -1);
    ASSERT_TRUE(memory.open());
    EXPECT_FALSE(memory.open());
    std::vector<uint8_t> block(10000, 7);
    EXPECT_EQ(memory.write(block.data(), uint32_t(block.size())), 10000);
    EXPECT_EQ(memory.capacity(), 16384u);
    EXPECT_EQ(memory.length(), 10000u);
    EXPECT_EQ(memory.seek(50000, ByteSource::kFromStart), 10000);
    uint8_t byte = 0;
    EXPECT_EQ(memory.read(&byte, 1), 0);
    EXPECT_EQ(memory.seek(-10, ByteSource::kFromStart), 10000);  // before the start is past the end

    test::TempDir dir;
    writeFile(dir.file("a.kvd"), {1, 2, 3});
    FileSource local(dir.file("a.kvd"), false);
    ASSERT_TRUE(local.open());
    EXPECT_EQ(local.write(&byte, 1), -1);
    EXPECT_EQ(local.length(), 3u);
    local.close();
    uint32_t size = 0;
    EXPECT_TRUE(FileSystem::sizeOfPath(dir.file("a.kvd").c_str(), size));
    EXPECT_EQ(size, 3u);
    {
        FileSource unopened(dir.file("a.kvd"), true);
    }
    EXPECT_TRUE(FileSystem::exists(dir.file("a.kvd").c_str()));
    FileSource cache(dir.file("a.kvd"), true);
    ASSERT_TRUE(cache.open());
    EXPECT_EQ(cache.write(block.data(), 100), 100);
    cache.close();
    EXPECT_FALSE(FileSystem::exists(dir.file("a.kvd").c_str()));
}

// A memory source past its bound moves its bytes into a private cache file: what was
// written reads back from anywhere, and no more than the bound is ever held in memory.
TEST(ByteSources, MemoryPastItsBoundMovesToACacheFile)
{
    const uint32_t limit = 65536;
    MemorySource memory(std::nullopt, limit);
    ASSERT_TRUE(memory.open());
    std::vector<uint8_t> written;
    for (uint32_t block = 0; block < 40; ++block) {
        std::vector<uint8_t> bytes(5000);
        for (uint32_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(block * 7 + i);
        // As the loader appends, with the reader's position moved between.
        memory.seek(0, ByteSource::kFromEnd);
        ASSERT_EQ(memory.write(bytes.data(), uint32_t(bytes.size())), 5000);
        written.insert(written.end(), bytes.begin(), bytes.end());
        EXPECT_LE(memory.capacity(), limit);
        EXPECT_EQ(memory.length(), written.size());
        const uint32_t at = uint32_t(written.size()) / 3;
        ASSERT_EQ(memory.seek(int32_t(at), ByteSource::kFromStart), at);
        uint8_t got[100];
        ASSERT_EQ(memory.read(got, 100), 100);
        EXPECT_TRUE(std::equal(got, got + 100, written.begin() + at)) << block;
        EXPECT_EQ(memory.position(), at + 100);
    }
    EXPECT_EQ(memory.capacity(), 0u);
    EXPECT_EQ(openCacheFiles(), 1);
    memory.close();
    EXPECT_EQ(openCacheFiles(), 0);
    EXPECT_TRUE(cacheFolderEmpty());
}

TEST(KvdReader, FilesArrivingInPieces)
{
    test::KvdWriter kvd(12);
    kvd.video(5, {0x13, 9, 9});
    kvd.tag(8, 0x01000002, {0x2E, 1});
    const std::vector<uint8_t>& bytes = kvd.bytes();
    MemorySource source;
    ASSERT_TRUE(source.open());
    uint32_t cursor = 0;
    auto message = kvsp::KvspMessage::allocate();
    progressive::KvdTagInfo info;
    // Byte by byte: the header, then each tag, only once it is whole.
    std::vector<int32_t> readAt;
    for (size_t i = 0; i < bytes.size(); ++i) {
        source.seek(0, ByteSource::kFromEnd);
        source.write(&bytes[i], 1);
        if (cursor == 0) {
            EXPECT_EQ(progressive::readKvdHeader(source, cursor), i + 1 < 16 ? KvdStatus::Short : KvdStatus::Ok);
            continue;
        }
        if (progressive::readKvdTag(source, cursor, *message, info) == KvdStatus::Ok)
            readAt.push_back(int32_t(i + 1));
    }
    EXPECT_EQ(readAt, (std::vector<int32_t>{16 + 18, int32_t(bytes.size())}));
    EXPECT_EQ(info.type, 8);
    EXPECT_EQ(info.timestamp, 0x01000002u);
    EXPECT_EQ(message->timestamp(), 0x01000002u);
    EXPECT_EQ(message->payload()[0], 0x2E);

    // Not a KVD file, and a header that ends inside itself, can never be read.
    for (std::vector<uint8_t> damaged : {std::vector<uint8_t>{'K', 'V', 'X'}, std::vector<uint8_t>{'K', 'V', 'D', 1, 5, 0, 0, 0, 4, 0, 0, 0, 0}}) {
        MemorySource s;
        ASSERT_TRUE(s.open());
        s.write(damaged.data(), uint32_t(damaged.size()));
        EXPECT_EQ(progressive::readKvdHeader(s, cursor), KvdStatus::Damaged);
    }
}

// The scene shown on the stage (-1: none of the clip's).
int32_t sceneShown(test::ScriptedPlayer<>& player)
{
    const std::vector<uint32_t> pixels = stage(player);
    for (int32_t f = 0; f < 60; ++f)
        if (pixels == scene(f))
            return f;
    return -1;
}

// A seek past the end of a file read to its end is refused, and the stream, which the seek
// emptied, then ends; a seek to the time the refusal names plays on from there.
TEST(NetStreamPlay, ASeekPastTheEndOfAFileReadWholeEndsTheStream)
{
    Played p;
    std::vector<std::string> frames(50);
    frames[0] = std::string(kPlayer) + R"(
        ns.onStatus = function(info) { trace(info.code + " " + info.details); };
        ns.play("clip.kvd");)";
    frames[8] = "ns.seek(5);";
    frames[20] = "ns.seek(1.6);";
    ASSERT_TRUE(p.open(clip(20), frames));
    p.player.tick(7);
    EXPECT_EQ(p.player.take(), "NetStream.Play.Start undefined|");
    const int32_t before = sceneShown(p.player);
    p.player.tick(10);
    EXPECT_EQ(p.player.take(), "NetStream.Seek.InvalidTime 1.6|NetStream.Play.Stop undefined|");
    EXPECT_EQ(sceneShown(p.player), before);
    p.player.tick(30);
    const std::string said = p.player.take();
    EXPECT_EQ(said.rfind("NetStream.Seek.Notify undefined|", 0), 0u) << said;
    EXPECT_NE(said.find("NetStream.Play.Stop undefined|"), std::string::npos) << said;
    EXPECT_EQ(sceneShown(p.player), 19);
}

// Resuming a pause goes on from the picture shown: after a pause at the start (which lets
// the metadata through) and after a seek made while paused, whose picture shows at once.
TEST(NetStreamPlay, ResumingGoesOnFromThePictureShown)
{
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        int32_t shownWhilePaused;
        int32_t firstAfterResume;
    };
    const std::string player = std::string(kPlayer) + R"(ns.onMetaData = function(info) { trace("meta"); };)";
    Case cases[] = {
        {"paused at the start", {player + R"(ns.play("clip.kvd"); ns.pause(true);)"}, -1, 0},
        {"a seek while paused", {player + R"(ns.play("clip.kvd");)", "", "", "ns.pause(true);", "", "", "ns.seek(3);"}, 32, 33},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.frames.resize(40);
        c.frames[20] = "ns.pause(false);";
        Played p;
        ASSERT_TRUE(p.open(clip(50), c.frames));
        p.player.tick(19);
        EXPECT_EQ(sceneShown(p.player), c.shownWhilePaused);
        EXPECT_NE(p.player.take().find("meta|"), std::string::npos);
        std::vector<int32_t> shown;
        for (int32_t i = 0; i < 6; ++i) {
            p.player.tick();
            if (int32_t f = sceneShown(p.player); f >= 0 && (shown.empty() || shown.back() != f))
                shown.push_back(f);
        }
        ASSERT_GE(shown.size(), 4u);
        const std::vector<int32_t>::const_iterator first = std::find(shown.begin(), shown.end(), c.firstAfterResume);
        ASSERT_NE(first, shown.end());
        for (auto it = first; it != shown.end(); ++it)
            EXPECT_EQ(*it, c.firstAfterResume + int32_t(it - first));
        EXPECT_EQ(p.player.take().find("NetStream.Buffer.Empty"), std::string::npos);
    }
}

// A VP6 clip with an alpha channel shown in two Videos: the second, which takes the
// picture of the first, is as transparent as the first where the alpha is 0.
TEST(NetStreamPlay, AVp6ClipWithAlphaIsTransparentInEveryVideo)
{
    testvideo::Vp6Writer colour(6, 4), alpha(6, 4);
    const std::vector<uint8_t> colourKey = colour.frame(true, 20, colour.flatPlan([](int32_t, int32_t, int32_t) { return 0; }));
    // Left half alpha 0, right half 255.
    const std::vector<uint8_t> alphaKey =
        alpha.frame(true, 20, alpha.flatPlan([](int32_t x, int32_t, int32_t b) { return b < 4 ? (x < 3 ? -40 : 40) : 0; }));
    std::vector<uint8_t> tag = {0x15, 0x00, uint8_t(colourKey.size() >> 16), uint8_t(colourKey.size() >> 8),
                                uint8_t(colourKey.size())};
    tag.insert(tag.end(), colourKey.begin(), colourKey.end());
    tag.insert(tag.end(), alphaKey.begin(), alphaKey.end());
    test::KvdWriter kvd;
    for (uint32_t t = 0; t < 5; ++t)
        kvd.video(t * 100, tag);

    test::TempDir dir;
    writeFile(dir.file("clip.kvd"), kvd.bytes());
    const std::string movie = "movie version=8 rect=0,3840,0,1280 rate=10\nbackground #FFFFFF\n"
                              "video 1 codec=screen width=96 height=64 frames=1\n"
                              "place2 1 id=1 name=vid\nplace2 2 id=1 name=vid2 translate=1920,0\nscript\n" +
                              test::MiniScript::compile(std::string(kPlayer) + R"(vid2.attachVideo(ns); ns.play("clip.kvd");)") +
                              "ClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(movie), "file://" + dir.file("movie.qvm")));
    player.tick(6);
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(renderStagePixels(player.host, pixels, width, height));
    ASSERT_EQ(width, 192);
    for (int32_t video = 0; video < 2; ++video) {
        SCOPED_TRACE(video ? "vid2" : "vid");
        EXPECT_EQ(pixels[size_t(32 * width + video * 96 + 10)] & 0xFFFFFF, 0xFFFFFFu);
        const uint32_t opaque = pixels[size_t(32 * width + video * 96 + 80)] & 0xFFFFFF;
        EXPECT_GT(opaque & 0xFF, 0x60u);
        EXPECT_LT(opaque & 0xFF, 0xA0u);
    }
}

}  // namespace
}  // namespace vx
