#include "platform/MessageQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vx {

MessageQueue::MessageQueue(size_t capacity)
    : m_capacity(capacity == 0 ? 1 : capacity)
{
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

MessageQueue::~MessageQueue()
{
    close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool MessageQueue::post(WindowMessage message)
{
    bool wasEmpty;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_messages.size() >= m_capacity)
            return false;
        wasEmpty = m_messages.empty();
        m_messages.push_back(std::move(message));
        m_count.store(m_messages.size(), std::memory_order_release);
    }
    // Only the transition from empty needs a wake-up: a loop that sees a non-empty queue
    // keeps dispatching until it is empty.
    if (wasEmpty && !dispatchBlocked())
        wake();
    return true;
}

std::optional<WindowMessage> MessageQueue::take()
{
    std::lock_guard lock(m_mutex);
    if (m_messages.empty())
        return std::nullopt;
    WindowMessage message = std::move(m_messages.front());
    m_messages.pop_front();
    m_count.store(m_messages.size(), std::memory_order_release);
    return message;
}

size_t MessageQueue::dispatch(const std::function<void(WindowMessage&)>& handler)
{
    // Messages posted while these run wait for the next round, so that a stream of posts
    // from other threads cannot keep the UI thread from its window events.
    size_t budget = size();
    size_t ran = 0;
    while (ran < budget && !dispatchBlocked()) {
        std::optional<WindowMessage> message = take();
        if (!message)
            break;
        ++ran;
        handler(*message);
    }
    return ran;
}

void MessageQueue::setDispatchBlocked(bool blocked)
{
    m_blocked.store(blocked, std::memory_order_release);
    if (!blocked && hasPending())
        wake();
}

void MessageQueue::close()
{
    std::deque<WindowMessage> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_messages);
        m_count.store(0, std::memory_order_release);
    }
    // The payloads are freed here, outside the lock.
}

void MessageQueue::wake()
{
    if (m_wakeFd < 0)
        return;
    uint64_t one = 1;
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void MessageQueue::clearWake()
{
    if (m_wakeFd < 0)
        return;
    uint64_t value;
    while (::read(m_wakeFd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

}  // namespace vx
