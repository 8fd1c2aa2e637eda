/*
 * Turns stored samples into output frames by plain copying, with a running frame position that
 * decode advances past the data's end as well.
 */
#include "media/sound/PcmDecoder.h"

#include <cstring>

namespace vx {

bool PcmDecoder::reset(const SoundData* sound, bool)
{
    m_frameSize = soundFrameSize(sound->format);
    m_framePosition = 0;
    return true;
}

int32_t PcmDecoder::decode(void* output, int32_t count)
{
    if (count <= 0 || !m_sound)
        return 0;
    uint32_t frames = static_cast<uint32_t>(count);
    if (output) {
        uint64_t offset = uint64_t{m_framePosition} * m_frameSize;
        // With 4-byte frames, 10 bytes of data and position 1, offset is 4 and one whole frame is
        // available, so a count of 3 copies one and silences two.
        uint64_t available = offset < m_sound->length ? (m_sound->length - offset) / m_frameSize : 0;
        uint32_t copied = available < frames ? static_cast<uint32_t>(available) : frames;
        if (copied)
            std::memcpy(output, m_sound->data + offset, size_t{copied} * m_frameSize);
        if (copied < frames)
            writeSilence(static_cast<uint8_t*>(output) + size_t{copied} * m_frameSize, m_sound->format,
                         frames - copied);
    }
    m_framePosition += frames;
    return count;
}

}  // namespace vx
