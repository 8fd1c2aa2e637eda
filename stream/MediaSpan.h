#pragma once

// The media time that queued messages span, from the earliest first message of any list
// to the latest last one.

#include <algorithm>
#include <cstdint>

namespace vx {

// What a held message costs in memory, in bytes: its payload and the record around it.
// The queues of played streams count it to bound what a server can make them hold.
template <class Message>
uint64_t heldBytes(const Message& message)
{
    return uint64_t(message.length()) + 64;
}

class MediaSpan {
public:
    void add(uint32_t head, uint32_t tail)
    {
        m_first = m_any ? std::min(m_first, head) : head;
        m_last = m_any ? std::max(m_last, tail) : tail;
        m_any = true;
    }
    // A list of messages in time order (each with a timestamp()).
    template <class List>
    void addList(const List& list)
    {
        if (!list.empty())
            add(list.front()->timestamp(), list.back()->timestamp());
    }
    // In ms: 1 for a single instant, 0 when nothing was added.
    uint32_t length() const { return !m_any ? 0 : m_last > m_first ? m_last - m_first : 1; }

private:
    bool m_any = false;
    uint32_t m_first = 0, m_last = 0;
};

}  // namespace vx
