#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vx::platform {

void setCurrentThreadPriority(ThreadPriority priority)
{
    int nice = 0;
    switch (priority) {
    case ThreadPriority::BelowNormal: nice = 2; break;
    case ThreadPriority::AboveNormal: nice = -2; break;
    case ThreadPriority::Normal: return;
    }
    // On Linux the nice value is per thread when addressed by the thread's own id.
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), current + nice);
}

}  // namespace vx::platform
