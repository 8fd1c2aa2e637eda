// The live-audio stream player on the null sound system: what reaches its device and
// when, on a clock the tests move.

#include "media/sound/AudioStreamPlayer.h"
#include "media/sound/MediaRegistry.h"
#include "media/sound/NullWaveDevice.h"
#include "media/sound/SoundHost.h"
#include "tools/sound/TestSounds.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx {
namespace {

constexpr uint8_t kPcm22kMono16 = 0x0A;  // 22,050 Hz: 441 frames are 20 ms

struct Rig {
    NullWaveSystem system;
    MediaRegistry registry;
    uint32_t clock = 100000;
    std::unique_ptr<AudioStreamPlayer> player;
    std::vector<std::vector<uint8_t>> kept;

    explicit Rig(bool playNative = true)
    {
        player = std::make_unique<AudioStreamPlayer>(system, registry, playNative, [this] { return clock; });
    }
    // A message of 16-bit samples counting up from `first`.
    uint32_t push(uint32_t timestamp, uint32_t frames, uint8_t format = kPcm22kMono16, int16_t first = 0,
                  const SoundTimeline* clip = nullptr)
    {
        std::vector<uint8_t> m{format};
        for (uint32_t i = 0; i < frames; ++i) {
            const int16_t v = int16_t(first + int32_t(i));
            m.push_back(uint8_t(v));
            m.push_back(uint8_t(uint16_t(v) >> 8));
        }
        return pushBytes(timestamp, std::move(m), clip);
    }
    // Messages arrive as their time comes: the arrival delay stays the same.
    uint32_t pushBytes(uint32_t timestamp, std::vector<uint8_t> bytes, const SoundTimeline* clip = nullptr)
    {
        clock = 100000 + timestamp;
        kept.push_back(std::move(bytes));
        return player->pushMessage(AudioMessage{timestamp, kept.back().data(), uint32_t(kept.back().size())}, clip);
    }
    void end() { player->pushMessage(AudioMessage{0, nullptr, 0}); }
    NullWaveOutDevice* device() { return system.lastOutput(); }
    std::vector<int16_t> played()
    {
        const std::vector<uint8_t> bytes = device()->captured();
        std::vector<int16_t> out(bytes.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        return out;
    }
};

TEST(AudioStreamPlayer, CollectsPausedUntilTheQueueCoversTheJitterThenPlaysInOrder)
{
    Rig rig;
    EXPECT_TRUE(rig.player->hasEnded());
    EXPECT_FALSE(rig.player->isPlaying());
    // 20 ms messages: three are held, the fourth reaches the 80 ms estimate.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(rig.push(i * 20, 441, kPcm22kMono16, int16_t(i * 441)), 441u << 1);
    ASSERT_NE(rig.device(), nullptr);
    EXPECT_EQ(rig.device()->format().rate, 22050u);
    EXPECT_EQ(rig.device()->queued(), 0u);
    EXPECT_TRUE(rig.player->waitingToStart());
    EXPECT_EQ(rig.player->queuedTime(), 60);
    rig.push(60, 441, kPcm22kMono16, 3 * 441);
    EXPECT_FALSE(rig.player->waitingToStart());
    EXPECT_EQ(rig.device()->queued(), 4u);
    EXPECT_TRUE(rig.player->isPlaying());

    // The position follows the buffers the device finishes and runs on between them.
    EXPECT_EQ(rig.player->playbackTime(), 0u);
    ASSERT_TRUE(rig.device()->completeNext());
    EXPECT_EQ(rig.player->playbackTime(), 20u);
    rig.clock += 7;
    EXPECT_EQ(rig.player->playbackTime(), 27u);
    while (rig.device()->completeNext()) {
    }
    const std::vector<int16_t> played = rig.played();
    ASSERT_EQ(played.size(), 4u * 441);
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], int16_t(i)) << i;
    // Run dry, the player waits again and its position holds.
    EXPECT_TRUE(rig.player->waitingToStart());
    EXPECT_EQ(rig.player->queuedTime(), 0);
    const uint32_t held = rig.player->playbackTime();
    EXPECT_EQ(held, 80u);
    rig.clock += 500;
    EXPECT_EQ(rig.player->playbackTime(), held);
}

TEST(AudioStreamPlayer, EndOfStreamPlaysOutWhatIsQueuedBelowTheEstimate)
{
    Rig rig;
    EXPECT_FALSE(rig.registry.allStreamPlayersEnded() && rig.registry.streamPlayerCount() == 0);
    EXPECT_EQ(rig.registry.streamPlayerCount(), 1u);
    rig.push(0, 441);
    EXPECT_FALSE(rig.registry.allStreamPlayersEnded());
    EXPECT_EQ(rig.device()->queued(), 0u);
    rig.end();
    EXPECT_TRUE(rig.registry.allStreamPlayersEnded());
    EXPECT_EQ(rig.device()->queued(), 1u);
    EXPECT_TRUE(rig.player->isPlaying());
    rig.device()->completeNext();
    EXPECT_FALSE(rig.player->isPlaying());
    rig.player.reset();
    EXPECT_EQ(rig.registry.streamPlayerCount(), 0u);
}

TEST(AudioStreamPlayer, ALongQueueDropsWholeMessagesThenFramesOfNewBuffers)
{
    Rig rig;
    // 1400 ms queued at an estimate of 80: the next buffer loses frames 0, 16, 32, ...
    rig.push(0, 30870);
    EXPECT_EQ(rig.player->queuedTime(), 1400);
    rig.push(1400, 441, kPcm22kMono16, 1000);
    while (rig.device()->completeNext()) {
    }
    std::vector<int16_t> played = rig.played();
    ASSERT_EQ(played.size(), 30870u + 441 - 28);
    std::vector<int16_t> expected;
    for (int32_t i = 0; i < 441; ++i)
        if (i % 16 != 0)
            expected.push_back(int16_t(1000 + i));
    EXPECT_EQ(std::vector<int16_t>(played.begin() + 30870, played.end()), expected);

    // At 3000 ms queued the message still plays, and the next 3000 - 80 ms of messages go.
    Rig full;
    full.push(0, 66150);  // 3000 ms
    full.push(3000, 441);
    const size_t queued = full.device()->queued();
    for (uint32_t i = 0; i < 146; ++i)
        full.push(3020 + i * 20, 441);
    EXPECT_EQ(full.device()->queued(), queued);
    full.push(6000, 441);
    EXPECT_EQ(full.device()->queued(), queued + 1);
}

TEST(AudioStreamPlayer, AFormatChangeFlushesTheQueueAndReopensTheOutput)
{
    Rig rig;
    for (uint32_t i = 0; i < 5; ++i)
        rig.push(i * 20, 441);
    NullWaveOutDevice* first = rig.device();
    EXPECT_EQ(first->queued(), 5u);
    // 44.1 kHz stereo now.
    EXPECT_EQ(rig.push(100, 882, 0x0F), 441u);
    ASSERT_NE(rig.device(), first);
    EXPECT_EQ(rig.device()->format().rate, 44100u);
    EXPECT_EQ(rig.device()->format().channels, 2u);
    EXPECT_EQ(rig.player->queuedTime(), 10);
}

TEST(AudioStreamPlayer, SpeechIsConvertedWhenAskedOrWhenTheDeviceRefusesItsRate)
{
    const std::vector<int16_t> tone = testsound::tone(512, 8000, 440, 8000, false);
    std::vector<uint8_t> message{0x52};
    const std::vector<uint8_t> speech = testsound::encodeSpeech(tone);
    ASSERT_EQ(speech.size(), 128u);
    message.insert(message.end(), speech.begin(), speech.end());

    {
        Rig rig(false);
        EXPECT_EQ(rig.pushBytes(0, message), 704u << 2);
        rig.end();
        ASSERT_NE(rig.device(), nullptr);
        EXPECT_EQ(rig.device()->format().rate, 11025u);
        EXPECT_EQ(rig.device()->format().bitsPerSample, 16u);
        rig.device()->completeNext();
        EXPECT_EQ(rig.played().size(), 704u);
    }
    {
        // Played at its own rate by a device that takes it.
        Rig rig(true);
        rig.pushBytes(0, message);
        rig.end();
        EXPECT_EQ(rig.device()->format().rate, 8000u);
        rig.device()->completeNext();
        EXPECT_EQ(rig.played().size(), 512u);
    }
    {
        Rig rig(true);
        rig.system.formatSupport = [](const WaveFormat& f) { return f.rate != 8000; };
        rig.pushBytes(0, message);
        EXPECT_FALSE(rig.player->playsNative());
        EXPECT_EQ(rig.system.lastOutput(), nullptr);
        rig.pushBytes(20, message);
        rig.end();
        ASSERT_NE(rig.device(), nullptr);
        EXPECT_EQ(rig.device()->format().rate, 11025u);
    }
    // The stretch keeps the ends and draws the rest between neighbouring samples.
    StreamAudioState state;
    std::vector<uint8_t> storage;
    bool converted = false;
    AudioMessage out =
        AudioStreamPlayer::convertSpeech(state, AudioMessage{5, message.data(), uint32_t(message.size())}, storage, converted);
    ASSERT_TRUE(converted);
    ASSERT_EQ(out.length, 1u + 704 * 2);
    EXPECT_EQ(out.payload[0], 0x06);
    EXPECT_EQ(out.timestamp, 5u);
    // Other formats pass unchanged.
    const uint8_t pcm[3] = {0x0A, 1, 2};
    AudioMessage same = AudioStreamPlayer::convertSpeech(state, AudioMessage{0, pcm, 3}, storage, converted);
    EXPECT_FALSE(converted);
    EXPECT_EQ(same.payload, pcm);
}

TEST(AudioStreamPlayer, Mp3MessagesPlayEveryFrameTheyHold)
{
    Rig rig;
    const uint8_t header[4] = {0xFF, 0xFF, 0x10, 0xC0};  // layer I, 44.1 kHz, mono
    const std::vector<uint8_t> frames = testsound::toneMp3Frames(6, header, 3);
    ASSERT_FALSE(frames.empty());
    std::vector<uint8_t> message{0x2E};  // MP3, 44.1 kHz, 16-bit, mono
    message.insert(message.end(), frames.begin(), frames.end());
    EXPECT_EQ(rig.pushBytes(0, message), 1152u);
    rig.end();
    while (rig.device()->completeNext()) {
    }
    const std::vector<int16_t> played = rig.played();
    EXPECT_EQ(played.size(), 6u * 384);
    int loud = 0;
    for (int16_t s : played)
        loud += s > 1000 || s < -1000;
    EXPECT_GT(loud, 100);
}

struct HalfVolume final : SoundTimeline {
    SoundTransform effectiveSoundTransform() const override
    {
        SoundTransform t;
        t.volume = 50;
        return t;
    }
};

TEST(AudioStreamPlayer, TheClipsSoundTransformShapesTheSamples)
{
    Rig rig;
    HalfVolume clip;
    rig.push(0, 441, kPcm22kMono16, 1000, &clip);
    rig.end();
    rig.device()->completeNext();
    const std::vector<int16_t> played = rig.played();
    ASSERT_EQ(played.size(), 441u);
    EXPECT_EQ(played[0], 500);
    EXPECT_EQ(played[440], 720);
}

TEST(AudioStreamPlayer, DamagedMessagesPlaySilenceOrNothing)
{
    Rig rig;
    // A format no decoder reads, a lone format byte, half a frame, speech shorter than a frame.
    rig.pushBytes(0, {0x7F, 1, 2, 3});
    rig.pushBytes(20, {0x0A});
    rig.pushBytes(40, {0x0B, 1});
    rig.pushBytes(60, {0x5A, 1, 2, 3});
    rig.pushBytes(80, {0x1A, 0xFF});
    rig.end();
    ASSERT_NE(rig.device(), nullptr);
    while (rig.device()->completeNext()) {
    }
    // Only the ADPCM message had frames to give: its 1024 play, as silence past its byte.
    EXPECT_EQ(rig.played().size(), 1024u);
    EXPECT_FALSE(rig.player->isPlaying());
}

TEST(JitterEstimator, TheSpreadOfDelaysWeightedTowardsTheNewestWindow)
{
    JitterEstimator j;
    EXPECT_EQ(j.estimate(), 80u);
    // Delays of 1000 and 1500 ms: a spread of 500.
    j.record(0, 20, 1000);
    j.record(20, 20, 1520);
    EXPECT_EQ(j.estimate(), 500u);
    // Past 10 s of audio the ring moves on: the new window is empty (80) and the old one
    // weighs 987 of 4180 against fifteen empty ones.
    j.record(40, 10000, 1040);
    EXPECT_EQ(j.estimate(), (987 * 500 + (4180 - 987) * 80) / 4180);
    // Never more than 3 s.
    j.record(0, 20, 0);
    j.record(0, 20, 9000);
    EXPECT_EQ(j.estimate(), 3000u);
    j.clearCurrent();
    EXPECT_EQ(j.estimate(), (987 * 500 + (4180 - 987) * 80) / 4180);
}

}  // namespace
}  // namespace vx
