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
    if (message->type() == kvsp::kVideo)
        m_video.push_back(std::move(message));
    else if (message->type() == kvsp::kData)
        m_data.push_back(std::move(message));
}

kvsp::MessagePtr LiveQueue::popData(uint32_t clock)
{
    if (m_data.empty() || m_data.front()->timestamp() > clock)
        return nullptr;
    kvsp::MessagePtr m = std::move(m_data.front());
    m_data.pop_front();
    return m;
}

kvsp::MessagePtr LiveQueue::popVideo(uint32_t clock)
{
    kvsp::MessagePtr taken;
    while (!m_video.empty() && m_video.front()->timestamp() <= clock) {
        taken = std::move(m_video.front());
        m_video.pop_front();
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
}

std::deque<kvsp::MessagePtr> LiveQueue::takeAll()
{
    std::deque<kvsp::MessagePtr> all = std::move(m_data);
    for (auto& m : m_video)
        all.push_back(std::move(m));
    m_video.clear();
    m_data.clear();
    return all;
}

}  // namespace vx
