/*
 * Sends stream buffers to an output device and returns them to their owner when they are done. A
 * buffer is prepared, then written; it gets a tag and waits in a map until the device reports that
 * tag, or waits in the held list while paused. One recursive lock guards both, so the owner may
 * write again from inside bufferDone.
 */
#include "media/sound/WaveOutPlayer.h"

#include "media/sound/SoundFormat.h"

namespace vx {

WaveOutPlayer::WaveOutPlayer(WaveOutPlayerOwner& owner, WaveSystem& system) : m_owner(owner), m_system(system) {}

WaveOutPlayer::~WaveOutPlayer()
{
    // This may call bufferDone, so the owner must outlive the player.
    if (m_device && m_device->isOpen()) {
        reset();
        m_device->close();
    }
}

int WaveOutPlayer::open()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_device && m_device->isOpen())
        return 1;
    // A format the output does not play refuses to open, as the device would.
    const WaveFormat format = waveFormatFor(m_owner.outputFormat());
    if (!m_system.supportsOutput(format))
        return 0;
    if (!m_device)
        m_device = m_system.createOutput();
    if (!m_device)
        return 0;
    return m_device->open(format, [this](uint32_t tag) { onBufferDone(tag); }) ? 1 : 0;
}

int WaveOutPlayer::reset()
{
    if (!m_device || !m_device->isOpen())
        return 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Held buffers never reached the device and have no tag, so it cannot report them; they
        // are returned here.
        while (!m_held.empty()) {
            WaveOutBuffer* b = m_held.front();
            m_held.pop_front();
            m_owner.bufferDone(b);
        }
        m_paused = false;
    }
    m_device->reset();  // hands the queued buffers back through onBufferDone
    return 1;
}

int WaveOutPlayer::close()
{
    if (!m_device || !m_device->isOpen())
        return 0;
    reset();
    m_device->close();
    m_device.reset();
    return 1;
}

int WaveOutPlayer::pause()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_paused = true;
    return 1;
}

int WaveOutPlayer::resume()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_device || !m_device->isOpen())
        return 0;
    // Cleared before the loop: while paused, write would put each buffer back on the held list and
    // the loop would not end.
    m_paused = false;
    while (!m_held.empty()) {
        WaveOutBuffer* b = m_held.front();
        m_held.pop_front();
        write(b);
    }
    return 1;
}

int WaveOutPlayer::isPaused()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_paused ? 1 : 0;
}

int WaveOutPlayer::write(WaveOutBuffer* buffer)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    buffer->headerLength = buffer->byteCount < buffer->dataSize ? buffer->byteCount : buffer->dataSize;
    if (m_paused) {
        m_held.push_back(buffer);
        return 1;
    }
    if (!m_device || !m_device->isOpen())
        return 0;
    uint32_t tag = m_nextTag++;
    // Entered before the device gets the buffer, so a report made during the write finds it.
    m_onDevice[tag] = buffer;
    m_device->write(buffer->headerData, buffer->headerLength, tag);
    return 1;
}

int WaveOutPlayer::prepare(WaveOutBuffer* buffer)
{
    // write passes headerData on without setting it, so this must come first.
    buffer->headerData = buffer->samples;
    buffer->headerLength = buffer->dataSize;
    buffer->prepared = true;
    return 1;
}

int WaveOutPlayer::unprepare(WaveOutBuffer* buffer)
{
    // Our devices never keep a buffer after handing it back, so there is no
    // still-playing answer to wait out.
    buffer->prepared = false;
    return 1;
}

void WaveOutPlayer::onBufferDone(uint32_t tag)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_onDevice.find(tag);
    if (it == m_onDevice.end())
        return;
    WaveOutBuffer* b = it->second;
    // Erased before the owner is told: a write from bufferDone adds to the map, and a rehash would
    // make the iterator invalid.
    m_onDevice.erase(it);
    m_owner.bufferDone(b);
}

}  // namespace vx
