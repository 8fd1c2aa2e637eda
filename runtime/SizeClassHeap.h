#pragma once

// The process-wide allocator of plain (not collected) records.
//
//   memAlloc(size)  -> contents not cleared; null when memory is exhausted. Requests of up
//                      to 2032 bytes come from 41 size classes; larger ones are whole page
//                      runs (page aligned). Items are 8-byte aligned (4-byte items 4-aligned).
//   memFree(p)      -> null does nothing. Any thread may allocate and free.
//
// Items never start on a page boundary, so memFree tells an item from a page run by the
// address alone, and finds the item's pool in its page header.

#include "runtime/PageHeap.h"
#include "runtime/SpinLock.h"
#include "runtime/SystemHeapObject.h"

#include <cstddef>
#include <cstdint>

namespace vx {

void* memAlloc(size_t size);
void memFree(void* p);
// The usable size of a block from memAlloc: its item size, or its run length in bytes.
size_t memUsableSize(const void* p);

// The entries handed to audio and video codecs.
inline void* codecAlloc(size_t size) { return memAlloc(size); }
inline void codecFree(void* p) { memFree(p); }

inline constexpr int kSizeClassCount = 41;
inline constexpr uint32_t kMaxSizeClassItem = 2032;
inline constexpr uint32_t kPoolPageHeaderBytes = 32;

// The 32-byte header at the start of every page a pool owns. Items follow it. In-page
// positions are byte offsets (0 = none), page links are arena page numbers (0 = none).
struct PoolPageHeader {
    uint16_t freeHead;       // first free item; each free item's first 2 bytes link onwards
    uint16_t bump;           // next never-used item, 0 when every item was used once
    uint32_t nextPage;       // list of all pages of the pool
    uint32_t prevPage;
    uint16_t usedCount;
    uint16_t itemSize;
    uint32_t prevFreePage;   // list of pages with free items
    uint32_t nextFreePage;
    class SizeClassPool* pool;
};
static_assert(sizeof(PoolPageHeader) == kPoolPageHeaderBytes, "pool page header must stay 32 bytes");

// A pool of same-size items carved from pages of a page heap. Takes no lock: a plain pool
// serves one owner on one thread.
class SizeClassPool : public SystemHeapObject {
public:
    explicit SizeClassPool(uint32_t itemSize, PageHeap* heap = nullptr);  // null: process-wide heap
    ~SizeClassPool() override;  // returns every page, whatever is still in use

    void* alloc();
    void free(void* item);

    uint32_t itemSize() const { return m_itemSize; }
    uint32_t itemsPerPage() const { return m_itemsPerPage; }
    uint32_t itemCapacity() const { return m_itemCapacity; }
    PageHeap* pageHeap() const { return m_heap; }
    // The page whose items are handed out next (test inspection).
    void* firstFreePage() const { return m_heap->pageAt(m_firstFree); }

private:
    bool addPage();
    PoolPageHeader* header(uint32_t number) const { return static_cast<PoolPageHeader*>(m_heap->pageAt(number)); }
    void unlinkFree(PoolPageHeader* h, uint32_t number);

    PageHeap* m_heap;
    uint32_t m_itemsPerPage;
    uint32_t m_itemSize;
    uint32_t m_firstPage = 0;
    uint32_t m_lastPage = 0;
    uint32_t m_firstFree = 0;
    uint32_t m_itemCapacity = 0;
};

// A pool with its own lock; the size-class heap's 41 pools are of this kind.
class LockedSizeClassPool : public SizeClassPool {
public:
    using SizeClassPool::SizeClassPool;
    SpinLock& lock() { return m_lock; }

private:
    SpinLock m_lock;
};

class SizeClassHeap : public SystemHeapObject {
public:
    explicit SizeClassHeap(PageHeap* heap);
    ~SizeClassHeap() override;

    void* alloc(size_t size);
    void free(void* p);

    // The class serving a request of size bytes (size <= 2032), and its item size.
    static int classFor(size_t size);
    static uint32_t classItemSize(int sizeClass);
    LockedSizeClassPool& pool(int sizeClass) { return *m_pools[sizeClass]; }
    PageHeap* pageHeap() const { return m_heap; }

private:
    PageHeap* m_heap;
    LockedSizeClassPool* m_pools[kSizeClassCount];
};

// The process-wide instances. They are made on first use (page heap first) if nobody
// made them before; destroySizeClassHeap tears both down again (tests and shutdown).
PageHeap* createPageHeap();
SizeClassHeap* createSizeClassHeap();
void destroySizeClassHeap();
PageHeap* processPageHeap();
SizeClassHeap* processSizeClassHeap();

}  // namespace vx
