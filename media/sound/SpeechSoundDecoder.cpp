#include "media/sound/SpeechSoundDecoder.h"

#include <algorithm>
#include <cstring>

namespace vx {

SpeechSoundDecoder::SpeechSoundDecoder() { SpeechDecoder::create(m_codec); }

SpeechSoundDecoder::~SpeechSoundDecoder()
{
    if (m_codec)
        SpeechDecoder::close(m_codec);
}

void SpeechSoundDecoder::setNoiseClock(SpeechClock clock)
{
    if (m_codec)
        m_codec->clock = clock;
}

bool SpeechSoundDecoder::reset(const SoundData* sound, bool restart)
{
    m_inputOffset = 0;
    const uint32_t frameSamples =
        sound && sound->convertsRate && soundHasSpeechRate(sound->format) ? kStretchedFrameSamples : kSpeechFrameSamples;
    if (restart || frameSamples != m_frameSamples) {
        // Played again from its start (a loop): what the last play left in the buffer and
        // in the overlap belongs to its end, not to this start.
        m_frameSamples = frameSamples;
        m_used = frameSamples;
        m_last = 0;
        if (m_codec && m_codec->state)
            std::fill(m_codec->state, m_codec->state + kSpeechFrameSamples / 2, 0.0f);
    }
    return true;
}

// The frame at 11/8 of its rate by linear interpolation, one input sample late so that the
// first outputs lean on the frame before: output j lies at 8j/11 input samples.
void SpeechSoundDecoder::stretchFrame()
{
    for (uint32_t j = 0; j < kStretchedFrameSamples; ++j) {
        const uint32_t at = j * 8 / 11, fraction = j * 8 % 11;
        const int32_t before = at == 0 ? m_last : m_buffer[at - 1];
        const int32_t after = m_buffer[at];
        m_stretched[j] = static_cast<int16_t>(before + (after - before) * static_cast<int32_t>(fraction) / 11);
    }
    m_last = m_buffer[kSpeechFrameSamples - 1];
}

void SpeechSoundDecoder::decodeNextFrame(bool keep)
{
    std::memset(m_buffer, 0, sizeof m_buffer);
    uint64_t end = uint64_t{m_inputOffset} + kSpeechFrameBytes;
    if (keep && m_codec && end <= m_sound->length) {
        // The codec's record is not const-correct about its input; it only reads here.
        SpeechFrame frame;
        frame.samples = m_buffer;
        frame.sampleCount = kSpeechFrameSamples;
        frame.bytes = const_cast<uint8_t*>(m_sound->data + m_inputOffset);
        frame.byteCount = kSpeechFrameBytes;
        SpeechDecoder::decodeFrame(m_codec, &frame);  // a failed frame stays silence
    }
    m_inputOffset = end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
    m_used = 0;
    if (m_frameSamples == kStretchedFrameSamples)
        stretchFrame();
}

int32_t SpeechSoundDecoder::decode(void* output, int32_t count)
{
    if (count <= 0 || !m_sound)
        return 0;
    int16_t* out = static_cast<int16_t*>(output);
    uint32_t wanted = static_cast<uint32_t>(count);
    while (wanted > 0) {
        if (m_used >= m_frameSamples) {
            // When skipping, only a frame that will be partly delivered is decoded.
            decodeNextFrame(out != nullptr || wanted <= m_frameSamples);
        }
        uint32_t n = m_frameSamples - m_used;
        if (n > wanted)
            n = wanted;
        if (out) {
            const int16_t* frame = m_frameSamples == kStretchedFrameSamples ? m_stretched : m_buffer;
            std::memcpy(out, frame + m_used, n * sizeof(int16_t));
            out += n;
        }
        m_used += n;
        wanted -= n;
    }
    return count;
}

}  // namespace vx
