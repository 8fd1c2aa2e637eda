/*
 * Asks the thread library for the calling thread's stack as a lowest address and a size, and adds
 * the two for the exclusive upper end; a failed query leaves low and high unchanged.
 */
#include "platform/StackBounds.h"

#include <pthread.h>

namespace vx::platform {

bool currentThreadStack(uintptr_t& low, uintptr_t& high)
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return false;
    void* base = nullptr;
    size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0 || !base)
        return false;
    low = reinterpret_cast<uintptr_t>(base);
    high = low + size;
    return true;
}

uintptr_t currentThreadStackTop()
{
    uintptr_t low = 0, high = 0;
    return currentThreadStack(low, high) ? high : 0;
}

}  // namespace vx::platform
