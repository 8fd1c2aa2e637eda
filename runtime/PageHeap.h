#pragma once

// The page heap: hands out runs of whole 4096-byte pages, keeps free runs in 30 lists,
// and gives committed memory back to the system when much of it has stayed free for a
// second. All its pages lie in one arena of address space reserved when it is made, so
// that a page is named by a 32-bit index and the collector's page map keeps a fixed size.
//
// Reservations inside the arena follow the growth policy exactly (16 MB reservations,
// reserve-after for contiguous growth, exact-size reservations for huge requests); the
// arena only decides where they land.

#include "runtime/SpinLock.h"
#include "runtime/SystemHeapObject.h"

#include <cstddef>
#include <cstdint>

namespace vx {

inline constexpr size_t kPageBytes = 4096;
inline constexpr int kFreeListCount = 30;

struct PageDescriptor {
    uintptr_t address = 0;           // meaningful on the first page of a run
    uint32_t runLength = 0;          // pages; 0 except on the first page of a run
    uint32_t precedingRunLength = 0; // length of the run just before, 0 when none adjoins
    int32_t prev = 0;                // free-run list links: >= 0 descriptor index,
    int32_t next = 0;                //   < 0 the sentinel of list (-1 - link)
    // Pages at the start of a free run that may hold old data; the rest of the run is
    // freshly committed and reads zero (meaningful on the first page of a free run).
    uint32_t dirtyPages = 0;
    uint8_t inUse = 0;
    uint8_t committed = 0;
};

struct PageRegion {
    PageRegion* next = nullptr;
    uintptr_t start = 0;
    uintptr_t reservationEnd = 0;
    uintptr_t committedEnd = 0;
    uint32_t firstIndex = 0;         // descriptor index of the region's first page
};

class PageHeap : public SystemHeapObject {
public:
    // The process-wide heap reserves 4 GiB of address space and commits 64 pages. Tests
    // make their own heaps, often with no initial pages so that they control every number.
    static constexpr size_t kDefaultArenaBytes = size_t(4) << 30;
    explicit PageHeap(size_t arenaBytes = kDefaultArenaBytes, uint32_t initialPages = 64);
    ~PageHeap() override;
    PageHeap(const PageHeap&) = delete;
    PageHeap& operator=(const PageHeap&) = delete;

    // A run of count pages, page aligned, or null. Clears the run when zero is set and the
    // run may hold old data.
    void* allocPages(uint32_t count, bool mayExpand, bool zero);
    // Returns a run handed out by allocPages; an address outside every region, or one that
    // does not start a run in use, is ignored.
    void freePages(void* address);
    // The same for several runs under one taking of the lock.
    void freePages(void* const* addresses, uint32_t count);
    bool expand(uint32_t pages);        // caller holds the lock
    bool expandLocked(uint32_t pages);  // takes the lock
    // The run length recorded for the page that holds the address (0 for a page inside a run).
    uint32_t runPages(const void* address);

    // Arena: every page of this heap lies in [arenaBase(), arenaBase() + arenaBytes()).
    uintptr_t arenaBase() const { return m_arenaBase; }
    size_t arenaBytes() const { return m_arenaBytes; }
    bool inArena(const void* p) const
    {
        return reinterpret_cast<uintptr_t>(p) - m_arenaBase < m_arenaBytes;
    }
    // 32-bit page numbers within the arena; 0 is kept for "none".
    uint32_t pageNumber(const void* page) const
    {
        return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(page) - m_arenaBase) / kPageBytes) + 1;
    }
    void* pageAt(uint32_t number) const
    {
        return number ? reinterpret_cast<void*>(m_arenaBase + (uintptr_t(number) - 1) * kPageBytes) : nullptr;
    }

    // Bookkeeping read by the collector's triggers and by tests. Each takes the lock.
    struct Counts {
        uint32_t descriptorCount;
        uint32_t decommittedCount;
        uint32_t pagesInUse;
        uint32_t committed() const { return descriptorCount - decommittedCount; }
        uint32_t freeCommitted() const { return committed() - pagesInUse; }
    };
    Counts counts();

    // The decommit timer's clock, in ticks of ticksPerSecond(); tests replace it.
    using Clock = uint64_t (*)();
    static uint64_t ticksPerSecond() { return 1000000000ull; }
    void setClock(Clock clock) { m_clock = clock; }
    bool decommitTimerRunning() const { return m_timerStart != 0; }

    // Test inspection of one free-run list, front to back: lengths, and whether committed.
    int freeListRuns(int list, uint32_t* lengths, bool* committed, int max);
    static int listIndexFor(uint32_t pages);

    SpinLock& lock() { return m_lock; }

private:
    PageDescriptor& node(int32_t link) { return link >= 0 ? m_desc[link] : m_sentinel[-1 - link]; }
    int32_t takeRun(uint32_t count, uint32_t& dirtyPages, bool& failed);
    void returnRun(int32_t head);
    void freeLocked(uintptr_t address);
    void unlink(int32_t index);
    void file(int32_t index);
    void decommitPolicy();
    uint64_t clockNow();  // the clock, read once per batch of returned runs
    void decommitPass(uint32_t budget);
    bool reserveAfter(uintptr_t end, size_t bytes);
    uintptr_t reserveAnywhere(size_t bytes);
    void releaseReservation(uintptr_t start, size_t bytes);
    bool commitRange(uintptr_t start, size_t bytes);
    bool decommitRange(uintptr_t start, size_t bytes);
    int32_t findHead(uintptr_t address);

    PageRegion* m_regions = nullptr;
    PageDescriptor* m_desc = nullptr;
    uint32_t m_descCount = 0;
    uint32_t m_decommitted = 0;
    PageDescriptor m_sentinel[kFreeListCount];
    uint32_t m_listsInUse = 0;  // bit n set while free-run list n holds a run
    uint32_t m_pagesInUse = 0;
    uint64_t m_timerStart = 0;
    uint64_t m_decommitInterval = 0;
    SpinLock m_lock;

    uintptr_t m_arenaBase = 0;
    size_t m_arenaBytes = 0;
    uintptr_t m_arenaNext = 0;  // where the next reservation in the arena starts
    Clock m_clock;
    bool m_inBatch = false;
    uint64_t m_batchNow = 0;
};

}  // namespace vx
