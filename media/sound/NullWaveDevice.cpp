#include "media/sound/NullWaveDevice.h"

namespace vx {

bool NullWaveOutDevice::open(const WaveFormat& format, DoneCallback done)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_open = true;
    m_format = format;
    m_done = std::move(done);
    m_queue.clear();
    m_captured.clear();
    return true;
}

bool NullWaveOutDevice::isOpen() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open;
}

void NullWaveOutDevice::write(const uint8_t* data, uint32_t length, uint32_t tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_open)
        m_queue.push_back(Pending{data, length, tag});
}

bool NullWaveOutDevice::completeNext()
{
    DoneCallback done;
    uint32_t tag;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_queue.empty())
            return false;
        Pending p = m_queue.front();
        m_queue.pop_front();
        m_captured.insert(m_captured.end(), p.data, p.data + p.length);
        done = m_done;
        tag = p.tag;
    }
    if (done)
        done(tag);
    return true;
}

void NullWaveOutDevice::reset()
{
    std::deque<Pending> handedBack;
    DoneCallback done;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        handedBack.swap(m_queue);
        done = m_done;
    }
    if (done)
        for (const Pending& p : handedBack)
            done(p.tag);
}

void NullWaveOutDevice::close()
{
    reset();
    std::lock_guard<std::mutex> guard(m_lock);
    m_open = false;
}

size_t NullWaveOutDevice::queued() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size();
}

std::vector<uint8_t> NullWaveOutDevice::captured() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_captured;
}

void NullWaveOutDevice::clearCaptured()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_captured.clear();
}

bool NullWaveInDevice::open(uint32_t, const WaveFormat&, DataCallback filled)
{
    setCallback(std::move(filled));
    m_open = true;
    m_running = false;
    return true;
}

void NullWaveInDevice::close()
{
    reset();
    m_open = false;
    m_running = false;
}

void NullWaveInDevice::hear(const uint8_t* bytes, uint32_t length)
{
    if (m_open && m_running)
        deliver(bytes, length);
}

std::unique_ptr<WaveOutDevice> NullWaveSystem::createOutput()
{
    auto device = std::make_unique<NullWaveOutDevice>();
    m_lastOutput = device.get();
    return device;
}

std::unique_ptr<WaveInDevice> NullWaveSystem::createInput()
{
    auto device = std::make_unique<NullWaveInDevice>();
    m_lastInput = device.get();
    return device;
}

bool NullWaveSystem::supportsOutput(const WaveFormat& format)
{
    return formatSupport ? formatSupport(format) : true;
}

}  // namespace vx
