#pragma once

// A registered range of memory that the collector scans as roots. A native record that
// holds collected pointers derives from ScanRoot and registers itself: it must then be
// made with `new` (memAlloc storage, zeroed) and ScanRoot must be at the start of its
// block; its range is its whole memAlloc block. A ScanRoot for an explicit range may live
// anywhere. Roots may be made and destroyed on any thread.

#include <cstddef>

namespace vx {

class GC;

class ScanRoot {
public:
    explicit ScanRoot(GC* gc);                               // scans this record's block
    ScanRoot(GC* gc, const void* start, size_t size);        // scans [start, start + size)
    virtual ~ScanRoot();
    ScanRoot(const ScanRoot&) = delete;
    ScanRoot& operator=(const ScanRoot&) = delete;

    void set(const void* start, size_t size);
    // Empties the range, unregisters the root and forgets its collector.
    void clear();

    GC* gc() const { return m_gc; }
    const void* rootStart() const { return m_start; }
    size_t rootSize() const { return m_size; }

    static void* operator new(size_t size);
    static void operator delete(void* p);

private:
    friend class GC;
    void link();
    void unlink();

    GC* m_gc;
    ScanRoot* m_next = nullptr;
    ScanRoot* m_prev = nullptr;
    const void* m_start = nullptr;
    size_t m_size = 0;
};

}  // namespace vx
