/*
 * Lets a handle outlive its timeline: with one outside hold the count is 2, drops to 1 in
 * releaseHandle() and frees the handle at 0.
 */
#include "movie/timeline/TimelineHandle.h"

#include <atomic>
#include <new>

#include "movie/timeline/Timeline.h"

namespace vx {

namespace {
std::atomic<int32_t> g_liveHandles{0};
}

TimelineHandle* Timeline::handle()
{
    if (!m_handle) {
        m_handle = new (std::nothrow) TimelineHandle;
        if (!m_handle)
            return nullptr;
        ++g_liveHandles;
        m_handle->timeline = this;
        m_handle->count = 1;
    }
    return m_handle;
}

void Timeline::releaseHandle()
{
    if (TimelineHandle* h = m_handle) {
        m_handle = nullptr;
        h->timeline = nullptr;
        h->release();
    }
}

void TimelineHandle::release()
{
    // Unlike g_liveHandles the count is not atomic, so two threads must not change one handle's
    // holds at once.
    if (--count > 0)
        return;
    --g_liveHandles;
    delete this;
}

int32_t TimelineHandle::liveCount()
{
    return g_liveHandles.load();
}

TimelineHold::TimelineHold(Timeline* timeline) : m_handle(timeline ? timeline->handle() : nullptr)
{
    // Null after a failed allocation too, so alive() can be false while the timeline still exists.
    if (m_handle)
        m_handle->acquire();
}

TimelineHold::~TimelineHold()
{
    if (m_handle)
        m_handle->release();
}

}  // namespace vx
