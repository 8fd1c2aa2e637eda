#pragma once
// A counted handle on a timeline that tells its holders whether the timeline still exists.
// A timeline makes its handle on first request (count 1, the timeline's own hold) and keeps
// it; when the timeline goes, the handle forgets it and drops that hold. Whoever must learn
// whether a clip survived something (a script call that may remove its own clip, a print
// job holding the clip it prints) takes a hold and releases it when done; the handle is
// freed when its count falls to zero.

#include <cstdint>

namespace vx {

class Timeline;

struct TimelineHandle {
    Timeline* timeline = nullptr;  // null once the timeline is gone
    int32_t count = 0;

    void acquire() { ++count; }
    // Drops one hold; the handle is freed with the last.
    void release();
    bool alive() const { return timeline != nullptr; }

    // Handles not yet freed (tests watch this).
    static int32_t liveCount();
};

// Holds a timeline's handle for a scope: alive() answers whether the timeline still exists.
class TimelineHold {
public:
    explicit TimelineHold(Timeline* timeline);
    ~TimelineHold();
    TimelineHold(const TimelineHold&) = delete;
    TimelineHold& operator=(const TimelineHold&) = delete;

    bool alive() const { return m_handle && m_handle->alive(); }
    Timeline* timeline() const { return m_handle ? m_handle->timeline : nullptr; }

private:
    TimelineHandle* m_handle;
};

}  // namespace vx
