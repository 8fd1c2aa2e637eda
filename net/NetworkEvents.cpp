#include "net/NetworkEvents.h"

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

}  // namespace vx
