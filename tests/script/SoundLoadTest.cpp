// MP3 files loaded by Sound objects at run time, as event and as stream sound: onLoad,
// the byte counts, the duration, the ID3 tags with onID3 and the end of the sound, played
// by the headless player from files beside the movie.

#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/sound/TestSounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kMpeg1[4] = {0xFF, 0xFB, 0x90, 0x64};  // 417 bytes, 1152 samples at 44.1 kHz

// A song of 20 frames (about 522 ms) with the tags given.
Bytes song(const Bytes& front, const Bytes& back)
{
    Bytes file = front;
    const Bytes frames = testsound::silentMp3Frames(20, kMpeg1);
    file.insert(file.end(), frames.begin(), frames.end());
    file.insert(file.end(), back.begin(), back.end());
    return file;
}

// trace(PARTS joined): each part a pushed string or a member of this.
std::string traceOf(const std::vector<std::string>& parts)
{
    std::string out;
    bool first = true;
    for (const std::string& p : parts) {
        if (p.rfind("this.", 0) == 0) {
            // this.a or this.a.b, or this.f() for a method
            std::string path = p.substr(5);
            if (path.size() > 2 && path.compare(path.size() - 2, 2, "()") == 0) {
                out += "push 0 \"this\"\nVarRead\npush \"" + path.substr(0, path.size() - 2) + "\"\nMethodCall\n";
            } else {
                out += "push \"this\"\nVarRead\n";
                size_t at = 0;
                for (size_t dot; (dot = path.find('.', at)) != std::string::npos; at = dot + 1)
                    out += "push \"" + path.substr(at, dot - at) + "\"\nMemberRead\n";
                out += "push \"" + path.substr(at) + "\"\nMemberRead\n";
            }
        } else if (p == "ok") {
            out += "push \"ok\"\nVarRead\n";
        } else {
            out += "push \"" + p + "\"\n";
        }
        if (!first)
            out += "ValueAdd\n";
        first = false;
    }
    return out + "TraceValue\n";
}

// A movie whose first frame loads url into a Sound object (streaming or not) that traces
// what it hears; it starts the sound once loaded.
std::string jukebox(const std::string& url, bool streaming)
{
    return "movie version=8 rate=12\nscript\npush \"s\" 0 \"Sound\"\nFuncConstruct\nVarWrite\n"
           "push \"s\"\nVarRead\npush \"onLoad\"\nFuncDefine \"\" \"ok\"\n" +
           traceOf({"onLoad ", "ok", " ", "this.getBytesLoaded()", "/", "this.getBytesTotal()", " ms ",
                    "this.duration"}) +
           "push 0 \"this\"\nVarRead\npush \"start\"\nMethodCall\nDiscard\nend\nMemberWrite\n"
           "push \"s\"\nVarRead\npush \"onID3\"\nFuncDefine \"\"\n" +
           traceOf({"onID3 ", "this.id3.artist", " - ", "this.id3.songname", " (", "this.id3.TALB", ") ",
                    "this.id3.comment", " ", "this.id3.track"}) +
           "end\nMemberWrite\n"
           "push \"s\"\nVarRead\npush \"onSoundComplete\"\nFuncDefine \"\"\n" +
           traceOf({"complete"}) + "end\nMemberWrite\n" +
           "push " + std::string(streaming ? "true" : "false") + " \"" + url +
           "\" 2 \"s\"\nVarRead\npush \"loadSound\"\nMethodCall\nDiscard\n" +
           traceOf({"bytes before the load ", "s"}) +
           "end\nframe\n" + std::string("frame\n") + "frame\nframe\nframe\nframe\nframe\nframe\nframe\nframe\n"
           "frame\nframe\nframe\nframe\nscript\nClipStop\nend\nframe\n";
}

std::string playJukebox(const Bytes& file, bool streaming, int frames, const std::string& name = "song.mp3")
{
    test::TempDir dir;
    if (!file.empty()) {
        EXPECT_TRUE(testsound::writeFile(dir.file("song.mp3"), file));
    }
    test::ScriptedPlayer<> player;
    std::string source = jukebox(name, streaming);
    // The trace of the object itself is of no interest: a constant line instead.
    source.replace(source.find("push \"bytes before the load \"\npush \"s\"\nValueAdd\n"),
                   std::string("push \"bytes before the load \"\npush \"s\"\nValueAdd\n").size(),
                   "push \"loading\"\n");
    EXPECT_TRUE(player.open(assembleMovie(source), "file://" + dir.path() + "/jukebox.qvm"));
    player.tick(frames - 1);
    return player.take();
}

TEST(SoundLoad, EventSoundLoadsReportsItsTagsAndPlaysOut)
{
    const Bytes front = testsound::id3v2Tag({{"TPE1", "The Wires"}, {"TIT2", "Night Drive"}, {"TALB", "Side A"}});
    const Bytes back = testsound::id3v1Trailer("Old Title", "Old Band", "Old Album", "1999", "from the trailer", 4, 17);
    const Bytes file = song(front, back);
    const std::string trace = playJukebox(file, false, 16);
    const std::string total = std::to_string(file.size());
    // The tag frames stand over the trailer's fields; the trailer's own (comment, track) stay.
    EXPECT_EQ(trace, "loading|onID3 The Wires - Night Drive (Side A) from the trailer 4|onLoad true " + total + "/" +
                         total + " ms 522|complete|");
}

TEST(SoundLoad, StreamedSoundPlaysAsItArrives)
{
    const Bytes file = song({}, testsound::id3v1Trailer("Stream", "Band", "", "", "", 1, 0));
    const std::string trace = playJukebox(file, true, 20);
    const std::string total = std::to_string(file.size());
    EXPECT_NE(trace.find("onID3 Band - Stream (undefined) "), std::string::npos) << trace;
    // The frame just before the trailer has no frame header after it and is left out.
    EXPECT_NE(trace.find("onLoad true " + total + "/" + total + " ms 496|"), std::string::npos) << trace;
}

TEST(SoundLoad, AStreamedSoundLeavesTheStageToItsFrameClock)
{
    // A stream of MP3 frames 26 ms long beside a stage of 83 ms frames: the stage keeps
    // one frame a tick while the sound plays, as if no stream ran.
    test::TempDir dir;
    ASSERT_TRUE(testsound::writeFile(dir.file("long.mp3"), testsound::silentMp3Frames(200, kMpeg1)));
    std::string source = "movie version=8 rate=12\nscript\n" +
                         test::MiniScript::compile(R"(s = new Sound(); s.loadSound("long.mp3", true);)") + "end\n";
    for (int i = 0; i < 30; ++i)
        source += "script\n" + test::MiniScript::compile("trace(this._currentframe);") + "end\nframe\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(source), "file://" + dir.path() + "/stage.qvm"));
    player.tick(11);
    EXPECT_EQ(player.take(), "1|2|3|4|5|6|7|8|9|10|11|12|");
}

TEST(SoundLoad, AStreamedSoundCountsItsOwnTimeAndTellsItsEnd)
{
    // Forty MP3 frames (about 1045 ms) streamed beside a stage of 83 ms frames: the
    // position follows the sound played, not the frames of its movie, and the end of the
    // stream is heard.
    test::TempDir dir;
    ASSERT_TRUE(testsound::writeFile(dir.file("long.mp3"), testsound::silentMp3Frames(40, kMpeg1)));
    std::string source = "movie version=8 rate=12\nscript\n" + test::MiniScript::compile(R"(
        s = new Sound(); s.onSoundComplete = function() { trace("over " + this.position); };
        s.loadSound("long.mp3", true);)") + "end\n";
    for (int i = 0; i < 20; ++i)
        source += "script\n" + test::MiniScript::compile("trace(s.position);") + "end\nframe\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(source), "file://" + dir.path() + "/stream.qvm"));
    player.tick(19);
    std::vector<double> positions;
    std::vector<std::string> ends;
    const std::string trace = player.take();
    for (size_t at = 0, bar; (bar = trace.find('|', at)) != std::string::npos; at = bar + 1) {
        const std::string line = trace.substr(at, bar - at);
        if (line.rfind("over ", 0) == 0)
            ends.push_back(line);
        else
            positions.push_back(std::atof(line.c_str()));
    }
    ASSERT_EQ(positions.size(), 20u) << trace;
    // Half a second in, about half a second has played (frames of 26 ms would say 180).
    EXPECT_GT(positions[6], 300) << trace;
    EXPECT_LT(positions[6], 700) << trace;
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << trace;
    EXPECT_EQ(positions.back(), 1045) << trace;
    EXPECT_EQ(ends, std::vector<std::string>{"over 1045"}) << trace;
}

TEST(SoundLoad, EachFileLoadedIntoAnObjectCountsItsPositionFromItsStart)
{
    // A playlist on one Sound object: as the first streamed file ends, the second is
    // loaded into it. The position is 0 while a file loads, and the second file counts from
    // its own start, not on from where the first ended.
    test::TempDir dir;
    ASSERT_TRUE(testsound::writeFile(dir.file("a.mp3"), testsound::silentMp3Frames(40, kMpeg1)));
    ASSERT_TRUE(testsound::writeFile(dir.file("b.mp3"), testsound::silentMp3Frames(40, kMpeg1)));
    std::string source = "movie version=8 rate=12\nscript\n" + test::MiniScript::compile(R"(
        s = new Sound();
        s.onSoundComplete = function() {
            trace("next"); this.onSoundComplete = function() { trace("over"); };
            this.loadSound("b.mp3", true); trace(this.position); };
        s.loadSound("a.mp3", true); trace(s.position);)") + "end\n";
    for (int i = 0; i < 40; ++i)
        source += "script\n" + test::MiniScript::compile("trace(s.position);") + "end\nframe\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(source), "file://" + dir.path() + "/list.qvm"));
    player.tick(39);
    const std::string trace = player.take();
    EXPECT_EQ(trace.rfind("0|", 0), 0u) << trace;
    const size_t next = trace.find("|next|");
    ASSERT_NE(next, std::string::npos) << trace;
    std::vector<double> second;
    for (size_t at = next + 6, bar; (bar = trace.find('|', at)) != std::string::npos; at = bar + 1) {
        const std::string line = trace.substr(at, bar - at);
        if (line == "over")
            break;
        second.push_back(std::atof(line.c_str()));
    }
    ASSERT_GE(second.size(), 8u) << trace;
    EXPECT_EQ(second.front(), 0) << trace;
    EXPECT_TRUE(std::is_sorted(second.begin(), second.end())) << trace;
    // Half a second into the second file, about half a second of it has played.
    EXPECT_GT(second[6], 300) << trace;
    EXPECT_LT(second[6], 800) << trace;
    EXPECT_NE(trace.find("|1045|over|"), std::string::npos) << trace;
}

TEST(SoundLoad, TheVolumeOfALoadedSoundIsItsOwn)
{
    // Background music turned down beside a sound effect of the library: the effect and
    // the player's other sounds keep their volume.
    test::TempDir dir;
    ASSERT_TRUE(testsound::writeFile(dir.file("music.mp3"), testsound::silentMp3Frames(20, kMpeg1)));
    const Bytes effect = testsound::pcm16Bytes(testsound::tone(4410, 44100, 1000.0, 12000, false));
    std::string hex;
    for (uint8_t b : effect) {
        static const char digits[] = "0123456789ABCDEF";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    const std::string source = "movie version=8 rate=12\nsound 1 0x3E 4410 " + hex + "\nexport 1 \"fx\"\nscript\n" +
                               test::MiniScript::compile(R"(
        music = new Sound(); music.loadSound("music.mp3", false); music.setVolume(25);
        fx = new Sound(); fx.attachSound("fx"); fx.start();
        trace(music.getVolume() + " " + fx.getVolume() + " " + new Sound().getVolume());)") +
                               "ClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    player.player.capture.keepSamples();
    ASSERT_TRUE(player.open(assembleMovie(source), "file://" + dir.path() + "/mixer.qvm"));
    player.tick(3);
    EXPECT_EQ(player.take(), "25 100 100|");
    int32_t peak = 0;
    for (int16_t v : player.player.capture.samples())
        peak = std::max(peak, std::abs(int32_t{v}));
    EXPECT_NEAR(peak, 12000, 100);
}

// A library sound line of a movie: a 16-bit mono tone of 4410 samples at 44.1 kHz.
std::string toneSound(int id, const char* name, double hz, double amplitude)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t b : testsound::pcm16Bytes(testsound::tone(4410, 44100, hz, amplitude, false))) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return "sound " + std::to_string(id) + " 0x3E 4410 " + hex + "\nexport " + std::to_string(id) + " \"" + name +
           "\"\n";
}

// The loudest sample mixed after the first `from` values.
int32_t peakFrom(const std::vector<int16_t>& samples, size_t from)
{
    int32_t peak = 0;
    for (size_t i = from; i < samples.size(); ++i)
        peak = std::max(peak, std::abs(int32_t{samples[i]}));
    return peak;
}

TEST(SoundLoad, AStopWithoutItsClipStopsByNameOnTheRootOrEverySound)
{
    // A tone started for a clip, and a tone and a hum on the root. Removing the clip
    // silences its own tone; the clip's Sound object, left without a clip, then stops that
    // name on the root, and without a name every sound.
    const std::string first = "movie version=8 rate=12\n" + toneSound(1, "tone", 1000, 12000) +
                              toneSound(2, "hum", 250, 3000) + "script\n" + test::MiniScript::compile(R"(
        mc = this.createEmptyMovieClip("mc", 1);
        s = new Sound(mc); s.attachSound("tone"); s.start(0, 99);
        t = new Sound(); t.attachSound("tone"); t.start(0, 99);
        h = new Sound(); h.attachSound("hum"); h.start(0, 99);)") + "end\nframe\nframe\n";
    const struct {
        const char* then;
        int32_t low, high;
    } cases[] = {
        {"mc.removeMovieClip();", 12000, 15100},
        {"mc.removeMovieClip(); s.stop(\"tone\");", 2900, 3100},
        {"mc.removeMovieClip(); s.stop();", 0, 0},
    };
    for (const auto& c : cases) {
        test::ScriptedPlayer<> player;
        player.player.capture.keepSamples();
        ASSERT_TRUE(player.open(assembleMovie(first + "script\n" + test::MiniScript::compile(c.then) +
                                              "ClipStop\nend\nframe\n"),
                                "file:///stop.qvm"));
        player.tick(1);
        EXPECT_GT(peakFrom(player.player.capture.samples(), 0), 20000) << c.then;
        const size_t stopped = player.player.capture.samples().size();
        player.tick(3);
        const int32_t peak = peakFrom(player.player.capture.samples(), stopped);
        EXPECT_GE(peak, c.low) << c.then;
        EXPECT_LE(peak, c.high) << c.then;
    }
}

TEST(SoundLoad, AStopAfterItsFileIsGoneStopsByNameOnTheRootOrEverySound)
{
    // A Sound object kept in _global loads a song; a new movie replaces level 0 and with
    // it the song's movie, then plays a tone and a hum. The object, left without its
    // movie, stops that name on the root, and without a name every sound.
    const std::string jukebox = "movie version=8 rate=12\nscript\n" + test::MiniScript::compile(R"(
        _global.deck = new Sound(); _global.deck.loadSound("song.mp3", false);)") +
                                "push \"next.qvm\" \"_level0\"\nUrlRequestValue 0\nClipStop\nend\nframe\n";
    const struct {
        const char* then;
        int32_t low, high;
    } cases[] = {
        {"trace(_global.deck.getBytesTotal());", 12000, 15100},
        {"trace(_global.deck.getBytesTotal()); _global.deck.stop(\"tone\");", 2900, 3100},
        {"trace(_global.deck.getBytesTotal()); _global.deck.stop();", 0, 0},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        ASSERT_TRUE(testsound::writeFile(dir.file("song.mp3"), song({}, {})));
        const std::string next = "movie version=8 rate=12\n" + toneSound(1, "tone", 1000, 12000) +
                                 toneSound(2, "hum", 250, 3000) + "script\n" + test::MiniScript::compile(R"(
            t = new Sound(); t.attachSound("tone"); t.start(0, 99);
            h = new Sound(); h.attachSound("hum"); h.start(0, 99);)") + "end\nframe\nframe\nscript\n" +
                                 test::MiniScript::compile(c.then) + "ClipStop\nend\nframe\n";
        ASSERT_TRUE(testsound::writeFile(dir.file("next.qvm"), assembleMovie(next)));
        test::ScriptedPlayer<> player;
        player.player.capture.keepSamples();
        ASSERT_TRUE(player.open(assembleMovie(jukebox), "file://" + dir.path() + "/jukebox.qvm"));
        player.tick(2);
        EXPECT_GT(peakFrom(player.player.capture.samples(), 0), 12000) << c.then;
        const size_t stopped = player.player.capture.samples().size();
        player.tick(3);
        EXPECT_EQ(player.take(), "undefined|") << c.then;
        const int32_t peak = peakFrom(player.player.capture.samples(), stopped);
        EXPECT_GE(peak, c.low) << c.then;
        EXPECT_LE(peak, c.high) << c.then;
    }
}

TEST(SoundLoad, EverySoundObjectPlaysTheFileItLoaded)
{
    // A jukebox of two decks: each Sound object loads a song of its own, learns its length
    // and hears it out; the second deck's song is twice as long.
    test::TempDir dir;
    ASSERT_TRUE(testsound::writeFile(dir.file("a.mp3"), testsound::silentMp3Frames(20, kMpeg1)));
    ASSERT_TRUE(testsound::writeFile(dir.file("b.mp3"), testsound::silentMp3Frames(40, kMpeg1)));
    std::string source = "movie version=8 rate=12\nscript\n" + test::MiniScript::compile(R"(
        a = new Sound(); b = new Sound();
        a.onLoad = function(ok) { trace("a " + ok + " " + this.duration); this.start(); };
        b.onLoad = function(ok) { trace("b " + ok + " " + this.duration); this.start(); };
        a.onSoundComplete = function() { trace("a over"); };
        b.onSoundComplete = function() { trace("b over"); };
        a.loadSound("a.mp3", false); b.loadSound("b.mp3", false);)") + "ClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(source), "file://" + dir.path() + "/decks.qvm"));
    player.tick(20);
    EXPECT_EQ(player.take(), "a true 522|b true 1045|a over|b over|");
}

TEST(SoundLoad, MissingOrDamagedFilesFailCleanly)
{
    // No file: onLoad(false); no length was ever announced and nothing plays.
    EXPECT_EQ(playJukebox({}, false, 4, "missing.mp3"), "loading|onLoad false -1/-1 ms 0|");
    // No file named at all: the same, for an event and for a streamed sound.
    EXPECT_EQ(playJukebox({}, false, 4, ""), "loading|onLoad false -1/-1 ms 0|");
    EXPECT_EQ(playJukebox({}, true, 4, ""), "loading|onLoad false -1/-1 ms 0|");
    // Bytes that are no MPEG audio: the load ends, nothing to play.
    const Bytes noise(3000, 0x5A);
    const std::string trace = playJukebox(noise, false, 6);
    EXPECT_EQ(trace.rfind("loading|onLoad true ", 0), 0u) << trace;
    EXPECT_EQ(trace.find("complete"), std::string::npos) << trace;
}

// The sound heard in a recording (left channel): where it is louder than a whisper, and
// its pitch from the zero crossings of half a second from 0.1 s in.
struct Heard {
    double seconds = 0;
    double hz = 0;
};

Heard listen(const std::vector<int16_t>& stereo)
{
    size_t first = SIZE_MAX, last = 0;
    for (size_t i = 0; i < stereo.size() / 2; ++i) {
        if (std::abs(int32_t{stereo[2 * i]}) > 2000) {
            first = std::min(first, i);
            last = i;
        }
    }
    Heard h;
    if (first == SIZE_MAX)
        return h;
    h.seconds = double(last - first) / 44100.0;
    const size_t from = first + 4410, to = from + 22050;
    int crossings = 0;
    for (size_t i = from + 1; i < to && 2 * i < stereo.size(); ++i)
        crossings += (stereo[2 * i - 2] < 0) != (stereo[2 * i] < 0);
    h.hz = crossings;  // over half a second: crossings / 2 / 0.5
    return h;
}

TEST(SoundLoad, FilesAtEveryMpegRatePlayInRealTimeAtTheirPitch)
{
    // A tone of about a second at each rate MPEG audio has, loaded as an event sound and
    // as a stream: it lasts as long as the file says, keeps its pitch, and its duration,
    // last position and end come when the sound has played.
    const struct {
        uint8_t version;  // the second header byte: MPEG-1, 2 or 2.5, layer I
        uint8_t rateIndex;
        uint32_t rate;
        uint32_t subband;
    } rates[] = {
        {0xFF, 1, 48000, 0}, {0xFF, 2, 32000, 1}, {0xF7, 1, 24000, 1}, {0xF7, 2, 16000, 2},
        {0xE7, 1, 12000, 2}, {0xE7, 2, 8000, 4},  {0xFF, 0, 44100, 0}, {0xF7, 0, 22050, 1},
    };
    for (const auto& r : rates) {
        for (bool streaming : {false, true}) {
            const std::string what = std::to_string(r.rate) + (streaming ? " streamed" : " event");
            const uint8_t header[4] = {0xFF, r.version, uint8_t(0x10 | r.rateIndex << 2), 0xC0};
            const uint32_t frames = (r.rate + 383) / 384;
            const double seconds = frames * 384.0 / r.rate;
            const double hz = (r.subband | 1) * r.rate / 64.0;
            test::TempDir dir;
            const Bytes file = testsound::toneMp3Frames(frames, header, r.subband);
            ASSERT_TRUE(testsound::writeFile(dir.file("tone.mp3"), file));
            const std::string source = "movie version=8 rate=12\nscript\n" + test::MiniScript::compile(std::string(R"(
                s = new Sound();
                s.onLoad = function(ok) { trace("loaded " + ok + " " + this.duration); )") +
                                           (streaming ? "" : "this.start();") + R"( };
                s.onSoundComplete = function() { trace("over " + this.position + " " + this.duration); };
                s.loadSound("tone.mp3", )" + (streaming ? "true" : "false") + ");") +
                                       "ClipStop\nend\nframe\n";
            test::ScriptedPlayer<> player;
            player.player.capture.keepSamples();
            ASSERT_TRUE(player.open(assembleMovie(source), "file://" + dir.path() + "/tone.qvm"));
            player.tick(36);
            const std::string ms = std::to_string(int(std::floor(seconds * 1000 + 0.5)));
            const std::string trace = player.take();
            // The duration counts whole frames of the format's rate: within a millisecond.
            std::vector<std::string> lines;
            for (size_t at = 0, bar; (bar = trace.find('|', at)) != std::string::npos; at = bar + 1)
                lines.push_back(trace.substr(at, bar - at));
            ASSERT_EQ(lines.size(), 2u) << what << ": " << trace;
            EXPECT_EQ(lines[0].rfind("loaded true ", 0), 0u) << what << ": " << trace;
            const double loaded = std::atof(lines[0].c_str() + 12);
            EXPECT_NEAR(loaded, seconds * 1000, 1.0) << what << ": " << trace;
            double position = 0, duration = 0;
            ASSERT_EQ(std::sscanf(lines[1].c_str(), "over %lf %lf", &position, &duration), 2) << what << ": " << trace;
            EXPECT_NEAR(position, seconds * 1000, 1.0) << what << ": " << trace;
            EXPECT_NEAR(duration, seconds * 1000, 1.0) << what << ": " << trace;
            const Heard heard = listen(player.player.capture.samples());
            // The decoder's filters and the stream's lead take a few MPEG frames off the ends.
            EXPECT_NEAR(heard.seconds, seconds, 3 * 384.0 / r.rate) << what;
            EXPECT_NEAR(heard.hz, hz, hz * 0.01) << what;
        }
    }
}

TEST(SoundLoad, AFileAtAnotherRateStartsAtItsOffsetAndLoops)
{
    // A second of a 750 Hz tone at 48 kHz started half a second in, twice over: a second
    // of the tone in all, then its end, with the position at the end of the sound.
    const uint8_t header[4] = {0xFF, 0xFF, 0x14, 0xC0};
    test::TempDir dir;
    ASSERT_TRUE(testsound::writeFile(dir.file("tone.mp3"), testsound::toneMp3Frames(125, header, 0)));
    const std::string source = "movie version=8 rate=12\nscript\n" + test::MiniScript::compile(R"(
        s = new Sound();
        s.onLoad = function(ok) { this.start(0.5, 2); };
        s.onSoundComplete = function() { trace("over " + this.position); };
        s.loadSound("tone.mp3", false);)") + "ClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    player.player.capture.keepSamples();
    ASSERT_TRUE(player.open(assembleMovie(source), "file://" + dir.path() + "/tone.qvm"));
    player.tick(24);
    EXPECT_EQ(player.take(), "over 1000|");
    const Heard heard = listen(player.player.capture.samples());
    EXPECT_NEAR(heard.seconds, 1.0, 0.03);
    EXPECT_NEAR(heard.hz, 750, 7.5);
}

// Crossings of zero a second (left channel) in the tenth of a second from `at` frames.
double pitchAt(const std::vector<int16_t>& stereo, size_t at)
{
    int crossings = 0;
    for (size_t i = at + 1; i < at + 4410 && 2 * i < stereo.size(); ++i)
        crossings += (stereo[2 * i - 2] < 0) != (stereo[2 * i] < 0);
    return crossings * 5.0;
}

size_t firstHeard(const std::vector<int16_t>& stereo)
{
    size_t i = 0;
    while (2 * i < stereo.size() && std::abs(int32_t{stereo[2 * i]}) < 2000)
        ++i;
    return i;
}

TEST(SoundLoad, AFileThatChangesRateAndChannelsMidwayPlaysBothPartsInTime)
{
    // Half a second of mono at 44.1 kHz (689 Hz), then half a second of stereo at 48 kHz
    // (750 Hz): each part lasts and sounds as it should, as an event sound and streamed.
    const uint8_t at44[4] = {0xFF, 0xFF, 0x10, 0xC0};
    const uint8_t at48[4] = {0xFF, 0xFF, 0x44, 0x00};
    Bytes file = testsound::toneMp3Frames(57, at44, 0);
    const Bytes second = testsound::toneMp3Frames(63, at48, 0);
    file.insert(file.end(), second.begin(), second.end());
    for (bool streaming : {false, true}) {
        test::TempDir dir;
        ASSERT_TRUE(testsound::writeFile(dir.file("tone.mp3"), file));
        const std::string source = "movie version=8 rate=12\nscript\n" + test::MiniScript::compile(std::string(R"(
            s = new Sound();
            s.onLoad = function(ok) { trace("loaded " + ok + " " + this.duration); )") +
                                   (streaming ? "" : "this.start();") + R"( };
            s.onSoundComplete = function() { trace("over " + this.position + " " + this.duration); };
            s.loadSound("tone.mp3", )" + (streaming ? "true" : "false") + ");") +
                                   "ClipStop\nend\nframe\n";
        test::ScriptedPlayer<> player;
        player.player.capture.keepSamples();
        ASSERT_TRUE(player.open(assembleMovie(source), "file://" + dir.path() + "/tone.qvm"));
        player.tick(36);
        EXPECT_EQ(player.take(), "loaded true 1000|over 1000 1000|") << streaming;
        const std::vector<int16_t>& heard = player.player.capture.samples();
        const size_t start = firstHeard(heard);
        EXPECT_NEAR(pitchAt(heard, start + 8820), 689, 10) << streaming;
        EXPECT_NEAR(pitchAt(heard, start + 26460), 750, 10) << streaming;
        EXPECT_NEAR(listen(heard).seconds, 1.0, 0.03) << streaming;
    }
}

TEST(SoundLoad, ASongOfManySecondsStreamsToItsEndWithoutGaps)
{
    // Five seconds of tone streamed: far more than the stream reads ahead of its movie's
    // frames. It is heard without a break for as long as it lasts, and then its end.
    const uint8_t header[4] = {0xFF, 0xFF, 0x10, 0xC0};
    const uint32_t frames = 575;
    const double seconds = frames * 384.0 / 44100;
    test::TempDir dir;
    ASSERT_TRUE(testsound::writeFile(dir.file("song.mp3"), testsound::toneMp3Frames(frames, header, 0)));
    const std::string source = "movie version=8 rate=12\nscript\n" + test::MiniScript::compile(R"(
        s = new Sound();
        s.onSoundComplete = function() { trace("over " + this.position); };
        s.loadSound("song.mp3", true);)") + "ClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    player.player.capture.keepSamples();
    ASSERT_TRUE(player.open(assembleMovie(source), "file://" + dir.path() + "/song.qvm"));
    player.tick(72);
    EXPECT_EQ(player.take(), "over " + std::to_string(int(std::floor(seconds * 1000 + 0.5))) + "|");
    const std::vector<int16_t>& heard = player.player.capture.samples();
    EXPECT_NEAR(listen(heard).seconds, seconds, 3 * 384.0 / 44100);
    // No stretch of 20 ms without the tone between its start and its end.
    const size_t start = firstHeard(heard);
    size_t quiet = 0, longestQuiet = 0;
    for (size_t i = start; i < start + size_t((seconds - 0.05) * 44100) && 2 * i < heard.size(); ++i) {
        quiet = std::abs(int32_t{heard[2 * i]}) < 2000 ? quiet + 1 : 0;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    EXPECT_LT(longestQuiet, 882u);
}

}  // namespace
}  // namespace vx
