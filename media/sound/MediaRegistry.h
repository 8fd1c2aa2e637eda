#pragma once

// The process's recording devices and live audio streams, shared by every player of the
// process: one MicrophoneDevice for each recording device asked for, made on first use
// and kept until the last player leaves, and the list of live audio stream players, which
// tells the microphones' echo suppression whether a stream is audible.
//
// The first player's shared state acquires it with the sound-system factory its input
// devices are made through; later players share it; the last release stops and deletes
// every device.

#include "media/sound/MicrophoneDevice.h"
#include "media/sound/WaveDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx {

class ProcessMixer;

// A live audio stream as the echo suppression sees it (an audio stream player).
class AudioStreamState {
public:
    virtual ~AudioStreamState() = default;
    // True once the stream's last message was its end.
    virtual bool ended() const = 0;
};

class MediaRegistry {
public:
    using WaveSystemFactory = std::function<std::unique_ptr<WaveSystem>()>;

    // The registry of the process, made with the factory when none is held.
    static std::shared_ptr<MediaRegistry> acquire(const WaveSystemFactory& factory);

    explicit MediaRegistry(std::unique_ptr<WaveSystem> system);
    ~MediaRegistry();
    MediaRegistry(const MediaRegistry&) = delete;
    MediaRegistry& operator=(const MediaRegistry&) = delete;

    WaveSystem& inputSystem() { return *m_system; }

    // ---- Recording devices (asked on the players' UI threads)
    // The number of recording devices and their names, read once and kept.
    const std::vector<std::string>& microphoneNames();
    // The device at the index, made with the gain and echo setting when new; null when the
    // index names no device.
    MicrophoneDevice* microphone(uint32_t index, double gain, bool echoSuppression);
    std::vector<MicrophoneDevice*> microphones();
    // Every device's thread catches up with what its input captured.
    void settleMicrophones(uint32_t timeoutMs);

    // ---- What is audible, for echo suppression
    void addMixer(ProcessMixer* mixer);
    void removeMixer(ProcessMixer* mixer);
    void addStreamPlayer(AudioStreamState* player);
    void removeStreamPlayer(AudioStreamState* player);
    bool allStreamPlayersEnded();
    // Some player's mixer has its output open, or some stream has not ended.
    bool somethingAudible();

private:
    std::unique_ptr<WaveSystem> m_system;
    std::mutex m_lock;
    bool m_namesRead = false;
    std::vector<std::string> m_names;
    std::vector<std::unique_ptr<MicrophoneDevice>> m_devices;
    std::vector<ProcessMixer*> m_mixers;
    std::vector<AudioStreamState*> m_streamPlayers;
};

}  // namespace vx
