#pragma once

// What the network road needs from the UI thread's loop: a queue for the messages that
// transfer workers post (loader messages naming their request by id), calls posted to run
// on the UI thread (a finished host lookup), and descriptors watched for socket events.
// The desktop player hands in its window system; tests and the headless player use a
// poll loop of their own (platform/SocketPollLoop.h). One instance serves the process.

#include "platform/SocketPollLoop.h"
#include "platform/WindowSystem.h"
#include "platform/WindowSystemMessage.h"

#include <cstdint>
#include <functional>

namespace vx {

class NetworkEvents {
public:
    enum FdEvents : uint32_t { FdReadable = 1, FdWritable = 2, FdHangUp = 4, FdError = 8 };
    using FdCallback = std::function<void(int fd, uint32_t events)>;

    virtual ~NetworkEvents() = default;
    // Any thread. False when the loop refused the message (full or closed).
    virtual bool post(WindowMessage message) = 0;
    // Any thread: runs fn on the UI thread later. False when refused (fn does not run).
    virtual bool postCall(std::function<void()> fn) = 0;
    // UI thread: callback on the UI thread whenever one of the events holds for fd.
    // 0 on failure.
    virtual uint32_t watchFd(int fd, uint32_t events, FdCallback callback) = 0;
    virtual void unwatchFd(uint32_t watchId) = 0;
    // UI thread: the descriptor's wanted events change (a socket that has bytes waiting
    // to go wants to hear when it is writable). Default: unwatch and watch again.
    virtual uint32_t rewatchFd(uint32_t watchId, int fd, uint32_t events, FdCallback callback);
};

// The loop of the process; null until the player (or a test) installs one. Network URLs
// fail to start without it. UI thread; worker threads report through a NetworkReporter.
NetworkEvents* networkEvents();
// Installs a loop (null: none). The loop installed before is never touched again once this
// returns: workers that report to it are refused from then on. Removing or replacing a
// loop also waits, a few seconds at most, for the transfer workers that reported to it to
// end, so that none is still working when the program goes on to tear down what it owns.
void setNetworkEvents(NetworkEvents* events);

// How a worker thread reports to the UI thread: made on the UI thread for the loop
// installed then; its posts reach that loop only while it is still installed, and are
// refused (never touching it) once it was removed or replaced.
class NetworkReporter {
public:
    // The loop installed now (a reporter that is never live when none is).
    static NetworkReporter current();
    // Any thread. False when refused (the loop is gone, full or closed).
    bool post(WindowMessage message) const;
    bool postCall(std::function<void()> fn) const;
    // The loop is still the installed one: worth working for.
    bool live() const;

private:
    uint64_t m_generation = 0;
};

// Runs work on a worker thread of its own that reports through the reporter given to it
// (the loop installed now). Such workers are waited for when their loop goes (see
// setNetworkEvents), so their work must end soon once the reporter is no longer live.
// False when no loop is installed or no thread could be made.
bool startNetworkWorker(std::function<void(const NetworkReporter&)> work);

// The form over a loop that has a message queue, posted calls and descriptor watches:
// the desktop player's window system, or the windowless poll loop of the headless player
// and the tests.
template <typename Loop>
class LoopNetworkEvents : public NetworkEvents {
public:
    explicit LoopNetworkEvents(Loop& loop) : m_loop(loop) {}
    bool post(WindowMessage message) override { return m_loop.queue().post(std::move(message)); }
    bool postCall(std::function<void()> fn) override { return m_loop.postCall(std::move(fn)); }
    uint32_t watchFd(int fd, uint32_t events, FdCallback callback) override
    {
        return m_loop.watchFd(fd, events, std::move(callback));
    }
    void unwatchFd(uint32_t watchId) override { m_loop.unwatchFd(watchId); }

private:
    Loop& m_loop;
};

// The loops number descriptor events as NetworkEvents does.
static_assert(uint32_t(WindowSystem::FdReadable) == NetworkEvents::FdReadable &&
              uint32_t(WindowSystem::FdWritable) == NetworkEvents::FdWritable &&
              uint32_t(SocketPollLoop::FdHangUp) == NetworkEvents::FdHangUp &&
              uint32_t(SocketPollLoop::FdError) == NetworkEvents::FdError);
using WindowSystemNetworkEvents = LoopNetworkEvents<WindowSystem>;
using PollLoopNetworkEvents = LoopNetworkEvents<SocketPollLoop>;

}  // namespace vx
