#pragma once

// A message loop without a window: the queue of posted messages and calls, and a set of
// watched descriptors, run by poll(2). The headless player and the tests drive the
// network road with it where the desktop player uses its window system.

#include "platform/MessageQueue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace vx {

class SocketPollLoop {
public:
    enum FdEvents : uint32_t { FdReadable = 1, FdWritable = 2, FdHangUp = 4, FdError = 8 };
    using FdCallback = std::function<void(int fd, uint32_t events)>;

    SocketPollLoop() = default;
    SocketPollLoop(const SocketPollLoop&) = delete;
    SocketPollLoop& operator=(const SocketPollLoop&) = delete;

    MessageQueue& queue() { return m_queue; }
    // Any thread: fn runs on the loop's thread, in order with the posted messages.
    bool postCall(std::function<void()> fn);
    uint32_t watchFd(int fd, uint32_t events, FdCallback callback);
    void unwatchFd(uint32_t watchId);

    // Waits at most timeoutMs for a message or a descriptor event, then runs the calls,
    // hands the other messages to the handler and calls the descriptors' callbacks.
    // Returns how many messages and events were handled.
    size_t runOnce(int32_t timeoutMs, const std::function<void(WindowMessage&)>& handler);

private:
    struct Watch {
        int fd;
        uint32_t events;
        FdCallback callback;
    };
    MessageQueue m_queue;
    std::map<uint32_t, std::shared_ptr<Watch>> m_watches;
    uint32_t m_nextWatch = 1;
};

}  // namespace vx
