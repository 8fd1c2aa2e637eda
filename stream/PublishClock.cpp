/*
 * Turns tick times into stream timestamps by adding the ticks passed since an anchor or a free
 * start, in wrapping 32-bit arithmetic.
 */
#include "stream/PublishClock.h"

namespace vx {

uint32_t PublishClock::streamTime(uint32_t now)
{
    if (m_anchor >= 0)
        return uint32_t(now - m_anchorTick + uint32_t(m_anchor));
    if (m_base < 0)
        m_base = now;
    if (m_start < 0)
        m_start = now;
    return uint32_t(now + uint32_t(m_base) - uint32_t(m_start));
}

void PublishClock::anchor(int64_t t, uint32_t now)
{
    if (t == kFree) {
        if (m_anchor >= 0) {
            // Runs on from the anchored time.
            m_base = streamTime(now);
            m_start = now;
        }
        // Cleared last, because streamTime above must still see the anchor.
        m_anchor = -1;
        return;
    }
    m_anchor = t & 0xFFFFFFFF;
    m_anchorTick = now;
}

}  // namespace vx
