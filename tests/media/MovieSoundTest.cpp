// Sound reaching movies: movies of our writer played by the headless player with --wav,
// the captured sound examined by its zero crossings and energy per stretch of time.

#include "tests/support/TempDir.h"
#include "tools/sound/TestSounds.h"
#include "tools/writer/MovieWriter.h"
#include "tools/writer/SoundRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TempDir;

constexpr uint8_t kPcm22kMono16 = 0x30 | 0x08 | 0x02;  // little-endian PCM, 22,050 Hz, 16-bit
constexpr uint8_t kPcm44kStereo16 = 0x30 | 0x0C | 0x02 | 0x01;

struct Wav {
    bool ok = false;
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    std::vector<int16_t> left, right;
    double ms() const { return left.size() * 1000.0 / 44100.0; }
};

uint32_t u32At(const std::vector<uint8_t>& b, size_t i)
{
    return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t{b[i + 3]} << 24;
}

Wav readWav(const std::string& path)
{
    Wav w;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " || std::string(b.begin() + 36, b.begin() + 40) != "data")
        return w;
    w.channels = static_cast<uint16_t>(b[22] | b[23] << 8);
    w.rate = u32At(b, 24);
    w.bits = static_cast<uint16_t>(b[34] | b[35] << 8);
    const uint32_t bytes = u32At(b, 40);
    if (bytes + 44 != b.size() || u32At(b, 4) != 36 + bytes)
        return w;
    for (size_t i = 44; i + 3 < b.size(); i += 4) {
        w.left.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
        w.right.push_back(static_cast<int16_t>(b[i + 2] | b[i + 3] << 8));
    }
    w.ok = true;
    return w;
}

// Root-mean-square level of the left channel between two times.
double level(const Wav& w, double fromMs, double toMs)
{
    const size_t a = static_cast<size_t>(fromMs * 44.1), e = std::min(w.left.size(), static_cast<size_t>(toMs * 44.1));
    double sum = 0;
    for (size_t i = a; i < e; ++i)
        sum += double(w.left[i]) * w.left[i];
    return e > a ? std::sqrt(sum / double(e - a)) : 0;
}

// Frequency from the rising zero crossings between two times.
double pitch(const Wav& w, double fromMs, double toMs)
{
    const size_t a = static_cast<size_t>(fromMs * 44.1), e = std::min(w.left.size(), static_cast<size_t>(toMs * 44.1));
    int crossings = 0;
    for (size_t i = a + 1; i < e; ++i)
        if (w.left[i - 1] < 0 && w.left[i] >= 0)
            ++crossings;
    return crossings * 1000.0 / (toMs - fromMs);
}

// Plays the movie for `frames` frames and reads back what it sounded like; the run is
// bounded so a hanging player fails the test instead of stalling it.
Wav play(const TempDir& dir, const std::vector<uint8_t>& movie, int frames, int* status = nullptr)
{
    const std::string path = dir.file("movie.qvm"), out = dir.file("out.wav");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    std::remove(out.c_str());
    const std::string cmd = "timeout 60 '" + std::string(VX_HEADLESS) + "' --frames " + std::to_string(frames) +
                            " --wav '" + out + "' '" + path + "'";
    const int rc = std::system(cmd.c_str());
    if (status)
        *status = rc;
    return readWav(out);
}

TEST(MovieSound, ToneStartedOnTheFirstFrameHasItsPitchAndLength)
{
    TempDir dir;
    MovieWriter m;  // 12 frames per second
    writeSoundDef(m, 1, kPcm22kMono16, 11025, sineTone16(22050, 440.0, 11025, 12000));  // half a second
    writeSoundStart(m, 1, SoundInfoRecord{});
    for (int i = 0; i < 24; ++i)
        m.frameBreak();
    int rc = -1;
    const Wav w = play(dir, m.finish(), 24, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bits, 16);
    EXPECT_NEAR(w.ms(), 2000.0, 30.0);  // 24 frames at 12 per second
    EXPECT_NEAR(pitch(w, 50, 450), 440.0, 5.0);
    EXPECT_GT(level(w, 20, 480), 6000.0);
    EXPECT_LT(level(w, 560, 2000), 1.0);  // ended after half a second
    EXPECT_EQ(w.left, w.right);           // mono reaches both sides alike
}

TEST(MovieSound, SoundStartLoopsAndUnknownIds)
{
    TempDir dir;
    MovieWriter m;
    writeSoundDef(m, 1, kPcm22kMono16, 2205, sineTone16(22050, 1000.0, 2205, 12000));  // 100 ms
    SoundInfoRecord loops;
    loops.loopCount = 3;
    writeSoundStart(m, 1, loops);
    for (int i = 0; i < 12; ++i)
        m.frameBreak();
    const Wav w = play(dir, m.finish(), 12);
    ASSERT_TRUE(w.ok);
    EXPECT_GT(level(w, 20, 280), 6000.0);
    EXPECT_LT(level(w, 330, 1000), 1.0);  // three plays of 100 ms
    EXPECT_NEAR(pitch(w, 20, 280), 1000.0, 10.0);
    // A start of an unknown id or of a non-sound plays nothing and harms nothing.
    MovieWriter bad;
    writeSoundStart(bad, 7, SoundInfoRecord{});
    bad.frameBreak();
    int rc = -1;
    const Wav silent = play(dir, bad.finish(), 3, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(silent.ok);
    EXPECT_LT(level(silent, 0, silent.ms()), 1.0);
}

TEST(MovieSound, StreamSoundStaysInStepWithFrames)
{
    TempDir dir;
    MovieHeaderSpec header;
    header.frameRate = 0x0A00;  // 10 frames per second: 4410 samples per block at 44.1 kHz
    MovieWriter m(header);
    writeStreamSoundHead(m, kPcm44kStereo16 & 0x0F, kPcm44kStereo16, 4410);
    // Blocks sound on even frames and are silent on odd ones; the frames after 10 carry none.
    for (int f = 0; f < 20; ++f) {
        if (f < 10) {
            std::vector<uint8_t> block;
            const std::vector<uint8_t> tone = sineTone16(44100, 500.0, 4410, f % 2 ? 0 : 12000);
            for (size_t i = 0; i + 1 < tone.size(); i += 2)  // to stereo
                block.insert(block.end(), {tone[i], tone[i + 1], tone[i], tone[i + 1]});
            writeStreamSoundBlock(m, block);
        }
        m.frameBreak();
    }
    int rc = -1;
    const Wav w = play(dir, m.finish(), 20, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(w.ok);
    EXPECT_NEAR(w.ms(), 2000.0, 30.0);
    for (int f = 1; f < 10; ++f) {
        SCOPED_TRACE(f);
        const double l = level(w, f * 100 + 15, f * 100 + 85);
        if (f % 2)
            EXPECT_LT(l, 50.0);
        else
            EXPECT_GT(l, 6000.0);
    }
    EXPECT_NEAR(pitch(w, 215, 285), 500.0, 30.0);
    EXPECT_LT(level(w, 1050, 2000), 1.0);  // the stream ended with its blocks
}

TEST(MovieSound, StreamSilencedByStopAllSoundsPlaysAgainAfterAJump)
{
    // A narrated timeline: stopAllSounds on the fourth frame silences the narration; the
    // jump of the seventh frame to the twelfth brings it back from the next block on.
    TempDir dir;
    MovieHeaderSpec header;
    header.frameRate = 0x0A00;
    MovieWriter m(header);
    writeStreamSoundHead(m, kPcm44kStereo16 & 0x0F, kPcm44kStereo16, 4410);
    std::vector<uint8_t> block;
    const std::vector<uint8_t> tone = sineTone16(44100, 500.0, 4410, 12000);
    for (size_t i = 0; i + 1 < tone.size(); i += 2)  // to stereo
        block.insert(block.end(), {tone[i], tone[i + 1], tone[i], tone[i + 1]});
    for (int f = 0; f < 20; ++f) {
        writeStreamSoundBlock(m, block);
        if (f == 3)
            m.frameScript({0x09, 0x00});  // stopAllSounds
        if (f == 6)
            m.frameScript({0x81, 0x02, 0x00, 11, 0x00, 0x06, 0x00});  // gotoAndPlay(12)
        m.frameBreak();
    }
    int rc = -1;
    const Wav w = play(dir, m.finish(), 15, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(w.ok);
    EXPECT_GT(level(w, 0, 250), 6000.0);
    EXPECT_LT(level(w, 400, 650), 50.0);
    EXPECT_GT(level(w, 1000, 1400), 6000.0);
}

TEST(MovieSound, StreamBlocksOfNoSamplesNeitherHangNorSound)
{
    struct Case {
        const char* name;
        uint8_t format;
        uint16_t samplesPerBlock;
        bool mp3Blocks;
    };
    const Case cases[] = {
        {"pcm head of zero samples per block", kPcm22kMono16, 0, false},
        {"mp3 blocks of zero samples", 0x20 | 0x08 | 0x02, 576, true},
        {"format code above 6", 0x70 | 0x08 | 0x02, 1838, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        MovieWriter m;
        writeStreamSoundHead(m, 0x0A, c.format, c.samplesPerBlock);
        for (int f = 0; f < 6; ++f) {
            const std::vector<uint8_t> data(64, 0x55);
            if (c.mp3Blocks)
                writeMp3StreamSoundBlock(m, 0, 0, data);
            else
                writeStreamSoundBlock(m, data);
            m.frameBreak();
        }
        int rc = -1;
        const Wav w = play(dir, m.finish(), 12, &rc);
        EXPECT_EQ(rc, 0);
        ASSERT_TRUE(w.ok);
        EXPECT_NEAR(w.ms(), 1000.0, 30.0);
        EXPECT_LT(level(w, 0, w.ms()), 1.0);
    }
}

TEST(MovieSound, SpeechAtItsOwnRateIsHeardAtItsSpeedAndPitch)
{
    // Speech coded at 8 or 16 kHz (whatever the rate bits say) lasts as long and sounds as
    // high as what was recorded, also when looped or started past its beginning.
    struct Case {
        const char* name;
        uint8_t format;
        uint32_t rate;
        double hz;
        uint32_t loops;
        uint32_t inPoint44k;
        uint32_t outPoint44k;
        double heardMs;
    };
    const Case cases[] = {
        {"8 kHz, rate bits of 5.5 kHz", 0x52, 8000, 500.0, 0, 0, 0, 500},
        {"8 kHz, rate bits of 44 kHz, stereo bit", 0x5F, 8000, 500.0, 0, 0, 0, 500},
        {"16 kHz, rate bits of 5.5 kHz", 0x42, 16000, 1000.0, 0, 0, 0, 500},
        {"8 kHz looped three times", 0x52, 8000, 500.0, 3, 0, 0, 1500},
        {"16 kHz from 200 ms in", 0x42, 16000, 1000.0, 0, 8820, 0, 300},
        {"8 kHz up to 300 ms", 0x52, 8000, 500.0, 0, 0, 13230, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        MovieWriter m;  // 12 frames per second
        const uint32_t samples = c.rate / 2;
        const std::vector<uint8_t> speech = testsound::encodeSpeech(testsound::tone(samples, c.rate, c.hz, 12000, false));
        writeSoundDef(m, 1, c.format, samples, speech);
        SoundInfoRecord info;
        if (c.loops)
            info.loopCount = static_cast<uint16_t>(c.loops);
        if (c.inPoint44k)
            info.inPoint = c.inPoint44k;
        if (c.outPoint44k)
            info.outPoint = c.outPoint44k;
        writeSoundStart(m, 1, info);
        for (int i = 0; i < 30; ++i)
            m.frameBreak();
        int rc = -1;
        const Wav w = play(dir, m.finish(), 30, &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_TRUE(w.ok);
        EXPECT_NEAR(pitch(w, 50, c.heardMs - 50), c.hz, c.hz * 0.02);
        EXPECT_GT(level(w, 50, c.heardMs - 50), 800.0);  // the codec keeps a tone quieter
        EXPECT_LT(level(w, c.heardMs + 30, 2500), 100.0);  // ended in its time
    }
}

TEST(MovieSound, SpeechStreamAtItsOwnRateKeepsItsSpeedAndTheFramesInStep)
{
    // Two seconds of narration coded at 8 kHz streamed at 10 frames a second: 800 samples
    // a frame, each block the whole speech frames that fall in its frame.
    TempDir dir;
    MovieHeaderSpec header;
    header.frameRate = 0x0A00;
    MovieWriter m(header);
    writeStreamSoundHead(m, 0x02, 0x52, 800);
    const std::vector<uint8_t> speech = testsound::encodeSpeech(testsound::tone(16000, 8000, 500.0, 12000, false));
    for (int f = 0; f < 30; ++f) {
        if (f < 20) {
            const size_t from = size_t(f) * 800 / 256 * 64, to = size_t(f + 1) * 800 / 256 * 64;
            writeStreamSoundBlock(m, std::vector<uint8_t>(speech.begin() + from, speech.begin() + to));
        }
        m.frameBreak();
    }
    int rc = -1;
    const Wav w = play(dir, m.finish(), 30, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(w.ok);
    EXPECT_NEAR(w.ms(), 3000.0, 60.0);  // the frames kept their pace
    EXPECT_NEAR(pitch(w, 200, 1800), 500.0, 10.0);
    EXPECT_GT(level(w, 100, 1900), 800.0);
    EXPECT_LT(level(w, 2100, 3000), 100.0);  // the stream ended with its blocks
}

TEST(MovieSound, Mp3StreamEnteredByAJumpSkipsTheSeekSamplesOfItsBlock)
{
    // A jump from the first frame to the eleventh enters an MP3 stream mid-way. The blocks
    // where the sound can begin start with four MPEG frames (1,536 samples) of a high
    // whistle before their frame's sound, a tone of about 2 kHz, as their seek samples
    // say: what is heard after the jump is the tone from the start, as when the stream is
    // cut at the frame's start.
    const uint8_t layer1[4] = {0xFF, 0xFF, 0x10, 0xC0};  // layer I, 44.1 kHz, mono
    const double toneHz = 3.0 / 64 * 44100;             // the synthesis of subband 3
    auto movie = [&](uint32_t leadFrames) {
        MovieHeaderSpec header;
        header.frameRate = 0x0A00;
        MovieWriter m(header);
        writeStreamSoundHead(m, 0x0E, 0x2E, 4410);
        m.frameScript({0x81, 0x02, 0x00, 10, 0x00, 0x06, 0x00});  // gotoAndPlay(11)
        const std::vector<uint8_t> tone = testsound::toneMp3Frames(12, layer1, 3);
        for (int f = 0; f < 20; ++f) {
            if (f >= 10) {
                const bool led = f == 10 || f == 11;
                std::vector<uint8_t> block;
                if (led)
                    block = testsound::toneMp3Frames(leadFrames, layer1, 27);
                block.insert(block.end(), tone.begin(), tone.end());
                writeMp3StreamSoundBlock(m, 4410, led ? static_cast<int16_t>(leadFrames * 384) : 0, block);
            }
            m.frameBreak();
        }
        return m.finish();
    };
    TempDir dir;
    const Wav cut = play(dir, movie(0), 14);
    const Wav led = play(dir, movie(4), 14);
    ASSERT_TRUE(cut.ok);
    ASSERT_TRUE(led.ok);
    // (the synthesis filter carries the dropped whistle into the first 12 ms)
    EXPECT_NEAR(pitch(cut, 15, 35), toneHz, toneHz * 0.1);
    EXPECT_NEAR(pitch(led, 15, 35), toneHz, toneHz * 0.1);  // no whistle first
    EXPECT_NEAR(pitch(led, 40, 90), toneHz, toneHz * 0.05);
    EXPECT_GT(level(led, 40, 90), 6000.0);
}

}  // namespace
}  // namespace vx
