/*
 * Simulates wave output and input without hardware. An output queues buffers until the user steps
 * it, then copies the bytes and reports the buffer's tag through the done callback; an input
 * delivers bytes it is given or a generated tone. The system lists its devices by raw pointer, and
 * each device removes itself from that list in its destructor, so the system must outlive the
 * devices it made. Each output has its own lock, which is released before the callback runs.
 */
#include "media/sound/NullWaveDevice.h"

#include <algorithm>
#include <cmath>

namespace vx {

NullWaveOutDevice::~NullWaveOutDevice()
{
    if (m_system)
        m_system->forget(this);
}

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

// Only the pointer is queued, and the bytes are read when the buffer is played. The caller must
// leave them in place and unchanged until the tag is reported done.
void NullWaveOutDevice::write(const uint8_t* data, uint32_t length, uint32_t tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_open)
        m_queue.push_back(Pending{data, length, tag});
}

bool NullWaveOutDevice::completeNext() { return playNext(m_captured); }

bool NullWaveOutDevice::completeNext(std::vector<uint8_t>& played)
{
    played.clear();
    return playNext(played);
}

uint32_t NullWaveOutDevice::nextLength() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.empty() ? 0 : m_queue.front().length;
}

// The callback runs on a copy after the lock is released, so it may call write() on this device;
// the mutex is not recursive, and holding it would deadlock. The bytes are copied before that,
// because the owner may refill the buffer once it is told. The copy stays under the lock since
// `into` can be m_captured.
bool NullWaveOutDevice::playNext(std::vector<uint8_t>& into)
{
    DoneCallback done;
    uint32_t tag;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_queue.empty())
            return false;
        Pending p = m_queue.front();
        m_queue.pop_front();
        into.insert(into.end(), p.data, p.data + p.length);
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
        // Swapping empties the queue in one step, so a buffer written by a callback below joins
        // the new queue and is not handed back in this round.
        handedBack.swap(m_queue);
        done = m_done;
    }
    if (done)
        for (const Pending& p : handedBack)
            done(p.tag);
}

void NullWaveOutDevice::close()
{
    // Runs before the lock is taken because reset() locks the same mutex. The callbacks therefore
    // still see the device open.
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

NullWaveInDevice::NullWaveInDevice(NullWaveSystem* system) : m_system(system) {}

NullWaveInDevice::~NullWaveInDevice()
{
    if (m_system)
        m_system->forget(this);
}

// The device index is ignored. The input opens stopped, so nothing is heard until start().
bool NullWaveInDevice::open(uint32_t, const WaveFormat& format, DataCallback filled)
{
    setCallback(std::move(filled));
    m_format = format;
    m_sampleIndex = 0;
    m_pendingMicros = 0;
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

void NullWaveInDevice::hearSignal(uint32_t ms, int32_t amplitude, uint32_t frequency)
{
    if (!m_open || !m_running || m_format.rate == 0 || m_format.blockAlign == 0)
        return;
    // Holds milliseconds times rate, so the part below one whole sample carries over exactly. At
    // 11,025 Hz a step of 10 ms adds 110,250: 110 frames with 250 left. The fourth such step
    // reaches 111,000 and gives 111 frames, 441 in all for 40 ms.
    m_pendingMicros += uint64_t(ms) * m_format.rate;
    const uint64_t frames = m_pendingMicros / 1000;
    m_pendingMicros %= 1000;
    if (frames == 0)
        return;
    amplitude = std::clamp(amplitude, 0, 32767);
    std::vector<uint8_t> bytes(size_t(frames) * m_format.blockAlign);
    uint8_t* out = bytes.data();
    // m_sampleIndex runs on across calls, so the tone continues without a jump in phase at the
    // step boundaries.
    for (uint64_t i = 0; i < frames; ++i, ++m_sampleIndex) {
        const double phase = 2.0 * M_PI * double(frequency) * double(m_sampleIndex) / double(m_format.rate);
        const int32_t v = amplitude ? int32_t(std::lround(amplitude * std::sin(phase))) : 0;
        for (uint16_t c = 0; c < m_format.channels; ++c) {
            // 16-bit samples go out low byte first. Any other depth is written as unsigned 8-bit
            // around 128: 32,767 becomes 255, 0 becomes 128 and -32,767 becomes 0.
            if (m_format.bitsPerSample == 16) {
                const uint16_t u = uint16_t(int16_t(v));
                *out++ = uint8_t(u & 0xFF);
                *out++ = uint8_t(u >> 8);
            } else {
                *out++ = uint8_t(128 + (v >> 8));
            }
        }
    }
    deliver(bytes.data(), uint32_t(bytes.size()));
}

std::unique_ptr<WaveOutDevice> NullWaveSystem::createOutput()
{
    auto device = std::make_unique<NullWaveOutDevice>(this);
    // The caller owns the device; the pointers kept here are valid only until its destructor calls
    // forget().
    m_lastOutput = device.get();
    std::lock_guard<std::mutex> guard(m_outputsLock);
    m_outputs.push_back(device.get());
    return device;
}

std::vector<NullWaveOutDevice*> NullWaveSystem::outputs()
{
    std::lock_guard<std::mutex> guard(m_outputsLock);
    return m_outputs;
}

std::unique_ptr<WaveInDevice> NullWaveSystem::createInput()
{
    auto device = std::make_unique<NullWaveInDevice>(this);
    m_lastInput = device.get();
    std::lock_guard<std::mutex> guard(m_inputsLock);
    m_inputs.push_back(device.get());
    return device;
}

bool NullWaveSystem::supportsOutput(const WaveFormat& format)
{
    // With no formatSupport function set, every format is accepted.
    return formatSupport ? formatSupport(format) : true;
}

void NullWaveSystem::setInputSignal(int32_t amplitude, uint32_t frequency)
{
    m_amplitude = std::clamp(amplitude, 0, 32767);
    m_frequency = frequency;
}

void NullWaveSystem::advanceInputs(uint32_t ms)
{
    // Held while the inputs hear, so none goes meanwhile.
    std::lock_guard<std::mutex> guard(m_inputsLock);
    // Code that runs inside hearSignal on this thread must not create or destroy an input of this
    // system, as both take the lock held here.
    for (NullWaveInDevice* input : m_inputs)
        input->hearSignal(ms, m_amplitude, m_frequency);
}

void NullWaveSystem::forget(NullWaveOutDevice* output)
{
    std::lock_guard<std::mutex> guard(m_outputsLock);
    m_outputs.erase(std::remove(m_outputs.begin(), m_outputs.end(), output), m_outputs.end());
    // The last output becomes null and does not fall back to an older one; those that remain are
    // still listed by outputs().
    if (m_lastOutput == output)
        m_lastOutput = nullptr;
}

void NullWaveSystem::forget(NullWaveInDevice* input)
{
    std::lock_guard<std::mutex> guard(m_inputsLock);
    m_inputs.erase(std::remove(m_inputs.begin(), m_inputs.end(), input), m_inputs.end());
    if (m_lastInput == input)
        m_lastInput = nullptr;
}

}  // namespace vx
