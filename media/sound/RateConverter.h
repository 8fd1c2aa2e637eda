#pragma once

// Decoded 16-bit frames from one sample rate and channel count to another, for MPEG audio
// whose own rate is none the sound's format can name. Linear interpolation between the
// previous input frame and the current one: output frame k is taken at k * from / to input
// frames, one input frame late (the frame before the first is silence), so an output frame
// needs no input beyond the frames already given and the phase runs on unbroken from one
// call to the next and across changes of the input rate.

#include <cstdint>

namespace vx {

class RateConverter {
public:
    explicit RateConverter(uint32_t toRate = 44100) : m_to(toRate ? toRate : 1) {}

    // Starts afresh: silence before the next input, phase zero.
    void reset();
    uint32_t toRate() const { return m_to; }
    // The frame before the next input (in the output's channels), for a converter that
    // takes over from frames passed on unconverted.
    void setPrevious(int32_t left, int32_t right) { m_previous[0] = left, m_previous[1] = right; }

    // The output frames that `frames` input frames at `fromRate` give from the current
    // phase, and the phase moved past them (as converting them would).
    uint32_t skip(uint32_t frames, uint32_t fromRate);

    // Converts input frames of `inChannels` (1 or 2) at `fromRate` to frames of
    // `outChannels`, at most `outSpace` of them. Returns the output frames written;
    // `consumed` is the input frames used up (an input frame whose outputs did not all fit
    // is used again by the next call).
    uint32_t convert(const int16_t* in, uint32_t inFrames, uint32_t inChannels, uint32_t fromRate, int16_t* out,
                     uint32_t outSpace, uint32_t outChannels, uint32_t& consumed);

private:
    uint32_t m_to;
    // The next output's place past the previous input frame, in 1/m_to of an input frame.
    uint64_t m_phase = 0;
    int32_t m_previous[2] = {0, 0};
};

}  // namespace vx
