/*
 * Resamples by linear interpolation between the last consumed input frame and the current one.
 * m_phase and m_previous carry over between calls, so a stream may be split across them. convert
 * and skip advance the phase alike, but skip leaves silence as the previous frame.
 */
#include "media/sound/RateConverter.h"

#include <cstddef>

namespace vx {

void RateConverter::reset()
{
    m_phase = 0;
    m_previous[0] = m_previous[1] = 0;
}

uint32_t RateConverter::skip(uint32_t frames, uint32_t fromRate)
{
    if (!fromRate || !frames)
        return 0;
    // Outputs k >= 0 with phase + k * from < frames * to.
    const uint64_t span = uint64_t{frames} * m_to;
    uint64_t outputs = 0;
    if (span > m_phase)
        outputs = (span - m_phase + fromRate - 1) / fromRate;
    // From phase 0, one frame at 22050 to 44100 gives (44100 + 22049) / 22050 = 2 outputs and
    // phase 0 again. The sum never falls below span, so the unsigned subtraction cannot wrap.
    m_phase = m_phase + outputs * fromRate - span;
    m_previous[0] = m_previous[1] = 0;
    return static_cast<uint32_t>(outputs);
}

uint32_t RateConverter::convert(const int16_t* in, uint32_t inFrames, uint32_t inChannels, uint32_t fromRate,
                                int16_t* out, uint32_t outSpace, uint32_t outChannels, uint32_t& consumed)
{
    consumed = 0;
    if (!fromRate) {
        consumed = inFrames;
        return 0;
    }
    uint32_t written = 0;
    const int64_t to = m_to;
    while (consumed < inFrames) {
        // The input frame in the output's layout: a mono input on both sides, a stereo
        // one to mono as the mean of its two.
        const int16_t* f = in + size_t{consumed} * inChannels;
        int32_t current[2];
        if (inChannels == 1) {
            current[0] = current[1] = f[0];
        } else if (outChannels == 1) {
            current[0] = current[1] = (int32_t{f[0]} + f[1]) >> 1;
        } else {
            current[0] = f[0];
            current[1] = f[1];
        }
        while (m_phase < m_to) {
            // The input frame stays unconsumed and m_phase keeps its place, so the next call
            // resumes with the same frame's remaining outputs.
            if (written == outSpace)
                return written;
            const int64_t t = static_cast<int64_t>(m_phase);
            for (uint32_t c = 0; c < outChannels; ++c) {
                const int64_t v = int64_t{m_previous[c]} * to + int64_t{current[c] - m_previous[c]} * t;
                // Adding half of to with the sign of v rounds to nearest, halves away from zero.
                out[size_t{written} * outChannels + c] = static_cast<int16_t>((v + (v >= 0 ? to / 2 : -(to / 2))) / to);
            }
            ++written;
            m_phase += fromRate;
        }
        m_phase -= m_to;
        m_previous[0] = current[0];
        m_previous[1] = current[1];
        ++consumed;
    }
    return written;
}

}  // namespace vx
