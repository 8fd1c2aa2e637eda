/*
 * Steps null sound outputs by a virtual clock and gathers what they would play into one 44.1 kHz
 * stereo track. mixUntil pulls whole buffers from the mixer, then has playOutputs drain the other
 * null outputs up to the same moment; both hand their sound to addKept, which sums it at an
 * absolute position. m_mixed and the kept positions count 16-bit values, two a frame, while
 * outputs are timed in frames, so a factor of 2 stands wherever the two meet. Mixing goes on
 * without keepSamples, but the track stays empty until it is called.
 */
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
    // Low byte first whatever the host's byte order, as WAV needs: 0x1234 goes out as 34 12.
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    putU16(out, v & 0xFFFF);
    putU16(out, v >> 16);
}

}  // namespace

// An output of its own (not the mixer's) and the frame its next buffer starts at.
struct SoundCapture::Output {
    NullWaveOutDevice* device = nullptr;
    uint64_t next = 0;
    bool waiting = false;  // a buffer waits for the clock to pass its length
    RateConverter converter{SoundCapture::kRate};
};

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

// The clock callback captured this object, so it has to leave the mixer before the object goes.
SoundCapture::~SoundCapture() { m_mixer.setClock(nullptr); }

void SoundCapture::playUntil(uint64_t ms)
{
    // The division comes before the doubling, so the result is a whole number of frames: 1 ms
    // gives 44 frames, 88 values.
    mixUntil(ms * kRate / 1000 * 2, false);
}

void SoundCapture::mixUntil(uint64_t wanted, bool pastEnd)
{
    const uint32_t frames = m_mixer.samplesPerBuffer();  // the output runs at 44.1 kHz
    if (frames != 0 && m_mixer.outputFormat() == (kSoundRate44k | kSound16Bit | kSoundStereo)) {
        // Buffers that would reach past the clock wait for the next frames: a stream's
        // blocks for that time have not been met yet.
        std::vector<int16_t> values(size_t{frames} * 2);
        // With 2048 frames a buffer is 4096 values. For 100 ms (8820 values) the loop stops at
        // 8192, while pastEnd takes one more buffer and stops at 12288.
        while (pastEnd ? m_mixed < wanted : m_mixed + uint64_t{frames} * 2 <= wanted) {
            const uint64_t at = m_mixed;
            m_mixed += uint64_t{frames} * 2;
            if (!m_mixer.isOutputOpen())
                continue;  // nothing has played yet, or the output closed: silence
            {
                std::lock_guard<SoundLock> guard(m_process.lock());
                m_mixer.mixBuffer(0);
                const uint8_t* bytes = m_mixer.bufferData(0);
                for (size_t i = 0; m_keep && i < values.size(); ++i)
                    values[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            }
            addKept(at, values.data(), m_keep ? values.size() : 0);
            m_mixer.bufferDone(0);
            m_mixer.reapChannels();
        }
        // Buffers skipped while the output was closed moved m_mixed but added nothing; the zeros
        // here give that silence its time in the track.
        if (m_keep && m_samples.size() < m_mixed - m_keptFrom)
            m_samples.resize(m_mixed - m_keptFrom, 0);
    }
    playOutputs(wanted / 2);
}

void SoundCapture::playOutputs(uint64_t until)
{
    auto* system = dynamic_cast<NullWaveSystem*>(&m_process.system());
    if (!system)
        return;
    const uint64_t stepStart = m_outputsReached;
    m_outputsReached = std::max(m_outputsReached, until);
    const std::vector<NullWaveOutDevice*> devices = system->outputs();
    // Outputs that went are forgotten.
    m_outputs.erase(std::remove_if(m_outputs.begin(), m_outputs.end(),
                                   [&](const auto& o) {
                                       return std::find(devices.begin(), devices.end(), o->device) == devices.end();
                                   }),
                    m_outputs.end());
    std::vector<uint8_t> bytes;
    std::vector<int16_t> in, out;
    for (NullWaveOutDevice* device : devices) {
        // mixUntil has already taken this device's sound; playing it here too would double it.
        if (device == m_mixer.outputDevice())
            continue;
        auto it = std::find_if(m_outputs.begin(), m_outputs.end(), [&](const auto& o) { return o->device == device; });
        if (it == m_outputs.end()) {
            m_outputs.push_back(std::make_unique<Output>());
            it = m_outputs.end() - 1;
            (*it)->device = device;
            (*it)->next = stepStart;
        }
        Output& o = **it;
        // A device that ran dry starts again with what it was given since the last step.
        if (!o.waiting && o.next < stepStart) {
            o.next = stepStart;
            o.converter.reset();
        }
        for (;;) {
            const uint32_t length = device->nextLength();
            if (length == 0)
                break;
            const WaveFormat format = device->format();
            const uint32_t channels = std::clamp<uint32_t>(format.channels, 1, 2);
            const uint32_t sampleBytes = format.bitsPerSample == 8 ? 1 : 2;
            const uint32_t inFrames = length / (channels * sampleBytes);
            // Rounded up, so a buffer is not finished early: 100 frames at 8000 Hz are 551.25
            // frames here and count as 552.
            const uint64_t outFrames =
                format.rate == 0 ? 0 : (uint64_t{inFrames} * kRate + format.rate - 1) / format.rate;
            // A buffer plays once the clock has passed its whole length.
            if (outFrames > 0 && o.next + outFrames > until)
                break;
            if (!device->completeNext(bytes))
                break;
            // The buffer has been handed back, but one without frames, without a rate or with too
            // few bytes adds no sound and takes no time.
            if (outFrames == 0 || bytes.size() < size_t{inFrames} * channels * sampleBytes)
                continue;
            if (!m_keep) {
                o.next += outFrames;
                continue;
            }
            in.resize(size_t{inFrames} * channels);
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = sampleBytes == 1 ? static_cast<int16_t>((bytes[i] - 128) << 8)
                                         : static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            out.resize(size_t(outFrames + 2) * 2);
            uint32_t consumed = 0;
            const uint32_t made = o.converter.convert(in.data(), inFrames, channels, format.rate, out.data(),
                                                      uint32_t(outFrames + 2), 2, consumed);
            addKept(o.next * 2, out.data(), size_t{made} * 2);
            // Moves on by the frames the converter made, not by the rounded estimate, so the next
            // buffer joins without a gap.
            o.next += made;
        }
        // A buffer still queued keeps its start time; without this flag the next step would move
        // o.next up to stepStart and delay it.
        o.waiting = device->nextLength() != 0;
    }
}

void SoundCapture::addKept(uint64_t position, const int16_t* values, size_t count)
{
    if (!m_keep || count == 0)
        return;
    // What lies before the kept start is cut off: 10 values at position 100 with m_keptFrom 104
    // lose 4, and the other 6 go in from index 0.
    if (position < m_keptFrom) {
        const uint64_t skip = std::min<uint64_t>(count, m_keptFrom - position);
        values += skip;
        count -= size_t(skip);
        position = m_keptFrom;
    }
    const size_t at = size_t(position - m_keptFrom);
    if (m_samples.size() < at + count)
        m_samples.resize(at + count, 0);
    for (size_t i = 0; i < count; ++i)
        m_samples[at + i] = static_cast<int16_t>(std::clamp(int32_t(m_samples[at + i]) + values[i], -32768, 32767));
}

bool SoundCapture::writeWav(const std::string& path, uint64_t ms)
{
    // Mixes past the end so the last part of a buffer is there; the count below cuts the surplus
    // off.
    mixUntil(ms * kRate / 1000 * 2, true);
    const size_t count = std::min<size_t>(m_samples.size(), ms * kRate / 1000 * 2);
    const uint32_t dataBytes = static_cast<uint32_t>(count * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8 bytes: 44 header bytes less 8 are 36.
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
    // The file is closed even after a short write, and a failing close counts as a failure, since
    // buffered bytes may be written only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace vx
