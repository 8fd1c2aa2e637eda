#pragma once

// The sound and pictures a publishing stream sends while it has a buffer time: the queue
// the camera and microphone fill (UI thread) and the connection's writer empties (its send
// thread), as two channels of the writer, sound (argument 0) and video (argument 1). When
// the backlog grows past the limit, frames are dropped: disposable inter frames first,
// then all video up to the next key frame, then everything.

#include "stream/kvsp/ChunkStream.h"
#include "stream/kvsp/KvspMessage.h"

#include <cstdint>
#include <deque>
#include <mutex>

namespace vx {

namespace kvsp {
class KvspConnection;
}

class PublishQueue : public kvsp::ChunkSource {
public:
    // The limit is at least this when a buffer time is set.
    static constexpr uint32_t kMinLimitMs = 500;

    // `transport` is woken when something is queued (null: none).
    explicit PublishQueue(kvsp::KvspConnection* transport) : m_transport(transport) {}

    // The limit follows the stream's buffer time: 0 (nothing is queued) or at least 500 ms.
    void setBufferTime(uint32_t ms);
    bool hasLimit();
    uint32_t limit();
    void setStreamId(uint32_t id);
    // Queues a sound (type 8) or video (type 9) message under the drop rules; without a
    // limit or a stream id it is dropped.
    void push(kvsp::MessagePtr message);
    // Media time spanned by what is queued, in ms (1 for a single instant, 0 when empty).
    uint32_t length();
    void clear();
    // When the queue last became empty and full since the last call, as numbers that order
    // the two (-1: not), cleared.
    void takeTimes(int64_t& empty, int64_t& full);
    // For the buffer events: whether a second passed since the last check (and the check
    // time is now).
    bool checkDue(uint32_t now);

    // The writer's source: the head of the sound (0) or video (1) list.
    kvsp::MessagePtr nextMessage(int32_t argument, uint32_t& streamId, uint32_t& timestamp) override;

private:
    uint32_t lengthLocked() const;

    kvsp::KvspConnection* m_transport;
    std::mutex m_lock;
    std::deque<kvsp::MessagePtr> m_lists[2];
    uint32_t m_limit = 0;
    uint32_t m_streamId = 0;
    bool m_skipToKeyFrame = false;
    int64_t m_emptyTime = -1, m_fullTime = -1;
    int64_t m_sequence = 0;
    uint32_t m_lastCheck = 0;
};

}  // namespace vx
