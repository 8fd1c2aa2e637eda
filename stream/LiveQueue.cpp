#include "stream/LiveQueue.h"

#include "stream/MediaSpan.h"

#include <algorithm>

namespace vx {

namespace {
constexpr uint8_t kDisposableFrame = 3;
uint8_t frameType(const kvsp::KvspMessage& m) { return m.length() > 0 ? m.payload()[0] >> 4 : 0; }
}  // namespace

void LiveQueue::push(kvsp::MessagePtr message)
{
    if (!message)
        return;
    arrived = true;
    if (message->type() != kvsp::kVideo && message->type() != kvsp::kData)
        return;
    m_bytes += heldBytes(*message);
    (message->type() == kvsp::kVideo ? m_video : m_data).push_back(std::move(message));
}

kvsp::MessagePtr LiveQueue::take(std::deque<kvsp::MessagePtr>& list)
{
    kvsp::MessagePtr m = std::move(list.front());
    list.pop_front();
    m_bytes -= heldBytes(*m);
    return m;
}

kvsp::MessagePtr LiveQueue::popData(uint32_t clock)
{
    if (m_data.empty() || m_data.front()->timestamp() > clock)
        return nullptr;
    return take(m_data);
}

kvsp::MessagePtr LiveQueue::popVideo(uint32_t clock)
{
    kvsp::MessagePtr taken;
    while (!m_video.empty() && m_video.front()->timestamp() <= clock) {
        taken = take(m_video);
        if (frameType(*taken) != kDisposableFrame)
            break;
    }
    return taken;
}

uint32_t LiveQueue::length() const
{
    MediaSpan span;
    span.addList(m_video);
    span.addList(m_data);
    return span.length();
}

void LiveQueue::clear()
{
    m_video.clear();
    m_data.clear();
    m_bytes = 0;
}

std::deque<kvsp::MessagePtr> LiveQueue::takeAll()
{
    std::deque<kvsp::MessagePtr> all = std::move(m_data);
    for (auto& m : m_video)
        all.push_back(std::move(m));
    m_video.clear();
    m_data.clear();
    m_bytes = 0;
    return all;
}

}  // namespace vx
