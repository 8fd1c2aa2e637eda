#pragma once

// The wave output of a live-audio stream player: its own device, separate from the
// mixer's, at the stream's format. Buffers written while paused are held in order and
// written on resume; a reset hands every held and queued buffer back as done.

#include "media/sound/WaveDevice.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace vx {

// A buffer of the stream player: its head (the device's view of it, the owner's
// bookkeeping) and the samples it points at.
struct WaveOutBuffer {
    WaveOutBuffer* link = nullptr;
    void* owner = nullptr;
    bool done = false;
    uint32_t dataSize = 0;   // bytes of room at samples
    uint32_t byteCount = 0;  // bytes to play
    uint32_t endTime = 0;
    uint32_t duration = 0;
    uint8_t* samples = nullptr;
    // The device header: what is handed to the device.
    const uint8_t* headerData = nullptr;
    uint32_t headerLength = 0;
    bool prepared = false;
};

// What the output needs of the stream player that owns it.
class WaveOutPlayerOwner {
public:
    virtual ~WaveOutPlayerOwner() = default;
    virtual uint32_t outputFormat() const = 0;
    // A buffer came back from the device (played, or handed back by a reset); called
    // with the output's lock held.
    virtual void bufferDone(WaveOutBuffer* buffer) = 0;
};

// The base of a stream player's output: every operation answers 0 or does nothing.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual int open() { return 0; }
    virtual int reset() { return 0; }
    virtual int close() { return 0; }
    virtual int pause() { return 0; }
    virtual int resume() { return 0; }
    virtual int isPaused() { return 0; }
    virtual int write(WaveOutBuffer*) { return 0; }
    virtual int prepare(WaveOutBuffer*) { return 0; }
    virtual int unprepare(WaveOutBuffer*) { return 0; }
    virtual void lock() {}
    virtual void unlock() {}
};

class WaveOutPlayer final : public AudioOutput {
public:
    WaveOutPlayer(WaveOutPlayerOwner& owner, WaveSystem& system);
    ~WaveOutPlayer() override;

    // Opens the device at the owner's format when none is open; 1 when one is open.
    int open() override;
    int reset() override;
    int close() override;
    int pause() override;
    int resume() override;
    int isPaused() override;
    int write(WaveOutBuffer* buffer) override;
    int prepare(WaveOutBuffer* buffer) override;
    int unprepare(WaveOutBuffer* buffer) override;
    void lock() override { m_lock.lock(); }
    void unlock() override { m_lock.unlock(); }

private:
    void onBufferDone(uint32_t tag);

    WaveOutPlayerOwner& m_owner;
    WaveSystem& m_system;
    std::unique_ptr<WaveOutDevice> m_device;
    std::deque<WaveOutBuffer*> m_held;
    bool m_paused = false;
    std::recursive_mutex m_lock;
    // Buffers on the device by tag.
    std::unordered_map<uint32_t, WaveOutBuffer*> m_onDevice;
    uint32_t m_nextTag = 1;
};

}  // namespace vx
