#pragma once

// The process's recording devices and live audio streams: one MicrophoneDevice for each
// recording device asked for, made on first use and kept until the registry goes, and the
// list of live audio stream players (newest first), which tells the microphones' echo
// suppression whether a stream is audible.
//
// The players' shared state acquires the process's registry with the sound-system factory
// its input devices are made through; later players share it; the last release stops and
// deletes every device. The process's mixer record lists stream players in one too.

#include "media/sound/LiveAudioStream.h"
#include "media/sound/MicrophoneDevice.h"
#include "media/sound/WaveDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx {


class MediaRegistry {
public:
    using WaveSystemFactory = std::function<std::unique_ptr<WaveSystem>()>;

    // The registry of the process, made with the factory when none is held.
    static std::shared_ptr<MediaRegistry> acquire(const WaveSystemFactory& factory);

    // Input devices come from the system (none: the null system).
    explicit MediaRegistry(std::unique_ptr<WaveSystem> system = nullptr);
    ~MediaRegistry();
    MediaRegistry(const MediaRegistry&) = delete;
    MediaRegistry& operator=(const MediaRegistry&) = delete;

    WaveSystem& inputSystem() { return *m_system; }

    // The players' clock, which stamps what the microphones send: the machine's unless a
    // player with a clock of its own (the headless player's virtual clock) set one, until
    // that owner takes it back. It is read on the devices' threads.
    void setInputClock(const void* owner, std::function<uint32_t()> clock);
    void clearInputClock(const void* owner);

    // ---- Recording devices (asked on the players' UI threads)
    // The number of recording devices and their names, read once and kept.
    const std::vector<std::string>& microphoneNames();
    // The device at the index, made with the gain and echo setting when new; null when the
    // index names no device.
    MicrophoneDevice* microphone(uint32_t index, double gain, bool echoSuppression);
    std::vector<MicrophoneDevice*> microphones();
    // Every device's thread catches up with what its input captured (with startedOnly:
    // every thread just started hears its input).
    void settleMicrophones(uint32_t timeoutMs, bool startedOnly = false);

    // ---- What is audible, for echo suppression
    // A player's output (its mixer and the streams it lists), asked whether it can be
    // heard; the owner key removes it.
    void addAudibleCheck(const void* owner, std::function<bool()> audible);
    void removeAudibleCheck(const void* owner);
    // A new player goes at the head of the list.
    void addStreamPlayer(LiveAudioStream* player);
    void removeStreamPlayer(LiveAudioStream* player);
    // True when every listed player has ended (also with none listed).
    bool allStreamPlayersEnded();
    size_t streamPlayerCount();
    // Some player's output can be heard, or some stream listed here has not ended.
    bool somethingAudible();

private:
    uint32_t inputClock();

    std::unique_ptr<WaveSystem> m_system;
    std::mutex m_clockLock;
    const void* m_clockOwner = nullptr;
    std::function<uint32_t()> m_inputClock;
    std::mutex m_lock;
    bool m_namesRead = false;
    std::vector<std::string> m_names;
    std::vector<std::unique_ptr<MicrophoneDevice>> m_devices;
    std::vector<std::pair<const void*, std::function<bool()>>> m_audibleChecks;
    std::vector<LiveAudioStream*> m_streamPlayers;  // newest first
};

}  // namespace vx
