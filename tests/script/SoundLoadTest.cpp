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
    // Bytes that are no MPEG audio: the load ends, nothing to play.
    const Bytes noise(3000, 0x5A);
    const std::string trace = playJukebox(noise, false, 6);
    EXPECT_EQ(trace.rfind("loading|onLoad true ", 0), 0u) << trace;
    EXPECT_EQ(trace.find("complete"), std::string::npos) << trace;
}

}  // namespace
}  // namespace vx
