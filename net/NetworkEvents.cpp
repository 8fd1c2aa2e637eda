#include "net/NetworkEvents.h"

#include "platform/SocketPollLoop.h"
#include "platform/WindowSystem.h"

#include <atomic>

namespace vx {

namespace {
std::atomic<NetworkEvents*> g_events{nullptr};
}

NetworkEvents* networkEvents()
{
    return g_events.load(std::memory_order_acquire);
}

void setNetworkEvents(NetworkEvents* events)
{
    g_events.store(events, std::memory_order_release);
}

uint32_t NetworkEvents::rewatchFd(uint32_t watchId, int fd, uint32_t events, FdCallback callback)
{
    if (watchId) unwatchFd(watchId);
    return watchFd(fd, events, std::move(callback));
}

bool WindowSystemNetworkEvents::post(WindowMessage message)
{
    return m_windows.queue().post(std::move(message));
}

bool WindowSystemNetworkEvents::postCall(std::function<void()> fn)
{
    return m_windows.postCall(std::move(fn));
}

uint32_t WindowSystemNetworkEvents::watchFd(int fd, uint32_t events, FdCallback callback)
{
    return m_windows.watchFd(fd, events, std::move(callback));
}

void WindowSystemNetworkEvents::unwatchFd(uint32_t watchId)
{
    m_windows.unwatchFd(watchId);
}

bool PollLoopNetworkEvents::post(WindowMessage message)
{
    return m_loop.queue().post(std::move(message));
}

bool PollLoopNetworkEvents::postCall(std::function<void()> fn)
{
    return m_loop.postCall(std::move(fn));
}

uint32_t PollLoopNetworkEvents::watchFd(int fd, uint32_t events, FdCallback callback)
{
    return m_loop.watchFd(fd, events, std::move(callback));
}

void PollLoopNetworkEvents::unwatchFd(uint32_t watchId)
{
    m_loop.unwatchFd(watchId);
}

}  // namespace vx
