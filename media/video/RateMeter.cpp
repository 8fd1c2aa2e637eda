/*
 * Keeps a sliding window of frame intervals and sizes and derives the rates from sums over it. The
 * first sample after construction or clear only sets the time base, as there is no interval to
 * record yet.
 */
#include "media/video/RateMeter.h"

#include "runtime/Clock.h"

namespace vx::video {

void RateMeter::addSample(uint32_t bytes, float frameRate) { addSample(bytes, frameRate, millisecondClock()); }

void RateMeter::addSample(uint32_t bytes, float frameRate, uint32_t nowMs)
{
    if (m_lastTime != 0)
        m_samples.push_front({(nowMs - m_lastTime) & 0x7FFFFFFF, bytes});
    m_lastTime = nowMs;
    size_t keep = 0;
    bool sent = false;
    for (const Sample& s : m_samples) {
        ++keep;
        sent |= s.bytes != 0;
        // At 15 frames per second the window ends at the 15th sample if one of those sent bytes;
        // otherwise it reaches back to the newest one that did.
        if (static_cast<double>(keep) >= frameRate && sent)
            break;
    }
    m_samples.resize(keep);
}

RateMeter::Rates RateMeter::rates() const
{
    uint64_t milliseconds = 0, bytes = 0, frames = 0;
    for (const Sample& s : m_samples) {
        milliseconds += s.milliseconds;
        bytes += s.bytes;
        frames += s.bytes != 0;
    }
    Rates r;
    if (milliseconds == 0)
        return r;
    r.framesPerSecond = static_cast<double>(frames) / static_cast<double>(milliseconds) * 1000.0;
    r.bytesPerSecond = static_cast<double>(bytes) / static_cast<double>(milliseconds) * 1000.0;
    return r;
}

uint64_t RateMeter::totalMilliseconds() const
{
    uint64_t milliseconds = 0;
    for (const Sample& s : m_samples)
        milliseconds += s.milliseconds;
    return milliseconds;
}

void RateMeter::clear()
{
    m_samples.clear();
    m_lastTime = 0;
}

}  // namespace vx::video
