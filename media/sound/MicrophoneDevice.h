#pragma once

// One recording device of the machine, shared by every player of the process: its wave
// input, its capture settings (rate, gain, silence level and time-out, echo suppression)
// and the processing thread that reads the captured buffers, applies the gain, measures
// the activity level, tells sound from silence, encodes the samples with the speech codec
// into audio messages and hands them to the subscribers (the Microphone objects of the
// players). The thread runs only while some subscriber has a consumer for its messages.

#include "media/sound/SpeechCodec.h"
#include "media/sound/WaveInRecorder.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx {

// An audio message: the timestamp in milliseconds and the payload, the capture format
// byte followed by one 64-byte speech frame for every 256 samples. An empty payload ends
// a talk spurt.
struct MicrophoneMessage {
    uint32_t timestamp = 0;
    std::vector<uint8_t> payload;
};

// What the device needs of a player's Microphone object. The device thread calls
// activityChanged and deliver, under the device's subscriber lock; the rest is asked on
// the thread that controls the device.
class MicrophoneSubscriber {
public:
    virtual ~MicrophoneSubscriber() = default;
    // The device went from sound to silence or back.
    virtual void activityChanged() = 0;
    // Whether the subscriber takes messages now (it is marked active, or has consumers).
    virtual bool takesMessages() const = 0;
    virtual void deliver(const MicrophoneMessage& message) = 0;
    // The consumers that keep the device running: 0 none, 1 or 2 for each kind of consumer.
    virtual int32_t consumerCount() const = 0;
};

class MicrophoneDevice final : private WaveInRecorderOwner {
public:
    // Capture formats by rate (speech, 16-bit mono).
    static constexpr uint8_t kFormat5k = 0x62;
    static constexpr uint8_t kFormat8k = 0x52;
    static constexpr uint8_t kFormat11k = 0x66;
    static constexpr uint8_t kFormat16k = 0x42;
    static constexpr uint8_t kFormat22k = 0x6A;
    static constexpr uint8_t kFormat44k = 0x6E;
    static constexpr uint32_t kDefaultSilenceTimeOut = 2000;

    // `audible` tells whether the player's output or a live stream can be heard (for the
    // echo suppression); `clock` is the players' millisecond clock, which stamps what the
    // device sends (the machine's when none is given). Both are asked on the device's thread.
    MicrophoneDevice(WaveSystem& system, uint32_t deviceIndex, std::function<bool()> audible,
                     std::function<uint32_t()> clock = nullptr);
    // Stops the thread (and with it the capture) before anything it uses goes.
    ~MicrophoneDevice() override;
    MicrophoneDevice(const MicrophoneDevice&) = delete;
    MicrophoneDevice& operator=(const MicrophoneDevice&) = delete;

    uint32_t deviceIndex() const override { return m_deviceIndex; }

    // ---- Settings (shared by every player using the device)
    // Clamped to 0..100; a negative time-out is 0.
    void setSilenceLevel(double level, int32_t timeOutMs);
    double silenceLevel() const { return m_silenceLevel; }
    int32_t silenceTimeOut() const { return m_silenceTimeOut; }
    // The nearest capture rate at or above the kHz (44 above 22); the new format is
    // applied by the thread.
    void setRate(int32_t khz);
    int32_t rate() const { return m_rate; }
    // Below 0.001 silences the input; else min(gain, 100) with the factor 10^(gain/50 - 1).
    void setGain(double gain);
    double gain() const { return m_gain; }
    float gainFactor() const { return m_gainFactor; }
    // followsSettings: the user's settings set it (and may again until a script does).
    void setUseEchoSuppression(bool on, bool followsSettings);
    bool useEchoSuppression() const { return m_useEchoSuppression; }
    bool echoFollowsSettings() const { return m_echoFollowsSettings; }

    // The mean absolute sample of the last buffer; -1 while not capturing.
    float activity() const { return m_activity; }
    bool silent() const { return m_silent; }
    uint8_t captureFormat() const { return m_captureFormat; }

    // ---- Subscribers
    void subscribe(MicrophoneSubscriber* subscriber);
    // Waits until the thread is out of any call to the subscriber.
    void unsubscribe(MicrophoneSubscriber* subscriber);
    // Starts the thread when the subscribers' consumers (less one when one is about to
    // go) keep it running, else stops it and waits for it.
    void updateThread(bool removingOne = false);
    bool running() const { return m_thread.joinable(); }

    // Waits (up to the time) until the thread has processed every buffer captured so
    // far; for players whose input is stepped by a virtual clock. With startedOnly, only
    // until a thread just started hears its input (what the clock steps next is heard).
    void settle(uint32_t timeoutMs, bool startedOnly = false);

    // The samples per captured buffer of a capture format.
    static uint32_t samplesPerBuffer(uint8_t format);
    // The capture format for a rate in kHz, and the rate in kHz of a capture format.
    static uint8_t formatForRate(int32_t khz);
    static int32_t rateOfFormat(uint8_t format);

private:
    uint32_t formatByte() const override { return m_captureFormat; }
    bool stopRequested() const override { return m_stopRequested; }

    void stopThread();
    void run();
    bool startCapture();
    void process(int16_t* samples, uint32_t count);
    void send(const MicrophoneMessage& message);
    void encodeAndSend(const int16_t* samples, uint32_t count);
    void announceActivity();

    std::function<bool()> m_audible;
    WaveSystem& m_system;
    const uint32_t m_deviceIndex;

    std::mutex m_lock;  // the subscriber list and the silence changes told to it
    std::vector<MicrophoneSubscriber*> m_subscribers;

    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<uint64_t> m_loops{0};

    std::atomic<bool> m_silent{true};
    std::atomic<double> m_silenceLevel{10};
    std::atomic<int32_t> m_silenceTimeOut{int32_t(kDefaultSilenceTimeOut)};
    std::atomic<int32_t> m_rate{8};
    std::atomic<double> m_gain{50};
    std::atomic<float> m_gainFactor{1.0f};
    std::atomic<bool> m_useEchoSuppression{false};
    std::atomic<bool> m_echoFollowsSettings{true};
    std::atomic<float> m_activity{-1.0f};

    std::mutex m_encoderLock;
    SpeechHandle* m_encoder = nullptr;

    std::mutex m_formatLock;
    int32_t m_pendingFormat = -1;
    uint8_t m_lastGoodFormat = kFormat11k;
    std::atomic<uint8_t> m_captureFormat{kFormat8k};
    uint32_t m_sampleCount = 256;

    std::vector<int16_t> m_samples;
    // The clock of the outgoing messages.
    std::function<uint32_t()> m_clock;
    uint32_t m_timestamp = 0;
    uint32_t m_talkStart = 0;
    uint64_t m_talkSamples = 0;
    // Silence is timed in captured samples, so that it follows the input's own clock.
    bool m_silenceTiming = false;
    uint64_t m_silenceSamples = 0;

    WaveInRecorder m_recorder;
};

}  // namespace vx
