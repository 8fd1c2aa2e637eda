/*
 * Tests the speech codec from its transform and bit allocation up to whole frames, and then the
 * sound decoder built on it. Test signals are encoded to 64-byte frames of 256 samples each,
 * decoded again and compared with the input, with a second decoding or with fixed limits. A handle
 * carries state from frame to frame, so the frames of a sound go through one handle in order. The
 * decoder adds noise whose sign depends on a clock, so tests that compare samples exactly set the
 * same fixed clock on both sides.
 */
#include "media/sound/SpeechCodec.h"
#include "media/sound/SpeechSoundDecoder.h"
#include "tools/sound/TestSounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace vx {
namespace {

// A constant time gives the noise the same sign on every run, so two decodings of the same bytes
// can be compared sample by sample.
uint32_t fixedClock() { return 12345; }

// Decodes the frames through a single handle, since each frame's output overlaps with the one
// before it. Bytes at the end that do not fill a frame are dropped.
std::vector<int16_t> decodeAll(const std::vector<uint8_t>& bytes)
{
    SpeechHandle* decoder = nullptr;
    EXPECT_EQ(SpeechDecoder::create(decoder), kSpeechOk);
    decoder->clock = fixedClock;
    std::vector<int16_t> out;
    for (size_t at = 0; at + kSpeechFrameBytes <= bytes.size(); at += kSpeechFrameBytes) {
        int16_t samples[kSpeechFrameSamples];
        uint8_t frameBytes[kSpeechFrameBytes];
        // The copy gives each frame a buffer of exactly its own size, so reading begins at byte 0
        // every time.
        std::memcpy(frameBytes, bytes.data() + at, kSpeechFrameBytes);
        SpeechFrame frame;
        frame.samples = samples;
        frame.bytes = frameBytes;
        frame.byteCount = kSpeechFrameBytes;
        EXPECT_EQ(SpeechDecoder::decodeFrame(decoder, &frame), kSpeechOk);
        EXPECT_EQ(frame.sampleCount, kSpeechFrameSamples);
        out.insert(out.end(), samples, samples + kSpeechFrameSamples);
    }
    SpeechDecoder::close(decoder);
    return out;
}

// Signal-to-noise ratio of the decoded signal against the input, in dB, over the samples
// after the first frame; the codec delays its output by half a block (128 samples).
double snrDb(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded)
{
    double signal = 0, noise = 0;
    // Both bounds are needed: the delayed index must stay inside the decoded samples, and the
    // encoder pads its last frame, so the output can be longer than the input.
    for (size_t i = 256; i + 128 < decoded.size() && i < input.size(); ++i) {
        double x = input[i];
        double e = decoded[i + 128] - x;
        signal += x * x;
        noise += e * e;
    }
    // The small term avoids a division by zero when the signals are equal. A result of 12 dB means
    // the noise has about 1/16 of the signal's power.
    return 10 * std::log10(signal / (noise + 1e-9));
}

TEST(SpeechCodec, TransformMatchesItsDefinitionAndInvertsWithTheWindow)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-20000.0f, 20000.0f);
    float input[256], fast[128], slow[128];
    for (float& v : input)
        v = value(random);
    speech::forwardMdct(input, fast);
    speech::forwardMdctReference(input, slow);
    // The tolerance grows with the value, since float rounding does: a coefficient of 20000 may
    // differ by 0.5 + 2 = 2.5.
    for (int k = 0; k < 128; ++k)
        ASSERT_NEAR(fast[k], slow[k], 0.5f + std::fabs(slow[k]) * 1e-4f) << k;
    float back[256], backSlow[256];
    // Both inverses get the same coefficients, so an error in the forward transform cannot show up
    // here. They are compared with each other and not with the input, because 128 coefficients
    // alone cannot restore 256 samples.
    speech::inverseMdct(fast, back);
    speech::inverseMdctReference(fast, backSlow);
    for (int n = 0; n < 256; ++n)
        ASSERT_NEAR(back[n], backSlow[n], 0.5f + std::fabs(backSlow[n]) * 1e-4f) << n;
}

// A tone over a quiet broadband floor, as speech has: the band exponents are coded as
// deltas of at most about 6 bits of level per band, so a pure tone in digital silence
// cannot be reached and is no fair input.
std::vector<int16_t> toneOverFloor(double hz, double amplitude)
{
    std::vector<int16_t> out = testsound::tone(16000, 16000, hz, amplitude, false);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> floor(-600, 600);
    for (int16_t& s : out)
        s = static_cast<int16_t>(s + floor(random));
    return out;
}

TEST(SpeechCodec, RoundTripKeepsSpeechBandSignals)
{
    struct Case {
        double hz;
        double amplitude;
        double minimumSnr;
    } cases[] = {{440, 8000, 12}, {1000, 6000, 12}, {3000, 4000, 10}};
    for (const Case& c : cases) {
        std::vector<int16_t> input = toneOverFloor(c.hz, c.amplitude);
        std::vector<int16_t> decoded = decodeAll(testsound::encodeSpeech(input));
        // 16000 samples are 62.5 frames; the encoder fills up the last one, so 63 x 256 = 16128
        // come back.
        ASSERT_EQ(decoded.size(), 16128u);
        EXPECT_GT(snrDb(input, decoded), c.minimumSnr) << c.hz;
    }
}

TEST(SpeechCodec, SilenceEncodesTheSmallestExponentsAndDecodesNearSilence)
{
    std::vector<int16_t> silence(1024, 0);
    std::vector<uint8_t> bytes = testsound::encodeSpeech(silence);
    ASSERT_EQ(bytes.size(), 256u);
    // The first band's value sits in the low six bits of the first byte.
    EXPECT_EQ(bytes[0] & 0x3F, 0);  // first band: the table's value nearest to 0
    for (int16_t s : decodeAll(bytes))
        EXPECT_LT(std::abs(s), 64);
}

TEST(SpeechCodec, BitAllocationSpendsTheBlockBudget)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> first(0, 63), delta(0, 31);
    for (int trial = 0; trial < 200; ++trial) {
        int32_t exponents[speech::kCodedCoefficients];
        // Exponents as the decoder builds them: a first value and 22 deltas per band.
        static const int ends[23] = {2, 4, 6, 8, 10, 12, 14, 16, 18, 21, 24, 28,
                                     32, 37, 43, 49, 56, 64, 73, 83, 95, 109, 124};
        // The first value lies between 3134 and 3134 + 63 x 400 = 28334, and each later band moves
        // by -11200 to +10500. The levels can thus run far beyond those of real speech, in both
        // directions, and still fit 32 bits.
        int32_t e = 3134 + first(random) * 400;
        int start = 0;
        for (int band = 0; band < 23; ++band) {
            if (band)
                e += (delta(random) - 16) * 700;
            // Every coefficient of a band gets the same exponent. The bands join without gaps, so
            // the array is filled up to coefficient 124.
            for (int j = start; j < ends[band]; ++j)
                exponents[j] = e;
            start = ends[band];
        }
        uint8_t widths[speech::kCodedCoefficients];
        // Starts out invalid, so the check for a value of at least 0 also proves that the call set
        // it.
        int32_t padding = -1;
        speech::allocateBits(exponents, widths, padding);
        int32_t total = 0;
        for (uint8_t w : widths) {
            ASSERT_LE(w, 6);
            total += w;
        }
        ASSERT_GE(padding, 0);
        // Whatever the coefficients do not use must be reported as padding, so that no bit of the
        // block is lost or counted twice.
        EXPECT_EQ(total + padding, speech::kBlockBits);
    }
}

TEST(SpeechCodec, FramePositionsWrapAtTheByteCount)
{
    std::vector<int16_t> input = testsound::tone(256, 16000, 700, 9000, false);
    SpeechHandle* encoder = nullptr;
    ASSERT_EQ(SpeechEncoder::create(encoder), kSpeechOk);
    uint8_t wrapped[64] = {};
    SpeechFrame frame;
    frame.samples = input.data();
    frame.bytes = wrapped;
    frame.byteCount = 64;
    // The frame is as long as the buffer: it fills bytes 32 to 63, goes on at 0 to 31 and leaves
    // the position at 32 again.
    frame.writeByte = 32;
    ASSERT_EQ(SpeechEncoder::encodeFrame(encoder, &frame), kSpeechOk);
    EXPECT_EQ(frame.writeByte, 32);
    SpeechEncoder::close(encoder);
    EXPECT_EQ(encoder, nullptr);

    // Puts the two halves back in stream order, for comparison with a frame encoded without
    // wrapping.
    std::vector<uint8_t> straight(wrapped + 32, wrapped + 64);
    straight.insert(straight.end(), wrapped, wrapped + 32);
    EXPECT_EQ(straight, testsound::encodeSpeech(input));

    SpeechHandle* decoder = nullptr;
    ASSERT_EQ(SpeechDecoder::create(decoder), kSpeechOk);
    // Must be the clock decodeAll uses, or the noise could differ between the two decodings.
    decoder->clock = fixedClock;
    int16_t fromWrapped[256];
    SpeechFrame in;
    in.samples = fromWrapped;
    in.bytes = wrapped;
    in.byteCount = 64;
    in.readByte = 32;
    ASSERT_EQ(SpeechDecoder::decodeFrame(decoder, &in), kSpeechOk);
    SpeechDecoder::close(decoder);
    std::vector<int16_t> expected = decodeAll(straight);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), fromWrapped));
}

TEST(SpeechCodec, EntriesCheckTheirHandleAndRecord)
{
    SpeechHandle* encoder = nullptr;
    SpeechHandle* decoder = nullptr;
    ASSERT_EQ(SpeechEncoder::create(encoder), kSpeechOk);
    ASSERT_EQ(SpeechDecoder::create(decoder), kSpeechOk);
    int16_t samples[256] = {};
    uint8_t bytes[64] = {};
    // Builds a fresh valid record for each case, so exactly one thing is wrong with it and the
    // status can be tied to that.
    auto good = [&] {
        SpeechFrame f;
        f.samples = samples;
        f.bytes = bytes;
        f.byteCount = 64;
        return f;
    };
    struct Case {
        const char* what;
        void (*spoil)(SpeechFrame&);
        uint16_t status;
    } cases[] = {
        {"no bytes", [](SpeechFrame& f) { f.bytes = nullptr; }, kSpeechNoBytes},
        {"no samples", [](SpeechFrame& f) { f.samples = nullptr; }, kSpeechNoSamples},
        {"read byte", [](SpeechFrame& f) { f.readByte = 64; }, kSpeechBadReadByte},
        {"write byte", [](SpeechFrame& f) { f.writeByte = 64; }, kSpeechBadWriteByte},
        {"read bit", [](SpeechFrame& f) { f.readBit = 8; }, kSpeechBadReadBit},
        {"write bit", [](SpeechFrame& f) { f.writeBit = 8; }, kSpeechBadWriteBit},
        {"empty buffer", [](SpeechFrame& f) { f.byteCount = 0; }, kSpeechBadReadByte},
    };
    // Both entries check the whole record, including the positions that only the other direction
    // uses. With a byte count of 0 even position 0 is out of range, and the read position is
    // reported before the write position.
    for (const Case& c : cases) {
        SpeechFrame f = good();
        c.spoil(f);
        EXPECT_EQ(SpeechEncoder::encodeFrame(encoder, &f), c.status) << c.what;
        EXPECT_EQ(SpeechDecoder::decodeFrame(decoder, &f), c.status) << c.what;
    }
    SpeechFrame f = good();
    EXPECT_EQ(SpeechEncoder::encodeFrame(nullptr, &f), kSpeechBadHandle);
    EXPECT_EQ(SpeechEncoder::encodeFrame(encoder, nullptr), kSpeechNullRecord);
    EXPECT_EQ(SpeechEncoder::encodeFrame(decoder, &f), kSpeechNotEncoder);
    EXPECT_EQ(SpeechDecoder::decodeFrame(encoder, &f), kSpeechNotDecoder);
    // Closing through the wrong class is refused and leaves the handle open, so the proper close
    // further down still succeeds.
    EXPECT_EQ(SpeechEncoder::close(decoder), kSpeechNotEncoder);
    // This handle did not come from create, so both calls must refuse it. It lives on the stack,
    // so a close that went on to free it would bring the test down.
    SpeechHandle forged;
    SpeechHandle* forgedPointer = &forged;
    EXPECT_EQ(SpeechDecoder::decodeFrame(forgedPointer, &f), kSpeechBadHandle);
    EXPECT_EQ(SpeechDecoder::close(forgedPointer), kSpeechBadHandle);
    SpeechHandle* none = nullptr;
    // A null handle gets a different status here than in encodeFrame, which reports a bad handle.
    EXPECT_EQ(SpeechDecoder::close(none), kSpeechNullRecord);
    EXPECT_EQ(SpeechDecoder::close(decoder), kSpeechOk);
    EXPECT_EQ(decoder, nullptr);
    EXPECT_EQ(SpeechEncoder::close(encoder), kSpeechOk);
}

TEST(SpeechCodec, NoiseSignFollowsTheClockHash)
{
    // The hash is 31 bits, so the noise almost always takes the positive sign; a clock
    // value whose hash is small flips it. Calls in one millisecond agree.
    EXPECT_EQ(clockRandomAt(5), clockRandomAt(5));
    EXPECT_GE(clockRandomAt(0xFFFFFFFFu), 0);
    EXPECT_NE(clockRandomAt(1), clockRandomAt(2));
}

TEST(SpeechSoundDecoder, DeliversFromItsBufferAndStopsAtTheData)
{
    std::vector<int16_t> input = testsound::tone(1024, 16000, 500, 10000, false);
    std::vector<uint8_t> bytes = testsound::encodeSpeech(input);
    std::vector<int16_t> reference = decodeAll(bytes);

    SoundData sound;
    sound.format = kSoundSpeech16k | 0x02;
    sound.data = bytes.data();
    // 130 = 2 x 64 + 2, so only 512 samples can be decoded however many are declared.
    sound.length = 130;  // two whole frames and a cut third
    sound.sampleCount = 1024;  // declares more than the data holds
    SpeechSoundDecoder decoder;
    decoder.setNoiseClock(fixedClock);
    decoder.start(&sound, true);
    std::vector<int16_t> out(300);
    EXPECT_EQ(decoder.decode(out.data(), 300), 300);
    // Delivering 300 samples takes two frames; 512 - 300 = 212 stay in the buffer for the next
    // call.
    EXPECT_EQ(decoder.bufferedSamples(), 212u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), reference.begin()));
    // Filled with 1 so that the silence after the data has to be written, not just left in place.
    std::vector<int16_t> rest(724, 1);
    EXPECT_EQ(decoder.decode(rest.data(), 724), 724);
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 212, reference.begin() + 300));
    for (size_t i = 212; i < rest.size(); ++i)
        ASSERT_EQ(rest[i], 0) << "beyond the data at " << i;
}

TEST(SpeechSoundDecoder, ARestartPlaysTheSoundAgainAsAtFirst)
{
    // A looping sound (or one with an out point) stops inside a frame; when the mixer
    // starts it again, neither the rest of that frame nor its overlap comes before the
    // sound's own beginning.
    std::vector<int16_t> input = testsound::tone(1024, 16000, 500, 10000, false);
    std::vector<uint8_t> bytes = testsound::encodeSpeech(input);
    SoundData sound;
    sound.format = kSoundSpeech16k | 0x02;
    sound.data = bytes.data();
    sound.length = static_cast<uint32_t>(bytes.size());
    // Four frames hold 1024 samples, so stopping at 1000 leaves 24 in the buffer. The next start
    // has to discard them.
    sound.sampleCount = 1000;
    SpeechSoundDecoder decoder;
    decoder.setNoiseClock(fixedClock);
    std::vector<int16_t> first(1000), again(1000);
    // One decoder plays both times; a new one for the second pass would have nothing left over to
    // discard.
    for (std::vector<int16_t>* play : {&first, &again}) {
        decoder.start(&sound, true);
        EXPECT_EQ(decoder.decode(play->data(), 1000), 1000);
        EXPECT_EQ(decoder.bufferedSamples(), 24u);
    }
    EXPECT_EQ(again, first);
    // Skipping to an in point after a restart lands on the same samples too.
    std::vector<int16_t> skipped(200);
    // The skip passes over the first frame and stops 44 samples into the second. The two skipped
    // runs are compared with each other and not with the full playback, because a frame decoded
    // after a skipped one lacks its overlap.
    decoder.start(&sound, true);
    decoder.decode(nullptr, 300);
    decoder.decode(skipped.data(), 200);
    decoder.start(&sound, true);
    decoder.decode(nullptr, 300);
    std::vector<int16_t> skippedAgain(200);
    decoder.decode(skippedAgain.data(), 200);
    EXPECT_EQ(skippedAgain, skipped);
}

TEST(SpeechSoundDecoder, SkippingDecodesOnlyTheFrameItStopsIn)
{
    std::vector<int16_t> input = testsound::tone(1024, 16000, 500, 10000, false);
    std::vector<uint8_t> bytes = testsound::encodeSpeech(input);
    SoundData sound;
    sound.format = kSoundSpeech16k | 0x02;
    sound.data = bytes.data();
    sound.length = static_cast<uint32_t>(bytes.size());
    SpeechSoundDecoder decoder;
    decoder.setNoiseClock(fixedClock);
    decoder.start(&sound, true);
    EXPECT_EQ(decoder.decode(nullptr, 600), 600);
    // 600 = 2 x 256 + 88, so the third frame is decoded and 256 - 88 = 168 of its samples remain.
    EXPECT_EQ(decoder.bufferedSamples(), 168u);
    std::vector<int16_t> out(168);
    decoder.decode(out.data(), 168);
    // The third frame was decoded after two skipped ones: its overlap is missing, but it
    // is real sound, not silence.
    int peak = 0;
    for (int16_t s : out)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 1000);
}

}  // namespace
}  // namespace vx
