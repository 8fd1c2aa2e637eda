// Sound objects as authors use them on the stage: library sounds started and stopped,
// the stream sound of a timeline, transforms, and what is heard, played by the headless
// player.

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
namespace soundobjects {
namespace {

using Bytes = std::vector<uint8_t>;

std::string hexOf(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// A frame script in the script notation, or in qvmasm lines after a '!'.
std::string script(const std::string& source)
{
    return "script\n" + (source[0] == '!' ? source.substr(1) + "\n" : test::MiniScript::compile(source)) + "end\n";
}

// A movie at 12 frames a second whose root carries `frames` frames of stream sound (a
// 16-bit mono tone at 5.5 kHz, 459 samples a frame); `scripts` gives frame scripts.
std::string streamMovie(int frames, const std::vector<std::pair<int, std::string>>& scripts, const std::string& head = "")
{
    std::string out = "movie version=8 rate=12\n" + head + "streamhead 0x02 0x32 459\n";
    const std::string block = hexOf(testsound::pcm16Bytes(testsound::tone(459, 5512, 300.0, 10000, false)));
    for (int f = 1; f <= frames; ++f) {
        for (const auto& [at, text] : scripts)
            if (at == f)
                out += script(text);
        out += "streamblock " + block + "\nframe\n";
    }
    return out;
}

// The loudest sample mixed after the first `from` values.
int32_t peakFrom(const std::vector<int16_t>& samples, size_t from)
{
    int32_t peak = 0;
    for (size_t i = from; i < samples.size(); ++i)
        peak = std::max(peak, std::abs(int32_t{samples[i]}));
    return peak;
}

// The last number of a trace of numbers.
int lastLine(const std::string& trace)
{
    const size_t end = trace.size() > 0 ? trace.size() - 1 : 0;
    const size_t start = trace.rfind('|', end > 0 ? end - 1 : 0);
    return std::atoi(trace.c_str() + (start == std::string::npos || start >= end ? 0 : start + 1));
}

TEST(SoundObjects, StoppingSoundsLeavesTheStreamsTimelineRunning)
{
    // The root plays a stream sound; its fourth frame stops sounds. The frames go on. A
    // stop of every sound silences the stream until the timeline jumps; a stop of the
    // root's own sounds stops its stream, which its next frame's block starts again.
    const struct {
        const char* stop;
        bool heardAfter;
    } cases[] = {
        {"new Sound().stop();", false},
        {"!SoundsSilence", false},
        {"new Sound(this).stop();", true},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<int, std::string>> scripts;
        for (int f = 1; f <= 20; ++f)
            scripts.emplace_back(f, "trace(_currentframe);");
        scripts.emplace_back(4, c.stop);
        test::ScriptedPlayer<> player;
        player.player.capture.keepSamples();
        ASSERT_TRUE(player.open(assembleMovie(streamMovie(20, scripts)), "file:///stream.qvm"));
        player.tick(3);
        EXPECT_GT(peakFrom(player.player.capture.samples(), 0), 9000) << c.stop;
        const size_t stopped = player.player.capture.samples().size();
        player.tick(8);
        const std::string trace = player.take();
        EXPECT_EQ(trace.rfind("1|2|3|4|5|6|7|8|9|10|", 0), 0u) << c.stop << ": " << trace;
        EXPECT_GE(lastLine(trace), 11) << c.stop << ": " << trace;
        EXPECT_EQ(peakFrom(player.player.capture.samples(), stopped + 44100) > 9000, c.heardAfter) << c.stop;
    }
}

// A library sound line of a movie: a 16-bit mono tone of 4410 samples at 44.1 kHz.
std::string toneSound(int id, const char* name, double hz, double amplitude)
{
    return "sound " + std::to_string(id) + " 0x3E 4410 " +
           hexOf(testsound::pcm16Bytes(testsound::tone(4410, 44100, hz, amplitude, false))) + "\nexport " +
           std::to_string(id) + " \"" + name + "\"\n";
}

TEST(SoundObjects, AStreamRefusedWhileEverySoundIsTakenPlaysOnceSoundsEnd)
{
    // A sound board fills every channel the movie may use with half a second of quiet
    // tone; the stream sound of the next frames finds no channel. Once the tones end, the
    // stream is heard again from the frame the timeline has reached.
    const struct {
        int version;
        int sounds;
    } cases[] = {{7, 8}, {8, 32}};
    for (const auto& c : cases) {
        std::string board;
        for (int i = 0; i < c.sounds; ++i) {
            const std::string name = "fx" + std::to_string(i);
            board += name + " = new Sound(); " + name + ".attachSound(\"tone\"); " + name + ".start();";
        }
        const std::string head = "sound 1 0x3E 22050 " +
                                 hexOf(testsound::pcm16Bytes(testsound::tone(22050, 44100, 1000, 400, false))) +
                                 "\nexport 1 \"tone\"\n" + script(board) + "frame\n";
        std::string source = streamMovie(24, {{24, "!ClipStop"}}, head);
        source.replace(0, source.find('\n'), "movie version=" + std::to_string(c.version) + " rate=12");
        test::ScriptedPlayer<> player;
        player.player.capture.keepSamples();
        ASSERT_TRUE(player.open(assembleMovie(source), "file:///board.qvm"));
        player.tick(2);
        // Only the tones: every channel is taken.
        EXPECT_LE(peakFrom(player.player.capture.samples(), 0), 400 * c.sounds) << c.version;
        player.tick(8);
        const size_t tonesOver = player.player.capture.samples().size();
        player.tick(6);
        EXPECT_GT(peakFrom(player.player.capture.samples(), tonesOver), 9000) << c.version;
    }
}

TEST(SoundObjects, ASoundWhoseMovieIsGoneIsNoLongerThere)
{
    // A library of sounds loaded into level 1; a Sound object made for it attaches one.
    // When the level is unloaded the sound goes with it: the object answers no duration or
    // position and starts nothing.
    test::TempDir dir;
    ASSERT_TRUE(testsound::writeFile(dir.file("lib.qvm"),
                                     assembleMovie("movie version=8 rate=12\n" + toneSound(1, "tone", 1000, 12000) +
                                                   "script\nClipStop\nend\nframe\n")));
    const std::string main = "movie version=8 rate=12\nscript\npush \"lib.qvm\" \"_level1\"\nUrlRequestValue 0\nend\n"
                             "frame\nframe\n" +
                             script("fx = new Sound(_level1); fx.attachSound(\"tone\"); trace(fx.duration);") +
                             "script\npush \"\" \"_level1\"\nUrlRequestValue 0\nend\nframe\n" +
                             script("trace(fx.duration); fx.start(); trace(fx.position); trace(fx.id3);") +
                             "script\nClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(main), "file://" + dir.path() + "/main.qvm"));
    player.tick(5);
    EXPECT_EQ(player.take(), "100|undefined|undefined|undefined|");
}

TEST(SoundObjects, SpeechAtItsOwnRateLastsItsTime)
{
    // A second of speech coded at 8 kHz (rate bits of 5.5 kHz): its duration is a second and
    // it completes after about twelve frames at 12 a second.
    const Bytes speech = testsound::encodeSpeech(testsound::tone(8000, 8000, 500.0, 12000, false));
    const std::string source = "movie version=8 rate=12\nsound 1 0x52 8000 " + hexOf(speech) +
                               "\nexport 1 \"talk\"\n" + script(R"(
        n = 0; _root.onEnterFrame = function() { n = n + 1; };
        s = new Sound(); s.attachSound("talk"); trace(s.duration);
        s.onSoundComplete = function() { trace(n); }; s.start();)") +
                               "frame\nframe\n" + script("gotoAndPlay(2);") + "frame\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(source), "file:///speech.qvm"));
    player.tick(30);
    const std::string trace = player.take();
    EXPECT_EQ(trace.rfind("998|", 0), 0u) << trace;
    EXPECT_NEAR(lastLine(trace), 12, 1) << trace;
}

TEST(SoundObjects, ASoundDefinitionCutShortHasNoLength)
{
    // Two definitions that end after their format byte (a PCM and an MP3 sound), exported
    // and attached: with no sample count they hold nothing, last no time and play nothing.
    const std::string source = "movie version=8 rate=12\nbytes 8303 01003E\nbytes 8303 02002E\n"
                               "export 1 \"pcm\" 2 \"mp3\"\n" + script(R"(
        p = new Sound(); p.attachSound("pcm"); trace(p.duration); p.start(); trace(p.position);
        m = new Sound(); m.attachSound("mp3"); trace(m.getDuration()); m.start(); trace(m.position);)") +
                               "frame\n" + script("trace(p.position); trace(m.position);") +
                               "script\nClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    player.player.capture.keepSamples();
    ASSERT_TRUE(player.open(assembleMovie(source), "file:///short.qvm"));
    player.tick(2);
    EXPECT_EQ(player.take(), "0|0|0|0|0|0|");
    EXPECT_EQ(peakFrom(player.player.capture.samples(), 0), 0);
}

TEST(SoundObjects, ASoundStopsByTheNameItWasExportedUnderAfterItFirstPlayed)
{
    // The timeline plays a tone once before the movie exports it; a Sound object then
    // attaches it by that name, loops it and stops it by the name.
    const std::string tone = toneSound(1, "tone", 1000, 12000);
    const std::string source = "movie version=8 rate=12\n" + tone.substr(0, tone.find("export")) + "startsound 1\n" +
                               tone.substr(tone.find("export")) +
                               script("s = new Sound(); s.attachSound(\"tone\"); s.start(0, 99);") + "frame\nframe\n" +
                               script("s.stop(\"tone\");") + "script\nClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    player.player.capture.keepSamples();
    ASSERT_TRUE(player.open(assembleMovie(source), "file:///export.qvm"));
    player.tick(2);
    EXPECT_GT(peakFrom(player.player.capture.samples(), 0), 11000);
    const size_t stopped = player.player.capture.samples().size();
    player.tick(3);
    EXPECT_EQ(peakFrom(player.player.capture.samples(), stopped), 0);
}

TEST(SoundObjects, TransformsOfTheLowestValuesAreReadAndMixed)
{
    // Percentages wrap to 32 bits as they are stored; the lowest one is read back, gives
    // its pan, and shapes the root's sounds together with the player's transform.
    const std::string source = "movie version=8 rate=12\n" + toneSound(1, "tone", 1000, 12000) + script(R"(
        g = new Sound(); g.setTransform({ll: 2147483648, rr: 100}); trace(g.getTransform().ll); trace(g.getPan());
        g.setTransform({ll: 100, rr: 2147483648}); trace(g.getPan());
        r = new Sound(this); r.setTransform({ll: 2147483648, lr: 2147483648});
        g.setTransform({ll: 2147483648, rl: 2147483648}); trace(r.getPan());
        r.attachSound("tone"); r.start(0, 9);)") + "script\nClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    player.player.capture.keepSamples();
    ASSERT_TRUE(player.open(assembleMovie(source), "file:///pan.qvm"));
    player.tick(3);
    EXPECT_EQ(player.take(), "-2147483648|-2147483548|2147483548|-2147483548|");
    EXPECT_FALSE(player.player.capture.samples().empty());
}

TEST(SoundObjects, AHandlerOfALoadMayLoadTheNextFile)
{
    // A playlist: as the first file's load ends (or its tags arrive), the handler loads
    // the second file into the same Sound object, which then plays it to its end.
    const uint8_t kMpeg1[4] = {0xFF, 0xFB, 0x90, 0x64};
    Bytes file = testsound::id3v2Tag({{"TPE1", "Band"}, {"TIT2", "Song"}});
    const Bytes frames = testsound::silentMp3Frames(20, kMpeg1);
    file.insert(file.end(), frames.begin(), frames.end());
    for (const char* handler : {"onLoad", "onID3"}) {
        for (const char* streaming : {"true", "false"}) {
            test::TempDir dir;
            ASSERT_TRUE(testsound::writeFile(dir.file("a.mp3"), file));
            ASSERT_TRUE(testsound::writeFile(dir.file("b.mp3"), file));
            const std::string h = handler, load = std::string("(\"b.mp3\", ") + streaming + ")";
            const std::string source = "movie version=8 rate=12\n" + script(
                "s = new Sound(); s.onSoundComplete = function() { trace(\"over \" + this.duration); };"
                "s." + h + " = function() { trace(\"first\"); this." + h + " = function() { trace(\"second\"); };"
                "this.onLoad = function() { trace(\"loaded\"); this.start(); }; this.loadSound" + load + "; };"
                "s.loadSound(\"a.mp3\", " + streaming + ");") + "script\nClipStop\nend\nframe\n";
            test::ScriptedPlayer<> player;
            ASSERT_TRUE(player.open(assembleMovie(source), "file://" + dir.path() + "/list.qvm"));
            player.tick(20);
            EXPECT_EQ(player.take(), h == "onLoad" ? "first|loaded|over 522|" : "first|second|loaded|over 522|")
                << handler << " " << streaming;
        }
    }
}

}  // namespace
}  // namespace soundobjects
}  // namespace vx
