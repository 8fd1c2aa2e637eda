#pragma once

// The video and data messages of a stream played from a server without a buffer time: each
// tick shows the frame that is due and hands on the data messages, nothing waits for more.

#include "stream/HeldMedia.h"
#include "stream/kvsp/KvspMessage.h"

#include <cstdint>
#include <deque>

namespace vx {

class LiveQueue {
public:
    // Clock value that makes every message due.
    static constexpr uint32_t kAllDue = 0xFFFFFFFFu;

    // Video and data go to their lists; anything else is dropped.
    void push(kvsp::MessagePtr message);
    // The data message due at `clock` (its timestamp not later), or null.
    kvsp::MessagePtr popData(uint32_t clock);
    // The video frame to show at `clock`: due heads are taken, passing over disposable
    // inter frames, up to the first frame that is not one; null when none is due.
    kvsp::MessagePtr popVideo(uint32_t clock);
    // Media time spanned by what is held in ms (1 for a single instant, 0 when empty).
    uint32_t length() const;
    bool empty() const { return m_held.empty(); }
    void clear() { m_held.clear(); }
    // Everything held, data first, then video (for a buffer time that is switched on).
    std::deque<kvsp::MessagePtr> takeAll() { return m_held.takeAll(); }
    // Bytes held (heldBytes of each message).
    uint64_t bytes() const { return m_held.bytes(); }

    // A message arrived since the flag was last cleared: the stream plays live.
    bool arrived = false;

private:
    HeldMedia m_held;
};

}  // namespace vx
