/*
 * Shares one set of microphones among the process's players and answers whether anything can be
 * heard. Players enter audible checks and streams from their own threads; the devices' threads
 * come back through the two callbacks that microphone() gives them, somethingAudible and
 * inputClock. m_lock guards the lists and m_clockLock the clock. Callbacks run with one of these
 * locks held, so they must not call back into the registry methods that take the same lock.
 */
#include "media/sound/MediaRegistry.h"

#include "media/sound/NullWaveDevice.h"
#include "runtime/Clock.h"

#include <algorithm>
#include <chrono>

namespace vx {

namespace {

std::mutex g_processLock;
// Weak, so the registry goes with its last holder and a later acquire makes a new one.
std::weak_ptr<MediaRegistry> g_process;

}  // namespace

std::shared_ptr<MediaRegistry> MediaRegistry::acquire(const WaveSystemFactory& factory)
{
    // Held while the factory runs, so two first callers cannot make two registries; the factory
    // itself must not call acquire. It is not asked when a registry already exists.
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
    // Done after m_lock is released: a device's destructor joins its thread, and that thread may
    // be waiting for m_lock in somethingAudible.
    devices.clear();
}

const std::vector<std::string>& MediaRegistry::microphoneNames()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A flag of its own, because an empty list is also an answer. The names are written just once,
    // so the returned reference stays good after the lock is released.
    if (!m_namesRead) {
        m_names = m_system->inputDeviceNames();
        m_namesRead = true;
    }
    return m_names;
}

void MediaRegistry::setInputClock(const void* owner, std::function<uint32_t()> clock)
{
    std::lock_guard<std::mutex> guard(m_clockLock);
    m_clockOwner = owner;
    m_inputClock = std::move(clock);
}

void MediaRegistry::clearInputClock(const void* owner)
{
    std::lock_guard<std::mutex> guard(m_clockLock);
    // A player that leaves late must not take away the clock a newer owner has set.
    if (m_clockOwner != owner)
        return;
    m_clockOwner = nullptr;
    m_inputClock = nullptr;
}

uint32_t MediaRegistry::inputClock()
{
    {
        std::lock_guard<std::mutex> guard(m_clockLock);
        // Called under the lock, so once clearInputClock returns the owner's clock is no longer
        // running and the owner may go.
        if (m_inputClock)
            return m_inputClock() & 0x7FFFFFFFu;
    }
    return millisecondClock();
}

MicrophoneDevice* MediaRegistry::microphone(uint32_t index, double gain, bool echoSuppression)
{
    // Asked before m_lock is taken, because microphoneNames takes the same non-recursive lock.
    if (index >= microphoneNames().size())
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& device : m_devices)
        if (device->deviceIndex() == index)
            return device.get();
    auto device = std::make_unique<MicrophoneDevice>(
        *m_system, index, [this] { return somethingAudible(); }, [this] { return inputClock(); });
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

void MediaRegistry::settleMicrophones(uint32_t timeoutMs, bool startedOnly)
{
    // Goes over a copied list without m_lock, which the devices' threads need in order to make
    // progress. The timeout applies to each device in turn, so three devices at 100 ms may take
    // about 300 ms.
    for (MicrophoneDevice* device : microphones())
        device->settle(timeoutMs, startedOnly);
}

void MediaRegistry::addAudibleCheck(const void* owner, std::function<bool()> audible)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_audibleChecks.emplace_back(owner, std::move(audible));
}

void MediaRegistry::removeAudibleCheck(const void* owner)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Drops every check under the owner's key. As checks run under m_lock, none of them is still
    // running when this returns.
    m_audibleChecks.erase(std::remove_if(m_audibleChecks.begin(), m_audibleChecks.end(),
                                         [owner](const auto& check) { return check.first == owner; }),
                          m_audibleChecks.end());
}

void MediaRegistry::addStreamPlayer(LiveAudioStream* player)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The pointer is not owned: the player has to be removed before it is destroyed.
    m_streamPlayers.insert(m_streamPlayers.begin(), player);
}

void MediaRegistry::removeStreamPlayer(LiveAudioStream* player)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_streamPlayers.erase(std::remove(m_streamPlayers.begin(), m_streamPlayers.end(), player), m_streamPlayers.end());
}

bool MediaRegistry::allStreamPlayersEnded()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return std::all_of(m_streamPlayers.begin(), m_streamPlayers.end(),
                       [](LiveAudioStream* p) { return p->hasEnded(); });
}

size_t MediaRegistry::streamPlayerCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_streamPlayers.size();
}

bool MediaRegistry::somethingAudible()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& check : m_audibleChecks)
        if (check.second())
            return true;
    for (LiveAudioStream* player : m_streamPlayers)
        if (!player->hasEnded())
            return true;
    return false;
}

}  // namespace vx
