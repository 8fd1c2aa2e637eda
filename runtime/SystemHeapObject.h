#pragma once

// The allocators' own bookkeeping records (page heap, regions, descriptor arrays, pools,
// the collector and its spaces) come from the process heap, never from the allocators
// they describe.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace vx {

inline void* sysAlloc(size_t size) { return std::malloc(size ? size : 1); }
inline void sysFree(void* p) { std::free(p); }

class SystemHeapObject {
public:
    virtual ~SystemHeapObject() = default;

    static void* operator new(size_t size)
    {
        void* p = sysAlloc(size);
        if (!p)
            throw std::bad_alloc();
        return p;
    }
    static void* operator new[](size_t size) { return operator new(size); }
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return sysAlloc(size); }
    static void operator delete(void* p) noexcept { sysFree(p); }
    static void operator delete[](void* p) noexcept { sysFree(p); }
};

}  // namespace vx
