#pragma once

// The garbage collector of one core player: a conservative, incremental mark-and-sweep
// heap of collected records, plus reference counts with a zero-count table.
//
// Allocation
//   gc->alloc(size, flags) returns 8-byte aligned memory or null. Flags:
//     kGCCleared (1)          the memory must read as zero (small objects always do)
//     kGCContainsPointers (2) the object is scanned word by word when marked
//     kGCFinalized (4)        the object starts with a GCFinalized base; its virtual
//                             destructor runs (without freeing) before it is reclaimed
//   Records derived from GCObject are made with `new (gc) T(...)` (flags 7) and may be
//   released early with `delete p` (gcFree).
//
// Where collected pointers may live
//   Only in collected blocks, in ScanRoot ranges, or on the stack of the thread that owns
//   the GC (the thread that made it). Words that equal the exact start of an object (low
//   three bits ignored) keep it alive; from the stack and registers, pointers into the
//   middle of an object keep it alive too. Nothing else is scanned: not STL containers,
//   statics, lambdas, other threads' stacks or memAlloc blocks that are not roots.
//
// Storing into collected records (write barrier)
//   While an incremental cycle runs, every store of a pointer or value word into a
//   collected record must be announced: use GCPointer/GCRef (runtime/GCRef.h) or call
//   GC::recordStore(slotAddress, word) after storing. The test is one thread-local load
//   when no cycle runs.
//
// Reference counts
//   CountedObject carries the reference word (its second word): bits 0-15 the count,
//   bit 30 sticky/pinned, bit 31 "in the zero-count table"; bits 16-29 belong to the
//   derived record. An object whose count falls to 0 enters the zero-count table and is
//   destroyed and freed by reapZeroCountTable at the next safe point unless its count rose
//   again in between.

#include "runtime/Assert.h"
#include "runtime/GCSpace.h"
#include "runtime/PageHeap.h"
#include "runtime/SpinLock.h"
#include "runtime/SystemHeapObject.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace vx {

class GC;
class GCSmallSpace;
class GCLargeSpace;
class ScanRoot;
class WeakHandle;
class CollectionObserver;
class CountedObject;

enum GCAllocFlags : uint32_t {
    kGCCleared = 1,
    kGCContainsPointers = 2,
    kGCFinalized = 4,
    kGCAllFlags = 7,
};

inline constexpr int kGCSizeClassCount = 40;
inline constexpr uint32_t kGCMaxSmallSize = 1968;
inline constexpr uint32_t kGCLargeHeaderBytes = 16;
inline constexpr uint32_t kZeroCountTableSlots = 2048;

namespace detail {
inline constexpr uint16_t kGCClassSizes[kGCSizeClassCount] = {
    8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 128,
    144, 160, 168, 176, 184, 192, 200, 216, 224, 240, 256, 280, 296, 328, 352, 392,
    432, 488, 560, 656, 784, 984, 1312, 1968};

// The smallest class for every size up to 1968, indexed by (size - 1) / 8.
struct GCClassTable {
    uint8_t bySize[kGCMaxSmallSize / 8];
};
constexpr GCClassTable makeGCClassTable()
{
    GCClassTable t{};
    int c = 0;
    for (uint32_t i = 0; i < kGCMaxSmallSize / 8; ++i) {
        const uint32_t size = (i + 1) * 8;
        while (kGCClassSizes[c] < size)
            ++c;
        t.bySize[i] = static_cast<uint8_t>(c);
    }
    return t;
}
inline constexpr GCClassTable kGCClassTable = makeGCClassTable();
}  // namespace detail

// Base of collected records with a finalizer. The collector finalizes an object by calling
// this destructor (never operator delete); the base must sit at the object's start.
class GCFinalized {
public:
    virtual ~GCFinalized() = default;
};

// Base of collected records made with `new (gc) T` or `new (gc, extra) T`.
class GCObject : public GCFinalized {
public:
    // Null when memory is exhausted (the constructor then does not run).
    static void* operator new(size_t size, GC* gc, size_t extra = 0) noexcept;
    static void operator delete(void* p);
    static void operator delete(void* p, GC*, size_t);
    // A record on the same collector as another collected object.
    static void* operator new(size_t size, const void* besideObject, size_t extra) noexcept;
    static void operator delete(void* p, const void*, size_t);
};

// A collected record with a reference count in its second word.
class CountedObject : public GCObject {
public:
    static constexpr uint32_t kCountMask = 0xFFFF;
    static constexpr uint32_t kSticky = 0x40000000;
    static constexpr uint32_t kInZeroCountTable = 0x80000000;

    uint32_t refWord() const { return m_refWord; }
    uint32_t& refWordRef() { return m_refWord; }
    uint32_t refCount() const { return m_refWord & kCountMask; }

    // Takes a reference; a count that reaches 0xFFFF becomes sticky instead.
    void addRef()
    {
        if (m_refWord & kSticky)
            return;
        if ((m_refWord & kCountMask) == kCountMask)
            m_refWord |= kSticky;
        else
            ++m_refWord;
    }
    // Drops a reference; at count 0 the object enters its collector's zero-count table.
    void release()
    {
        if (m_refWord & kSticky)
            return;
        if ((m_refWord & kCountMask) == 0)
            return;  // never underflow into the flag bits
        if (--m_refWord == 0)
            enterZeroCountTable();
    }

protected:
    uint32_t m_refWord = 0;

private:
    void enterZeroCountTable();
};

// gcAllocWithExtra: the allocation operator of collected records (flags 7).
void* gcAllocWithExtra(size_t size, GC* gc, size_t extra);
// The same on the collector that owns a given collected object.
void* gcAllocBeside(size_t size, const void* object, size_t extra);
// Releases a collected object early (on the collector found from its page).
void gcFree(void* object);

namespace detail {
// Number of collectors of this thread that are in an incremental marking cycle.
// Constant-initialised: reading it needs no thread-local initialisation call.
extern constinit thread_local uint32_t t_markingCollectors;
}

struct GCStats {
    uint64_t bytesScanned = 0;
    uint64_t markingTime = 0;      // ticks of GC::ticksPerSecond()
    uint32_t markingIncrements = 0;
    uint32_t rangesScanned = 0;
    uint32_t sweeps = 0;
    uint64_t longestPause = 0;     // ticks
    uint32_t longestPauseKind = 0; // 0 marking, 1 sweeping
};

struct MarkStack {
    struct Entry {
        const void* start;
        size_t size;
    };
    uint32_t count = 0;
    uint32_t capacity = 0;
    Entry* entries = nullptr;
    bool overflowed = false;  // an entry could not be pushed: its object stays queued

    ~MarkStack();
    bool push(const void* start, size_t size)
    {
        if (start && count < capacity) {
            entries[count++] = Entry{start, size};
            return true;
        }
        return pushSlow(start, size);
    }
    bool pushSlow(const void* start, size_t size);  // grows the stack
    bool empty() const { return count == 0; }
};

class GC : public SystemHeapObject {
public:
    // Makes a collector on the calling thread (its owner thread) over a page heap
    // (null: the process-wide one).
    explicit GC(PageHeap* heap = nullptr);
    ~GC() override;
    GC(const GC&) = delete;
    GC& operator=(const GC&) = delete;

    // ---- Allocation -------------------------------------------------------------------
    // Small objects come from the current block of their class's space inline; a new
    // block, a sweep still owed, a large object, a collecting step under way (which marks
    // what it makes) and stress mode take allocSlow.
    void* alloc(size_t size, uint32_t flags)
    {
        VX_DEBUG_ASSERT(onOwnerThread());
        if (size - 1 < kGCMaxSmallSize && !m_collecting && !m_stress) {
            const int c = detail::kGCClassTable.bySize[(size - 1) / 8];
            GCSmallSpace* s = (flags & (kGCContainsPointers | kGCFinalized)) ? m_scanned[c] : m_plain[c];
            if (void* p = s->allocFast(flags))
                return p;
        }
        return allocSlow(size, flags);
    }
    void free(void* object);
    // The collector of an object start (the first word of its page).
    static GC* ofObject(const void* objectStart)
    {
        return *reinterpret_cast<GC* const*>(reinterpret_cast<uintptr_t>(objectStart) & ~uintptr_t(4095));
    }
    // The collector of this thread whose heap holds the address (any address inside an
    // object, including later pages of large objects), or null.
    static GC* owning(const void* address);

    // ---- Address queries --------------------------------------------------------------
    bool contains(const void* address) const;
    void* blockStartOf(const void* address) const;
    // Inline: sweeps of weak tables ask it for every entry.
    bool isMarked(const void* object) const
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(object);
        const uint64_t info = pageInfoAt(a);
        if ((info & 3) == 1) {
            SmallItem item;
            return smallItemAt(a, info, item) && ((item.bitmap[item.index >> 1] >> ((item.index & 1) * 4)) & kGCMarked);
        }
        return (info & 3) == 3 && (GCLargeSpace::headerOf(object)->flags & kGCMarked);
    }
    bool isWhite(const void* address) const;
    bool isQueued(const void* object) const { return !isMarked(object) && !isWhite(object); }
    void setMarkBit(const void* object);
    void mark(const void* object);
    void setQueued(const void* object);
    void changeFlags(const void* object, uint8_t set, uint8_t clear);
    // Page kind of an address: 0 none, 1 small block, 2 later page of a large object,
    // 3 first page of a large object.
    int pageKind(const void* address) const;
    bool hasFinalizerBit(const void* object) const;
    // Gives an object made without kGCFinalized its finalizer bit, once it holds something
    // its destructor must release (the object starts with a GCFinalized base and was made
    // with kGCContainsPointers: only those spaces run finalizers).
    void addFinalizer(const void* object);

    // ---- Collection -------------------------------------------------------------------
    void collect();
    void startIncrementalCollection();
    void incrementalMark(uint32_t milliseconds);
    void finishIncrementalCollection();
    void writeBarrier(const void* containerStart, uintptr_t valueWord);
    void markGrey(const void* object);
    // Called at the start of every frame tick: zeroes stack left behind by deep calls.
    void clearStaleStack();

    // Announces that word was (or is about to be) stored at slot. Does nothing unless a
    // collector of this thread is marking and the slot lies in its heap.
    static void recordStore(const void* slot, uintptr_t word)
    {
        if (detail::t_markingCollectors == 0 || (word & ~uintptr_t(7)) == 0)
            return;
        recordStoreSlow(slot, word);
    }
    template <class T>
    static void recordStore(const void* slot, T* pointer) { recordStore(slot, reinterpret_cast<uintptr_t>(pointer)); }

    // Collector internals, public for the spaces and for tests.
    void scanRange(const void* start, size_t size, MarkStack& stack);
    void drainMarkStack(MarkStack& stack);
    void scanStack(MarkStack& stack);
    void markRoots();
    void clearMarks();
    void sweep(bool final);
    void* allocBlock(uint32_t pages, int kind, bool cleared);
    void freePages(void* address, uint32_t pages);

    // ---- Reference counts ---------------------------------------------------------------
    void addToZeroCountTable(CountedObject* object);
    void drainZeroCountTable();
    void reapZeroCountTable();
    // Reaps while keeping the given objects alive (the safe point at the end of the
    // outermost script thread, with the objects on the operand stack): each count is raised
    // by one first and lowered again afterwards (sticky objects are left alone), so an
    // object whose only holders are uncounted survives, and a saturated count never
    // becomes countable again.
    void reapKeeping(CountedObject* const* objects, size_t count);
    // A developer check before reaping: marks what the registered roots reach (not the
    // stack) and calls report for every object of the zero-count table whose count is 0 and
    // that was reached: a live record holds it without counting it, and reaping would free
    // it under its holder. Nothing happens during a collection or an incremental cycle; the
    // marks are cleared afterwards. Returns the number of such objects.
    size_t findUncountedHolds(void (*report)(CountedObject* object, void* context), void* context);
    uint32_t zeroCountTableSize() const { return m_zeroTop; }

    // ---- Building -----------------------------------------------------------------------
    // While code builds one structure that stays reachable as it grows (a document parsed
    // into its tree), everything it allocates is live: a cycle started by that growth
    // would reclaim nothing of it and only mark the growing structure again, once for
    // every quarter the heap grows. Between beginBuild and endBuild the pages the build
    // takes do not count towards starting a cycle; pages taken before it still do (so
    // garbage left from earlier work is collected during a build as before), a cycle
    // under way advances and finishes as usual, and once the outermost build ends its
    // pages count like any others. Builds nest. Use GCBuildScope.
    void beginBuild() { ++m_buildDepth; }
    void endBuild();
    bool isBuilding() const { return m_buildDepth != 0; }

    // ---- State --------------------------------------------------------------------------
    bool isMarking() const { return m_marking; }
    bool isCollecting() const { return m_collecting; }
    bool isReaping() const { return m_reaping; }
    void* owner() const { return m_owner; }
    void setOwner(void* owner) { m_owner = owner; }
    PageHeap* pageHeap() const { return m_heap; }
    const GCStats& stats() const { return m_stats; }
    int64_t pagesSinceCollection() const { return m_pagesSinceCollection; }
    uint32_t gcPageCount() const { return m_gcPageCount; }
    // Objects the heap holds: allocated and not freed since (dead objects that no sweep has
    // reached yet count too). Walks every block; for statistics and tests.
    size_t objectCount() const;
    MarkStack& markStack() { return m_markStack; }

    // Process-wide choice between incremental (default) and stop-the-world collection.
    static void setIncremental(bool incremental);
    static bool incremental();
    // Collect before every allocation (on by default in VX_GC_STRESS builds, where it finds
    // collected pointers kept where the collector does not look). Tests that count or time
    // collections switch it off for their collector.
    void setStressMode(bool on) { m_stress = on; }
    bool stressMode() const { return m_stress; }

    static uint64_t ticksPerSecond() { return 1000000000ull; }
    static uint64_t now();

    // Writes the statistics text to a file; false when it cannot be written.
    bool writeStatsFile(const char* path) const;
    // The statistics text itself (what writeGcStats puts in "gcstats.txt").
    size_t formatStats(char* buffer, size_t capacity) const;

private:
    friend class GCSmallSpace;
    friend class GCLargeSpace;
    friend class ScanRoot;
    friend class WeakHandle;
    friend class CollectionObserver;
    friend class PauseTimer;

    static void recordStoreSlow(const void* slot, uintptr_t word);
    void* allocSlow(size_t size, uint32_t flags);
    bool onOwnerThread() const;
    void setMarking(bool on);
    void* allocPolicyPages(uint32_t pages, bool cleared);
    int64_t pagesTowardsCycle() const;
    void flushPendingFrees();
    bool recordPages(void* address, uint32_t pages, int kind);
    void clearPageKinds(void* address, uint32_t pages);
    bool inRecordedRange(uintptr_t address) const
    {
        return address - m_arenaBase - m_lowest <= m_highest - m_lowest;
    }
    // What the page map holds for each page of the arena, by arena offset / 4096:
    //   bits 0-1   the page kind (see pageKind)
    //   bits 8-15  a small block's space index (0..39 scanned, 40..79 plain)
    //   bits 32-63 a small block's bitmap (arena offset); on a later page of a large
    //              object, the number of pages back to its first page
    // Marking finds an item's index and nibble from this word and its space's shape alone,
    // without reading the block's header.
    static uint64_t smallPageInfo(int spaceIndex, uint32_t bitmap)
    {
        return 1 | (uint64_t(spaceIndex) << 8) | (uint64_t(bitmap) << 32);
    }
    static uint32_t spaceIndexOf(uint64_t info) { return (info >> 8) & 0xFF; }
    // The item layout of a small space, by space index (the same in every block).
    struct SpaceShape {
        uint16_t firstItem;
        uint16_t itemSize;
        uint16_t multiplier;  // item index of an in-block offset: ((offset - firstItem) * multiplier) >> shift
        uint8_t shift;
        uint8_t containsPointers;
    };
    void describeBlock(const void* block, int spaceIndex, uint32_t bitmap)
    {
        m_pageInfo[(reinterpret_cast<uintptr_t>(block) - m_arenaBase) >> 12] = smallPageInfo(spaceIndex, bitmap);
    }
    // The page map word of an address; 0 outside the recorded range.
    uint64_t pageInfoAt(uintptr_t a) const { return inRecordedRange(a) ? m_pageInfo[(a - m_arenaBase) >> 12] : 0; }
    // A small item as the page map and its space's shape describe it.
    struct SmallItem {
        uintptr_t start;
        uint8_t* bitmap;
        uint32_t index;
        const SpaceShape* shape;
    };
    // The small item that holds address a, on a page whose map word (info) is of kind 1;
    // false for an address in the block's header, before the first item.
    bool smallItemAt(uintptr_t a, uint64_t info, SmallItem& item) const { return smallItemIn(m_shapes, m_arenaBase, a, info, item); }
    // The same from the shapes and the arena base held elsewhere (marking keeps them in
    // locals: its bitmap stores may alias any member).
    static bool smallItemIn(const SpaceShape* shapes, uintptr_t arenaBase, uintptr_t a, uint64_t info, SmallItem& item)
    {
        const SpaceShape& shape = shapes[spaceIndexOf(info)];
        const uint32_t inPage = a & 4095;
        if (inPage < shape.firstItem)
            return false;
        const uint32_t index = ((inPage - shape.firstItem) * shape.multiplier) >> shape.shift;
        item.start = (a & ~uintptr_t(4095)) + shape.firstItem + index * shape.itemSize;
        item.bitmap = reinterpret_cast<uint8_t*>(arenaBase + (info >> 32));
        item.index = index;
        item.shape = &shape;
        return true;
    }
    // Objects the scan found marked or queued lately, by address: a word that names one
    // again (a name atom, a prototype, a shared object) is passed over without looking up
    // its block. An object stays marked or queued until the marks are cleared, so the
    // table empties with them, after a sweep, and loses an object freed explicitly.
    static constexpr uint32_t kSeenSlots = 1024;
    static uint32_t seenIndex(uintptr_t a) { return static_cast<uint32_t>((a >> 4) ^ (a >> 12)) & (kSeenSlots - 1); }
    void forgetSeen(uintptr_t a)
    {
        if (m_seen[seenIndex(a)] == a)
            m_seen[seenIndex(a)] = 0;
    }
    void forgetAllSeen() { std::memset(m_seen, 0, sizeof m_seen); }
    void markInterior(uintptr_t word, MarkStack& stack);
    void markStackWords(MarkStack& stack);
    void markGreyInto(const void* object, MarkStack& stack);
    void noteWeakTarget(const void* object);
    bool freeObjectMemory(void* object);
    void scanRoots(MarkStack& stack);
    void recoverOverflow(MarkStack& stack);
    void removeFromMarkStack(const void* object);
    void clearWeakHandlesOf(const void* object);
    void forgetZeroCountEntry(const void* object);
    bool pushReap(CountedObject* object);

    GCStats m_stats;
    bool m_staleStackCleared = true;
    uintptr_t m_stackLowWater = 0;
    uintptr_t m_stackTop = 0;
    bool m_marking = false;
    MarkStack m_markStack;
    void* m_owner = nullptr;

    // Page map: one word per page of the page heap's arena, indexed by arena offset / 4096.
    uintptr_t m_arenaBase = 0;
    uint64_t m_lowest = UINT64_MAX;  // recorded range, as arena offsets
    uint64_t m_highest = 0;
    uint32_t m_gcPageCount = 0;
    uint64_t* m_pageInfo = nullptr;
    size_t m_pageMapBytes = 0;
    uintptr_t m_mapWindowLow = 0;  // committed window, as byte offsets into the map
    uintptr_t m_mapWindowHigh = 0;
    SpaceShape m_shapes[2 * kGCSizeClassCount] = {};

    uintptr_t m_seen[kSeenSlots] = {};

    // What the inline allocation reads, together.
    bool m_collecting = false;
    bool m_stress = false;
    GCSmallSpace* m_scanned[kGCSizeClassCount] = {};
    GCSmallSpace* m_plain[kGCSizeClassCount] = {};
    GCLargeSpace* m_large = nullptr;
    PageHeap* m_heap = nullptr;
    int64_t m_pagesSinceCollection = 0;
    uint32_t m_buildDepth = 0;
    int64_t m_buildPages = 0;  // pages taken by the running build since it began or since the last sweep
    static constexpr uint32_t kPendingFreeSlots = 256;
    void* m_pendingFrees[kPendingFreeSlots];  // runs released by the sweep under way
    uint32_t m_pendingFreeCount = 0;

    SpinLock m_rootLock;
    ScanRoot* m_roots = nullptr;
    CollectionObserver* m_observers = nullptr;
    WeakHandle* m_weakHandles = nullptr;

    CountedObject** m_zeroTable = nullptr;
    uint32_t m_zeroTop = 0;
    bool m_reaping = false;
    CountedObject** m_reapList = nullptr;
    uint32_t m_reapCount = 0;
    uint32_t m_reapCapacity = 0;

    GC* m_nextOnThread = nullptr;
    void* m_ownerThread = nullptr;

public:
    // The space that serves a small class (for tests): pointers or plain.
    GCSmallSpace* space(int sizeClass, bool scanned) const { return scanned ? m_scanned[sizeClass] : m_plain[sizeClass]; }
    // The small space of a page whose map word (info) is of kind 1.
    GCSmallSpace* smallSpaceOf(uint64_t info) const
    {
        const uint32_t index = spaceIndexOf(info);
        return space(index % kGCSizeClassCount, index < kGCSizeClassCount);
    }
    GCLargeSpace* largeSpace() const { return m_large; }
    static int classFor(size_t size);  // size 1..1968 -> class index
    static uint32_t classItemSize(int sizeClass);
};

// Declares the allocation of its lifetime a build on the collector (GC::beginBuild); a
// null collector does nothing.
class GCBuildScope {
public:
    explicit GCBuildScope(GC* gc) : m_gc(gc)
    {
        if (m_gc)
            m_gc->beginBuild();
    }
    ~GCBuildScope()
    {
        if (m_gc)
            m_gc->endBuild();
    }
    GCBuildScope(const GCBuildScope&) = delete;
    GCBuildScope& operator=(const GCBuildScope&) = delete;

private:
    GC* m_gc;
};

// Writes "gcstats.txt" in the current directory; nothing happens when it cannot be opened.
void writeGcStats(GC* gc);

}  // namespace vx
