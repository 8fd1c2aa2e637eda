#pragma once

// The wave devices the sound code plays through and records from. A device plays queued
// buffers in order and reports each one back when it is done; an input device fills
// buffers given to it in order. The process's sound hardware (`WaveSystem`) makes them:
// SDL on a desktop, or the null system with a virtual clock for tests and headless runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx {

struct WaveFormat {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    uint16_t blockAlign = 0;
    uint32_t bytesPerSecond = 0;

    bool operator==(const WaveFormat&) const = default;
};

// PCM at the rate of the rate index (8000 Hz for speech nibble 5, 16000 Hz for nibble 4),
// 1 or 2 channels, 8 or 16 bits.
WaveFormat waveFormatFor(uint32_t formatByte);

class WaveOutDevice {
public:
    // Called with a buffer's tag once the device has finished with it, on the device's
    // own thread (or on the caller's, for buffers handed back by reset).
    using DoneCallback = std::function<void(uint32_t tag)>;

    virtual ~WaveOutDevice() = default;
    virtual bool open(const WaveFormat& format, DoneCallback done) = 0;
    virtual bool isOpen() const = 0;
    // Queues a buffer; the bytes must stay valid until it is reported done.
    virtual void write(const uint8_t* data, uint32_t length, uint32_t tag) = 0;
    // Stops playing and hands every queued buffer back as done, before returning.
    virtual void reset() = 0;
    // Resets and closes.
    virtual void close() = 0;
};

class WaveInDevice {
public:
    // Called with a buffer's tag once it is full, on the device's thread.
    using DataCallback = std::function<void(uint32_t tag)>;

    virtual ~WaveInDevice() = default;
    virtual bool open(uint32_t deviceIndex, const WaveFormat& format, DataCallback filled) = 0;
    virtual bool isOpen() const = 0;
    // Gives the device an empty buffer to fill after those it already has.
    virtual bool addBuffer(uint8_t* data, uint32_t length, uint32_t tag) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Stops and forgets every buffer it was given.
    virtual void reset() = 0;
    virtual void close() = 0;
};

class WaveSystem {
public:
    virtual ~WaveSystem() = default;
    virtual std::unique_ptr<WaveOutDevice> createOutput() = 0;
    virtual std::unique_ptr<WaveInDevice> createInput() = 0;
    // Whether the default output plays a format natively.
    virtual bool supportsOutput(const WaveFormat& format) = 0;
    virtual std::vector<std::string> inputDeviceNames() = 0;
    // True when output runs in real time and the mixer needs its periodic timer; the null
    // system's virtual clock is stepped by its user instead.
    virtual bool realTime() const = 0;
};

// The input device preferred for recording: the first whose name equals the preference
// exactly, else 0 (also for an empty preference).
uint32_t enumerateWaveDevices(const std::string& preferredName, const std::vector<std::string>& names);

// A recording device's name, or "Unknown Microphone".
std::string microphoneName(WaveSystem& system, uint32_t deviceIndex);

// A filled-in-order queue of capture buffers, shared by the input devices.
class BufferedWaveIn : public WaveInDevice {
public:
    bool addBuffer(uint8_t* data, uint32_t length, uint32_t tag) override;
    void reset() override;

protected:
    // Appends captured bytes to the queued buffers, reporting each one that fills up.
    void deliver(const uint8_t* bytes, uint32_t length);
    void setCallback(DataCallback filled);

private:
    struct Slot {
        uint8_t* data;
        uint32_t length;
        uint32_t tag;
        uint32_t filled;
    };
    std::vector<Slot> m_slots;
    DataCallback m_filled;
    std::mutex m_lock;
};

}  // namespace vx
