/*
 * Checks that the PCM and ADPCM decoders turn stored bytes into the expected samples, and that a
 * sound's format selects the right kind of decoder. Bytes are written by hand or come from the
 * test-sound encoder; soundOf wraps them, a decoder is started on the result, and what decode
 * writes is compared. Passing a null output buffer makes decode skip frames, which is how the
 * tests reach a later position. Past the end of the data a decoder still reports the full count
 * asked for and delivers silence.
 */
#include "media/sound/AdpcmDecoder.h"
#include "media/sound/PcmDecoder.h"
#include "media/sound/SoundDecoder.h"
#include "tools/sound/TestSounds.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vx {
namespace {

// Most-significant-bit-first writer, independent of the test-sound encoder, for fixtures
// written out by hand.
struct Bits {
    std::vector<uint8_t> bytes;
    // Counts bits, not bytes: the remainder by 8 is the position inside the last byte, and a
    // remainder of 0 means the next bit needs a new byte.
    int used = 0;
    // Appends the low bits of value, highest first, and returns the writer so that calls chain.
    // After put(0, 2), put(3, 2) sets 0x20 and 0x10, leaving 0x30 in the first byte.
    Bits& put(uint32_t value, int bits)
    {
        for (int i = bits; i-- > 0;) {
            if (used % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
            ++used;
        }
        return *this;
    }
};

// The result only points into bytes, so the vector must outlive it and keep its storage. The
// sample count is given apart from the length, so a test can declare more samples than the bytes
// hold.
SoundData soundOf(uint32_t format, const std::vector<uint8_t>& bytes, uint32_t samples)
{
    SoundData s;
    s.format = format;
    s.data = bytes.data();
    s.length = static_cast<uint32_t>(bytes.size());
    s.sampleCount = samples;
    return s;
}

// Starts a new decoder on each call, so two calls on one sound share no state and can be compared.
std::vector<int16_t> decodeAdpcm(const SoundData& sound, uint32_t skip, uint32_t frames)
{
    AdpcmDecoder decoder;
    decoder.start(&sound, true);
    if (skip) {
        EXPECT_EQ(decoder.decode(nullptr, static_cast<int32_t>(skip)), static_cast<int32_t>(skip));
    }
    uint32_t channels = soundIsStereo(sound.format) ? 2 : 1;
    // The filler is neither silence nor an expected value, so a sample that decode counts but does
    // not write fails the comparison.
    std::vector<int16_t> out(size_t{frames} * channels, 0x5555);
    EXPECT_EQ(decoder.decode(out.data(), static_cast<int32_t>(frames)), static_cast<int32_t>(frames));
    return out;
}

TEST(PcmDecoder, CopiesFramesAndPlaysSilenceBeyondTheData)
{
    struct Case {
        uint32_t format;
        std::vector<uint8_t> bytes;
        uint32_t skip;
        // Four frames take 4 bytes in 8-bit mono, 8 in 16-bit mono or 8-bit stereo and 16 in
        // 16-bit stereo. Silence is 0x80 for 8-bit samples and 0 for 16-bit ones.
        std::vector<uint8_t> expected;  // 4 frames asked
    } cases[] = {
        {0x00, {1, 2, 3, 4, 5, 6}, 0, {1, 2, 3, 4}},
        {0x00, {1, 2, 3}, 1, {2, 3, 0x80, 0x80}},
        {0x32, {1, 2, 3, 4, 5}, 0, {1, 2, 3, 4, 0, 0, 0, 0}},  // half a frame is not a frame
        {0x03, {9, 8, 7, 6, 5, 4, 3, 2}, 1, {5, 4, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x01, {10, 20, 30, 40}, 0, {10, 20, 30, 40, 0x80, 0x80, 0x80, 0x80}},
    };
    for (const Case& c : cases) {
        SoundData sound = soundOf(c.format, c.bytes, 1000);  // declares far more than it holds
        PcmDecoder decoder;
        decoder.start(&sound, true);
        if (c.skip)
            decoder.decode(nullptr, static_cast<int32_t>(c.skip));
        std::vector<uint8_t> out(c.expected.size(), 0xEE);
        EXPECT_EQ(decoder.decode(out.data(), 4), 4);
        EXPECT_EQ(out, c.expected) << "format " << c.format;
    }
}

TEST(AdpcmDecoder, DecodesHandWrittenTwoBitCodes)
{
    // Size field 0 (2-bit codes); header 1000 with index 0; codes 01 11 00 10.
    Bits b;
    // The header fills 2 + 16 + 6 = 24 bits and the codes 8 more, exactly four bytes. The header's
    // sample is itself the first output, so four codes give five frames and the other three are
    // silence.
    b.put(0, 2).put(1000, 16).put(0, 6).put(1, 2).put(3, 2).put(0, 2).put(2, 2);
    SoundData sound = soundOf(kSoundAdpcm | kSound16Bit, b.bytes, 8);
    // step 7: +7+3; step 9: -(9+4); step 11: +5; step 10: -5; then the input is used up.
    std::vector<int16_t> expected = {1000, 1010, 997, 1002, 997, 0, 0, 0};
    EXPECT_EQ(decodeAdpcm(sound, 0, 8), expected);
}

TEST(AdpcmDecoder, FiveBitStereoHeadersAndAlternatingCodes)
{
    // Left 100 index 10, right -200 index 20, then left code 10001, right code 01000.
    Bits b;
    // The size field, 3 for 5-bit codes, is written once; then each channel has its own sample and
    // index, left first. In all 2 + 22 + 22 + 10 = 56 bits, so no padding follows the codes.
    b.put(3, 2).put(100, 16).put(10, 6).put(static_cast<uint16_t>(-200), 16).put(20, 6);
    b.put(0x11, 5).put(0x08, 5);
    SoundData sound = soundOf(kSoundAdpcm | kSound16Bit | kSoundStereo, b.bytes, 2);
    // Left: step 19, code sign with bit 0: -(19/8 + 19/16) = -(2 + 1) -> 97.
    // Right: step 50, magnitude bit 3: 50 + 50/16 = 53 -> -147.
    std::vector<int16_t> expected = {100, -200, 97, -147};
    EXPECT_EQ(decodeAdpcm(sound, 0, 2), expected);
}

TEST(AdpcmDecoder, BlockHeadersRestartEvery4096Frames)
{
    for (bool stereo : {false, true}) {
        for (uint32_t codeSize = 2; codeSize <= 5; ++codeSize) {
            std::vector<int16_t> input = testsound::tone(9000, 22050, 300, 12000, stereo);
            std::vector<uint8_t> bytes = testsound::encodeAdpcm(input, stereo, codeSize);
            SoundData sound = soundOf(kSoundAdpcm | kSound16Bit | (stereo ? kSoundStereo : 0u), bytes, 9000);
            std::vector<int16_t> out = decodeAdpcm(sound, 0, 9000);
            uint32_t ch = stereo ? 2 : 1;
            // A header stores its sample in full, so these frames must match exactly at every code
            // size, whatever error the codes before them built up.
            for (uint32_t frame : {0u, 4096u, 8192u})
                for (uint32_t c = 0; c < ch; ++c)
                    EXPECT_EQ(out[frame * ch + c], input[frame * ch + c]) << frame;
            // Between the headers the codes track the tone closely at 4 and 5 bits.
            if (codeSize >= 4) {
                int64_t error = 0;
                for (size_t i = 0; i < out.size(); ++i)
                    error += std::abs(out[i] - input[i]);
                EXPECT_LT(error / static_cast<int64_t>(out.size()), 400) << codeSize;
            }
        }
    }
    // A loud tone near the top of the range drives the step index past what the 6-bit
    // block header holds: the encoder starts each block from an index the header can say,
    // so the decoder keeps tracking it past every header.
    for (uint32_t codeSize = 2; codeSize <= 5; ++codeSize) {
        std::vector<int16_t> input = testsound::tone(13000, 22050, 1500, 30000, false);
        std::vector<uint8_t> bytes = testsound::encodeAdpcm(input, false, codeSize);
        SoundData sound = soundOf(kSoundAdpcm | kSound16Bit, bytes, 13000);
        std::vector<int16_t> out = decodeAdpcm(sound, 0, 13000);
        for (uint32_t block = 0; block < 4; ++block) {
            int64_t error = 0;
            // The last block is short: 13000 frames leave 712 after 3 x 4096 = 12288. Averaging
            // each block by itself keeps a block that loses track from hiding behind the good
            // ones.
            const size_t from = size_t{block} * 4096, to = std::min<size_t>(out.size(), from + 4096);
            for (size_t i = from; i < to; ++i)
                error += std::abs(out[i] - input[i]);
            EXPECT_LT(error / static_cast<int64_t>(to - from), codeSize >= 4 ? 1500 : 6000)
                << "code size " << codeSize << ", block " << block;
        }
    }
}

TEST(AdpcmDecoder, SkippingEqualsDecodingAndDropping)
{
    for (bool stereo : {false, true}) {
        std::vector<int16_t> input = testsound::tone(13000, 44100, 440, 9000, stereo);
        std::vector<uint8_t> bytes = testsound::encodeAdpcm(input, stereo, 3);
        SoundData sound = soundOf(kSoundAdpcm | kSound16Bit | (stereo ? kSoundStereo : 0u), bytes, 13000);
        uint32_t ch = stereo ? 2 : 1;
        // The 300 extra frames reach past the end of the sound, so a skip of 13000 still has a
        // full run to compare with. Only the skip of 20000 falls back to the literal 0 below.
        std::vector<int16_t> all = decodeAdpcm(sound, 0, 13300);
        // The values lie just before, on and just after a block header, inside blocks, on the last
        // frame, at the end and beyond it.
        for (uint32_t skip : {1u, 511u, 1500u, 4095u, 4096u, 4097u, 8192u, 12000u, 12999u, 13000u, 20000u}) {
            std::vector<int16_t> rest = decodeAdpcm(sound, skip, 300);
            for (uint32_t i = 0; i < 300 * ch; ++i) {
                int16_t expected = skip * ch + i < all.size() ? all[skip * ch + i] : 0;
                ASSERT_EQ(rest[i], expected) << "skip " << skip << " sample " << i;
            }
        }
    }
}

TEST(SoundDecoder, VariantsByFormat)
{
    EXPECT_TRUE(SoundDecoder::isSupportedFormat(0x6F));
    EXPECT_FALSE(SoundDecoder::isSupportedFormat(0x70));
    // The counter is wider than a byte, so stepping from 0xF0 to 0x100 ends the loop instead of
    // wrapping to 0.
    for (uint32_t nibble = 0x70; nibble <= 0xF0; nibble += 0x10)
        EXPECT_EQ(SoundDecoder::create(nibble), nullptr);
    SoundDecoderSet set;
    set.init();
    // The set hands out one shared decoder for several formats, so these compare pointers, not
    // just types.
    EXPECT_EQ(set.get(0x30), set.get(0x00));
    EXPECT_NE(dynamic_cast<PcmDecoder*>(set.get(0x30)), nullptr);
    EXPECT_NE(dynamic_cast<AdpcmDecoder*>(set.get(0x10)), nullptr);
    EXPECT_EQ(set.get(0x40), set.get(0x60));
    EXPECT_EQ(set.get(0x70), nullptr);
    EXPECT_TRUE(set.owns(set.get(0x20)));
    // Ownership goes by the object, not its kind: a decoder created separately for the same format
    // is not the set's, and the caller must delete it.
    std::unique_ptr<SoundDecoder> other(SoundDecoder::create(0x20));
    EXPECT_FALSE(set.owns(other.get()));
    EXPECT_FALSE(set.owns(nullptr));
}

}  // namespace
}  // namespace vx
