/*
 * Runs the Mixer against a null wave device, which captures the mixed bytes so that they can be
 * compared sample by sample. A test wraps bytes in a TestSound, puts a SoundChannel on it and
 * starts it; play then completes device buffers and services the mixer in turn, and returns what
 * was played. Time comes from the fixture's clock, which moves only when a test changes it.
 * Channels are reference counted, so a test that looks at one after starting it takes a reference
 * of its own first.
 */
#include "media/sound/Mixer.h"
#include "media/sound/NullWaveDevice.h"
#include "platform/ThreadStart.h"
#include "tools/sound/TestSounds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vx {
namespace {

// Owns the sound data and its bytes for a test.
struct TestSound {
    // The sound data points into this vector, so the two have to stay together: a copied TestSound
    // would still point at the bytes of the original.
    std::vector<uint8_t> bytes;
    SoundData data;

    TestSound(uint32_t format, std::vector<uint8_t> b, uint32_t samples) : bytes(std::move(b))
    {
        // The length counts bytes but the sample count counts frames: ramp44(3000) has 12000 bytes
        // and 3000 samples.
        data.format = format;
        data.data = bytes.data();
        data.length = static_cast<uint32_t>(bytes.size());
        data.sampleCount = samples;
    }
};

// With the default null name, a channel cannot be matched by a name given to stopClipSounds.
struct Character : SoundCharacter {
    const char* name = nullptr;
    bool inMovie = true;
    const char* linkageName() const override { return name; }
    bool belongsToMovie() const override { return inMovie; }
};

// Keeps a count of completions rather than a flag, so that a completion reported twice would be
// noticed.
struct SoundObject : SoundObjectLink {
    uint32_t pos = 0;
    int completions = 0;
    uint32_t position() const override { return pos; }
    void setPosition(uint32_t p) override { pos = p; }
    void queueSoundComplete() override { ++completions; }
};

struct Timeline : SoundTimeline {
    SoundTransform transform;
    SoundTransform effectiveSoundTransform() const override { return transform; }
};

class MixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda reads the member at each call, so a test moves time on by adding to clock.
        mixer.setClock([this] { return clock; });
        mixer.init(lock, system);
    }
    void TearDown() override
    {
        // shutdown is called with the sound lock held, unlike the other mixer calls of the
        // fixture.
        std::lock_guard<SoundLock> guard(lock);
        mixer.shutdown();
    }

    // Valid only once a start has opened the output, since the pointer is dereferenced unchecked.
    NullWaveOutDevice& device() { return *system.lastOutput(); }

    // A channel for an event sound, owned by the test until started.
    SoundChannel* eventChannel(TestSound& sound)
    {
        auto* c = new SoundChannel;
        c->sound = &sound.data;
        c->character = &character;
        return c;
    }

    // Gives up the caller's reference whether or not the sound was admitted. After this the
    // channel may be gone, so a test that still needs it calls retain beforehand and release at
    // its end.
    int start(SoundChannel* c, uint32_t priority = 8)
    {
        int r = mixer.startSound(c, priority);
        c->release();
        return r;
    }

    // Stops every sound and lets the device play out what was mixed before.
    void stopAndDrain()
    {
        // Buffers mixed before the stop still hold the old sound. Once they are played out the
        // queue is empty, and the next play begins with a freshly mixed buffer.
        mixer.stopAll();
        while (device().completeNext()) {
        }
    }

    // Plays n buffers and returns their bytes.
    std::vector<uint8_t> play(int n)
    {
        // Each completed buffer is followed by a service that mixes a new one, so mixing runs
        // ahead of playing. On a fresh mixer with four buffers, play(2) returns two buffers but
        // mixes six: four to fill the queue and one after each completion.
        device().clearCaptured();
        for (int i = 0; i < n; ++i) {
            // With an empty queue there is nothing to complete, so the mixer has to fill it first.
            if (device().queued() == 0)
                mixer.service();
            EXPECT_TRUE(device().completeNext());
            mixer.service();
        }
        return device().captured();
    }

    static std::vector<int16_t> samples16(const std::vector<uint8_t>& bytes)
    {
        // A buffer of 8192 bytes becomes 4096 samples, or 2048 stereo frames.
        std::vector<int16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }

    // Members are destroyed in reverse order, so the mixer goes before the system and the lock it
    // was given in init.
    SoundLock lock;
    NullWaveSystem system;
    Mixer mixer;
    uint32_t clock = 1000;
    Character character;
};

// 16-bit stereo at 44.1 kHz: the output format itself, so the output is the input.
TestSound ramp44(uint32_t frames)
{
    // The left channel counts up and the right one down, frame 5 being (5, -5), so a swapped
    // channel or a slipped frame shows at once. Values wrap above 32767; the tests with longer
    // ramps use them only to last long and compare no samples.
    std::vector<int16_t> s;
    for (uint32_t i = 0; i < frames; ++i) {
        s.push_back(static_cast<int16_t>(i));
        s.push_back(static_cast<int16_t>(-static_cast<int32_t>(i)));
    }
    return TestSound(kSoundPcm | kSoundRate44k | kSound16Bit | kSoundStereo, testsound::pcm16Bytes(s), frames);
}

TEST(MixerConfiguration, OutputFormatFallsBackForPoorDevices)
{
    // In the expected codes bit 0 stands for stereo, bit 1 for 16-bit, and the two bits above for
    // the rate. So 0x0B keeps 16-bit stereo at a lower rate, whereas 0x0E keeps the rate and gives
    // up stereo.
    struct Case {
        const char* what;
        bool (*support)(const WaveFormat&);
        uint32_t format;
    } cases[] = {
        {"every 16-bit format", [](const WaveFormat&) { return true; }, 0x0F},
        {"no 44.1 kHz", [](const WaveFormat& f) { return f.rate < 44100; }, 0x0B},
        {"no 22.05 kHz mono 16-bit",
         [](const WaveFormat& f) { return !(f.rate >= 22050 && f.bitsPerSample == 16 && f.channels == 1); }, 0x05},
        {"no 22.05 kHz stereo", [](const WaveFormat& f) { return f.channels == 1 || f.rate < 22050; }, 0x0E},
    };
    for (const Case& c : cases) {
        SoundLock lock;
        NullWaveSystem system;
        // Has to be set before init, which picks the output format by asking the system.
        system.formatSupport = c.support;
        Mixer mixer;
        mixer.init(lock, system);
        EXPECT_EQ(mixer.outputFormat(), c.format) << c.what;
    }
    SoundLock lock;
    NullWaveSystem system;
    Mixer mixer;
    mixer.init(lock, system);
    // 2048 frames at 44.1 kHz last about 46 ms. A period of 23 ms lets the timer run twice in each
    // buffer, and the resolution is half the period, rounded down.
    EXPECT_EQ(mixer.samplesPerBuffer(), 2048u);
    EXPECT_EQ(mixer.timerPeriodMs(), 23u);
    EXPECT_EQ(mixer.timerResolutionMs(), 11u);
}

TEST_F(MixerTest, EventSoundPlaysThroughUnchangedAndEnds)
{
    // 3000 frames end inside the second buffer, so the test covers both the step from one buffer
    // to the next and the silence after the end.
    TestSound sound = ramp44(3000);
    SoundObject object;
    SoundChannel* c = eventChannel(sound);
    c->soundObject = &object;
    c->retain();  // keep it to look at after it ends
    ASSERT_EQ(start(c), 1);
    EXPECT_TRUE(mixer.isOutputOpen());
    std::vector<int16_t> out = samples16(play(2));
    ASSERT_EQ(out.size(), 4096u * 2);
    for (uint32_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(out[2 * i], static_cast<int16_t>(i));
        ASSERT_EQ(out[2 * i + 1], static_cast<int16_t>(-static_cast<int32_t>(i)));
    }
    // Sample index 6000 is frame 3000, the first one past the sound.
    for (size_t i = 6000; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0);
    EXPECT_EQ(object.pos, 3000u);
    mixer.reapChannels();
    EXPECT_EQ(object.completions, 1);
    EXPECT_EQ(c->mixer, nullptr);
    EXPECT_FALSE(mixer.isPlayingFor(&sound.data));
    c->release();
}

TEST_F(MixerTest, LoopsRestartAtTheInPointAndStopAtTheOutPoint)
{
    // Three passes over frames 100 to 599 give 1500 frames, which fit in one buffer. The out point
    // is exclusive: output frame 499 holds 599 and frame 500 starts again at 100. From sample 3000
    // on there is silence.
    TestSound sound = ramp44(1000);
    SoundChannel* c = eventChannel(sound);
    c->loops = 3;
    c->inPoint = 100;
    c->outPoint = 600;
    ASSERT_EQ(start(c), 1);
    std::vector<int16_t> out = samples16(play(1));
    for (uint32_t loop = 0; loop < 3; ++loop)
        for (uint32_t i = 0; i < 500; ++i)
            ASSERT_EQ(out[2 * (loop * 500 + i)], static_cast<int16_t>(100 + i)) << loop;
    for (size_t i = 3000; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0);
}

TEST_F(MixerTest, AdmissionRules)
{
    // Long enough, at more than 48 buffers, that no channel ends by itself while the limits are
    // counted.
    TestSound sound = ramp44(100000);
    // Movies of version 7 and older share eight channels.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(start(eventChannel(sound), 7), 1);
    EXPECT_EQ(start(eventChannel(sound), 7), 0);
    // Newer movies may still start sounds, up to 32 in all.
    for (int i = 8; i < 32; ++i)
        EXPECT_EQ(start(eventChannel(sound), 8), 1);
    // The limit of 32 holds for a higher priority too.
    EXPECT_EQ(start(eventChannel(sound), 9), 0);
    EXPECT_EQ(mixer.channelCount(), 32u);

    // The stop flag ends every channel of the sound even when nothing can be admitted.
    TestSound other = ramp44(100);
    SoundChannel* stopper = eventChannel(sound);
    // The stopper itself is not played, which is why start answers 0 although it did its work.
    stopper->syncFlags = 2;
    EXPECT_EQ(start(stopper), 0);
    EXPECT_EQ(mixer.channelCount(), 0u);

    SoundChannel* first = eventChannel(other);
    first->syncFlags = 1;
    EXPECT_EQ(start(first), 1);
    SoundChannel* again = eventChannel(other);
    again->syncFlags = 1;
    EXPECT_EQ(start(again), 0);  // no multiple while it plays
    // Without the flag the same sound may overlap itself.
    EXPECT_EQ(start(eventChannel(other)), 1);

    SoundChannel* empty = eventChannel(other);
    empty->inPoint = 700;
    empty->outPoint = 600;
    EXPECT_EQ(start(empty), 0);
    SoundChannel* beyond = eventChannel(other);
    // Frames run from 0 to 99, so an in point of 100 leaves nothing to play and the start is
    // refused, like the reversed range above.
    beyond->inPoint = 100;  // the sound has 100 frames
    EXPECT_EQ(start(beyond), 0);

    TestSound unsupported(0x70, {1, 2, 3}, 3);
    EXPECT_EQ(start(eventChannel(unsupported)), 0);
}

TEST_F(MixerTest, StopOperations)
{
    TestSound a = ramp44(100000), b = ramp44(100000);
    Character named;
    named.name = "Drum";
    // Only the addresses of these integers matter; they serve as identities for the clips that
    // started the sounds.
    int clip1 = 0, clip2 = 0;
    SoundChannel* c1 = eventChannel(a);
    c1->startedBy = &clip1;
    c1->character = &named;
    SoundChannel* c2 = eventChannel(a);
    c2->startedBy = &clip1;
    SoundChannel* c3 = eventChannel(b);
    c3->startedBy = &clip2;
    start(c1);
    start(c2);
    start(c3);
    // The name is matched without regard to case and only among the sounds of clip1. The second
    // channel has the fixture's unnamed character and stays.
    mixer.stopClipSounds(&clip1, "DRUM");
    EXPECT_EQ(mixer.channelCount(), 2u);
    // A null name stops whatever the clip started; the channel of clip2 is left for the stop by
    // sound data below.
    mixer.stopClipSounds(&clip1, nullptr);
    EXPECT_EQ(mixer.channelCount(), 1u);
    mixer.stopChannelsOf(&b.data);
    EXPECT_EQ(mixer.channelCount(), 0u);
    start(eventChannel(a));
    start(eventChannel(b));
    mixer.stopAll();
    EXPECT_EQ(mixer.channelCount(), 0u);
}

TEST_F(MixerTest, LowRateMono8BitIsWidenedWithInterpolation)
{
    // 22.05 kHz mono 8-bit: each buffer doubles once, widens to 16 bits and goes to both
    // channels. The frame before the first is the previous buffer's last frame (the first
    // buffer's own first frame at the start).
    std::vector<uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i * 7) & 0xFF);
    // Without the 16-bit and stereo flags the data is 8-bit mono, one byte to a frame. Two output
    // buffers use up 2048 of the 3000 bytes.
    TestSound sound(kSoundPcm | kSoundRate22k, bytes, 3000);
    ASSERT_EQ(start(eventChannel(sound)), 1);
    std::vector<int16_t> out = samples16(play(2));
    for (uint32_t f = 0; f < 4096; ++f) {
        uint32_t i = f / 2;
        uint8_t current = bytes[i];
        // Even output frames are the mean of two neighbours and odd ones the input itself. With
        // inputs 0 and 7, frame 2 is 3, or (3 - 128) * 256 = -32000, and frame 3 is 7, or -30976.
        // Frame 2048 opens the second buffer and averages bytes 1023 and 1024: 249 and 0 give 124,
        // or -1024, which comes out only if the last frame is carried over.
        uint8_t before = i == 0 ? bytes[0] : bytes[i - 1];
        uint8_t v = (f & 1) ? current : static_cast<uint8_t>((before + current) >> 1);
        int16_t expected = static_cast<int16_t>((v - 128) * 256);
        ASSERT_EQ(out[2 * f], expected) << f;
        ASSERT_EQ(out[2 * f + 1], expected) << f;
    }
}

TEST_F(MixerTest, EnvelopeSegmentsFollowTheirPoints)
{
    std::vector<int16_t> flat(2 * 4096, 16000);
    TestSound sound(kSoundPcm | kSoundRate44k | kSound16Bit | kSoundStereo, testsound::pcm16Bytes(flat), 4096);
    SoundChannel* c = eventChannel(sound);
    // Silent until 500, up to unity on the left and half on the right at 1500, then held;
    // the second buffer continues the last level.
    c->envelope.count = 3;
    c->envelope.points[0] = SoundEnvelopePoint{500, 0, 0};
    c->envelope.points[1] = SoundEnvelopePoint{1500, 32768, 16384};
    c->envelope.points[2] = SoundEnvelopePoint{3000, 0, 32768};
    ASSERT_EQ(start(c), 1);
    std::vector<int16_t> out = samples16(play(2));
    // Repeats the fixed-point steps with 15 fraction bits, so that the truncation matches as well.
    // At frame 1000 the left step is 1073741, and 500 steps shifted back give 16383, not 16384;
    // the sample 16000 then becomes 7999.
    auto level = [](uint32_t p, int32_t a, int32_t b, uint32_t pa, uint32_t pb) {
        int64_t step = (int64_t(b - a) << 15) / int64_t(pb - pa);
        return static_cast<int32_t>(((int64_t(a) << 15) + step * (p - pa)) >> 15);
    };
    // The buffer edge at frame 2048 falls inside the segment from 1500 to 3000, so the level has
    // to carry on in the middle of a ramp.
    for (uint32_t f = 0; f < 4096; ++f) {
        int32_t left, right;
        if (f < 500) {
            left = right = 0;
        } else if (f < 1500) {
            left = level(f, 0, 32768, 500, 1500);
            right = level(f, 0, 16384, 500, 1500);
        } else if (f < 3000) {
            left = level(f, 32768, 0, 1500, 3000);
            right = level(f, 16384, 32768, 1500, 3000);
        } else {
            left = 0;
            right = 32768;
        }
        ASSERT_EQ(out[2 * f], static_cast<int16_t>((16000 * left) >> 15)) << f;
        ASSERT_EQ(out[2 * f + 1], static_cast<int16_t>((16000 * right) >> 15)) << f;
    }
}

TEST_F(MixerTest, SoundTransformsShapeTheChannel)
{
    struct Case {
        // The fields are the volume, then left to left, right to left, left to right and right to
        // right, in percent. In the fifth case the left output is 4 * (1000 + 3000) = 16000 and
        // the right one is 4 * 3000 = 12000.
        SoundTransform transform;
        int16_t left, right;  // for an input of left 1000, right 3000
    } cases[] = {
        {{100, 100, 0, 0, 100}, 1000, 3000},
        {{50, 100, 0, 0, 100}, 500, 1500},
        {{100, 0, 100, 100, 0}, 3000, 1000},   // channels swapped
        {{100, 50, 50, 50, 50}, 2000, 2000},   // mono mix
        {{400, 100, 100, 0, 100}, 16000, 12000},
        {{2000, 100, 100, 0, 100}, 32767, 32767},  // clamped
    };
    for (const Case& k : cases) {
        std::vector<int16_t> s;
        for (int i = 0; i < 2048; ++i) {
            s.push_back(1000);
            s.push_back(3000);
        }
        TestSound sound(kSoundPcm | kSoundRate44k | kSound16Bit | kSoundStereo, testsound::pcm16Bytes(s), 2048);
        Timeline timeline;
        timeline.transform = k.transform;
        SoundChannel* c = eventChannel(sound);
        c->transformClip = &timeline;
        ASSERT_EQ(start(c), 1);
        std::vector<int16_t> out = samples16(play(1));
        EXPECT_EQ(out[0], k.left);
        EXPECT_EQ(out[1], k.right);
        // Done inside the loop because the sound and the timeline of this case are about to go out
        // of scope, and because the next case must not capture this one's buffers.
        stopAndDrain();
    }
    // The volumes multiply, 50% of 50% being 25, and the inner matrix changes nothing, so the
    // outer swap remains.
    SoundTransform inner{50, 100, 0, 0, 100}, outer{50, 0, 100, 100, 0};
    EXPECT_EQ(SoundTransform::combine(inner, outer), (SoundTransform{25, 0, 100, 100, 0}));
}

TEST_F(MixerTest, ChannelsSumWithSaturation)
{
    std::vector<int16_t> loud(2 * 2048, 20000);
    TestSound a(kSoundPcm | kSoundRate44k | kSound16Bit | kSoundStereo, testsound::pcm16Bytes(loud), 2048);
    std::vector<int16_t> quiet(2 * 2048, -5000);
    TestSound b(kSoundPcm | kSoundRate44k | kSound16Bit | kSoundStereo, testsound::pcm16Bytes(quiet), 2048);
    start(eventChannel(a));
    start(eventChannel(a));
    EXPECT_EQ(samples16(play(1))[0], 32767);
    stopAndDrain();
    start(eventChannel(a));
    start(eventChannel(a));
    // The clamp has to come after the whole sum: 20000 + 20000 - 5000 is 35000 and gives 32767,
    // whereas clamping after each channel in this order would give 32767 - 5000 = 27767.
    start(eventChannel(b));
    EXPECT_EQ(samples16(play(1))[0], 32767);  // 35000 clamps
    stopAndDrain();
    start(eventChannel(a));
    start(eventChannel(b));
    start(eventChannel(b));
    start(eventChannel(b));
    EXPECT_EQ(samples16(play(1))[0], 5000);
}

TEST(MixerEightBit, SilentChannelsMixToTheMidpoint)
{
    SoundLock lock;
    NullWaveSystem system;
    system.formatSupport = [](const WaveFormat& f) { return f.bitsPerSample == 8; };
    Mixer mixer;
    mixer.init(lock, system);
    ASSERT_EQ(mixer.outputFormat(), 0x04u);  // 11025 Hz 8-bit mono
    std::vector<uint8_t> silent(2048, 0x80), high(2048, 0xF0);
    TestSound s(kSoundPcm | kSoundRate11k, silent, 2048);
    TestSound h(kSoundPcm | kSoundRate11k, high, 2048);
    // Unsigned 8-bit silence is 0x80, not 0. Three silent channels stay at 0x80 only if each is
    // added as its distance from that midpoint.
    for (int i = 0; i < 3; ++i) {
        auto* c = new SoundChannel;
        c->sound = &s.data;
        ASSERT_EQ(mixer.startSound(c, 8), 1);
        c->release();
    }
    mixer.service();
    auto* device = system.lastOutput();
    device->completeNext();
    std::vector<uint8_t> out = device->captured();
    ASSERT_EQ(out.size(), 8192u);  // 8192 bytes hold 8192 frames at 11025 Hz
    for (uint8_t v : out)
        ASSERT_EQ(v, 0x80);
    mixer.stopAll();
    while (device->completeNext()) {
    }
    for (int i = 0; i < 2; ++i) {
        auto* c = new SoundChannel;
        c->sound = &h.data;
        mixer.startSound(c, 8);
        c->release();
    }
    device->clearCaptured();
    mixer.service();
    device->completeNext();
    std::vector<uint8_t> loud = device->captured();
    EXPECT_EQ(loud[0], 0xFF);  // 0xF0 + 0xF0 - 0x80 clamps
    // The sounds have 2048 frames and the buffer 8192, so its end is silence again.
    EXPECT_EQ(loud.back(), 0x80);
    // There is no fixture here to shut the mixer down, so the test takes the lock and does it
    // itself.
    std::lock_guard<SoundLock> guard(lock);
    mixer.shutdown();
}

TEST_F(MixerTest, ShortDecodesNeverReplayStaleScratch)
{
    // A loud sound fills the first scratch buffer, then ends; an MP3 sound of damaged data
    // that declares many samples takes the same scratch buffer and must play silence.
    std::vector<int16_t> loud(2 * 2048, 12345);
    TestSound a(kSoundPcm | kSoundRate44k | kSound16Bit | kSoundStereo, testsound::pcm16Bytes(loud), 2048);
    start(eventChannel(a));
    play(1);
    stopAndDrain();
    // The 20000 declared samples outlast the four buffers checked, 8192 frames, so the channel
    // keeps asking the decoder for data throughout; a leftover would show as 12345.
    TestSound broken(kSoundMp3 | kSoundRate44k | kSound16Bit | kSoundStereo, std::vector<uint8_t>(3000, 0x33), 20000);
    ASSERT_EQ(start(eventChannel(broken)), 1);
    for (int16_t v : samples16(play(4)))
        ASSERT_EQ(v, 0);
}

// A stream owner that hands out prepared blocks.
struct Stream : SoundStreamFeed {
    std::vector<TestSound*> blocks;
    size_t next = 0;
    bool stopped = false;
    // Puts the next block into the channel's own sound data. The fields are filled in before the
    // decoder starts on them, and available is set to the frames of the new block. Returning false
    // means only that no block is ready; whether the stream is over is told by streamStopped.
    bool feed(SoundChannel& c) override
    {
        if (next >= blocks.size())
            return false;
        TestSound* b = blocks[next++];
        c.sound->data = b->data.data;
        c.sound->length = b->data.length;
        c.sound->sampleCount = b->data.sampleCount;
        c.decoder->start(c.sound, false);
        c.available = static_cast<int32_t>(b->data.sampleCount);
        return true;
    }
    bool streamStopped() const override { return stopped; }
};

TEST_F(MixerTest, StreamBlocksPlayAndDriveTheClock)
{
    const uint32_t blockFrames = 1470;  // one movie frame at 30 fps
    std::vector<std::unique_ptr<TestSound>> owned;
    Stream stream;
    for (int b = 0; b < 12; ++b) {
        // Each block holds one constant value, block 0 being 1000 and block 1 being 2000, so a
        // sample tells which block it came from.
        std::vector<int16_t> s(2 * blockFrames, static_cast<int16_t>(1000 * (b + 1)));
        owned.push_back(std::make_unique<TestSound>(kSoundPcm | kSoundRate44k | kSound16Bit | kSoundStereo,
                                                    testsound::pcm16Bytes(s), blockFrames));
        stream.blocks.push_back(owned.back().get());
    }
    // Has no data of its own, since feed supplies it. The format and the block length must be
    // there at the start; the next test shows that a length of zero is refused.
    SoundData streamSound;
    streamSound.format = kSoundPcm | kSoundRate44k | kSound16Bit | kSoundStereo;
    streamSound.sampleCount = blockFrames;
    SoundObject object;
    auto* c = new SoundChannel;
    c->sound = &streamSound;
    c->feed = &stream;
    c->soundObject = &object;
    c->retain();
    ASSERT_EQ(mixer.startSound(c, 8), 1);
    c->release();
    EXPECT_EQ(c->elapsedBlocks(clock), 0u);

    std::vector<int16_t> out = samples16(play(2));
    // The first buffer fades in over its 2048 frames; after it the blocks follow.
    EXPECT_EQ(out[0], 0);
    // Frame 2047 lies in block 1, whose value is 2000. The fade has reached 524288 * 2047 >> 15 =
    // 32752 there, just below unity, and the sample is 1999.
    EXPECT_EQ(out[2 * 2047], static_cast<int16_t>((2000 * ((int64_t(32768) << 15) / 2048 * 2047 >> 15)) >> 15));
    EXPECT_EQ(out[2 * 2048], 2000);
    EXPECT_EQ(out[2 * 2940], 3000);
    // Six buffers are 12288 frames, or 8.36 blocks, so a ninth block has been fetched, and the
    // position counts it in full.
    EXPECT_EQ(object.pos, 9u * blockFrames);  // six buffers mixed so far take nine blocks
    // Two buffers played: 4096 frames, about 2.8 blocks.
    EXPECT_EQ(c->elapsedBlocks(clock), 3u);
    clock += 40;  // extrapolated from the last completion
    // Half a block is added to round to the nearest: 4096 + 40 * 44 + 735 = 6591 frames, and 6591
    // / 1470 gives 4.
    EXPECT_EQ(c->elapsedBlocks(clock), (4096u + 40 * 44 + blockFrames / 2) / blockFrames);

    // Starved: one block of silence per turn, and the clock does not run ahead.
    std::vector<int16_t> later = samples16(play(8));
    EXPECT_EQ(later.back(), 0);
    EXPECT_TRUE(c->starved);
    uint32_t blocks = c->elapsedBlocks(clock);
    clock += 1000;
    EXPECT_EQ(c->elapsedBlocks(clock), blocks);

    // A starved stream stays alive until its owner says that it has stopped; then the channel ends
    // and reports one completion.
    stream.stopped = true;
    play(1);
    mixer.reapChannels();
    EXPECT_EQ(c->mixer, nullptr);
    EXPECT_EQ(object.completions, 1);
    c->release();
}

TEST_F(MixerTest, StreamOfEmptyBlocksIsRefused)
{
    SoundData streamSound;
    streamSound.format = kSoundPcm | kSoundRate44k | kSound16Bit | kSoundStereo;
    streamSound.sampleCount = 0;
    Stream stream;
    auto* c = new SoundChannel;
    c->sound = &streamSound;
    c->feed = &stream;
    // Keeps the refused channel alive past start, so that elapsedBlocks can be asked with a block
    // length of zero, which must give 0 and not a division by zero.
    c->retain();
    EXPECT_EQ(start(c), 0);
    EXPECT_EQ(c->elapsedBlocks(0), 0u);
    c->release();
}

TEST_F(MixerTest, StreamBlocksShrinkingToNothingDoNotHangTheMix)
{
    SoundData streamSound;
    streamSound.format = kSoundPcm | kSoundRate44k | kSound16Bit | kSoundStereo;
    // A length of 100 gets the channel admitted; only then does feed set it to zero. Silence is
    // filled in block by block, so a block of no frames would never fill a buffer if the mixer
    // waited for progress.
    streamSound.sampleCount = 100;
    struct Shrinking : SoundStreamFeed {
        bool feed(SoundChannel& c) override
        {
            c.sound->sampleCount = 0;  // a damaged stream head
            return false;
        }
        bool streamStopped() const override { return false; }
    } stream;
    auto* c = new SoundChannel;
    c->sound = &streamSound;
    c->feed = &stream;
    c->retain();
    ASSERT_EQ(start(c), 1);
    for (int16_t v : samples16(play(2)))
        ASSERT_EQ(v, 0);
    EXPECT_EQ(c->elapsedBlocks(0), 0u);
    c->release();
}

TEST_F(MixerTest, OutputClosesWhenSilentAndReopens)
{
    TestSound sound = ramp44(100);
    ASSERT_EQ(start(eventChannel(sound)), 1);
    play(1);
    EXPECT_EQ(mixer.channelCount(), 0u);  // reaped by the next start or stop
    // Plays out the buffers until the output closes; the bound of eight turns makes a mixer that
    // never closes fail the test rather than loop forever.
    for (int i = 0; i < 8 && mixer.isOutputOpen(); ++i) {
        device().completeNext();
        mixer.service();
    }
    EXPECT_FALSE(mixer.isOutputOpen());
    // Closing waits for more silent passes than there are buffers, so the queued sound has been
    // replaced by silence before the device goes away.
    EXPECT_GT(mixer.silentPasses(), mixer.bufferCount());
    ASSERT_EQ(start(eventChannel(sound)), 1);
    EXPECT_TRUE(mixer.isOutputOpen());
}

TEST_F(MixerTest, WithoutATimerThreadTheOutputStaysShutAndTheNextSoundTriesAgain)
{
    // Makes the system run a real timer thread, which is started when the output opens, so this
    // must be set before the first sound.
    system.runTimer = true;
    TestSound sound = ramp44(100);
    // Fails a single thread start. The first sound is refused and leaves no channel behind, and
    // the second finds threads working again and opens the output.
    platform::failNextThreadStartsForTesting(1);
    EXPECT_EQ(start(eventChannel(sound)), 0);
    EXPECT_FALSE(mixer.isOutputOpen());
    EXPECT_EQ(mixer.channelCount(), 0u);
    ASSERT_EQ(start(eventChannel(sound)), 1);
    EXPECT_TRUE(mixer.isOutputOpen());
}

TEST_F(MixerTest, StarvingDeviceGetsAnotherBuffer)
{
    TestSound sound = ramp44(1000000);
    ASSERT_EQ(start(eventChannel(sound)), 1);
    mixer.service();  // just opened: four buffers, no growth
    EXPECT_EQ(mixer.bufferCount(), 4u);
    // Completes three buffers with no service in between, unlike play, which refills after each
    // one.
    for (int i = 0; i < 3; ++i)
        device().completeNext();
    mixer.service();  // three of four came back at once: the device was starving
    EXPECT_EQ(mixer.bufferCount(), 5u);
}

}  // namespace
}  // namespace vx
