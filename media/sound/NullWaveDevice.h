#pragma once

// The null sound system: outputs that play nothing but keep every buffer they are given,
// on a virtual clock that the user steps, and inputs fed by the user: with bytes, or with
// the system's synthetic signal (a tone or silence) for the time the user's clock passes.
// For tests and headless runs.

#include "media/sound/WaveDevice.h"

#include <deque>
#include <functional>
#include <atomic>
#include <mutex>

namespace vx {

class NullWaveSystem;

class NullWaveOutDevice final : public WaveOutDevice {
public:
    explicit NullWaveOutDevice(NullWaveSystem* system = nullptr) : m_system(system) {}
    ~NullWaveOutDevice() override;

    bool open(const WaveFormat& format, DoneCallback done) override;
    bool isOpen() const override;
    void write(const uint8_t* data, uint32_t length, uint32_t tag) override;
    void reset() override;
    void close() override;

    // Plays the oldest queued buffer: its bytes join the captured output and it is
    // reported done. False when nothing is queued.
    bool completeNext();
    // The same, the bytes handed to `played` instead of joining the captured output (for a
    // user that keeps what is played itself).
    bool completeNext(std::vector<uint8_t>& played);
    // Bytes of the oldest queued buffer (0 when nothing is queued).
    uint32_t nextLength() const;
    size_t queued() const;
    const WaveFormat& format() const { return m_format; }
    // Everything played since opening (reset buffers are not played).
    std::vector<uint8_t> captured() const;
    void clearCaptured();

private:
    struct Pending {
        const uint8_t* data;
        uint32_t length;
        uint32_t tag;
    };
    bool playNext(std::vector<uint8_t>& into);

    NullWaveSystem* m_system;  // told when the device goes (null: none)
    mutable std::mutex m_lock;
    bool m_open = false;
    WaveFormat m_format;
    DoneCallback m_done;
    std::deque<Pending> m_queue;
    std::vector<uint8_t> m_captured;
};

class NullWaveInDevice final : public BufferedWaveIn {
public:
    explicit NullWaveInDevice(NullWaveSystem* system = nullptr);
    ~NullWaveInDevice() override;
    bool open(uint32_t deviceIndex, const WaveFormat& format, DataCallback filled) override;
    bool isOpen() const override { return m_open; }
    void start() override { m_running = true; }
    void stop() override { m_running = false; }
    void close() override;

    // Captures bytes as if the microphone had heard them; ignored while stopped.
    void hear(const uint8_t* bytes, uint32_t length);
    bool running() const { return m_running; }
    // Hears `ms` milliseconds of a tone of the amplitude (0: silence) at the frequency,
    // in the format the device was opened with; ignored while stopped.
    void hearSignal(uint32_t ms, int32_t amplitude, uint32_t frequency);

private:
    NullWaveSystem* m_system;
    WaveFormat m_format;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_running{false};
    uint64_t m_sampleIndex = 0;   // of the signal heard since opening
    uint64_t m_pendingMicros = 0; // time heard that made no whole sample yet, x rate
};

class NullWaveSystem final : public WaveSystem {
public:
    std::unique_ptr<WaveOutDevice> createOutput() override;
    std::unique_ptr<WaveInDevice> createInput() override;
    bool supportsOutput(const WaveFormat& format) override;
    std::vector<std::string> inputDeviceNames() override { return m_inputNames; }
    bool realTime() const override { return runTimer; }

    // The devices made so far, for tests to step and inspect (owned by their users).
    NullWaveOutDevice* lastOutput() const { return m_lastOutput; }
    // Every output that exists now, oldest first.
    std::vector<NullWaveOutDevice*> outputs();
    NullWaveInDevice* lastInput() const { return m_lastInput; }

    // Test settings: which formats the output claims, whether the mixer runs its own
    // timer thread, and the input devices' names.
    std::function<bool(const WaveFormat&)> formatSupport;
    bool runTimer = false;
    void setInputDeviceNames(std::vector<std::string> names) { m_inputNames = std::move(names); }

    // The synthetic signal every input hears as the clock passes: a sine tone of the
    // amplitude (0 to 32767; 0 is silence) and frequency.
    void setInputSignal(int32_t amplitude, uint32_t frequency = 440);
    int32_t inputAmplitude() const { return m_amplitude; }
    // `ms` milliseconds pass for every input that runs: each hears the signal.
    void advanceInputs(uint32_t ms);

private:
    friend class NullWaveInDevice;
    friend class NullWaveOutDevice;
    void forget(NullWaveInDevice* input);
    void forget(NullWaveOutDevice* output);

    std::mutex m_inputsLock;
    std::vector<NullWaveInDevice*> m_inputs;
    std::mutex m_outputsLock;
    std::vector<NullWaveOutDevice*> m_outputs;
    std::atomic<int32_t> m_amplitude{0};
    std::atomic<uint32_t> m_frequency{440};
    NullWaveOutDevice* m_lastOutput = nullptr;
    NullWaveInDevice* m_lastInput = nullptr;
    std::vector<std::string> m_inputNames{"Null Microphone"};
};

}  // namespace vx
