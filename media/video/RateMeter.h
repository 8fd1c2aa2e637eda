#pragma once

// Frames and bytes per second of what a stream sent: samples, newest first, of the time
// since the previous sample and the bytes sent, kept for about the last second's frames.

#include <cstddef>
#include <cstdint>
#include <deque>

namespace vx::video {

class RateMeter {
public:
    // Records a frame of `bytes` (0 for a dropped frame) at the player's millisecond clock,
    // or at `nowMs`; keeps samples from the newest on until there are frameRate of them
    // with at least one that sent bytes.
    void addSample(uint32_t bytes, float frameRate);
    void addSample(uint32_t bytes, float frameRate, uint32_t nowMs);

    struct Rates {
        double framesPerSecond = 0;
        double bytesPerSecond = 0;
    };
    // Frames that sent bytes, and bytes, per second over the kept samples (0 when none).
    Rates rates() const;
    void clear();
    size_t sampleCount() const { return m_samples.size(); }
    // The milliseconds the kept samples span, and the time of the last sample (0: none).
    uint64_t totalMilliseconds() const;
    uint32_t lastTime() const { return m_lastTime; }

private:
    struct Sample {
        uint32_t milliseconds;
        uint32_t bytes;
    };
    std::deque<Sample> m_samples;  // newest first
    uint32_t m_lastTime = 0;
};

}  // namespace vx::video
