#pragma once

// The player of a live stream of audio messages (one format byte, then the encoded
// samples): each message is decoded as it arrives and queued on a wave output of the
// player's own, not on the mixer. Playing starts once enough audio is queued to cover the
// measured arrival jitter, the queue is kept short by dropping samples or whole messages
// when it grows, the sound transforms of the clip it plays for shape the samples, and the
// position is reported in stream time. Every player is listed in the process's
// MediaRegistry while it exists.
//
// Messages arrive on the UI thread; the device reports finished buffers on its own
// thread. The output's lock guards the player's state.

#include "media/sound/LiveAudioStream.h"
#include "media/sound/SoundDecoder.h"
#include "media/sound/SoundFormat.h"
#include "media/sound/WaveOutPlayer.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <vector>

namespace vx {

class MediaRegistry;
class SoundTimeline;
class WaveSystem;

// One audio message: its timestamp in ms and its payload (the format byte, then the
// samples); the caller keeps the bytes.
struct AudioMessage {
    uint32_t timestamp = 0;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
};

// The frames one message of the format holds, for a message of `dataLength` sample bytes
// (0 when not known).
uint32_t streamSamplesPerMessage(uint32_t format, uint32_t dataLength);
// Frames of the format in milliseconds, at its wave rate (8000 or 16000 Hz for speech).
uint32_t streamDurationMs(uint32_t format, uint32_t frames);

// How late messages arrive, over a ring of 16 windows of 10 s of audio: the spread of
// arrival delays in each, weighted towards the newest.
class JitterEstimator {
public:
    static constexpr uint32_t kSlots = 16;
    static constexpr uint32_t kWindowMs = 10000;
    static constexpr uint32_t kMinimumMs = 80;
    static constexpr uint32_t kMaximumMs = 3000;

    JitterEstimator() { reset(); }
    void reset();
    // A message stamped `timestamp` lasting `durationMs` arrived at `now` (31-bit ms).
    void record(uint32_t timestamp, uint32_t durationMs, uint32_t now);
    void clearCurrent();
    uint32_t estimate() const { return m_estimate; }

private:
    struct Slot {
        double smallest = std::numeric_limits<double>::infinity();
        double largest = 0;
    };
    double slotJitter(const Slot& slot) const;
    void update();

    Slot m_slots[kSlots];
    uint32_t m_index = 0;
    uint32_t m_accumulatedMs = 0;
    uint32_t m_estimate = kMinimumMs;
};

// The decoder and sound of the speech conversion (a stream player keeps one, as does each
// stream that converts recorded speech).
struct StreamAudioState {
    StreamAudioState() { sound.format = 0x52; }
    ~StreamAudioState() { delete decoder; }
    StreamAudioState(const StreamAudioState&) = delete;
    StreamAudioState& operator=(const StreamAudioState&) = delete;

    SoundDecoder* decoder = nullptr;
    SoundData sound;
};

class AudioStreamPlayer final : public WaveOutPlayerOwner, public LiveAudioStream {
public:
    using Clock = std::function<uint32_t()>;

    // `playNative`: 8 and 16 kHz speech plays at its own rate (else it is converted to
    // 11,025 or 22,050 Hz PCM). The clock gives milliseconds (the steady clock when none).
    AudioStreamPlayer(WaveSystem& system, MediaRegistry& registry, bool playNative, Clock clock = {});
    ~AudioStreamPlayer() override;
    AudioStreamPlayer(const AudioStreamPlayer&) = delete;
    AudioStreamPlayer& operator=(const AudioStreamPlayer&) = delete;

    // Plays one message (an empty payload ends the stream); the clip's sound transform,
    // when given, shapes its samples. Returns the message's frames at 44.1 kHz.
    uint32_t pushMessage(const AudioMessage& message, const SoundTimeline* clip = nullptr);

    // False only once the stream ended and everything queued has played.
    bool isPlaying();
    bool hasEnded() override;
    // The stream time of what is being heard, in ms.
    uint32_t playbackTime();
    // The device is playing the stream: it has finished a buffer since the queue last ran
    // dry and is not paused (a device that plays nothing gives no time to follow).
    bool positionRuns();
    // Milliseconds queued on the device and not yet played.
    int32_t queuedTime();
    uint32_t jitterEstimate();
    void resetTiming();
    // Empties the output and frees every buffer and the decoder.
    void flush();

    // The speech conversion of an 8 or 16 kHz speech message into 11,025 or 22,050 Hz
    // 16-bit mono PCM, stretched by 352/256. Returns the message to play: the converted one
    // (its payload in `storage`, `converted` set) or, for other formats or when it cannot
    // be made, the one given.
    static AudioMessage convertSpeech(StreamAudioState& state, const AudioMessage& message,
                                      std::vector<uint8_t>& storage, bool& converted);

    // ---- WaveOutPlayerOwner
    uint32_t outputFormat() const override { return soundDecodedFormat(m_current.format); }
    void bufferDone(WaveOutBuffer* buffer) override;

    // For tests.
    bool waitingToStart();
    bool playsNative() const { return m_playNative; }
    WaveOutPlayer& output() { return *m_output; }

private:
    struct Buffer {
        WaveOutBuffer head;
        std::vector<uint8_t> bytes;
    };
    void flushLocked();
    void decodeBuffer(const SoundTimeline* clip, const AudioMessage& message, bool& yielded);
    uint32_t now() const;

    WaveSystem& m_system;
    MediaRegistry& m_registry;
    Clock m_clock;
    std::unique_ptr<WaveOutPlayer> m_output;

    int32_t m_queuedMs = 0;
    bool m_waitingToStart = true;
    bool m_ended = true;
    std::list<std::unique_ptr<Buffer>> m_buffers;  // newest first
    JitterEstimator m_jitter;
    uint32_t m_positionBase = 0;
    uint32_t m_lastPosition = 0;
    uint32_t m_positionTime = 0;
    bool m_positionRuns = false;  // a buffer finished since the queue last ran dry
    SoundData m_current;
    SoundDecoder* m_decoder = nullptr;
    uint32_t m_skipMs = 0;
    StreamAudioState m_converter;
    bool m_playNative = true;
};

}  // namespace vx
