/*
 * Passes captured sound from a device's callback to a polling reader. The device reports a full
 * buffer by index, the index joins a ready list, and the reader copies the oldest one out and
 * gives its buffer back to be filled again. One lock guards that list against the device's thread.
 * Starting only opens the device and queues the buffers; the first read that finds nothing ready
 * sets it running.
 */
#include "media/sound/WaveInRecorder.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace vx {

WaveInRecorder::WaveInRecorder(WaveInRecorderOwner& owner, WaveSystem& system) : m_owner(owner), m_system(system) {}

WaveInRecorder::~WaveInRecorder() { stop(); }

bool WaveInRecorder::start(uint32_t bufferLength)
{
    if (bufferLength == 0)
        return false;
    const WaveFormat format = waveFormatFor(m_owner.formatByte());
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_readyCount = 0;
    }
    m_restartNeeded = false;
    m_bufferLength = bufferLength;
    for (auto& b : m_buffers)
        b.assign(bufferLength, 0);
    m_device = m_system.createInput();
    if (!m_device || !m_device->open(m_owner.deviceIndex(), format, [this](uint32_t tag) { onData(tag); })) {
        m_device.reset();
        return false;
    }
    bool added = false;
    for (uint32_t i = 0; i < kBuffers; ++i)
        added = m_device->addBuffer(m_buffers[i].data(), bufferLength, i);
    m_startNeeded = true;
    // Until this is cleared, onData ignores reports and read takes nothing.
    m_stopped = false;
    return added;
}

void WaveInRecorder::onData(uint32_t index)
{
    if (index >= kBuffers)
        return;
    // The stop flag is read under the lock that stop() sets it under: once stopping has
    // begun, no callback touches the device that is going.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopped)
        return;
    if (m_readyCount < kBuffers)
        m_ready[m_readyCount++] = index;
    if (m_readyCount == kBuffers) {
        // Every buffer waits for the reader: stop until it catches up.
        m_device->stop();
        m_restartNeeded = true;
    }
}

bool WaveInRecorder::read(uint8_t* destination, bool& gotData)
{
    gotData = false;
    if (m_owner.stopRequested())
        return false;
    bool took = false;
    if (!m_stopped && m_device) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_readyCount > 0) {
            uint32_t index = m_ready[0];
            std::memcpy(destination, m_buffers[index].data(), m_bufferLength);
            // The list stays in arrival order: 3, 4, 5 becomes 4, 5 once buffer 3 is taken.
            std::memmove(m_ready, m_ready + 1, (m_readyCount - 1) * sizeof(uint32_t));
            --m_readyCount;
            // Given back only after the copy, since the device may overwrite it from here on. It
            // also gives a halted device room before the restart below.
            m_device->addBuffer(m_buffers[index].data(), m_bufferLength, index);
            if (m_restartNeeded) {
                m_device->start();
                m_restartNeeded = false;
            }
            took = true;
        }
    }
    if (took) {
        gotData = true;
        return true;
    }
    if (m_startNeeded && m_device) {
        m_device->start();
        m_startNeeded = false;
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void WaveInRecorder::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_readyCount = 0;
        m_stopped = true;
    }
    // The lock is released by now: a device that waits for its callback while stopping would
    // otherwise block on onData, which needs the same lock.
    if (m_device) {
        m_device->stop();
        m_device->reset();
        m_device->close();
        m_device.reset();
        for (auto& b : m_buffers) {
            b.clear();
            b.shrink_to_fit();
        }
    }
}

uint32_t WaveInRecorder::readyCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_readyCount;
}

}  // namespace vx
