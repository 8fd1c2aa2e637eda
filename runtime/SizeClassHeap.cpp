#include "runtime/SizeClassHeap.h"

#include "runtime/Assert.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VX_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define VX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define VX_POISON(p, n) ((void)(p), (void)(n))
#define VX_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include <atomic>
#include <cstring>
#include <mutex>

namespace vx {

namespace {

constexpr uint16_t kClassSizes[kSizeClassCount] = {
    4, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 128, 144, 160, 176, 184,
    192, 200, 208, 224, 232, 248, 264, 288, 312, 336, 368, 400, 448, 504, 576, 672, 808, 1016,
    1352, 2032};

// Class by (size + 7) / 8 for every size up to 2032: constant time, smallest fitting class.
struct ClassTable {
    uint8_t byEighth[kMaxSizeClassItem / 8 + 1];
    ClassTable()
    {
        int c = 0;
        for (uint32_t e = 0; e <= kMaxSizeClassItem / 8; ++e) {
            const uint32_t size = e * 8;
            while (kClassSizes[c] < size)
                ++c;
            byEighth[e] = static_cast<uint8_t>(c);
        }
    }
};
const ClassTable g_classTable;

std::atomic<PageHeap*> g_pageHeap{nullptr};
std::atomic<SizeClassHeap*> g_sizeClassHeap{nullptr};
std::mutex g_createLock;
// Counts the process-wide size-class heaps made: a thread's kept items belong to the heap
// of the count they were kept under.
std::atomic<uint64_t> g_heapGeneration{1};

// Each thread keeps the item of each class it freed last through memFree and hands it out
// again at its next memAlloc of that class, without taking the pool's lock: a block taken
// and given back in a tight loop stays with the thread instead of going through its pool
// (and, when it is the only item of its page, through the page heap) every time. At most
// one item a class is held back this way; the one kept before goes to its pool when a
// newer one arrives, and all go back when the thread ends. Plain data, so reaching it
// costs no guard.
struct KeptItems {
    uint64_t generation;
    void* items[kSizeClassCount];
    // The item memAlloc handed out last and its class: freeing it again needs no look at
    // its page header (whose line, at the start of a page, competes with every other page
    // header for the same few cache sets).
    void* lastHandedOut;
    int lastClass;
    bool flushRegistered;
    bool closed;  // the thread is ending: frees go straight to the pools
};
thread_local KeptItems t_kept;

void returnKeptItems(KeptItems& kept)
{
    SizeClassHeap* heap = g_sizeClassHeap.load(std::memory_order_acquire);
    const bool live = heap && kept.generation == g_heapGeneration.load(std::memory_order_acquire);
    for (void*& item : kept.items) {
        if (item && live)
            heap->free(item);
        item = nullptr;
    }
}

// Gives the thread's kept items back when the thread ends; what later destructors of the
// thread free is not kept any more.
struct KeptItemsFlush {
    ~KeptItemsFlush()
    {
        returnKeptItems(t_kept);
        t_kept.closed = true;
        t_kept.generation = 0;
    }
};

}  // namespace

int SizeClassHeap::classFor(size_t size)
{
    if (size <= 4)
        return 0;
    return g_classTable.byEighth[(size + 7) >> 3];
}

uint32_t SizeClassHeap::classItemSize(int sizeClass) { return kClassSizes[sizeClass]; }

// ---- SizeClassPool ---------------------------------------------------------------------

SizeClassPool::SizeClassPool(uint32_t itemSize, PageHeap* heap)
    : m_heap(heap ? heap : processPageHeap()),
      m_itemsPerPage((kPageBytes - kPoolPageHeaderBytes) / itemSize),
      m_itemSize(itemSize)
{
    VX_ASSERT(itemSize >= 4 && itemSize <= kMaxSizeClassItem);
}

SizeClassPool::~SizeClassPool()
{
    uint32_t p = m_firstPage;
    while (p) {
        uint32_t next = header(p)->nextPage;
        VX_UNPOISON(m_heap->pageAt(p), kPageBytes);
        m_heap->freePages(m_heap->pageAt(p));
        p = next;
    }
}

bool SizeClassPool::addPage()
{
    void* page = m_heap->allocPages(1, true, false);
    if (!page)
        return false;
    const uint32_t number = m_heap->pageNumber(page);
    auto* h = static_cast<PoolPageHeader*>(page);
    h->freeHead = 0;
    h->bump = kPoolPageHeaderBytes;
    h->usedCount = 0;
    h->itemSize = static_cast<uint16_t>(m_itemSize);
    h->pool = this;
    // Append to the list of all pages.
    h->nextPage = 0;
    h->prevPage = m_lastPage;
    if (m_lastPage)
        header(m_lastPage)->nextPage = number;
    else
        m_firstPage = number;
    m_lastPage = number;
    // Front of the list of pages with free items.
    h->prevFreePage = 0;
    h->nextFreePage = m_firstFree;
    if (m_firstFree)
        header(m_firstFree)->prevFreePage = number;
    m_firstFree = number;
    m_itemCapacity += m_itemsPerPage;
    return true;
}

void SizeClassPool::unlinkFree(PoolPageHeader* h, uint32_t number)
{
    if (h->prevFreePage)
        header(h->prevFreePage)->nextFreePage = h->nextFreePage;
    else if (m_firstFree == number)
        m_firstFree = h->nextFreePage;
    if (h->nextFreePage)
        header(h->nextFreePage)->prevFreePage = h->prevFreePage;
    h->prevFreePage = h->nextFreePage = 0;
}

void* SizeClassPool::alloc()
{
    if (!m_firstFree && !addPage())
        return nullptr;
    const uint32_t number = m_firstFree;
    PoolPageHeader* h = header(number);
    char* page = reinterpret_cast<char*>(h);
    ++h->usedCount;
    char* item;
    if (h->freeHead) {
        item = page + h->freeHead;
        VX_UNPOISON(item, m_itemSize);
        uint16_t next;
        std::memcpy(&next, item, sizeof next);
        h->freeHead = next;
    } else {
        item = page + h->bump;
        h->bump = h->usedCount == m_itemsPerPage ? 0 : static_cast<uint16_t>(h->bump + m_itemSize);
    }
    if (h->freeHead == 0 && h->bump == 0) {
        // Full: it leaves the list, and a new page is added at once when none is left. If
        // that fails the item is still handed out and the next allocation tries again.
        unlinkFree(h, number);
        if (!m_firstFree)
            addPage();
    }
    return item;
}

void SizeClassPool::free(void* item)
{
    auto* h = reinterpret_cast<PoolPageHeader*>(reinterpret_cast<uintptr_t>(item) & ~uintptr_t(kPageBytes - 1));
    const uint32_t number = m_heap->pageNumber(h);
    const bool wasFull = h->freeHead == 0 && h->bump == 0;
    const uint16_t offset = static_cast<uint16_t>(reinterpret_cast<char*>(item) - reinterpret_cast<char*>(h));
    std::memcpy(item, &h->freeHead, sizeof h->freeHead);
    h->freeHead = offset;
    // Freed items are out of bounds for the address checker until handed out again; only
    // the free-list link stays readable by the pool.
    if (m_itemSize >= 16)  // 8-aligned items only: the checker's granule is 8 bytes
        VX_POISON(static_cast<char*>(item) + sizeof h->freeHead, m_itemSize - sizeof h->freeHead);
    --h->usedCount;
    if (h->usedCount == 0) {
        VX_UNPOISON(h, kPageBytes);
        if (!wasFull)
            unlinkFree(h, number);
        if (h->prevPage)
            header(h->prevPage)->nextPage = h->nextPage;
        else
            m_firstPage = h->nextPage;
        if (h->nextPage)
            header(h->nextPage)->prevPage = h->prevPage;
        else
            m_lastPage = h->prevPage;
        m_itemCapacity -= m_itemsPerPage;
        m_heap->freePages(h);
        return;
    }
    if (wasFull) {
        h->prevFreePage = 0;
        h->nextFreePage = m_firstFree;
        if (m_firstFree)
            header(m_firstFree)->prevFreePage = number;
        m_firstFree = number;
    }
}

// ---- SizeClassHeap -----------------------------------------------------------------------

SizeClassHeap::SizeClassHeap(PageHeap* heap) : m_heap(heap)
{
    for (int i = 0; i < kSizeClassCount; ++i)
        m_pools[i] = new LockedSizeClassPool(kClassSizes[i], heap);
}

SizeClassHeap::~SizeClassHeap()
{
    for (auto* pool : m_pools)
        delete pool;
}

void* SizeClassHeap::alloc(size_t size)
{
    if (size <= kMaxSizeClassItem) {
        LockedSizeClassPool& p = *m_pools[classFor(size)];
        SpinLockHolder hold(p.lock());
        return p.alloc();
    }
    if (size > (size_t(1) << 40))  // also keeps the page count below from wrapping
        return nullptr;
    const size_t pages = (size + kPageBytes - 1) / kPageBytes;
    return m_heap->allocPages(static_cast<uint32_t>(pages), true, false);
}

void SizeClassHeap::free(void* p)
{
    if (!p)
        return;
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a & (kPageBytes - 1)) {
        auto* h = reinterpret_cast<PoolPageHeader*>(a & ~uintptr_t(kPageBytes - 1));
        auto* pool = static_cast<LockedSizeClassPool*>(h->pool);
        // An item the thread kept was out of bounds for the address checker.
        VX_UNPOISON(p, h->itemSize);
        SpinLockHolder hold(pool->lock());
        pool->free(p);
        return;
    }
    m_heap->freePages(p);
}

// ---- Process-wide instances -------------------------------------------------------------

PageHeap* createPageHeap()
{
    if (PageHeap* h = g_pageHeap.load(std::memory_order_acquire))
        return h;
    std::lock_guard<std::mutex> hold(g_createLock);
    if (!g_pageHeap.load())
        g_pageHeap.store(new PageHeap());
    return g_pageHeap.load();
}

SizeClassHeap* createSizeClassHeap()
{
    if (SizeClassHeap* h = g_sizeClassHeap.load(std::memory_order_acquire))
        return h;
    PageHeap* pages = createPageHeap();
    std::lock_guard<std::mutex> hold(g_createLock);
    if (!g_sizeClassHeap.load())
        g_sizeClassHeap.store(new SizeClassHeap(pages));
    return g_sizeClassHeap.load();
}

void destroySizeClassHeap()
{
    std::lock_guard<std::mutex> hold(g_createLock);
    // Items threads kept belong to the heap that goes now.
    g_heapGeneration.fetch_add(1, std::memory_order_acq_rel);
    delete g_sizeClassHeap.exchange(nullptr);
    delete g_pageHeap.exchange(nullptr);
}

PageHeap* processPageHeap() { return createPageHeap(); }
SizeClassHeap* processSizeClassHeap() { return createSizeClassHeap(); }

void* memAlloc(size_t size)
{
    if (size <= kMaxSizeClassItem) {
        KeptItems& kept = t_kept;
        const int c = SizeClassHeap::classFor(size);
        if (void* item = kept.items[c]) {
            if (kept.generation == g_heapGeneration.load(std::memory_order_relaxed)) {
                kept.items[c] = nullptr;
                VX_UNPOISON(item, SizeClassHeap::classItemSize(c));
                kept.lastHandedOut = item;
                kept.lastClass = c;
                return item;
            }
            returnKeptItems(kept);  // kept from a heap that is gone: forgotten
        }
        SizeClassHeap* h = g_sizeClassHeap.load(std::memory_order_acquire);
        if (!h)
            h = createSizeClassHeap();
        void* item = h->alloc(size);
        kept.lastHandedOut = item;
        kept.lastClass = c;
        return item;
    }
    SizeClassHeap* h = g_sizeClassHeap.load(std::memory_order_acquire);
    if (!h)
        h = createSizeClassHeap();
    return h->alloc(size);
}

void memFree(void* p)
{
    if (!p)
        return;
    SizeClassHeap* h = g_sizeClassHeap.load(std::memory_order_acquire);
    if (!h)
        return;
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a & (kPageBytes - 1)) {
        KeptItems& kept = t_kept;
        int c = kept.lastClass;
        bool ours = p == kept.lastHandedOut;
        if (ours) {
            kept.lastHandedOut = nullptr;
        } else {
            // Only items of the process heap's own pools are kept.
            const auto* header = reinterpret_cast<const PoolPageHeader*>(a & ~uintptr_t(kPageBytes - 1));
            c = SizeClassHeap::classFor(header->itemSize);
            ours = header->pool == &h->pool(c);
        }
        if (ours) {
            const uint64_t generation = g_heapGeneration.load(std::memory_order_relaxed);
            if (kept.generation != generation) {
                if (kept.closed) {
                    h->free(p);
                    return;
                }
                returnKeptItems(kept);
                kept.generation = generation;
            }
            if (!kept.flushRegistered) {
                kept.flushRegistered = true;
                thread_local KeptItemsFlush flush;
                (void)flush;
            }
            void* older = kept.items[c];
            kept.items[c] = p;
            if (SizeClassHeap::classItemSize(c) >= 16)  // 8-aligned items only: the checker's granule is 8 bytes
                VX_POISON(p, SizeClassHeap::classItemSize(c));
            if (!older)
                return;
            p = older;
        }
    }
    h->free(p);
}

size_t memUsableSize(const void* p)
{
    if (!p)
        return 0;
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a & (kPageBytes - 1))
        return reinterpret_cast<const PoolPageHeader*>(a & ~uintptr_t(kPageBytes - 1))->itemSize;
    return size_t(processPageHeap()->runPages(p)) * kPageBytes;
}

}  // namespace vx
