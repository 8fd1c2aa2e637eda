/*
 * Collects a paged heap by conservative mark and sweep, in one pause or in slices run on page
 * requests, and reaps counted objects whose count fell to zero. A page map holds one word per page
 * telling its kind; allocation records it, and marking, barriers and frees find objects through
 * it. Objects go from white to queued to marked; the sweep then clears weak handles, runs
 * finalizers and sweeps the spaces. The write barrier acts while m_marking is set; while
 * m_collecting is set, explicit frees are ignored and no new cycle starts.
 */
#include "runtime/GC.h"

#include "platform/StackBounds.h"
#include "platform/VirtualMemory.h"
#include "runtime/Assert.h"
#include "runtime/CollectionObserver.h"
#include "runtime/GCSpace.h"
#include "runtime/ScanRoot.h"
#include "runtime/SizeClassHeap.h"
#include "runtime/WeakHandle.h"

#include <alloca.h>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace vx {

namespace detail {
// Number of this thread's collectors that have m_marking set. setMarking raises and lowers it in
// step with that flag.
constinit thread_local uint32_t t_markingCollectors = 0;
}

namespace {

using detail::kGCClassSizes;

constexpr size_t kPageMapBytes = size_t(8) << 20;  // a word for each page of a 4 GiB arena
// Objects scanned between two readings of the clock in incrementalMark, so a slice can run past
// its deadline by one such batch.
constexpr uint32_t kMarkBatch = 100;
constexpr uint32_t kSliceMilliseconds = 25;

// Shared by the collectors of all threads, unlike the list below; allocPolicyPages reads it at
// each page request.
bool g_incremental = true;
// Head of the calling thread's list of collectors. Its address differs from thread to thread,
// which is why the constructor can store it as the owner's identity.
thread_local GC* t_collectors = nullptr;

// Two items share a byte, the even one in the low half: item 5 is in byte 2, shifted by 4.
inline uint8_t nibbleAt(const uint8_t* bitmap, uint32_t i) { return (bitmap[i >> 1] >> ((i & 1) * 4)) & 0xF; }
inline void orNibble(uint8_t* bitmap, uint32_t i, uint8_t bits) { bitmap[i >> 1] |= static_cast<uint8_t>(bits << ((i & 1) * 4)); }
// Bits absent from keep are cleared and the neighbour's half stays as it is. For item 5 and keep
// 0xD the cleared bit is 2, shifted to 0x20, so byte 2 is masked with 0xDF.
inline void andNibble(uint8_t* bitmap, uint32_t i, uint8_t keep)
{
    const int shift = (i & 1) * 4;
    bitmap[i >> 1] &= static_cast<uint8_t>(~((~keep & 0xF) << shift));
}

void zeroStackBelow(size_t bytes);

// Marking scans an object a few objects after taking it from the mark stack: each entry
// taken is prefetched and waits in this short queue while those taken before it are
// scanned, so that its words have come from memory by its turn. The queue lives only while
// one drain or slice runs; a slice that runs out of time gives its entries back.
class ScanQueue {
public:
    // Fills the queue from the stack and takes its oldest entry; false when both are empty.
    bool take(MarkStack& stack, MarkStack::Entry& entry)
    {
        // The two counters run on without being reset. Their unsigned difference is the number
        // waiting, which stays right even when they wrap, because the depth is a power of two.
        for (uint32_t n = stack.count; m_in - m_out < kDepth && n;) {
            const MarkStack::Entry& e = stack.entries[--n];
            const uintptr_t a = reinterpret_cast<uintptr_t>(e.start);
            __builtin_prefetch(e.start);
            // An object that crosses a 64-byte line needs a second prefetch: at offset 48 with 24
            // bytes it ends at 72, past the line. Longer objects get their first two lines
            // fetched.
            if ((a & 63) + e.size > 64)
                __builtin_prefetch(reinterpret_cast<const void*>(a + 64));
            m_entries[m_in++ & (kDepth - 1)] = e;
            stack.count = n;
        }
        if (m_in == m_out)
            return false;
        entry = m_entries[m_out++ & (kDepth - 1)];
        return true;
    }
    uint32_t size() const { return m_in - m_out; }
    // Puts the entries not scanned back on the stack, the next one to scan on top.
    void giveBack(MarkStack& stack)
    {
        // Goes from the newest entry to the oldest, so the oldest ends on top and the next slice
        // continues in the same order.
        while (m_in != m_out) {
            const MarkStack::Entry& e = m_entries[--m_in & (kDepth - 1)];
            stack.push(e.start, e.size);
        }
    }

private:
    // Must stay a power of two: the indexes are masked with kDepth - 1.
    static constexpr uint32_t kDepth = 8;
    MarkStack::Entry m_entries[kDepth];
    uint32_t m_in = 0;   // entries taken from the stack so far
    uint32_t m_out = 0;  // entries handed out for scanning so far
};

// Marking copies root and object words through its own frames (and recurses within a
// page); zeroing that stretch afterwards keeps a later stack scan from taking those dead
// copies for live pointers.
constexpr size_t kMarkingStackScrub = 64 * 1024;

}  // namespace

// ---- Pause measurement --------------------------------------------------------------------

class PauseTimer {
public:
    // A kind of 1 is printed as "sweep" by formatStats, other values as "mark".
    PauseTimer(GC* gc, uint32_t kind) : m_gc(gc), m_kind(kind), m_start(GC::now()) {}
    ~PauseTimer() { end(); }
    // Records the pause if it is the longest yet. Clearing m_gc makes a second call do nothing, so
    // the destructor adds nothing after an explicit end.
    void end()
    {
        if (!m_gc)
            return;
        const uint64_t elapsed = GC::now() - m_start;
        if (elapsed > m_gc->m_stats.longestPause) {
            m_gc->m_stats.longestPause = elapsed;
            m_gc->m_stats.longestPauseKind = m_kind;
        }
        m_gc = nullptr;
    }

private:
    GC* m_gc;
    uint32_t m_kind;
    uint64_t m_start;
};

// Read from the steady clock, in nanoseconds, so a change of the system time cannot turn a
// difference of two readings negative.
uint64_t GC::now()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void GC::setIncremental(bool incremental) { g_incremental = incremental; }
bool GC::incremental() { return g_incremental; }

// The table has one entry for each 8-byte step: sizes 1 to 8 use entry 0, 9 to 16 entry 1, and 24
// entry 2. Zero is raised to 1 first, since 0 - 1 would wrap to a huge index. The caller must have
// checked the size against kGCMaxSmallSize, as allocSlow does.
int GC::classFor(size_t size)
{
    if (size == 0)
        size = 1;
    return detail::kGCClassTable.bySize[(size - 1) / 8];
}

uint32_t GC::classItemSize(int sizeClass) { return kGCClassSizes[sizeClass]; }

// ---- Mark stack ---------------------------------------------------------------------------

MarkStack::~MarkStack() { memFree(entries); }

bool MarkStack::pushSlow(const void* start, size_t size)
{
    // Entries blanked by removeFromMarkStack come through here when a slice gives its queue back;
    // they are dropped and count as success.
    if (!start)
        return true;
    if (count == capacity) {
        const uint32_t newCapacity = capacity ? capacity * 2 : 1000;
        auto* grown = static_cast<Entry*>(memAlloc(size_t(newCapacity) * sizeof(Entry)));
        if (!grown) {
            // The object keeps its queued flag although it is not on the stack. drainMarkStack
            // sees overflowed and has recoverOverflow look for such objects.
            overflowed = true;
            return false;
        }
        // On the first growth entries is still null, and memcpy may not be given a null pointer
        // even for zero bytes.
        if (count)
            std::memcpy(grown, entries, size_t(count) * sizeof(Entry));
        memFree(entries);
        entries = grown;
        capacity = newCapacity;
    }
    entries[count++] = Entry{start, size};
    return true;
}

// ---- Construction -------------------------------------------------------------------------

GC::GC(PageHeap* heap)
{
    m_heap = heap ? heap : processPageHeap();
    // The map has 8 MiB / 8 = 1,048,576 words, one for each 4096-byte page. A larger arena would
    // have pages whose index lies beyond the map.
    VX_ASSERT(m_heap->arenaBytes() <= kPageMapBytes / sizeof(uint64_t) * 4096);
    m_arenaBase = m_heap->arenaBase();
    for (int i = 0; i < kGCSizeClassCount; ++i) {
        m_scanned[i] = new GCSmallSpace(this, kGCClassSizes[i], true, i);
        m_plain[i] = new GCSmallSpace(this, kGCClassSizes[i], false, kGCSizeClassCount + i);
        // The shapes are copied into one array, plain spaces after the scanned ones, so that
        // marking can work out an item from its page word alone. The first value is what the items
        // leave over of a page: 100 items of 40 bytes would leave 4096 - 4000 = 96.
        for (const GCSmallSpace* s : {m_scanned[i], m_plain[i]}) {
            m_shapes[s->m_spaceIndex] = SpaceShape{static_cast<uint16_t>(4096 - s->itemsPerBlock() * s->itemSize()),
                                                   static_cast<uint16_t>(s->itemSize()), s->indexMultiplier(),
                                                   s->indexShift(), static_cast<uint8_t>(s->containsPointers())};
        }
    }
    m_large = new GCLargeSpace(this);
    m_pageMapBytes = kPageMapBytes;
    // This takes address space alone; recordPages commits the parts of the map it is about to
    // write.
    m_pageInfo = static_cast<uint64_t*>(vm::reserve(m_pageMapBytes));
    VX_ASSERT(m_pageInfo);
    m_reapCapacity = 1000;
    m_reapList = static_cast<CountedObject**>(memAlloc(size_t(m_reapCapacity) * sizeof(CountedObject*)));
    // With a capacity of 0, pushReap tries to allocate the list again when it first needs it.
    if (!m_reapList)
        m_reapCapacity = 0;
    // A null table is allowed for: addToZeroCountTable then leaves zero-count objects to tracing.
    m_zeroTable = static_cast<CountedObject**>(
        m_heap->allocPages(kZeroCountTableSlots * sizeof(CountedObject*) / kPageBytes, true, true));
    // The stack bounds are those of the constructing thread, so the collector has to be built on
    // the thread whose stack it will scan.
    m_stackTop = platform::currentThreadStackTop();
    m_ownerThread = &t_collectors;  // one per thread: names the owner thread
    m_nextOnThread = t_collectors;
    t_collectors = this;
#if defined(VX_GC_STRESS) && VX_GC_STRESS
    m_stress = true;
#endif
}

GC::~GC()
{
    // Ends a cycle under way, which also takes this collector out of the thread's marking count.
    // The entries left on the mark stack are dropped, since nothing will be traced any more.
    setMarking(false);
    m_markStack.count = 0;
    m_collecting = true;
    // With the marks cleared and no root scanned, the final sweep finds the objects unmarked and
    // treats them as dead.
    clearMarks();
    sweep(true);
    m_collecting = false;

    // Whatever is still registered outlives the collector: detach it.
    m_rootLock.acquire();
    // The next pointer is read before the links are cleared. The root list is changed under
    // m_rootLock; the two lists after it are walked without a lock.
    for (ScanRoot* r = m_roots; r;) {
        ScanRoot* next = r->m_next;
        r->m_gc = nullptr;
        r->m_next = r->m_prev = nullptr;
        r = next;
    }
    m_roots = nullptr;
    m_rootLock.release();
    for (WeakHandle* w = m_weakHandles; w;) {
        WeakHandle* next = w->m_next;
        w->m_gc = nullptr;
        w->m_target = nullptr;
        w->m_next = w->m_prev = nullptr;
        w = next;
    }
    m_weakHandles = nullptr;
    for (CollectionObserver* o = m_observers; o;) {
        CollectionObserver* next = o->m_next;
        o->m_gc = nullptr;
        o->m_next = o->m_prev = nullptr;
        o = next;
    }
    m_observers = nullptr;

    // The page map is released after the spaces, because pages given back through freePages still
    // have their map words cleared.
    for (int i = 0; i < kGCSizeClassCount; ++i) {
        delete m_scanned[i];
        delete m_plain[i];
    }
    delete m_large;
    vm::release(m_pageInfo, m_pageMapBytes);
    if (m_zeroTable)
        m_heap->freePages(m_zeroTable);
    memFree(m_reapList);

    // Walking by the address of each link lets the head be removed like any other element. The
    // list belongs to the calling thread, so a collector destroyed on another thread would not be
    // found here.
    for (GC** link = &t_collectors; *link; link = &(*link)->m_nextOnThread) {
        if (*link == this) {
            *link = m_nextOnThread;
            break;
        }
    }
}

void GC::setMarking(bool on)
{
    // Repeated calls are normal: sweep and its callers both switch marking off. Without this test
    // the thread's count would be lowered twice.
    if (m_marking == on)
        return;
    m_marking = on;
    if (on)
        ++detail::t_markingCollectors;
    else
        --detail::t_markingCollectors;
}

// Searches the collectors of the calling thread, so an address in another thread's collector gives
// null.
GC* GC::owning(const void* address)
{
    for (GC* g = t_collectors; g; g = g->m_nextOnThread) {
        if (g->contains(address))
            return g;
    }
    return nullptr;
}

// ---- Allocation -------------------------------------------------------------------------

bool GC::onOwnerThread() const { return m_ownerThread == &t_collectors; }

void* GC::allocSlow(size_t size, uint32_t flags)
{
    VX_DEBUG_ASSERT(onOwnerThread());
    // Under stress a full collection runs before each allocation that comes this way, to bring out
    // pointers the marking does not find.
    if (m_stress && !m_collecting)
        collect();
    // Tested before the rounding, which would wrap for sizes within 7 of the largest size_t and
    // turn a huge request into a tiny one.
    if (size > (size_t(1) << 40))
        return nullptr;
    // Rounds up to a multiple of 8: 20 becomes 27 and then 24.
    size = (size + 7) & ~size_t(7);
    if (size == 0)
        size = 8;
    void* p;
    if (size <= kGCMaxSmallSize) {
        const int c = classFor(size);
        // An object with a finalizer goes to a scanned space even if it holds no pointers, because
        // sweep runs the finalizers of small objects for the scanned spaces and not for the plain
        // ones.
        p = ((flags & (kGCContainsPointers | kGCFinalized)) ? m_scanned[c] : m_plain[c])->alloc(flags);
    } else {
        p = m_large->alloc(size, flags);
    }
    // A collecting step in progress keeps what is made during it.
    if (p && m_collecting)
        mark(p);
    return p;
}

void GC::free(void* object)
{
    // During a collection an explicit free is ignored; the sweep decides about the object.
    if (!object || m_collecting)
        return;
    const uintptr_t a = reinterpret_cast<uintptr_t>(object);
    const uint64_t info = pageInfoAt(a);
    // The low two bits of a page word are its kind: 0 is no page of ours, 1 a block of small
    // items, 2 a later page of a large object and 3 its first page.
    const int kind = info & 3;
    if (kind == 1) {
        // A small item: its index and nibble are worked out once.
        SmallItem item;
        // Only the exact start of an item can be freed; a pointer into its middle or into the
        // block header is ignored.
        if (!smallItemAt(a, info, item) || item.start != a)
            return;
        if (nibbleAt(item.bitmap, item.index) & kGCHasWeakHandles)
            clearWeakHandlesOf(object);
        forgetZeroCountEntry(object);
        // Queued without marked means an entry is waiting on the mark stack. It must go before the
        // memory does, or a later slice would scan a freed item.
        if (m_marking && (nibbleAt(item.bitmap, item.index) & (kGCMarked | kGCQueued)) == kGCQueued)
            removeFromMarkStack(object);
        // A remembered address counts as already marked or queued. If it stayed, a new object at
        // the same place could be skipped by scanRange and swept while in use.
        forgetSeen(a);
        smallSpaceOf(info)->free(object);
        return;
    }
    // A large object starts right behind the header on its first page, so any other offset is no
    // object start.
    if (kind != 3 || (a & 4095) != kGCLargeHeaderBytes)
        return;
    clearWeakHandlesOf(object);
    forgetZeroCountEntry(object);
    freeObjectMemory(object);
}

// A counted object freed explicitly while it waits in the zero-count table must not be
// reaped later from freed memory. Only an object whose second word has bit 31 set can be
// there, so other frees cost one test.
void GC::forgetZeroCountEntry(const void* object)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const char*>(object) + sizeof(void*), sizeof word);
    // An object of another type may have this bit set by chance; that costs two searches that find
    // nothing.
    if (!(word & CountedObject::kInZeroCountTable))
        return;
    // Slots are set to null and not closed up, so the indexes held by a running drain or reap stay
    // valid. Those loops and the sweep skip null slots.
    for (uint32_t i = 0; i < m_zeroTop; ++i) {
        if (m_zeroTable[i] == object)
            m_zeroTable[i] = nullptr;
    }
    for (uint32_t i = 0; i < m_reapCount; ++i) {
        if (m_reapList[i] == object)
            m_reapList[i] = nullptr;
    }
}

// Frees without free's checks for an object start or a collection under way, which are left to the
// caller. The result is false if the address is on a page of kind 0 or 2.
bool GC::freeObjectMemory(void* object)
{
    if (m_marking && isQueued(object))
        removeFromMarkStack(object);
    const uintptr_t a = reinterpret_cast<uintptr_t>(object);
    forgetSeen(a);
    const uint64_t info = pageInfoAt(a);
    switch (info & 3) {
    case 3:
        m_large->free(object);
        return true;
    case 1: {
        smallSpaceOf(info)->free(object);
        return true;
    }
    default:
        return false;
    }
}

// The flag tells clearWeakHandlesOf that the handle list is worth walking, so an object that was
// never a weak target is freed without that walk.
void GC::noteWeakTarget(const void* object)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(object);
    const uint64_t info = pageInfoAt(a);
    switch (info & 3) {
    case 1: {
        SmallItem item;
        if (smallItemAt(a, info, item))
            orNibble(item.bitmap, item.index, kGCHasWeakHandles);
        break;
    }
    case 3:
        if ((a & 4095) == kGCLargeHeaderBytes)
            GCLargeSpace::headerOf(object)->flags |= kGCLargeHasWeakHandles;
        break;
    default:
        break;
    }
}

void GC::endBuild()
{
    VX_ASSERT(m_buildDepth > 0);
    // Builds nest, and the end of the outermost one resets the count. From then on the pages it
    // took count towards the next cycle like any others.
    if (m_buildDepth && --m_buildDepth == 0)
        m_buildPages = 0;
}

// Pages allocated since the last collection that may start the next one: a running
// build's own pages are left out.
int64_t GC::pagesTowardsCycle() const
{
    // With 500 pages taken since the last collection, 300 of them by the build, 200 count. The
    // total can fall below zero when pages older than that collection are freed, hence the clamp.
    const int64_t since = m_pagesSinceCollection - m_buildPages;
    return since < 0 ? 0 : since;
}

// Decides whether a request for pages should first pay for some collecting. It does not grow the
// page heap: null tells allocBlock to do that.
void* GC::allocPolicyPages(uint32_t pages, bool cleared)
{
    void* p;
    if (g_incremental) {
        if (!m_collecting) {
            if (m_marking) {
                // While a cycle is marking, each request for pages pays for one slice, which ties
                // the pace of marking to that of allocation.
                incrementalMark(kSliceMilliseconds);
            } else if (pagesTowardsCycle() >= int64_t(m_gcPageCount / 4)) {
                // The page heap's counts take its lock: asked only once a quarter was taken.
                const PageHeap::Counts c = m_heap->counts();
                // A cycle starts when less than a tenth of the committed pages is free: with 1000
                // committed, 99 free pages start it (990 < 1000) and 100 do not.
                if (uint64_t(c.freeCommitted()) * 10 < c.committed())
                    startIncrementalCollection();
            }
        }
        p = m_heap->allocPages(pages, false, cleared);
        // Finishing the cycle at once sweeps its garbage and may free enough pages for the second
        // try.
        if (!p && !m_collecting) {
            if (m_marking)
                finishIncrementalCollection();
            p = m_heap->allocPages(pages, false, cleared);
        }
    } else {
        p = m_heap->allocPages(pages, false, cleared);
        if (!p && !m_collecting) {
            const PageHeap::Counts c = m_heap->counts();
            const int64_t since = pagesTowardsCycle();
            // Collecting pays only if the heap is not tiny and a good share of it is new: with
            // 4000 pages held, 1000 must have been taken since the last collection. Otherwise the
            // heap is left to grow.
            if (c.committed() >= 1024 && since >= int64_t(m_gcPageCount / 4)) {
                collect();
                p = m_heap->allocPages(pages, false, cleared);
            }
        }
    }
    return p;
}

void* GC::allocBlock(uint32_t pages, int kind, bool cleared)
{
    void* p = allocPolicyPages(pages, cleared);
    if (!p) {
        // Growth adds a quarter of the committed pages to the request, up to 4096 pages: one page
        // with 2000 committed grows by 501, with 20000 committed by 4096. A request of 5000 pages
        // grows by exactly that.
        uint32_t grow = pages + m_heap->counts().committed() / 4;
        if (grow > 4096)
            grow = pages >= 4096 ? pages : 4096;
        m_heap->expandLocked(grow);
        p = m_heap->allocPages(pages, false, cleared);
        if (!p)
            return nullptr;
    }
    // Committing the map can fail. The pages then go back before any counter has changed.
    if (!recordPages(p, pages, kind)) {
        m_heap->freePages(p);
        return nullptr;
    }
    m_pagesSinceCollection += pages;
    if (m_buildDepth)
        m_buildPages += pages;
    m_gcPageCount += pages;
    return p;
}

bool GC::recordPages(void* address, uint32_t pages, int kind)
{
    const uint64_t off = reinterpret_cast<uintptr_t>(address) - m_arenaBase;
    // The recorded range ends one page past the block, so the window of map words reaches one
    // entry further than the block needs.
    const uint64_t end = off + (uint64_t(pages) + 1) * 4096;
    const bool first = m_lowest == UINT64_MAX;
    const uint64_t lowest = off < m_lowest ? off : m_lowest;
    const uint64_t highest = end > m_highest ? end : m_highest;
    // The window is counted in bytes of the map and rounded to whole pages of it, each covering
    // 512 arena pages. A single block at arena page 768 has its word at byte 6144; its end, page
    // 770, gives 6160 + 4096, so bytes 4096 to 8192 are committed.
    uintptr_t low = (lowest >> 12) * sizeof(uint64_t) & ~uintptr_t(4095);
    uintptr_t high = ((highest >> 12) * sizeof(uint64_t) + 4096) & ~uintptr_t(4095);
    // Rounding up near the arena's end can pass the end of the reserved map.
    if (high > m_pageMapBytes)
        high = m_pageMapBytes;
    // The map is committed over the window of recorded addresses only; the window grows.
    char* const map = reinterpret_cast<char*>(m_pageInfo);
    if (first) {
        if (!vm::commit(map + low, high - low))
            return false;
        m_mapWindowLow = low;
        m_mapWindowHigh = high;
    } else {
        // The part already committed holds live entries, so just the new stretch on either side is
        // committed.
        if (low < m_mapWindowLow) {
            if (!vm::commit(map + low, m_mapWindowLow - low))
                return false;
            m_mapWindowLow = low;
        }
        if (high > m_mapWindowHigh) {
            if (!vm::commit(map + m_mapWindowHigh, high - m_mapWindowHigh))
                return false;
            m_mapWindowHigh = high;
        }
    }
    // Set once the commits have succeeded. Lookups check against these bounds, so they must not
    // take in addresses whose map words are not committed yet.
    m_lowest = lowest;
    m_highest = highest;
    // A small block's space and bitmap are filled in by describeBlock once it has them.
    const uint64_t page = off >> 12;
    // Later pages of a large object carry their distance from the first one in the upper half: the
    // third page holds 2 with 2 << 32. blockStartOf uses it to get back to the start.
    for (uint32_t i = 0; i < pages; ++i)
        m_pageInfo[page + i] = kind == 3 && i > 0 ? 2 | (uint64_t(i) << 32) : uint64_t(kind);
    return true;
}

void GC::clearPageKinds(void* address, uint32_t pages)
{
    const uint64_t page = (reinterpret_cast<uintptr_t>(address) - m_arenaBase) >> 12;
    // Zero is kind 0, so a stale word that points here no longer counts as a heap address. The
    // recorded window does not shrink.
    for (uint32_t i = 0; i < pages; ++i)
        m_pageInfo[page + i] = 0;
}

void GC::freePages(void* address, uint32_t pages)
{
    // A collection leaves both counters alone, since its sweep resets them to zero at the end.
    if (!m_collecting) {
        m_pagesSinceCollection -= pages;
        // Pages given back during a build are most likely its own (a grown array's old copy).
        m_buildPages -= m_buildPages < int64_t(pages) ? m_buildPages : int64_t(pages);
    }
    m_gcPageCount -= pages;
    // The kinds go at once even if the pages wait in a batch, so marking and queries no longer
    // find a block there.
    clearPageKinds(address, pages);
    // A sweep releases blocks by the thousand: they go back to the page heap in batches,
    // each under one taking of its lock.
    if (m_collecting) {
        m_pendingFrees[m_pendingFreeCount++] = address;
        if (m_pendingFreeCount == kPendingFreeSlots)
            flushPendingFrees();
        return;
    }
    m_heap->freePages(address);
}

void GC::flushPendingFrees()
{
    // A collection must end with this call: a last batch smaller than kPendingFreeSlots would
    // otherwise stay away from the page heap.
    if (m_pendingFreeCount)
        m_heap->freePages(m_pendingFrees, m_pendingFreeCount);
    m_pendingFreeCount = 0;
}

// ---- Address queries ----------------------------------------------------------------------

int GC::pageKind(const void* address) const { return pageInfoAt(reinterpret_cast<uintptr_t>(address)) & 3; }

bool GC::contains(const void* address) const { return pageKind(address) != 0; }

// Maps an address anywhere in an object to the object's start. An address outside the heap or in a
// small block's header comes back unchanged, so the result is no proof that an object is there.
void* GC::blockStartOf(const void* address) const
{
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    const uint64_t info = pageInfoAt(a);
    switch (info & 3) {
    case 1: {
        SmallItem item;
        if (!smallItemAt(a, info, item))
            return const_cast<void*>(address);
        return reinterpret_cast<void*>(item.start);
    }
    case 2: {
        // From an address on the third page the stored distance is 2: the page start less 8192 is
        // the first page, and the object follows its header.
        const uintptr_t back = info >> 32;
        return reinterpret_cast<void*>((a & ~uintptr_t(4095)) - back * 4096 + kGCLargeHeaderBytes);
    }
    case 3:
        return reinterpret_cast<void*>((a & ~uintptr_t(4095)) + kGCLargeHeaderBytes);
    default:
        return const_cast<void*>(address);
    }
}

bool GC::hasFinalizerBit(const void* object) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(object);
    const uint64_t info = pageInfoAt(a);
    switch (info & 3) {
    case 1: {
        SmallItem item;
        return smallItemAt(a, info, item) && (nibbleAt(item.bitmap, item.index) & kGCHasFinalizer);
    }
    case 3:
        return GCLargeSpace::headerOf(object)->flags & kGCHasFinalizer;
    default:
        return false;
    }
}

// White means neither queued nor marked. An address that is not an object's start gives false, so
// callers with an interior pointer must go through blockStartOf first.
bool GC::isWhite(const void* address) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    const uint64_t info = pageInfoAt(a);
    switch (info & 3) {
    case 1: {
        SmallItem item;
        if (!smallItemAt(a, info, item) || item.start != a)
            return false;
        return (nibbleAt(item.bitmap, item.index) & (kGCMarked | kGCQueued)) == 0;
    }
    case 3:
        return (a & 4095) == kGCLargeHeaderBytes && (GCLargeSpace::headerOf(address)->flags & (kGCMarked | kGCQueued)) == 0;
    default:
        return false;
    }
}

// Sets and clears mark-state flags of the object that starts at `object`: its nibble in a
// small block's bitmap, or its large header. Addresses in a block's header area (a
// conservative scan can point there) are skipped.
void GC::changeFlags(const void* object, uint8_t set, uint8_t clear)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(object);
    const uint64_t info = pageInfoAt(a);
    switch (info & 3) {
    case 1: {
        SmallItem item;
        if (!smallItemAt(a, info, item))
            return;
        // The set and clear masks must not overlap: a small item has its bits cleared first and
        // set after, a large header the other way round.
        if (clear)
            andNibble(item.bitmap, item.index, static_cast<uint8_t>(~clear));
        orNibble(item.bitmap, item.index, set);
        break;
    }
    case 3: {
        GCLargeHeader* h = GCLargeSpace::headerOf(object);
        h->flags = (h->flags | set) & ~uint32_t(clear);
        break;
    }
    default:
        break;
    }
}

void GC::addFinalizer(const void* object)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(object);
    const uint64_t info = pageInfoAt(a);
    switch (info & 3) {
    case 1: {
        SmallItem item;
        // An item that has the flag already is left alone, so m_finalizable counts it once.
        if (!smallItemAt(a, info, item) || (nibbleAt(item.bitmap, item.index) & kGCHasFinalizer))
            return;
        orNibble(item.bitmap, item.index, kGCHasFinalizer);
        ++smallSpaceOf(info)->m_finalizable;
        break;
    }
    case 3:
        if ((a & 4095) == kGCLargeHeaderBytes)
            GCLargeSpace::headerOf(object)->flags |= kGCHasFinalizer;
        break;
    default:
        break;
    }
}

void GC::setMarkBit(const void* object) { changeFlags(object, kGCMarked, kGCQueued); }

void GC::mark(const void* object) { changeFlags(object, kGCMarked, kGCQueued); }

void GC::setQueued(const void* object) { changeFlags(object, kGCQueued, 0); }

// ---- Marking ------------------------------------------------------------------------------

void GC::markGrey(const void* object) { markGreyInto(object, m_markStack); }

// Queues a white object for scanning. One that holds no pointers has nothing to scan and is marked
// straight away. The address must be the object's start, because the size pushed with it is that
// of the whole item or of all the pages less the header.
void GC::markGreyInto(const void* object, MarkStack& stack)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(object);
    const uint64_t info = pageInfoAt(a);
    switch (info & 3) {
    case 1: {
        SmallItem item;
        if (!smallItemAt(a, info, item))
            break;
        if (item.shape->containsPointers) {
            orNibble(item.bitmap, item.index, kGCQueued);
            stack.push(object, item.shape->itemSize);
        } else {
            andNibble(item.bitmap, item.index, static_cast<uint8_t>(~kGCQueued));
            orNibble(item.bitmap, item.index, kGCMarked);
        }
        break;
    }
    case 3: {
        GCLargeHeader* h = GCLargeSpace::headerOf(object);
        if (h->flags & kGCLargeContainsPointers) {
            h->flags |= kGCQueued;
            stack.push(object, size_t(h->pageCount) * 4096 - kGCLargeHeaderBytes);
        } else {
            setMarkBit(object);
        }
        break;
    }
    default:
        break;
    }
}

void GC::writeBarrier(const void* containerStart, uintptr_t valueWord)
{
    // The low three bits of a stored word may carry a tag and are not part of the address.
    const uintptr_t v = valueWord & ~uintptr_t(7);
    if (!m_marking || v == 0)
        return;
    // Only a store of a white object into a marked container matters, for that container will not
    // be scanned again. A container that is white or queued has its words read when its turn
    // comes.
    if (isMarked(containerStart) && isWhite(reinterpret_cast<void*>(v)))
        markGrey(reinterpret_cast<void*>(v));
}

void GC::recordStoreSlow(const void* slot, uintptr_t word)
{
    // Serves stores for which just the slot is known: the container is found from the slot's page.
    // A slot outside the heap needs nothing, as the stack and the roots are scanned again when the
    // cycle finishes.
    for (GC* g = t_collectors; g; g = g->m_nextOnThread) {
        if (g->m_marking && g->contains(slot)) {
            g->writeBarrier(g->blockStartOf(slot), word);
            return;
        }
    }
}

// Marks the range's own object, then treats each word in it as a possible pointer to the start of
// an object. Pointerless targets are marked on the spot, targets on the same page are scanned by
// recursion and the others are pushed.
void GC::scanRange(const void* start, size_t size, MarkStack& stack)
{
    // A blanked entry: its object was freed while it waited.
    if (!start)
        return;
    m_stats.bytesScanned += size;
    ++m_stats.rangesScanned;
    const uintptr_t s = reinterpret_cast<uintptr_t>(start);
    const uint64_t startInfo = pageInfoAt(s);
    // The object is marked before its words are read, so a pointer back to it finds it done. A
    // root outside the heap has kind 0 and no flags to change.
    if ((startInfo & 3) == 1) {
        SmallItem item;
        if (smallItemAt(s, startInfo, item)) {
            andNibble(item.bitmap, item.index, static_cast<uint8_t>(~kGCQueued));
            orNibble(item.bitmap, item.index, kGCMarked);
        }
    } else if (startInfo & 3) {
        mark(start);
    }
    // The bounds live in locals: the bitmap stores below may alias any member.
    // Words are measured from the lowest recorded page (page aligned), so that one
    // subtraction and one comparison pass over a word that is no heap address.
    const uintptr_t base = m_arenaBase;
    const uintptr_t lowestAddress = base + m_lowest;
    const uint64_t span = m_highest > m_lowest ? m_highest - m_lowest : 0;
    // Shifted by the lowest page, so that the distance used for the range test also indexes the
    // map.
    const uint64_t* const pageInfo = span ? m_pageInfo + (m_lowest >> 12) : m_pageInfo;
    const SpaceShape* const shapes = m_shapes;
    const uintptr_t startPage = s & ~uintptr_t(4095);
    uintptr_t* const seen = m_seen;
    // Reads whole aligned words inside the range: from 0x1003 with size 0x20 it covers 0x1008 up
    // to 0x1020, which is three words.
    uintptr_t p = (s + 7) & ~uintptr_t(7);
    const uintptr_t end = (s + size) & ~uintptr_t(7);
    for (; p < end; p += 8) {
        uintptr_t w;
        std::memcpy(&w, reinterpret_cast<const void*>(p), sizeof w);
        // The subtraction is unsigned, so a word below the window wraps to a huge distance and
        // fails the same test as one above it. Before any page is recorded the span is 0 and no
        // word passes.
        const uint64_t fromLowest = w - lowestAddress;
        if (fromLowest >= span)
            continue;
        const uintptr_t a = w & ~uintptr_t(7);
        // A small cache of addresses already dealt with in this cycle. A collision overwrites the
        // entry and costs a lookup, no more; clearMarks and the frees have to forget entries,
        // since they end what an entry promises.
        uintptr_t& seenEntry = seen[seenIndex(a)];
        if (seenEntry == a)
            continue;
        const uint64_t info = pageInfo[fromLowest >> 12];
        switch (info & 3) {
        case 1: {
            // The item and its nibble come from the page map and the space's shape: the
            // block's own header is not read.
            SmallItem item;
            if (!smallItemIn(shapes, base, a, info, item) || item.start != a)
                break;  // interior pointers keep nothing alive
            seenEntry = a;  // marked or queued from here on
            if (nibbleAt(item.bitmap, item.index) & (kGCMarked | kGCQueued))
                break;
            if (!item.shape->containsPointers) {
                orNibble(item.bitmap, item.index, kGCMarked);
            } else if ((a & ~uintptr_t(4095)) == startPage) {
                // Scanned at once while its page is at hand. The depth is bounded by the number of
                // items in a page, as each is marked on entry and so is not entered again.
                scanRange(reinterpret_cast<void*>(a), item.shape->itemSize, stack);
            } else {
                orNibble(item.bitmap, item.index, kGCQueued);
                stack.push(reinterpret_cast<void*>(a), item.shape->itemSize);
            }
            break;
        }
        case 3: {
            // As with small items, a pointer that is not to the start keeps nothing alive.
            if ((a & 4095) != kGCLargeHeaderBytes)
                break;
            seenEntry = a;
            GCLargeHeader* h = GCLargeSpace::headerOf(reinterpret_cast<void*>(a));
            if (h->flags & (kGCMarked | kGCQueued))
                break;
            if (h->flags & kGCLargeContainsPointers) {
                h->flags |= kGCQueued;
                stack.push(reinterpret_cast<void*>(a), size_t(h->pageCount) * 4096 - kGCLargeHeaderBytes);
            } else {
                h->flags |= kGCMarked;
            }
            break;
        }
        default:
            break;
        }
    }
}

// A word from the stack or the registers: a pointer anywhere inside an object keeps it,
// since optimised code may hold only a derived pointer.
void GC::markInterior(uintptr_t w, MarkStack& stack)
{
    // A word below the arena wraps to a large offset and is refused by the upper bound.
    const uint64_t off = w - m_arenaBase;
    if (off < m_lowest || off >= m_highest)
        return;
    const uint64_t info = m_pageInfo[off >> 12];
    if ((info & 3) == 0)
        return;
    if ((info & 3) == 1) {
        SmallItem item;
        // The item's start is queued and not the word itself: a pointer 20 bytes into a 48-byte
        // item has all 48 bytes scanned.
        if (smallItemAt(w, info, item) && !(nibbleAt(item.bitmap, item.index) & (kGCMarked | kGCQueued)))
            markGreyInto(reinterpret_cast<void*>(item.start), stack);
        return;
    }
    const void* start = blockStartOf(reinterpret_cast<void*>(w));
    if (isWhite(start))
        markGreyInto(start, stack);
}

void GC::drainMarkStack(MarkStack& stack)
{
    for (;;) {
        ScanQueue queue;
        MarkStack::Entry e;
        while (queue.take(stack, e))
            scanRange(e.start, e.size, stack);
        // The walk that recovers lost objects can fill the stack again or overflow once more, so
        // both are repeated until a round ends without overflow.
        if (!stack.overflowed)
            break;
        recoverOverflow(stack);
    }
}

// Objects that could not be pushed stay queued; find them by walking the heap.
void GC::recoverOverflow(MarkStack& stack)
{
    // Cleared before the walk, so that a push failing during it is noticed by drainMarkStack. Each
    // object found is marked by its scan, so the rounds make progress even if the stack cannot
    // grow.
    stack.overflowed = false;
    // Plain spaces are left out, because an object without pointers is marked without being
    // queued.
    for (int c = 0; c < kGCSizeClassCount; ++c) {
        GCSmallSpace* s = m_scanned[c];
        for (uint32_t n = 0; n < s->m_entryCount; ++n) {
            if (!s->m_blocks[n].page)
                continue;
            GCBlockHeader* b = s->block(s->m_blocks[n].page);
            uint8_t* bm = s->bitmapOf(b);
            const uint32_t limit = s->liveLimit(b);
            for (uint32_t i = 0; i < limit; ++i) {
                if ((nibbleAt(bm, i) & (kGCMarked | kGCQueued)) == kGCQueued)
                    scanRange(reinterpret_cast<char*>(b) + b->firstItem + i * b->itemSize, b->itemSize, stack);
            }
        }
    }
    for (uint32_t n = m_large->m_head; n;) {
        GCLargeHeader* h = m_large->header(n);
        n = h->next;
        if ((h->flags & (kGCMarked | kGCQueued)) == kGCQueued)
            scanRange(reinterpret_cast<char*>(h) + kGCLargeHeaderBytes, size_t(h->pageCount) * 4096 - kGCLargeHeaderBytes, stack);
    }
}

void GC::scanRoots(MarkStack& stack)
{
    // The caller holds m_rootLock, which guards this list.
    for (ScanRoot* r = m_roots; r; r = r->m_next)
        scanRange(r->m_start, r->m_size, stack);
}

void GC::scanStack(MarkStack& stack)
{
    markStackWords(stack);
    drainMarkStack(stack);
}

__attribute__((noinline, no_sanitize_address, no_sanitize_thread)) void GC::markStackWords(MarkStack& stack)
{
    // Callee-saved registers may hold the only copy of a pointer: spill them into this
    // frame so that the scan from the stack pointer upwards sees them.
    uintptr_t regs[6];
#if defined(__x86_64__)
    asm volatile(
        "movq %%rbx, 0(%0)\n\t"
        "movq %%rbp, 8(%0)\n\t"
        "movq %%r12, 16(%0)\n\t"
        "movq %%r13, 24(%0)\n\t"
        "movq %%r14, 32(%0)\n\t"
        "movq %%r15, 40(%0)\n\t"
        :
        : "r"(regs)
        : "memory");
#else
    // Makes the compiler save the callee-saved registers in this frame, where the scan of the
    // stack finds them; the array itself is then just zeroed.
    __builtin_unwind_init();
    std::memset(regs, 0, sizeof regs);
#endif
    uintptr_t sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // The array may lie below the frame address, so the scan starts at the lower of the two.
    if (reinterpret_cast<uintptr_t>(regs) < sp)
        sp = reinterpret_cast<uintptr_t>(regs);
    sp &= ~uintptr_t(7);
    // Keeps the deepest point a scan has started from, for clearStaleStack.
    if (m_stackLowWater == 0 || sp < m_stackLowWater)
        m_stackLowWater = sp;
    // Looked at separately, so the registers count even if the stack loop below does not run.
    for (int i = 0; i < 6; ++i)
        markInterior(regs[i], stack);
    if (m_stackTop > sp) {
        m_stats.bytesScanned += m_stackTop - sp;
        ++m_stats.rangesScanned;
        for (uintptr_t p = sp; p + 8 <= m_stackTop; p += 8)
            markInterior(*reinterpret_cast<const uintptr_t*>(p), stack);
    }
}

// The stack is read before the roots: scanning the roots leaves their words in dead
// stack slots, and the stack scan would take those for pointers held by the program.
void GC::markRoots()
{
    // A full collection traces with a stack of its own, whose memory goes when this returns.
    MarkStack stack;
    markStackWords(stack);
    m_rootLock.acquire();
    scanRoots(stack);
    m_rootLock.release();
    drainMarkStack(stack);
}

void GC::clearMarks()
{
    // A remembered address would let scanRange pass over an object that is now white again.
    forgetAllSeen();
    for (int i = 0; i < kGCSizeClassCount; ++i) {
        m_scanned[i]->clearMarks();
        m_plain[i]->clearMarks();
    }
    m_large->clearMarks();
}

void GC::removeFromMarkStack(const void* object)
{
    // The entry is blanked in place, which keeps the order of the others; scanRange skips it. The
    // first match is enough, as an object is queued when it is white and so is pushed once.
    for (uint32_t i = 0; i < m_markStack.count; ++i) {
        if (m_markStack.entries[i].start == object) {
            m_markStack.entries[i].start = nullptr;
            return;
        }
    }
}

// ---- Collection ---------------------------------------------------------------------------

void GC::collect()
{
    // A finalizer or observer can come back here through an allocation; the collection under way
    // goes on undisturbed.
    if (m_collecting)
        return;
    if (m_marking) {
        // An incremental cycle is dropped, not finished: its marks are cleared below and the heap
        // is traced afresh.
        setMarking(false);
        m_markStack.count = 0;
        m_markStack.overflowed = false;
    }
    PauseTimer pause(this, 0);
    m_collecting = true;
    // The order is fixed: old marks go first, tracing sets new ones, and the sweep relies on them.
    clearMarks();
    markRoots();
    zeroStackBelow(kMarkingStackScrub);
    sweep(false);
    m_collecting = false;
    setMarking(false);
}

void GC::startIncrementalCollection()
{
    if (m_collecting || m_marking)
        return;
    PauseTimer pause(this, 0);
    // Lets clearStaleStack do its work once more in this cycle.
    m_staleStackCleared = false;
    // The barrier is on before the first object is marked, so a store into a marked object is
    // noticed from the start.
    setMarking(true);
    clearMarks();
    const uint64_t t0 = now();
    m_rootLock.acquire();
    // The roots give the first grey objects. The machine stack changes all the time and is left
    // for finishIncrementalCollection.
    scanRoots(m_markStack);
    m_rootLock.release();
    m_stats.markingTime += now() - t0;
    incrementalMark(kSliceMilliseconds);
}

void GC::incrementalMark(uint32_t milliseconds)
{
    if (!m_marking || m_collecting)
        return;
    PauseTimer whole(this, 0);
    ++m_stats.markingIncrements;
    const uint64_t t1 = now();
    if (m_markStack.empty()) {
        // Marking is done: the next slice finishes the cycle.
        finishIncrementalCollection();
    } else {
        PauseTimer loop(this, 0);
        const uint64_t deadline = t1 + uint64_t(milliseconds) * ticksPerSecond() / 1000;
        ScanQueue queue;
        MarkStack::Entry e;
        while (!m_markStack.empty() || queue.size()) {
            // Entries in the queue have left the stack but still need scanning, so both are
            // counted; with 30 on the stack and 8 in the queue the batch is 38.
            const uint32_t waiting = m_markStack.count + queue.size();
            uint32_t n = waiting < kMarkBatch ? waiting : kMarkBatch;
            while (n-- && queue.take(m_markStack, e))
                scanRange(e.start, e.size, m_markStack);
            if (now() >= deadline)
                break;
        }
        // These objects are flagged as queued but are no longer on the stack. Without this they
        // would not be scanned in the next slice.
        queue.giveBack(m_markStack);
        zeroStackBelow(kMarkingStackScrub);
    }
    m_stats.markingTime += now() - t1;
}

void GC::finishIncrementalCollection()
{
    if (!m_marking || m_collecting)
        return;
    {
        PauseTimer pause(this, 0);
        // The program ran between the slices, so the stack is read now and the roots once more,
        // both in one pause with the rest of the marking. The stack comes first, as in markRoots.
        markStackWords(m_markStack);
        m_rootLock.acquire();
        scanRoots(m_markStack);
        m_rootLock.release();
        drainMarkStack(m_markStack);
        zeroStackBelow(kMarkingStackScrub);
    }
    // The marking pause ended with its block, so the sweep is measured as a pause of its own.
    PauseTimer pause(this, 1);
    m_collecting = true;
    sweep(false);
    m_collecting = false;
    setMarking(false);
}

void GC::sweep(bool final)
{
    ++m_stats.sweeps;
    // The zero-count table empties: tracing decides about everything in it now.
    for (uint32_t i = 0; i < m_zeroTop; ++i) {
        // Without the flag the object may enter the table again later; the reap list is emptied in
        // the same way.
        if (CountedObject* o = m_zeroTable[i])
            o->refWordRef() &= ~CountedObject::kInZeroCountTable;
        m_zeroTable[i] = nullptr;
    }
    m_zeroTop = 0;
    for (uint32_t i = 0; i < m_reapCount; ++i) {
        if (CountedObject* o = m_reapList[i])
            o->refWordRef() &= ~CountedObject::kInZeroCountTable;
    }
    m_reapCount = 0;

    // Handles are cleared before finalizers run, so a finalizer cannot reach a dying object
    // through one. The next handle is read first, in case cleared() unlinks this one.
    for (WeakHandle* w = m_weakHandles; w;) {
        WeakHandle* next = w->m_next;
        if (w->m_target && !isMarked(w->m_target)) {
            w->m_target = nullptr;
            w->cleared();
        }
        w = next;
    }
    for (CollectionObserver* o = m_observers; o;) {
        CollectionObserver* next = o->m_next;
        o->presweep();
        o = next;
    }
    for (int i = 0; i < kGCSizeClassCount; ++i)
        m_scanned[i]->finalize();
    m_large->finalize();
    // After an incremental cycle the barrier is still on while finalizers run, and objects they
    // made grey must be traced before the spaces are swept. The final sweep keeps nothing, so it
    // skips this.
    if (!final)
        drainMarkStack(m_markStack);
    for (int i = 0; i < kGCSizeClassCount; ++i) {
        m_scanned[i]->sweep(final);
        m_plain[i]->sweep(final);
    }
    m_large->sweep();
    flushPendingFrees();
    setMarking(false);
    for (CollectionObserver* o = m_observers; o;) {
        CollectionObserver* next = o->m_next;
        o->postsweep();
        o = next;
    }
    m_pagesSinceCollection = 0;
    m_buildPages = 0;
    // Swept memory can be handed out again at the same addresses, so none may be remembered as
    // marked.
    forgetAllSeen();
}

namespace {
// Grows the stack down by bytes and zeroes it with stores the compiler must keep.
__attribute__((noinline, no_sanitize_address)) void zeroStackBelow(size_t bytes)
{
    // The block lies below the caller's frame and goes on return, leaving zeros behind. If this
    // were inlined, the block would stay part of the caller's frame until that returned.
    volatile uintptr_t* p = static_cast<volatile uintptr_t*>(alloca(bytes));
    for (size_t i = 0; i < bytes / sizeof(uintptr_t); ++i)
        p[i] = 0;
}
}  // namespace

__attribute__((noinline)) void GC::clearStaleStack()
{
    if (m_staleStackCleared || m_stackLowWater == 0)
        return;
    m_staleStackCleared = true;
    const uintptr_t sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // Clears from here down to the deepest point a scan has started from, at most 8 MiB. If the
    // stack is now as deep as that, nothing stale lies between.
    if (m_stackLowWater < sp) {
        size_t bytes = sp - m_stackLowWater;
        if (bytes > (size_t(8) << 20))
            bytes = size_t(8) << 20;
        zeroStackBelow(bytes);
    }
}

// ---- Reference counts ---------------------------------------------------------------------

void CountedObject::enterZeroCountTable()
{
    // Storing the whole word leaves a count of 0 and the table flag, which forgetZeroCountEntry
    // tests before it searches.
    m_refWord = kInZeroCountTable;
    GC::ofObject(this)->addToZeroCountTable(this);
}

void GC::addToZeroCountTable(CountedObject* object)
{
    if (m_collecting || !m_zeroTable) {
        // The sweep under way decides about it; leave it free to enter the table later.
        object->refWordRef() &= ~CountedObject::kInZeroCountTable;
        return;
    }
    m_zeroTable[m_zeroTop++] = object;
    // Tested after the store, so there is a free slot on each entry. A full table is emptied by a
    // collection, but while reaping its entries are moved to the reap list instead, since the
    // running reap loop takes them from there.
    if (m_zeroTop == kZeroCountTableSlots) {
        if (m_reaping)
            drainZeroCountTable();
        else
            collect();
    }
}

// Starts at 1000 slots and doubles. On failure the old list stays whole and false tells the caller
// to leave the object to tracing.
bool GC::pushReap(CountedObject* object)
{
    if (m_reapCount == m_reapCapacity) {
        const uint32_t capacity = m_reapCapacity ? m_reapCapacity * 2 : 1000;
        auto* grown = static_cast<CountedObject**>(memAlloc(size_t(capacity) * sizeof(CountedObject*)));
        if (!grown)
            return false;
        if (m_reapCount)
            std::memcpy(grown, m_reapList, size_t(m_reapCount) * sizeof(CountedObject*));
        memFree(m_reapList);
        m_reapList = grown;
        m_reapCapacity = capacity;
    }
    m_reapList[m_reapCount++] = object;
    return true;
}

void GC::drainZeroCountTable()
{
    while (m_zeroTop) {
        CountedObject* o = m_zeroTable[--m_zeroTop];
        m_zeroTable[m_zeroTop] = nullptr;
        if (!o)
            continue;
        // An object moved to the reap list keeps its flag, so a free before its turn still finds
        // and blanks the entry.
        if ((o->refWord() & (CountedObject::kCountMask | CountedObject::kSticky)) != 0 || !pushReap(o)) {
            // Referenced again (or no room to reap it now: tracing will find it).
            o->refWordRef() &= ~CountedObject::kInZeroCountTable;
        }
    }
}

void GC::clearWeakHandlesOf(const void* object)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(object);
    const uint64_t info = pageInfoAt(a);
    bool flagged = false;
    switch (info & 3) {
    case 1: {
        SmallItem item;
        flagged = smallItemAt(a, info, item) && (nibbleAt(item.bitmap, item.index) & kGCHasWeakHandles);
        break;
    }
    case 3:
        flagged = GCLargeSpace::headerOf(object)->flags & kGCLargeHasWeakHandles;
        break;
    default:
        break;
    }
    if (!flagged)
        return;
    for (WeakHandle* w = m_weakHandles; w;) {
        WeakHandle* next = w->m_next;
        if (w->m_target == object) {
            // The target is null before the callback runs, so the callback sees a handle that is
            // already empty.
            w->m_target = nullptr;
            w->cleared();
        }
        w = next;
    }
}

void GC::reapZeroCountTable()
{
    // A destructor run by the loop below may call this again; the outer call handles what it adds.
    if (m_reaping)
        return;
    m_reaping = true;
    // Destructors can drop the last reference to other objects, which then enter the table, so the
    // rounds go on until the table stays empty.
    while (m_zeroTop) {
        drainZeroCountTable();
        while (m_reapCount) {
            CountedObject* o = m_reapList[--m_reapCount];
            if (!o)
                continue;
            // Tested again, because a destructor or observer that ran since the drain may have
            // taken a reference.
            if ((o->refWord() & (CountedObject::kCountMask | CountedObject::kSticky)) != 0) {
                o->refWordRef() &= ~CountedObject::kInZeroCountTable;
                continue;
            }
            // Observers see the object whole; its weak handles are cleared next, and both come
            // before the destructor.
            for (CollectionObserver* ob = m_observers; ob;) {
                CollectionObserver* next = ob->m_next;
                ob->reaped(o);
                ob = next;
            }
            clearWeakHandlesOf(o);
            o->~CountedObject();
            const uintptr_t a = reinterpret_cast<uintptr_t>(o);
            const uint64_t info = pageInfoAt(a);
            const int kind = info & 3;
            SmallItem item;
            if (!m_collecting) {
                freeObjectMemory(o);
            } else if (kind == 1) {
                // Left for the sweep under way: it must not be finalized a second time.
                if (smallItemAt(a, info, item))
                    andNibble(item.bitmap, item.index, static_cast<uint8_t>(~kGCHasFinalizer));
            } else if (kind == 3) {
                GCLargeSpace::headerOf(o)->flags &= ~uint32_t(kGCHasFinalizer);
            }
        }
    }
    m_reaping = false;
}

void GC::reapKeeping(CountedObject* const* objects, size_t count)
{
    // The extra count makes the drain pass over these objects; the release afterwards takes it
    // back.
    for (size_t i = 0; i < count; ++i) {
        if (objects[i])
            objects[i]->addRef();
    }
    reapZeroCountTable();
    for (size_t i = 0; i < count; ++i) {
        if (objects[i])
            objects[i]->release();
    }
}

size_t GC::objectCount() const
{
    size_t count = 0;
    for (int c = 0; c < kGCSizeClassCount; ++c) {
        for (const GCSmallSpace* s : {m_scanned[c], m_plain[c]}) {
            for (uint32_t n = 0; n < s->m_entryCount; ++n) {
                if (!s->m_blocks[n].page)
                    continue;
                const GCBlockHeader* b = s->block(s->m_blocks[n].page);
                // Starts from the items handed out in the block and takes off the length of its
                // free list: 40 handed out with 3 on the list makes 37. The list is linked by
                // offsets within the page, and 0 ends it.
                count += s->liveLimit(b);
                const char* page = reinterpret_cast<const char*>(b);
                for (uint32_t item = b->freeHead; item;) {
                    --count;
                    uint64_t next;
                    std::memcpy(&next, page + item, sizeof next);
                    item = static_cast<uint32_t>(next);
                }
            }
        }
    }
    for (uint32_t n = m_large->m_head; n; n = m_large->header(n)->next)
        ++count;
    return count;
}

// Reports objects in the zero-count table that the roots or the heap still reach, meaning that
// something holds them without counting. It answers 0 unless the collector is idle.
size_t GC::findUncountedHolds(void (*report)(CountedObject*, void*), void* context)
{
    if (m_collecting || m_marking || m_reaping || m_zeroTop == 0)
        return 0;
    // Explicit frees are ignored and no cycle starts while this is set, which also holds for
    // whatever the report callback does.
    m_collecting = true;
    clearMarks();
    MarkStack stack;
    m_rootLock.acquire();
    // The machine stack is left out on purpose, so an object reached from a local variable alone
    // is not reported.
    scanRoots(stack);
    m_rootLock.release();
    drainMarkStack(stack);
    size_t found = 0;
    for (uint32_t i = 0; i < m_zeroTop; ++i) {
        CountedObject* o = m_zeroTable[i];
        if (o && (o->refWord() & (CountedObject::kCountMask | CountedObject::kSticky)) == 0 && isMarked(o)) {
            ++found;
            if (report)
                report(o, context);
        }
    }
    // Nothing is swept, so the marks made for this check are removed again.
    clearMarks();
    flushPendingFrees();
    m_collecting = false;
    return found;
}

// ---- Statistics ---------------------------------------------------------------------------

size_t GC::formatStats(char* buffer, size_t capacity) const
{
    const uint64_t f = ticksPerSecond();
    const uint64_t pauseMillis = m_stats.longestPause * 1000 / f;
    int32_t markRate = 0;
    if (m_stats.markingTime) {
        const double micros = double(m_stats.markingTime) * 1000000.0 / double(f);
        // Bytes per microsecond equal megabytes per second: 5,000,000 bytes in 2,000 microseconds
        // give 2500.
        if (micros > 0)
            markRate = static_cast<int32_t>(static_cast<int64_t>(double(m_stats.bytesScanned) / micros));
    }
    const uint64_t average = m_stats.rangesScanned ? m_stats.bytesScanned / m_stats.rangesScanned : 0;
    int n = std::snprintf(buffer, capacity,
                          "GC Pause (%s): %d millis\n"
                          "Mark rate: %d mb/s\n"
                          "Average item size: %d bytes\n"
                          "Items marked: %d\n"
                          "Marking increments: %d\n"
                          "Sweeps: %d\n",
                          m_stats.longestPauseKind == 1 ? "sweep" : "mark",
                          static_cast<int32_t>(static_cast<uint32_t>(pauseMillis)), markRate,
                          static_cast<int32_t>(static_cast<uint32_t>(average)),
                          static_cast<int32_t>(m_stats.rangesScanned), static_cast<int32_t>(m_stats.markingIncrements),
                          static_cast<int32_t>(m_stats.sweeps));
    // snprintf returns the length the whole text needs, which can exceed capacity if the buffer is
    // too small; an error counts as 0.
    return n < 0 ? 0 : static_cast<size_t>(n);
}

bool GC::writeStatsFile(const char* path) const
{
    // The six lines come to fewer than 200 characters even with the longest numbers, so the text
    // fits and its length can be used for the write.
    char text[512];
    const size_t n = formatStats(text, sizeof text);
    std::FILE* f = std::fopen(path, "w+");
    if (!f)
        return false;
    const bool ok = std::fwrite(text, 1, n, f) == n;
    // The file is closed whether or not the write worked, and a failure when the last data is
    // flushed also gives false.
    return std::fclose(f) == 0 && ok;
}

void writeGcStats(GC* gc)
{
    if (gc)
        gc->writeStatsFile("gcstats.txt");
}

// ---- Operators of collected records ---------------------------------------------------------

void* gcAllocWithExtra(size_t size, GC* gc, size_t extra) { return gc->alloc(size + extra, kGCAllFlags); }
// The new object goes to the collector that holds the given object, so the caller need not know
// which that is.
void* gcAllocBeside(size_t size, const void* object, size_t extra) { return gcAllocWithExtra(size, GC::ofObject(object), extra); }
void gcFree(void* object)
{
    if (object)
        GC::ofObject(object)->free(object);
}

// Being noexcept, it may return null; the new expression then gives null without running the
// constructor.
void* GCObject::operator new(size_t size, GC* gc, size_t extra) noexcept { return gcAllocWithExtra(size, gc, extra); }
void GCObject::operator delete(void* p) { gcFree(p); }
// Matches the operator new with a collector and is called if the constructor throws, so the memory
// goes back.
void GCObject::operator delete(void* p, GC*, size_t) { gcFree(p); }
void* GCObject::operator new(size_t size, const void* besideObject, size_t extra) noexcept { return gcAllocBeside(size, besideObject, extra); }
void GCObject::operator delete(void* p, const void*, size_t) { gcFree(p); }

}  // namespace vx
