#include "tools/headless/SoundCapture.h"

#include "media/sound/NullWaveDevice.h"
#include "media/sound/ProcessMixer.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace vx {

namespace {

void putU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    putU16(out, v & 0xFFFF);
    putU16(out, v >> 16);
}

}  // namespace

std::unique_ptr<WaveSystem> SoundCapture::nullSoundSystem()
{
    auto system = std::make_unique<NullWaveSystem>();
    system->formatSupport = nullptr;
    system->runTimer = false;
    return system;
}

SoundCapture::SoundCapture(ProcessMixer& mixer) : m_process(mixer), m_mixer(mixer.mixer())
{
    // The stream-sound clock runs on the sound played so far, like the device's.
    m_mixer.setClock([this] { return static_cast<uint32_t>(m_mixed / 2 * 1000 / kRate); });
}

SoundCapture::~SoundCapture()
{
    m_mixer.setClock(nullptr);
}

void SoundCapture::playUntil(uint64_t ms)
{
    mixUntil(ms * kRate / 1000 * 2, false);
}

void SoundCapture::mixUntil(uint64_t wanted, bool pastEnd)
{
    const uint32_t frames = m_mixer.samplesPerBuffer();  // the output runs at 44.1 kHz
    if (frames == 0 || m_mixer.outputFormat() != (kSoundRate44k | kSound16Bit | kSoundStereo))
        return;
    // Buffers that would reach past the clock wait for the next frames: a stream's blocks
    // for that time have not been met yet.
    while (pastEnd ? m_mixed < wanted : m_mixed + uint64_t{frames} * 2 <= wanted) {
        const size_t at = m_samples.size();
        if (m_keep)
            m_samples.resize(at + size_t{frames} * 2, 0);
        m_mixed += uint64_t{frames} * 2;
        if (!m_mixer.isOutputOpen())
            continue;  // nothing has played yet, or the output closed: silence
        {
            std::lock_guard<SoundLock> guard(m_process.lock());
            m_mixer.mixBuffer(0);
            const uint8_t* bytes = m_mixer.bufferData(0);
            for (size_t i = 0; m_keep && i < size_t{frames} * 2; ++i)
                m_samples[at + i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        m_mixer.bufferDone(0);
        m_mixer.reapChannels();
    }
}

bool SoundCapture::writeWav(const std::string& path, uint64_t ms)
{
    mixUntil(ms * kRate / 1000 * 2, true);
    const size_t count = std::min<size_t>(m_samples.size(), ms * kRate / 1000 * 2);
    const uint32_t dataBytes = static_cast<uint32_t>(count * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    putU32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putU32(out, 16);
    putU16(out, 1);  // PCM
    putU16(out, 2);
    putU32(out, kRate);
    putU32(out, kRate * 4);
    putU16(out, 4);
    putU16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putU32(out, dataBytes);
    for (size_t i = 0; i < count; ++i)
        putU16(out, static_cast<uint16_t>(m_samples[i]));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace vx
