#pragma once

// The video and data messages a played stream holds, in arrival order in a list each, and
// the memory they take (heldBytes of each), which bounds what a server can make it hold.
// The playback buffer and the live queue both keep their messages here.

#include "stream/MediaSpan.h"
#include "stream/kvsp/KvspMessage.h"

#include <cstdint>
#include <deque>

namespace vx {

class HeldMedia {
public:
    using List = std::deque<kvsp::MessagePtr>;

    // A video message goes to the video list, anything else to the data list.
    void push(kvsp::MessagePtr message)
    {
        m_bytes += heldBytes(*message);
        (message->type() == kvsp::kVideo ? m_video : m_data).push_back(std::move(message));
    }
    // The head of one of the two lists, which must not be empty.
    kvsp::MessagePtr takeFront(List& list)
    {
        kvsp::MessagePtr m = std::move(list.front());
        list.pop_front();
        m_bytes -= heldBytes(*m);
        return m;
    }
    // Everything held, data first, then video.
    List takeAll()
    {
        List all = std::move(m_data);
        for (auto& m : m_video)
            all.push_back(std::move(m));
        clear();
        return all;
    }
    void clear()
    {
        m_video.clear();
        m_data.clear();
        m_bytes = 0;
    }
    void addTo(MediaSpan& span) const
    {
        span.addList(m_video);
        span.addList(m_data);
    }

    List& video() { return m_video; }
    List& data() { return m_data; }
    const List& video() const { return m_video; }
    bool empty() const { return m_video.empty() && m_data.empty(); }
    uint64_t bytes() const { return m_bytes; }

private:
    List m_video, m_data;
    uint64_t m_bytes = 0;
};

}  // namespace vx
