#pragma once

// The wave input of a microphone device: 16 capture buffers filled in order by the
// device and read in arrival order by the microphone's processing thread. When the reader
// falls all 16 buffers behind, the device stops until the next read.

#include "media/sound/WaveDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vx {

// What the recorder needs of the microphone device that owns it.
class WaveInRecorderOwner {
public:
    virtual ~WaveInRecorderOwner() = default;
    virtual uint32_t formatByte() const = 0;
    virtual uint32_t deviceIndex() const = 0;
    // The processing thread has been asked to stop.
    virtual bool stopRequested() const = 0;
};

class WaveInRecorder {
public:
    static constexpr uint32_t kBuffers = 16;

    WaveInRecorder(WaveInRecorderOwner& owner, WaveSystem& system);
    ~WaveInRecorder();

    // Opens the owner's device with 16 buffers of the length; false when it cannot open.
    bool start(uint32_t bufferLength);
    // False once the owner's thread has been asked to stop. Otherwise copies the oldest
    // ready buffer (the buffer length in bytes) to the destination and sets gotData, or
    // starts the device or waits a millisecond when nothing is ready.
    bool read(uint8_t* destination, bool& gotData);
    void stop();

    uint32_t readyCount();
    bool isOpen() const { return m_device != nullptr; }

private:
    void onData(uint32_t index);

    WaveInRecorderOwner& m_owner;
    WaveSystem& m_system;
    std::unique_ptr<WaveInDevice> m_device;
    std::vector<uint8_t> m_buffers[kBuffers];
    uint32_t m_bufferLength = 0;
    uint32_t m_ready[kBuffers] = {};
    uint32_t m_readyCount = 0;
    std::mutex m_lock;
    std::atomic<bool> m_restartNeeded{false};
    std::atomic<bool> m_startNeeded{false};
    std::atomic<bool> m_stopped{true};
};

}  // namespace vx
