/*
 * Describes PCM formats for the wave devices, chooses a recording device by name and keeps the
 * capture queue that input devices share. Captured bytes go into the front buffer until it is
 * full, then into the next. The queue and the callback share one lock, and full buffers are
 * reported by tag after it is released.
 */
#include "media/sound/WaveDevice.h"

#include "media/sound/SoundFormat.h"

#include <cstring>

namespace vx {

WaveFormat waveFormatFor(uint32_t formatByte)
{
    WaveFormat f;
    uint32_t coding = soundCoding(formatByte);
    if (coding == kSoundSpeech8k)
        f.rate = 8000;
    else if (coding == kSoundSpeech16k)
        f.rate = 16000;
    else
        f.rate = soundIndexRate(soundRateIndex(formatByte));
    f.channels = soundIsStereo(formatByte) ? 2 : 1;
    f.bitsPerSample = soundIs16Bit(formatByte) ? 16 : 8;
    // 16-bit stereo gives 2 * 16 / 8 = 4 bytes per step, so 8000 Hz needs 32000 bytes a second.
    f.blockAlign = static_cast<uint16_t>(f.channels * f.bitsPerSample / 8);
    f.bytesPerSecond = f.rate * f.blockAlign;
    return f;
}

uint32_t enumerateWaveDevices(const std::string& preferredName, const std::vector<std::string>& names)
{
    if (preferredName.empty())
        return 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == preferredName)
            return static_cast<uint32_t>(i);
    return 0;
}

std::string microphoneName(WaveSystem& system, uint32_t deviceIndex)
{
    std::vector<std::string> names = system.inputDeviceNames();
    if (deviceIndex < names.size() && !names[deviceIndex].empty())
        return names[deviceIndex];
    return "Unknown Microphone";
}

bool BufferedWaveIn::addBuffer(uint8_t* data, uint32_t length, uint32_t tag)
{
    if (!data || !length)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_slots.push_back(Slot{data, length, tag, 0});
    return true;
}

void BufferedWaveIn::reset()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Queued buffers, a partly filled one included, are dropped without a report.
    m_slots.clear();
}

void BufferedWaveIn::setCallback(DataCallback filled)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_filled = std::move(filled);
}

void BufferedWaveIn::deliver(const uint8_t* bytes, uint32_t length)
{
    std::vector<uint32_t> full;
    DataCallback callback;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        while (length > 0 && !m_slots.empty()) {
            Slot& s = m_slots.front();
            // With 100-byte buffers, the front one holding 30, 250 bytes split into 70, 100 and
            // 80.
            uint32_t n = s.length - s.filled < length ? s.length - s.filled : length;
            std::memcpy(s.data + s.filled, bytes, n);
            s.filled += n;
            bytes += n;
            length -= n;
            if (s.filled == s.length) {
                full.push_back(s.tag);
                m_slots.erase(m_slots.begin());
            }
        }
        // Copied here and called unlocked: the lock is not recursive, so a callback that called
        // addBuffer under it would deadlock.
        callback = m_filled;
    }
    // Bytes for which no buffer was given are dropped, as a device without buffers does.
    if (callback)
        for (uint32_t tag : full)
            callback(tag);
}

}  // namespace vx
