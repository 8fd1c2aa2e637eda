/*
 * Runs posted messages, posted calls and descriptor callbacks on the thread that calls runOnce. A
 * round waits in poll, dispatches the queue, then reports the descriptors that were ready. Only
 * the queue takes work from other threads; the watch map has no lock, so watchFd and unwatchFd
 * belong on the loop's thread, where callbacks may call them too.
 */
#include "platform/SocketPollLoop.h"

#include <poll.h>

#include <vector>

namespace vx {

namespace {
struct CallPayload : WindowMessagePayload {
    std::function<void()> fn;
};
}  // namespace

bool SocketPollLoop::postCall(std::function<void()> fn)
{
    auto payload = std::make_unique<CallPayload>();
    payload->fn = std::move(fn);
    return m_queue.post(WindowMessage(wm::RunCall, 0, 0, std::move(payload)));
}

uint32_t SocketPollLoop::watchFd(int fd, uint32_t events, FdCallback callback)
{
    // Ids start at 1, so 0 tells the caller that nothing is being watched.
    if (fd < 0 || !callback) return 0;
    uint32_t id = m_nextWatch++;
    m_watches[id] = std::make_shared<Watch>(Watch{fd, events, std::move(callback)});
    return id;
}

void SocketPollLoop::unwatchFd(uint32_t watchId)
{
    m_watches.erase(watchId);
}

size_t SocketPollLoop::runOnce(int32_t timeoutMs, const std::function<void(WindowMessage&)>& handler)
{
    std::vector<pollfd> fds;
    std::vector<std::pair<uint32_t, std::shared_ptr<Watch>>> order;
    int wake = m_queue.wakeFd();
    if (wake >= 0) fds.push_back(pollfd{wake, POLLIN, 0});
    for (auto& [id, watch] : m_watches) {
        short wanted = 0;
        if (watch->events & FdReadable) wanted |= POLLIN;
        if (watch->events & FdWritable) wanted |= POLLOUT;
        fds.push_back(pollfd{watch->fd, wanted, 0});
        order.emplace_back(id, watch);
    }
    // With messages already waiting, poll is skipped and the revents stay 0, so this round serves
    // the queue alone.
    if (!m_queue.hasPending()) {
        // Without a wake descriptor a post cannot interrupt poll, so a wait of 500 ms is cut to
        // 10.
        int32_t wait = wake < 0 && timeoutMs > 10 ? 10 : timeoutMs;
        if (poll(fds.data(), nfds_t(fds.size()), wait) < 0) fds.clear();
    }
    if (wake >= 0) m_queue.clearWake();

    size_t handled = m_queue.dispatch([&](WindowMessage& message) {
        if (message.message == wm::RunCall) {
            if (auto* call = message.payloadAs<CallPayload>()) {
                std::function<void()> fn = std::move(call->fn);
                message.payload.reset();
                if (fn) fn();
            }
            return;
        }
        if (handler) handler(message);
    });
    // The wake descriptor, when there is one, takes fds[0], so order[i] pairs with fds[first + i];
    // after a failed poll fds is empty and the loop ends at once.
    size_t first = wake >= 0 ? 1 : 0;
    for (size_t i = 0; i < order.size() && first + i < fds.size(); i++) {
        short got = fds[first + i].revents;
        if (!got) continue;
        // A callback may have removed this watch (or others) meanwhile.
        auto it = m_watches.find(order[i].first);
        if (it == m_watches.end() || it->second != order[i].second) continue;
        uint32_t events = 0;
        if (got & POLLIN) events |= FdReadable;
        if (got & POLLOUT) events |= FdWritable;
        if (got & POLLHUP) events |= FdHangUp;
        if (got & (POLLERR | POLLNVAL)) events |= FdError;
        // A callback may unwatch itself; this reference keeps its function alive until it returns.
        std::shared_ptr<Watch> keep = it->second;
        keep->callback(keep->fd, events);
        handled++;
    }
    return handled;
}

}  // namespace vx
