#include "media/sound/MediaRegistry.h"

#include "media/sound/AudioStreamPlayer.h"
#include "media/sound/NullWaveDevice.h"
#include "media/sound/ProcessMixer.h"

#include <algorithm>
#include <chrono>

namespace vx {

namespace {

std::mutex g_processLock;
std::weak_ptr<MediaRegistry> g_process;

}  // namespace

std::shared_ptr<MediaRegistry> MediaRegistry::acquire(const WaveSystemFactory& factory)
{
    std::lock_guard<std::mutex> guard(g_processLock);
    if (std::shared_ptr<MediaRegistry> held = g_process.lock())
        return held;
    std::unique_ptr<WaveSystem> system = factory ? factory() : nullptr;
    if (!system)
        system = std::make_unique<NullWaveSystem>();
    auto made = std::make_shared<MediaRegistry>(std::move(system));
    g_process = made;
    return made;
}

MediaRegistry::MediaRegistry(std::unique_ptr<WaveSystem> system) : m_system(std::move(system))
{
    if (!m_system)
        m_system = std::make_unique<NullWaveSystem>();
}

MediaRegistry::~MediaRegistry()
{
    // Each device stops its thread and closes its input while the sound system stands.
    std::vector<std::unique_ptr<MicrophoneDevice>> devices;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        devices.swap(m_devices);
    }
    devices.clear();
}

const std::vector<std::string>& MediaRegistry::microphoneNames()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_namesRead) {
        m_names = m_system->inputDeviceNames();
        m_namesRead = true;
    }
    return m_names;
}

MicrophoneDevice* MediaRegistry::microphone(uint32_t index, double gain, bool echoSuppression)
{
    if (index >= microphoneNames().size())
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& device : m_devices)
        if (device->deviceIndex() == index)
            return device.get();
    auto device = std::make_unique<MicrophoneDevice>(*this, *m_system, index);
    device->setGain(gain);
    device->setUseEchoSuppression(echoSuppression, true);
    m_devices.push_back(std::move(device));
    return m_devices.back().get();
}

std::vector<MicrophoneDevice*> MediaRegistry::microphones()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<MicrophoneDevice*> all;
    for (const auto& device : m_devices)
        all.push_back(device.get());
    return all;
}

void MediaRegistry::settleMicrophones(uint32_t timeoutMs)
{
    for (MicrophoneDevice* device : microphones())
        device->settle(timeoutMs);
}

void MediaRegistry::addMixer(ProcessMixer* mixer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (mixer && std::find(m_mixers.begin(), m_mixers.end(), mixer) == m_mixers.end())
        m_mixers.push_back(mixer);
}

void MediaRegistry::removeMixer(ProcessMixer* mixer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_mixers.erase(std::remove(m_mixers.begin(), m_mixers.end(), mixer), m_mixers.end());
}

void MediaRegistry::addStreamPlayer(AudioStreamPlayer* player)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_streamPlayers.insert(m_streamPlayers.begin(), player);
}

void MediaRegistry::removeStreamPlayer(AudioStreamPlayer* player)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_streamPlayers.erase(std::remove(m_streamPlayers.begin(), m_streamPlayers.end(), player), m_streamPlayers.end());
}

bool MediaRegistry::allStreamPlayersEnded()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return std::all_of(m_streamPlayers.begin(), m_streamPlayers.end(),
                       [](AudioStreamPlayer* p) { return p->hasEnded(); });
}

size_t MediaRegistry::streamPlayerCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_streamPlayers.size();
}

bool MediaRegistry::somethingAudible()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (ProcessMixer* mixer : m_mixers) {
        // A mixing pass holds the sound lock: the output is open then.
        std::unique_lock<std::recursive_timed_mutex> sound(mixer->lock().mutex, std::chrono::milliseconds(20));
        if (!sound.owns_lock() || mixer->mixer().isOutputOpen())
            return true;
        if (&mixer->media() != this && !mixer->media().allStreamPlayersEnded())
            return true;
    }
    for (AudioStreamPlayer* player : m_streamPlayers)
        if (!player->hasEnded())
            return true;
    return false;
}

}  // namespace vx
