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
    m_held.push(std::move(message));
}

kvsp::MessagePtr LiveQueue::popData(uint32_t clock)
{
    HeldMedia::List& data = m_held.data();
    if (data.empty() || data.front()->timestamp() > clock)
        return nullptr;
    return m_held.takeFront(data);
}

kvsp::MessagePtr LiveQueue::popVideo(uint32_t clock)
{
    HeldMedia::List& video = m_held.video();
    kvsp::MessagePtr taken;
    while (!video.empty() && video.front()->timestamp() <= clock) {
        taken = m_held.takeFront(video);
        if (frameType(*taken) != kDisposableFrame)
            break;
    }
    return taken;
}

uint32_t LiveQueue::length() const
{
    MediaSpan span;
    m_held.addTo(span);
    return span.length();
}

}  // namespace vx
