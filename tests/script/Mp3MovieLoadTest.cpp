// MP3 files loaded where a movie goes (loadMovie into a clip, loadMovieNum into a level),
// from files beside the movie and over HTTP: the clip's timeline plays the file as stream
// sound while it arrives, for as long as the file lasts, and reports its frames and bytes.

#include "tests/net/NetTestServers.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/sound/TestSounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vx {
namespace mp3movie {
namespace {

using Bytes = std::vector<uint8_t>;

// MPEG-1 layer I at 44.1 kHz: 384 samples a frame, about 8.7 ms.
const uint8_t kLayer1[4] = {0xFF, 0xFF, 0x10, 0xC0};

// Where the recording (left channel) is louder than a whisper: first and last sample.
struct Heard {
    size_t first = SIZE_MAX;
    size_t last = 0;
    double seconds() const { return first == SIZE_MAX ? 0 : double(last - first) / 44100.0; }
};

Heard listen(const std::vector<int16_t>& stereo)
{
    Heard h;
    for (size_t i = 0; i < stereo.size() / 2; ++i) {
        if (std::abs(int32_t{stereo[2 * i]}) > 2000) {
            h.first = std::min(h.first, i);
            h.last = i;
        }
    }
    return h;
}

// A movie of 12 frames a second that loads `url` into a clip ("clip") or a level
// ("level"); every frame then traces what the loaded movie says of itself.
std::string jukebox(const std::string& url, const std::string& into)
{
    // loadMovieNum(url, 1) is a get-URL request with the level as its target.
    const std::string load = into == "clip" ? test::MiniScript::compile("createEmptyMovieClip(\"holder\", 1); holder.loadMovie(\"" +
                                                                        url + "\");")
                                            : "UrlRequest \"" + url + "\" \"_level1\"\n";
    const std::string m = into == "clip" ? "holder" : "_level1";
    return "movie version=8 rate=12\nscript\n" + load +
           test::MiniScript::compile("onEnterFrame = function() { trace(" + m + "._framesloaded + \"/\" + " + m +
                                     "._totalframes + \" \" + " + m + ".getBytesLoaded() + \"/\" + " + m +
                                     ".getBytesTotal()); };") +
           "ClipStop\nend\nframe\n";
}

struct Played {
    std::string trace;
    Heard heard;
};

Played play(const std::string& movieUrl, const std::string& into, int frames)
{
    test::ScriptedPlayer<> player;
    player.player.capture.keepSamples();
    EXPECT_TRUE(player.open(assembleMovie(jukebox("tone.mp3", into)), movieUrl));
    player.tick(frames);
    return {player.take(), listen(player.player.capture.samples())};
}

// The trace lines.
std::vector<std::string> linesOf(const std::string& trace)
{
    std::vector<std::string> lines;
    for (size_t at = 0, bar; (bar = trace.find('|', at)) != std::string::npos; at = bar + 1)
        lines.push_back(trace.substr(at, bar - at));
    return lines;
}

TEST(Mp3MovieLoad, AnMp3FileLoadedIntoAClipOrALevelPlaysAsItsStreamSound)
{
    // A second of tone: 115 MPEG frames of 32 bytes.
    const uint32_t frames = 115;
    const Bytes file = testsound::toneMp3Frames(frames, kLayer1, 0);
    ASSERT_EQ(file.size(), frames * 32);
    const double seconds = frames * 384.0 / 44100;
    const std::string size = std::to_string(file.size());
    const std::string whole = std::to_string(frames) + "/" + std::to_string(frames) + " " + size + "/" + size;

    test::TempDir dir;
    ASSERT_TRUE(testsound::writeFile(dir.file("tone.mp3"), file));
    test::NetTestServers& servers = test::NetTestServers::get();
    servers.serveFile("127.0.0.1", "mp3/tone.mp3", std::string(file.begin(), file.end()));

    for (const std::string from : {"file", "http"}) {
        for (const std::string into : {"clip", "level"}) {
            const std::string what = into + " over " + from;
            const std::string movieUrl =
                from == "file" ? "file://" + dir.path() + "/jukebox.qvm" : servers.url("a.test", "/mp3/jukebox.qvm");
            const Played p = play(movieUrl, into, 30);
            const std::vector<std::string> lines = linesOf(p.trace);
            ASSERT_FALSE(lines.empty()) << what;
            // The whole file is there: every MPEG frame is a frame of the movie.
            EXPECT_EQ(lines.back(), whole) << what << ": " << p.trace;
            // The tone is heard once, for as long as the file lasts (the decoder's filters
            // take a few MPEG frames off the ends), starting with the load.
            EXPECT_NEAR(p.heard.seconds(), seconds, 3 * 384.0 / 44100) << what;
            EXPECT_LT(p.heard.first, size_t(44100 / 4)) << what;
        }
    }
}

TEST(Mp3MovieLoad, ADamagedOrCutShortFileStopsCleanly)
{
    const Bytes tone = testsound::toneMp3Frames(115, kLayer1, 0);
    Bytes cut(tone.begin(), tone.end() - 10);  // the last frame cut short
    Bytes holed = tone;  // 100 bytes of zeros over frames 50 to 53: frame 49 has no frame after it
    std::fill(holed.begin() + 1600, holed.begin() + 1700, 0);
    const Bytes noise(3000, 0x5A);
    const struct {
        const char* what;
        Bytes file;
        uint32_t frames;  // MPEG frames played
        std::string last;
    } cases[] = {
        {"cut short", cut, 114, "114/114 3670/3670"},
        {"with a hole", holed, 110, "110/110 3680/3680"},
        {"no MPEG audio", noise, 0, "0/0 0/-1"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        ASSERT_TRUE(testsound::writeFile(dir.file("tone.mp3"), c.file));
        const Played p = play("file://" + dir.path() + "/jukebox.qvm", "clip", 30);
        const std::vector<std::string> lines = linesOf(p.trace);
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.back(), c.last) << c.what << ": " << p.trace;
        EXPECT_NEAR(p.heard.seconds(), c.frames * 384.0 / 44100, 3 * 384.0 / 44100) << c.what;
    }
}

}  // namespace
}  // namespace mp3movie
}  // namespace vx
