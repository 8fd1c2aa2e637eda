#include "platform/VirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vx::vm {

namespace {

std::atomic<FaultHook> g_hook{nullptr};
std::atomic<void*> g_hookContext{nullptr};

// Under strict overcommit a writable reservation is charged in full, so reservations
// must stay inaccessible until committed.
bool decideProtectedMode()
{
    if (sysconf(_SC_PAGESIZE) != static_cast<long>(kPageSize)) {
        std::fprintf(stderr, "vexil: the system page size is not 4096 bytes\n");
        std::abort();
    }
    const char* env = std::getenv("VX_VM_PROTECT");
    if (env && env[0] == '1')
        return true;
    if (FILE* f = std::fopen("/proc/sys/vm/overcommit_memory", "r")) {
        int mode = 0;
        int n = std::fscanf(f, "%d", &mode);
        std::fclose(f);
        if (n == 1 && mode == 2)
            return true;
    }
    return false;
}

}  // namespace

bool protectedMode()
{
    static const bool mode = decideProtectedMode();
    return mode;
}

void setFaultHook(FaultHook hook, void* context)
{
    g_hookContext.store(context);
    g_hook.store(hook);
}

bool injectedFailure(Operation op, size_t bytes)
{
    FaultHook hook = g_hook.load();
    return hook && hook(op, bytes, g_hookContext.load());
}

static int reserveProtection()
{
    return protectedMode() ? PROT_NONE : (PROT_READ | PROT_WRITE);
}

void* reserve(size_t bytes)
{
    if (injectedFailure(Operation::Reserve, bytes))
        return nullptr;
    void* p = mmap(nullptr, bytes, reserveProtection(), MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void* reserveAt(void* address, size_t bytes)
{
    if (injectedFailure(Operation::ReserveAt, bytes))
        return nullptr;
    // MAP_FIXED_NOREPLACE fails instead of replacing whatever is mapped there; older
    // kernels ignore the flag and treat the address as a hint, hence the comparison.
    void* p = mmap(address, bytes, reserveProtection(),
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    if (p != address) {
        munmap(p, bytes);
        return nullptr;
    }
    return p;
}

bool commit(void* address, size_t bytes)
{
    if (injectedFailure(Operation::Commit, bytes))
        return false;
    if (!protectedMode())
        return true;
    return mprotect(address, bytes, PROT_READ | PROT_WRITE) == 0;
}

bool decommit(void* address, size_t bytes)
{
    if (injectedFailure(Operation::Decommit, bytes))
        return false;
    // Private anonymous memory reads as zero after MADV_DONTNEED; MADV_FREE would not
    // promise that, and the page heap relies on fresh pages being clean.
    if (madvise(address, bytes, MADV_DONTNEED) != 0)
        return false;
    if (protectedMode())
        return mprotect(address, bytes, PROT_NONE) == 0;
    return true;
}

void release(void* address, size_t bytes)
{
    if (address && bytes)
        munmap(address, bytes);
}

}  // namespace vx::vm
