#include "media/sound/Mp3Decompressor.h"
#include "media/sound/Mp3FrameHeader.h"
#include "platform/Mp3Library.h"
#include "tests/support/TempDir.h"
#include "tools/sound/TestSounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace vx {
namespace {

TEST(Mp3FrameHeader, ReadsTheStandardTables)
{
    struct Case {
        uint8_t header[4];
        int valid;
        uint32_t frameBytes, samples, version, rate, channels;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 1, 417, 1152, 0, 44100, 2},   // MPEG-1 III 128k joint stereo
        {{0xFF, 0xFB, 0x92, 0xC4}, 1, 418, 1152, 0, 44100, 1},   // padded, single channel
        {{0xFF, 0xF3, 0x84, 0x44}, 1, 192, 576, 1, 24000, 2},    // MPEG-2 III 64k 24 kHz
        {{0xFF, 0xE3, 0x18, 0xC0}, 1, 72, 576, 2, 8000, 1},      // MPEG-2.5 III 8k 8 kHz
        {{0xFF, 0xFD, 0x90, 0x00}, 1, 522, 1152, 0, 44100, 2},   // MPEG-1 II 160k
        {{0xFF, 0xFF, 0x90, 0x00}, 1, 312, 384, 0, 44100, 2},    // MPEG-1 I 288k
        {{0xFF, 0xFB, 0x00, 0x64}, 0, 0, 0, 0, 0, 0},            // free format
        {{0xFF, 0xFB, 0xF0, 0x64}, 0, 0, 0, 0, 0, 0},            // bit-rate index 15
        {{0xFF, 0xEB, 0x90, 0x64}, 0, 0, 0, 0, 0, 0},            // version bits 01
        {{0xFF, 0xF9, 0x90, 0x64}, 0, 0, 0, 0, 0, 0},            // layer bits 00
        {{0xFF, 0xFB, 0x9C, 0x64}, 0, 0, 0, 0, 0, 0},            // rate index 3
        {{0xFE, 0xFB, 0x90, 0x64}, 0, 0, 0, 0, 0, 0},            // no sync
    };
    for (const Case& c : cases) {
        Mp3FrameInfo info;
        info.channels = 99;
        ASSERT_EQ(parseMp3FrameHeader(c.header, info), c.valid);
        EXPECT_EQ(info.frameBits, c.frameBytes * 8);
        EXPECT_EQ(info.samplesPerFrame, c.samples);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.channels, c.channels);
    }
    Mp3FrameInfo info;
    parseMp3FrameHeader(cases[0].header, info);
    EXPECT_NEAR(info.durationMs, 26.12f, 0.01f);
}

// A tone encoded at test time by the system's MP3 encoder, or nothing when the sound
// tools are missing.
std::vector<uint8_t> makeMp3(const test::TempDir& dir, bool stereo)
{
    if (std::system("command -v sox >/dev/null 2>&1 && command -v lame >/dev/null 2>&1") != 0)
        return {};
    std::string wav = dir.file("tone.wav");
    std::string mp3 = dir.file("tone.mp3");
    std::string command = "sox -n -r 44100 -b 16 -c " + std::string(stereo ? "2" : "1") + " '" + wav +
                          "' synth 1 sine 440 vol 0.5 2>/dev/null && lame --quiet -t -b 128 '" + wav + "' '" +
                          mp3 + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    return testsound::readFile(mp3);
}

struct Decoded {
    std::vector<int16_t> samples;
    uint32_t rate = 0, channels = 0;
};

Decoded reference(const std::vector<uint8_t>& mp3)
{
    Decoded d;
    EXPECT_TRUE(mp3DecodeWhole(mp3.data(), mp3.size(), d.samples, d.rate, d.channels));
    return d;
}

TEST(Mp3Decompressor, MatchesTheLibraryDecodingOnItsOwn)
{
    test::TempDir dir;
    for (bool stereo : {true, false}) {
        std::vector<uint8_t> mp3 = makeMp3(dir, stereo);
        if (mp3.empty())
            GTEST_SKIP() << "sox or lame missing";
        Decoded ref = reference(mp3);
        ASSERT_EQ(ref.channels, stereo ? 2u : 1u);
        ASSERT_GT(ref.samples.size(), 44100u);

        SoundData sound;
        sound.format = kSoundMp3 | kSoundRate44k | kSound16Bit | (stereo ? kSoundStereo : 0u);
        sound.data = mp3.data();
        sound.length = static_cast<uint32_t>(mp3.size());
        sound.sampleCount = static_cast<uint32_t>(ref.samples.size() / ref.channels);
        Mp3Decompressor decoder;
        ASSERT_TRUE(decoder.hasDecoder());
        decoder.start(&sound, true);
        // Odd request sizes cross frame boundaries inside the output buffer.
        std::vector<int16_t> got;
        uint32_t frames = sound.sampleCount;
        while (got.size() < ref.samples.size()) {
            uint32_t n = std::min<uint32_t>(1000, frames - static_cast<uint32_t>(got.size() / ref.channels));
            std::vector<int16_t> chunk(n * ref.channels);
            EXPECT_EQ(decoder.decode(chunk.data(), static_cast<int32_t>(n)), static_cast<int32_t>(n));
            got.insert(got.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(got, ref.samples);

        // Past the end of the stream the request is padded with silence.
        std::vector<int16_t> tail(2000 * ref.channels, 77);
        decoder.decode(tail.data(), 2000);
        for (int16_t s : tail)
            ASSERT_EQ(s, 0);
    }
}

TEST(Mp3Decompressor, DropsTheEncoderDelayAndSkippedFrames)
{
    test::TempDir dir;
    std::vector<uint8_t> mp3 = makeMp3(dir, true);
    if (mp3.empty())
        GTEST_SKIP() << "sox or lame missing";
    Decoded ref = reference(mp3);
    SoundData sound;
    sound.format = kSoundMp3 | kSoundRate44k | kSound16Bit | kSoundStereo;
    sound.data = mp3.data();
    sound.length = static_cast<uint32_t>(mp3.size());
    sound.seekSamples = 576;

    Mp3Decompressor decoder;
    decoder.start(&sound, true);
    std::vector<int16_t> out(500 * 2);
    EXPECT_EQ(decoder.decode(out.data(), 500), 500);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), ref.samples.begin() + 576 * 2));

    // Skips accumulate and are dropped at the next decode with an output. Dropping walks
    // whole frames and restarts the decoder, so the samples after a long skip match the
    // library's once the decoder has settled again (one frame later).
    decoder.start(&sound, true);
    EXPECT_EQ(decoder.decode(nullptr, 10000), 10576);
    EXPECT_EQ(decoder.decode(nullptr, 3000), 13576);
    std::vector<int16_t> later(4000 * 2);
    EXPECT_EQ(decoder.decode(later.data(), 4000), 4000);
    double error = 0, energy = 0;
    for (size_t i = 2304 * 2; i < later.size(); ++i) {
        double e = later[i] - ref.samples[13576 * 2 + i];
        error += e * e;
        energy += double(ref.samples[13576 * 2 + i]) * ref.samples[13576 * 2 + i];
    }
    EXPECT_LT(error, energy * 1e-3);
}

TEST(Mp3Decompressor, DamagedDataGivesSilenceNotStaleSamples)
{
    test::TempDir dir;
    std::vector<uint8_t> mp3 = makeMp3(dir, true);
    if (mp3.empty())
        GTEST_SKIP() << "sox or lame missing";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut inside the second frame", std::vector<uint8_t>(mp3.begin(), mp3.begin() + 600)},
        {"garbage", std::vector<uint8_t>(5000, 0x5A)},
        {"one header", {0xFF, 0xFB, 0x90, 0x64}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SoundData sound;
        sound.format = kSoundMp3 | kSoundRate44k | kSound16Bit | kSoundStereo;
        sound.data = c.bytes.data();
        sound.length = static_cast<uint32_t>(c.bytes.size());
        Mp3Decompressor decoder;
        decoder.start(&sound, true);
        std::vector<int16_t> out(8000 * 2, 1234);
        int32_t got = decoder.decode(out.data(), 8000);
        ASSERT_GE(got, 0) << c.what;
        ASSERT_LE(got, 8000) << c.what;
        for (size_t i = size_t(got) * 2; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0) << c.what << " at " << i;
        if (c.bytes.size() < 1000) {
            for (int16_t s : out)
                ASSERT_NE(s, 1234) << c.what;
        }
    }
}

TEST(Mp3Decompressor, ConvertedSoundRunsOnAcrossCallsAndBlocks)
{
    // Forty frames of a tone at 48 kHz, mono, for a format of 44.1 kHz: decoded in one
    // call, in calls of odd sizes, and a frame a block as a stream's blocks come, the
    // converter's phase runs on and the samples are the same.
    const uint8_t header[4] = {0xFF, 0xFF, 0x14, 0xC0};
    const std::vector<uint8_t> mp3 = testsound::toneMp3Frames(40, header, 0);
    const uint32_t frameBytes = 32;
    ASSERT_EQ(mp3.size(), 40 * frameBytes);
    const uint32_t total = (40 * 384 * 44100 + 47999) / 48000;
    SoundData sound;
    sound.format = kSoundMp3 | kSoundRate44k | kSound16Bit;
    sound.data = mp3.data();
    sound.length = static_cast<uint32_t>(mp3.size());
    sound.sampleCount = total;
    sound.convertsRate = true;

    Mp3Decompressor whole;
    ASSERT_TRUE(whole.hasDecoder());
    whole.start(&sound, true);
    std::vector<int16_t> once(total);
    ASSERT_EQ(whole.decode(once.data(), int32_t(total)), int32_t(total));
    // A tenth of a second of the 750 Hz tone at 44.1 kHz crosses zero 150 times.
    int crossings = 0;
    for (size_t i = 2001; i < 2000 + 4410; ++i)
        crossings += (once[i - 1] < 0) != (once[i] < 0);
    EXPECT_NEAR(crossings, 150, 2);

    Mp3Decompressor pieces;
    pieces.start(&sound, true);
    std::vector<int16_t> got;
    for (uint32_t n = 1; got.size() < total; n = n * 7 % 997 + 1) {
        std::vector<int16_t> chunk(std::min<size_t>(n, total - got.size()));
        ASSERT_EQ(pieces.decode(chunk.data(), int32_t(chunk.size())), int32_t(chunk.size()));
        got.insert(got.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(got, once);

    // Blocks: each frame on its own, as many samples as its share of the whole.
    Mp3Decompressor stream;
    std::vector<SoundData> blocks(40);
    got.clear();
    for (uint32_t i = 0; i < 40; ++i) {
        blocks[i] = sound;
        blocks[i].data = mp3.data() + i * frameBytes;
        blocks[i].length = frameBytes;
        stream.start(&blocks[i], i == 0);
        const uint32_t upTo = uint32_t((uint64_t{i + 1} * 384 * 44100 + 47999) / 48000);
        std::vector<int16_t> chunk(upTo - got.size());
        stream.decode(chunk.data(), int32_t(chunk.size()));
        got.insert(got.end(), chunk.begin(), chunk.end());
    }
    // Each block's frame is heard in its own block, the first from the start and the last
    // before the stream runs out: the same sound as decoded whole.
    EXPECT_EQ(got, once);

    // A sound that does not convert rates (a movie's own) keeps the stream's.
    sound.convertsRate = false;
    Mp3Decompressor plain;
    plain.start(&sound, true);
    std::vector<int16_t> raw(total);
    EXPECT_EQ(plain.decode(raw.data(), int32_t(total)), int32_t(total));
    const Decoded ref = reference(mp3);
    ASSERT_GE(ref.samples.size(), raw.size());
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), ref.samples.begin()));
}

}  // namespace
}  // namespace vx
