#pragma once

// The machine's cameras as the players share them. Each capture device has one
// CameraDevice: its capture settings (mode, rate, bandwidth, quality, key-frame interval,
// motion level and time-out, loopback), its modes, and the latest captured frame as
// 24-bit rows (blue, green, red; bottom row first), which the device's capture thread
// fills at a rate that follows the mode's and eases off while the processor is busy. In a
// compressed mode the capture thread decodes the pictures it takes; a damaged one is
// dropped and the frame keeps the picture before it.
//
// The settings are read and written under the device's lock. The frame is written by the
// capture thread and read by the players under a try-guard: a frame that arrives while a
// player copies the last one is dropped, and a player that finds a frame being written
// skips it until its next tick. Capture runs while some player encodes from the device
// (its capture users); it stops, and its thread is joined, before the device goes.

#include "media/video/CameraPictureDecoder.h"
#include "media/video/H263EncoderStream.h"
#include "media/video/RateMeter.h"
#include "platform/CameraSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx::video {

class CameraRegistry;

class CameraDevice {
public:
    CameraDevice(CameraRegistry& registry, std::string key, std::unique_ptr<platform::CameraSource> source);
    ~CameraDevice();
    CameraDevice(const CameraDevice&) = delete;
    CameraDevice& operator=(const CameraDevice&) = delete;

    // The settings lock (players take it around their script calls and their frame step).
    std::recursive_mutex& lock() { return m_lock; }

    const std::string& key() const { return m_key; }
    const std::string& name() const { return m_name; }

    // Chooses the device mode nearest to the request and the capture size and rate from
    // it (a mode that scales is captured at the size nearest the request's it offers); a
    // capture running stops (the next frame step of a user starts it again).
    void setMode(int32_t width, int32_t height, double fps, bool favorArea);
    void addCaptureUser(int32_t delta);
    int32_t captureUsers() const { return m_captureUsers; }
    bool capturing() const { return m_capturing; }
    const std::vector<platform::CameraMode>& modes() const { return m_modes; }
    const platform::CameraMode& selectedMode() const { return m_selected; }

    // The latest frame when it is another than `serial`: copied into `out` (width x
    // height x 3 bytes) with its serial. False when there is none, it is the same, or the
    // capture thread is writing it.
    bool takeFrame(uint64_t& serial, std::vector<uint8_t>& out);
    // The capture thread's delivery.
    void onFrame(const platform::CameraFrameData& frame);
    // Headless runs: waits until the frame of the source's present moment has arrived.
    void settle(uint32_t timeoutMs);

    // ---- Settings (under the lock)
    CameraSettings encoder;  // key-frame interval, bandwidth, quality
    int32_t motionLevel = 50;
    int32_t motionTimeOut = 2000;
    bool loopback = false;
    int32_t modeGeneration = 0;
    int32_t width = -1, height = -1;
    double fps = -1;
    bool favorArea = true;
    double targetFps() const { return m_targetFps; }

private:
    void startCapture();
    void stopCapture();
    // Copies the delivered picture centred into the frame buffer.
    void copyFrame(const platform::CameraFrameData& frame);
    // Whether a frame of the time is taken, and the capture rate eased or raised after a
    // frame by the processor load (both under the busy guard).
    bool frameDue(uint32_t now) const;
    void adaptRate();

    CameraRegistry& m_registry;
    std::string m_key;
    std::string m_name;
    std::unique_ptr<platform::CameraSource> m_source;
    std::recursive_mutex m_lock;
    std::vector<platform::CameraMode> m_modes;
    bool m_modesListed = false;
    platform::CameraMode m_selected;
    int32_t m_captureUsers = 0;
    bool m_capturing = false;

    // The frame and what the capture thread keeps, under the busy guard.
    std::mutex m_busy;
    std::vector<uint8_t> m_frame;
    int32_t m_frameWidth = 0, m_frameHeight = 0;
    uint64_t m_frameSerial = 0;
    uint32_t m_frameTime = 0;
    bool m_anyFrame = false;
    double m_targetFps = 0;
    RateMeter m_rateStats;
    // The capture thread's own: the decoder of compressed pictures.
    CameraPictureDecoder m_pictures;
};

// The devices of the process: enumerated as far as a player asks, each given a key (its
// number in decimal) and its defaults, and kept until the registry goes.
class CameraRegistry {
public:
    using SystemFactory = std::function<std::unique_ptr<platform::CameraSystem>()>;
    explicit CameraRegistry(SystemFactory factory);
    ~CameraRegistry();
    CameraRegistry(const CameraRegistry&) = delete;
    CameraRegistry& operator=(const CameraRegistry&) = delete;

    // What the devices are, before they are first enumerated (null: the environment's
    // choice, platform::makeDefaultCameraSystem).
    void setSystemFactory(SystemFactory factory);
    // The device of the key (its devices enumerated as far as the key's number); null for
    // a key of no device.
    CameraDevice* find(const std::string& key);
    // Every device, all enumerated first.
    std::vector<CameraDevice*> all();
    // Percent of one processor the process used, the mean of the last four readings.
    double cpuLoad();
    void settle(uint32_t timeoutMs);

private:
    void enumerateUpTo(int64_t n);

    SystemFactory m_factory;
    std::mutex m_lock;
    std::unique_ptr<platform::CameraSystem> m_system;
    int32_t m_count = -1;
    int32_t m_next = 0;  // the system's next device to open
    std::vector<std::unique_ptr<CameraDevice>> m_devices;
    std::mutex m_loadLock;
    uint64_t m_lastCpu = 0, m_lastWall = 0;
    double m_loads[4] = {0, 0, 0, 0};
    int32_t m_loadIndex = 0;
};

}  // namespace vx::video
