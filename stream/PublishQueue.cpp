/*
 * Holds sound and video until the transport takes them, in two lists under one lock, and thins
 * them when the backlog outgrows the limit. push and nextMessage do nothing until both a limit and
 * a stream id are set. Full and empty moments draw numbers from one counter, so their order can be
 * told after takeTimes.
 */
#include "stream/PublishQueue.h"

#include "stream/MediaSpan.h"
#include "stream/kvsp/KvspConnection.h"

#include <algorithm>

namespace vx {

namespace {
constexpr uint8_t kKeyFrame = 1;
constexpr uint8_t kDisposableFrame = 3;
// An empty payload gives 0, which matches neither frame type above.
uint8_t frameType(const kvsp::KvspMessage& m) { return m.length() > 0 ? m.payload()[0] >> 4 : 0; }
}  // namespace

void PublishQueue::setBufferTime(uint32_t ms)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // 0 switches the queue off but leaves the lists alone; the caller clears them.
    m_limit = ms == 0 ? 0 : std::max(ms, kMinLimitMs);
}

bool PublishQueue::hasLimit()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_limit != 0;
}

uint32_t PublishQueue::limit()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_limit;
}

void PublishQueue::setStreamId(uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_streamId = id & 0xFFFFFF;
}

// The caller must hold m_lock; locking again here would deadlock, as std::mutex is not recursive.
uint32_t PublishQueue::lengthLocked() const
{
    MediaSpan span;
    for (const auto& list : m_lists)
        span.addList(list);
    return span.length();
}

uint32_t PublishQueue::length()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return lengthLocked();
}

void PublishQueue::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lists[0].clear();
    m_lists[1].clear();
}

void PublishQueue::push(kvsp::MessagePtr message)
{
    if (!message || (message->type() != kvsp::kAudio && message->type() != kvsp::kVideo))
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_limit == 0 || m_streamId == 0)
            return;
        const bool video = message->type() == kvsp::kVideo;
        const uint64_t backlog = lengthLocked(), limit = m_limit;
        // The backlog is measured before this message joins. With a limit of 1000, above 2000
        // drops everything, 1501 to 2000 drops the video, and 1001 to 1500 refuses only new
        // disposable frames.
        if (backlog > 2 * limit) {
            m_lists[0].clear();
            m_lists[1].clear();
            m_skipToKeyFrame = true;
            m_fullTime = m_sequence++;
        } else if (backlog > limit + limit / 2) {
            m_lists[1].clear();
            m_skipToKeyFrame = true;
            m_fullTime = m_sequence++;
        } else if (backlog > limit) {
            m_fullTime = m_sequence++;
            if (video && frameType(*message) == kDisposableFrame)
                return;
        }
        // Later frames build on the dropped ones, so video resumes at a key frame; sound goes on.
        if (video && m_skipToKeyFrame) {
            if (frameType(*message) != kKeyFrame)
                return;
            m_skipToKeyFrame = false;
        }
        message->setStreamId(m_streamId);
        m_lists[video ? 1 : 0].push_back(std::move(message));
    }
    // Woken after the lock is released, so the sender needn't wait for it in nextMessage.
    if (m_transport)
        m_transport->wake();
}

kvsp::MessagePtr PublishQueue::nextMessage(int32_t argument, uint32_t& streamId, uint32_t& timestamp)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto& list = m_lists[argument == 1 ? 1 : 0];
    if (m_limit == 0 || m_streamId == 0 || list.empty())
        return nullptr;
    kvsp::MessagePtr m = std::move(list.front());
    list.pop_front();
    if (m_lists[0].empty() && m_lists[1].empty())
        m_emptyTime = m_sequence++;
    streamId = m->streamId();
    timestamp = m->timestamp();
    return m;
}

void PublishQueue::takeTimes(int64_t& empty, int64_t& full)
{
    std::lock_guard<std::mutex> guard(m_lock);
    empty = m_emptyTime;
    full = m_fullTime;
    // Reset to -1, so each moment is reported once.
    m_emptyTime = m_fullTime = -1;
}

bool PublishQueue::checkDue(uint32_t now)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Unsigned subtraction keeps the interval right when the tick count wraps.
    if (now - m_lastCheck < 1000)
        return false;
    m_lastCheck = now;
    return true;
}

}  // namespace vx
