#pragma once

// Told of every sweep and of every object reclaimed through the zero-count table. Plain
// record from memAlloc; used on the collector's thread only.

#include <cstddef>

namespace vx {

class GC;

class CollectionObserver {
public:
    explicit CollectionObserver(GC* gc);
    virtual ~CollectionObserver();
    CollectionObserver(const CollectionObserver&) = delete;
    CollectionObserver& operator=(const CollectionObserver&) = delete;

    virtual void presweep() {}            // at every sweep, before finalization
    virtual void postsweep() {}           // at the end of every sweep
    virtual void reaped(void* object) {}  // before a reaped object's destructor runs

    // Unlinks the observer and forgets its collector.
    void unregister();
    GC* gc() const { return m_gc; }

    static void* operator new(size_t size);
    static void operator delete(void* p);

private:
    friend class GC;
    GC* m_gc;
    CollectionObserver* m_next = nullptr;
    CollectionObserver* m_prev = nullptr;
};

}  // namespace vx
