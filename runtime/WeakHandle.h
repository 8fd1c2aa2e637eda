#pragma once

// A weak reference to a collected object. The collector sets the target to null and calls
// cleared() once when the object dies: at a sweep that finds it unmarked, when it is
// reaped through the zero-count table, or when it is freed explicitly. Plain record from
// memAlloc; used on the collector's thread only.

#include <cstddef>

namespace vx {

class GC;

class WeakHandle {
public:
    WeakHandle(GC* gc, const void* target);
    virtual ~WeakHandle();
    WeakHandle(const WeakHandle&) = delete;
    WeakHandle& operator=(const WeakHandle&) = delete;

    // Called when the collector clears the reference; does nothing by default.
    virtual void cleared() {}

    void setTarget(const void* target);
    void* target() const { return m_target; }
    GC* gc() const { return m_gc; }

    static void* operator new(size_t size);
    static void operator delete(void* p);

private:
    friend class GC;
    void* m_target;
    GC* m_gc;
    WeakHandle* m_next = nullptr;
    WeakHandle* m_prev = nullptr;
};

}  // namespace vx
