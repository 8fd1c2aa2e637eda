#include "platform/StackBounds.h"

#include <pthread.h>

namespace vx::platform {

uintptr_t currentThreadStackTop()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    void* base = nullptr;
    size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0 || !base)
        return 0;
    return reinterpret_cast<uintptr_t>(base) + size;
}

}  // namespace vx::platform
