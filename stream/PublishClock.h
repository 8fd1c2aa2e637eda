#pragma once

// The clock that stamps what a publishing stream sends: anchored to the timestamp of the
// last sound sent with data, or running free from where it stood.

#include <cstdint>

namespace vx {

class PublishClock {
public:
    // The stream time at `now` (ms).
    uint32_t streamTime(uint32_t now);
    // Anchors the clock at timestamp t from now; kFree lets it run on from where it is.
    static constexpr int64_t kFree = -1;
    void anchor(int64_t t, uint32_t now);

private:
    int64_t m_anchor = -1;
    uint32_t m_anchorTick = 0;
    int64_t m_base = -1;
    int64_t m_start = -1;
};

}  // namespace vx
