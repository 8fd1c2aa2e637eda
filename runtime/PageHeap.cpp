/*
 * Hands out and takes back runs of whole pages from one reserved arena, with page descriptors
 * reached by index. An allocation searches the free lists, commits a decommitted run if it must,
 * splits off what it doesn't need, and may grow the heap when nothing fits. A returned run merges
 * with its committed free neighbours, is filed again, and can then set off a timed pass that
 * decommits part of the free memory. Lists, descriptors, regions and counters share one lock,
 * which the internal methods expect their caller to hold.
 */
#include "runtime/PageHeap.h"

#include "platform/LeakRoots.h"
#include "platform/VirtualMemory.h"
#include "runtime/Assert.h"

#include <chrono>
#include <cstring>

namespace vx {

namespace {

constexpr uint32_t kReservationPages = 4096;  // 16 MB
constexpr int32_t kNone = INT32_MIN;

uint64_t steadyNow()
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return static_cast<uint64_t>(ns) + 1;  // never 0: 0 means "timer not running"
}

int32_t sentinelLink(int list) { return -1 - list; }

}  // namespace

// Lists 0 to 14 each hold one length, lists 15 to 28 hold bands of eight, and list 29 takes 128
// pages and up. Both branches reach list 15, which covers 16 to 23; 24 gives 16 and 127 gives 28.
// The length must be at least 1, since 0 would give -1.
int PageHeap::listIndexFor(uint32_t n)
{
    if (n <= 16)
        return static_cast<int>(n) - 1;
    if (n <= 127)
        return static_cast<int>((n - 16) / 8 + 15);
    return 29;
}

PageHeap::PageHeap(size_t arenaBytes, uint32_t initialPages) : m_clock(steadyNow)
{
    for (int i = 0; i < kFreeListCount; ++i) {
        m_sentinel[i].prev = m_sentinel[i].next = sentinelLink(i);
        m_sentinel[i].inUse = 1;
    }
    m_decommitInterval = ticksPerSecond() * 1000 / 1000;
    // One arena for every page of this heap. Try smaller arenas when the address space is
    // limited (ulimit -v).
    arenaBytes &= ~(size_t(vm::kPageSize) - 1);
    // From 4 GiB this goes on to 2 GiB, 1 GiB and so on down to 64 MiB. If no try succeeds, or the
    // request was below 64 MiB, m_arenaBase stays 0, expand refuses to grow and allocations return
    // null.
    while (arenaBytes >= (size_t(64) << 20)) {
        if (void* p = vm::reserve(arenaBytes)) {
            m_arenaBase = reinterpret_cast<uintptr_t>(p);
            m_arenaBytes = arenaBytes;
            break;
        }
        arenaBytes /= 2;
    }
    m_arenaNext = m_arenaBase;
    if (initialPages && m_arenaBase)
        expandLocked(initialPages);
}

PageHeap::~PageHeap()
{
    while (m_regions) {
        PageRegion* next = m_regions->next;
        delete m_regions;
        m_regions = next;
    }
    sysFree(m_desc);
    if (m_arenaBase) {
        leakroots::remove(reinterpret_cast<void*>(m_arenaBase), m_arenaBytes);
        vm::release(reinterpret_cast<void*>(m_arenaBase), m_arenaBytes);
    }
}

// ---- Reservations inside the arena ---------------------------------------------------
// A reservation is a stretch of the arena handed out in order. "Directly after" succeeds
// only when nothing was reserved after that end; "anywhere" takes the next free stretch.

bool PageHeap::reserveAfter(uintptr_t end, size_t bytes)
{
    if (vm::injectedFailure(vm::Operation::ReserveAt, bytes))
        return false;
    // The room left is found by subtraction, so a huge size can't wrap a sum and pass the test.
    if (end != m_arenaNext || bytes > m_arenaBase + m_arenaBytes - m_arenaNext)
        return false;
    m_arenaNext += bytes;
    leakroots::add(reinterpret_cast<void*>(end), bytes);
    return true;
}

uintptr_t PageHeap::reserveAnywhere(size_t bytes)
{
    if (!m_arenaBase || vm::injectedFailure(vm::Operation::Reserve, bytes))
        return 0;
    if (bytes > m_arenaBase + m_arenaBytes - m_arenaNext)
        return 0;
    uintptr_t start = m_arenaNext;
    m_arenaNext += bytes;
    leakroots::add(reinterpret_cast<void*>(start), bytes);
    return start;
}

// Undoes a reservation that expand couldn't finish using. It decommits the whole stretch, so
// callers needn't track how much was committed. The addresses can be handed out again only if this
// was the latest reservation.
void PageHeap::releaseReservation(uintptr_t start, size_t bytes)
{
    leakroots::remove(reinterpret_cast<void*>(start), bytes);
    vm::decommit(reinterpret_cast<void*>(start), bytes);
    if (start + bytes == m_arenaNext)
        m_arenaNext = start;
}

bool PageHeap::commitRange(uintptr_t start, size_t bytes)
{
    return bytes == 0 || vm::commit(reinterpret_cast<void*>(start), bytes);
}

bool PageHeap::decommitRange(uintptr_t start, size_t bytes)
{
    return bytes == 0 || vm::decommit(reinterpret_cast<void*>(start), bytes);
}

// ---- Free-run lists ----------------------------------------------------------------

void PageHeap::unlink(int32_t index)
{
    PageDescriptor& d = m_desc[index];
    node(d.prev).next = d.next;
    node(d.next).prev = d.prev;
    if (d.prev < 0 && d.prev == d.next)  // the list's last run
        m_listsInUse &= ~(1u << (-1 - d.prev));
    d.prev = d.next = kNone;
}

// The caller sets runLength and committed first, as they choose the list and the place in it. A
// run that is already in a list must be unlinked before it is filed again.
void PageHeap::file(int32_t index)
{
    PageDescriptor& d = m_desc[index];
    const uint32_t n = d.runLength;
    int list;
    int32_t before;  // insert before this link
    if (!d.committed) {
        // Decommitted runs live in the last list, ordered among themselves by length.
        list = 29;
        before = sentinelLink(list);
        for (int32_t i = m_sentinel[list].next; i != sentinelLink(list); i = m_desc[i].next) {
            if (!m_desc[i].committed && m_desc[i].runLength >= n) {
                before = i;
                break;
            }
        }
    } else {
        list = listIndexFor(n);
        before = sentinelLink(list);
        // Shorter runs share a list only with their own length, so they go to the back. From 16
        // pages on, lists mix lengths; this order makes takeRun's first fit in lists 15 to 28 the
        // closest fit there.
        if (n >= 16) {
            for (int32_t i = m_sentinel[list].next; i != sentinelLink(list); i = m_desc[i].next) {
                if (m_desc[i].runLength >= n) {
                    before = i;
                    break;
                }
            }
        }
    }
    PageDescriptor& b = node(before);
    d.next = before;
    d.prev = b.prev;
    node(b.prev).next = index;
    b.prev = index;
    m_listsInUse |= 1u << list;
}

int PageHeap::freeListRuns(int list, uint32_t* lengths, bool* committed, int max)
{
    SpinLockHolder hold(m_lock);
    int n = 0;
    for (int32_t i = m_sentinel[list].next; i != sentinelLink(list); i = m_desc[i].next) {
        if (n < max) {
            lengths[n] = m_desc[i].runLength;
            committed[n] = m_desc[i].committed;
        }
        ++n;
    }
    return n;
}

PageHeap::Counts PageHeap::counts()
{
    SpinLockHolder hold(m_lock);
    return Counts{m_descCount, m_decommitted, m_pagesInUse};
}

// ---- Allocation -----------------------------------------------------------------------

int32_t PageHeap::takeRun(uint32_t count, uint32_t& dirtyPages, bool& failed)
{
    // Tells a failed commit apart from finding no run: allocPages grows the heap after the second
    // but not after the first. count must be at least 1, or the shift below would be negative.
    failed = false;
    // The lists in order from the first that may fit, passing over empty ones.
    for (uint32_t lists = m_listsInUse & (~0u << listIndexFor(count)); lists; lists &= lists - 1) {
        // The mask always keeps bit 29, where decommitted runs of every length wait. A request for
        // 5 pages starts at list 4, yet still reaches a decommitted run of 6, and must step over
        // one of 3.
        const int list = __builtin_ctz(lists);
        for (int32_t h = m_sentinel[list].next; h != sentinelLink(list); h = m_desc[h].next) {
            PageDescriptor& d = m_desc[h];
            if (d.runLength < count)
                continue;
            if (!d.committed) {
                // Committing first: on failure the run stays free, filed and counted as before.
                if (!commitRange(d.address, size_t(d.runLength) * kPageBytes)) {
                    failed = true;
                    return kNone;
                }
                d.committed = 1;
                d.dirtyPages = 0;
                m_decommitted -= d.runLength;
            }
            unlink(h);
            d.inUse = 1;
            m_pagesInUse += count;
            if (d.runLength > count) {
                // The remainder becomes a free run at h + count. From 10 pages with 6 dirty, a
                // request for 4 leaves 6 pages with 2 dirty, and the caller is told of 4 dirty
                // ones.
                const uint32_t rest = d.runLength - count;
                PageDescriptor& r = m_desc[h + count];
                r.address = d.address + size_t(count) * kPageBytes;
                r.runLength = rest;
                r.precedingRunLength = count;
                r.committed = d.committed;
                r.dirtyPages = d.dirtyPages > count ? d.dirtyPages - count : 0;
                r.inUse = 0;
                // The following run must see the shorter length, or returnRun would step back to
                // the wrong head. The slot exists even after the last run, because an end marker
                // sits there.
                m_desc[h + count + rest].precedingRunLength = rest;
                d.runLength = count;
                file(h + count);
            }
            dirtyPages = d.dirtyPages < count ? d.dirtyPages : count;
            return h;
        }
    }
    return kNone;
}

void* PageHeap::allocPages(uint32_t count, bool mayExpand, bool zero)
{
    if (count == 0)
        return nullptr;
    uint32_t dirty = 0;
    bool failed = false;
    m_lock.acquire();
    int32_t h = takeRun(count, dirty, failed);
    if (h == kNone && !failed) {
        if (!mayExpand) {
            m_lock.release();
            return nullptr;
        }
        // The result isn't checked, since the second search finds nothing if growth failed. expand
        // replaces m_desc, so no descriptor reference may be held across it.
        expand(count);
        h = takeRun(count, dirty, failed);
    }
    if (h == kNone) {
        m_lock.release();
        return nullptr;
    }
    void* p = reinterpret_cast<void*>(m_desc[h].address);
    // The run is already marked in use, so no other caller can be given it while it is cleared
    // outside the lock. Its address was read beforehand because m_desc may be replaced once the
    // lock is free.
    m_lock.release();
    if (zero && dirty)
        std::memset(p, 0, size_t(dirty) * kPageBytes);  // the rest was never written
    return p;
}

// Gives the descriptor index of the page that holds the address, which need not be the first of a
// run. Decommitting leaves committedEnd alone, so decommitted pages are still found.
int32_t PageHeap::findHead(uintptr_t address)
{
    for (PageRegion* r = m_regions; r; r = r->next) {
        if (r->start <= address && address < r->reservationEnd) {
            if (address >= r->committedEnd)
                return kNone;
            return static_cast<int32_t>(r->firstIndex + (address - r->start) / kPageBytes);
        }
    }
    return kNone;
}

void PageHeap::freePages(void* address)
{
    SpinLockHolder hold(m_lock);
    freeLocked(reinterpret_cast<uintptr_t>(address));
}

void PageHeap::freePages(void* const* addresses, uint32_t count)
{
    SpinLockHolder hold(m_lock);
    // The runs of one batch are returned at one moment: the decommit timer reads the
    // clock once for all of them.
    m_inBatch = true;
    m_batchNow = 0;
    for (uint32_t i = 0; i < count; ++i)
        freeLocked(reinterpret_cast<uintptr_t>(addresses[i]));
    m_inBatch = false;
}

// A clock set through setClock must not return 0: decommitPolicy would take the stored start for a
// stopped timer, and a batch would read the clock again.
uint64_t PageHeap::clockNow()
{
    if (!m_inBatch)
        return m_clock();
    if (!m_batchNow)
        m_batchNow = m_clock();
    return m_batchNow;
}

void PageHeap::freeLocked(uintptr_t a)
{
    int32_t h = findHead(a);
    if (h == kNone)
        return;
    // Inside pages, end markers and runs absorbed in a merge have runLength 0. The address
    // comparison also turns away pointers into the middle of the first page.
    PageDescriptor& d = m_desc[h];
    // Only the first page of a run in use can be returned.
    if (!d.inUse || d.runLength == 0 || d.address != a)
        return;
    returnRun(h);
}

uint32_t PageHeap::runPages(const void* address)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(address) & ~uintptr_t(kPageBytes - 1);
    SpinLockHolder hold(m_lock);
    int32_t h = findHead(a);
    return h == kNone ? 0 : m_desc[h].runLength;
}

void PageHeap::returnRun(int32_t h)
{
    m_pagesInUse -= m_desc[h].runLength;
    m_desc[h].inUse = 0;
    m_desc[h].dirtyPages = m_desc[h].runLength;
    // Merge with committed free neighbours only; end markers are permanently in use.
    const uint32_t before = m_desc[h].precedingRunLength;
    if (before) {
        int32_t p = h - static_cast<int32_t>(before);
        if (!m_desc[p].inUse && m_desc[p].committed) {
            unlink(p);
            m_desc[p].runLength += m_desc[h].runLength;
            // Dirty pages are recorded only as a prefix. The returned part lies at the back and
            // counts as wholly dirty, so even clean pages in front of it must be included.
            m_desc[p].dirtyPages = m_desc[p].runLength;
            m_desc[h].runLength = 0;
            m_desc[h].precedingRunLength = 0;
            h = p;
        }
    }
    int32_t n = h + static_cast<int32_t>(m_desc[h].runLength);
    if (!m_desc[n].inUse && m_desc[n].committed) {
        // For example, 8 returned pages before a free run of 10 with 3 dirty become 18 pages with
        // 11 dirty. If the next run has none, the count stays at 8.
        unlink(n);
        // The merged run is dirty up to the end of the next run's dirty pages.
        if (m_desc[n].dirtyPages)
            m_desc[h].dirtyPages = m_desc[h].runLength + m_desc[n].dirtyPages;
        m_desc[h].runLength += m_desc[n].runLength;
        m_desc[n].runLength = 0;
        m_desc[n].precedingRunLength = 0;
    }
    // Whatever follows, even an end marker, must record the new length; later merges and expand
    // both read it.
    m_desc[h + m_desc[h].runLength].precedingRunLength = m_desc[h].runLength;
    file(h);
    decommitPolicy();
}

// ---- Returning memory to the system -------------------------------------------------------

void PageHeap::decommitPolicy()
{
    const uint32_t committed = m_descCount - m_decommitted;
    const uint32_t free = committed - m_pagesInUse;
    // With 1000 pages committed, 149 free stop the timer, while 150 start it or let it run on. The
    // product is 64-bit so that it can't wrap.
    if (uint64_t(free) * 100 < uint64_t(committed) * 15) {
        m_timerStart = 0;
        return;
    }
    if (m_timerStart == 0) {
        m_timerStart = clockNow();
        return;
    }
    if (clockNow() - m_timerStart < m_decommitInterval)
        return;
    // A third of the free pages may go, but nothing happens unless that makes at least 32, so 96
    // must be free. The timer keeps its start after a pass, so later returns can set off more
    // passes while the free share stays high enough.
    const uint32_t budget = free / 3;
    if (budget < 32)
        return;
    decommitPass(budget);
}

// Works from list 29 downwards and from the back of each list, where the sorted bands keep their
// longest runs, until the budget is spent or no list is left.
void PageHeap::decommitPass(uint32_t budgetPages)
{
    int64_t budget = budgetPages;
    for (int list = kFreeListCount - 1; list >= 0 && budget > 0; --list) {
        int32_t h = m_sentinel[list].prev;
        while (h != sentinelLink(list) && budget > 0) {
            if (!m_desc[h].committed) {
                h = m_desc[h].prev;
                continue;
            }
            unlink(h);
            // Here keep counts the pages that go back to the system. With a budget of 40, a run of
            // 100 pages with 50 dirty gives up its first 40, and the other 60, with 10 dirty, are
            // filed at h + 40.
            if (m_desc[h].runLength > budget) {
                // The first budget pages go back; the rest stays a committed free run.
                const uint32_t keep = static_cast<uint32_t>(budget);
                const uint32_t rest = m_desc[h].runLength - keep;
                PageDescriptor& r = m_desc[h + keep];
                r.address = m_desc[h].address + size_t(keep) * kPageBytes;
                r.runLength = rest;
                r.precedingRunLength = keep;
                r.committed = 1;
                r.dirtyPages = m_desc[h].dirtyPages > keep ? m_desc[h].dirtyPages - keep : 0;
                r.inUse = 0;
                m_desc[h + keep + rest].precedingRunLength = rest;
                m_desc[h].runLength = keep;
                file(h + keep);
            }
            const uint32_t len = m_desc[h].runLength;
            if (decommitRange(m_desc[h].address, size_t(len) * kPageBytes)) {
                m_desc[h].committed = 0;
                m_desc[h].dirtyPages = 0;
                m_decommitted += len;
                budget -= len;
                // Merge with decommitted free neighbours.
                const uint32_t before = m_desc[h].precedingRunLength;
                if (before) {
                    int32_t p = h - static_cast<int32_t>(before);
                    if (!m_desc[p].inUse && !m_desc[p].committed) {
                        unlink(p);
                        m_desc[p].runLength += m_desc[h].runLength;
                        m_desc[h].runLength = 0;
                        m_desc[h].precedingRunLength = 0;
                        h = p;
                    }
                }
                // After a split this neighbour is the committed rest, so it is left alone.
                int32_t n = h + static_cast<int32_t>(m_desc[h].runLength);
                if (!m_desc[n].inUse && !m_desc[n].committed) {
                    unlink(n);
                    m_desc[h].runLength += m_desc[n].runLength;
                    m_desc[n].runLength = 0;
                    m_desc[n].precedingRunLength = 0;
                }
                m_desc[h + m_desc[h].runLength].precedingRunLength = m_desc[h].runLength;
                file(h);
            } else {
                file(h);
                // The run stays committed and free. Charging it to the budget anyway makes the
                // loop end, since the scan may meet the same run again.
                budget -= len;
            }
            // Merging and filing have changed the links, so the scan restarts at the back instead
            // of following a saved one.
            h = m_sentinel[list].prev;
        }
    }
}

// ---- Growth -------------------------------------------------------------------------------

bool PageHeap::expandLocked(uint32_t pages)
{
    SpinLockHolder hold(m_lock);
    return expand(pages);
}

// Tries the spare pages of the newest region first, then a reservation directly after it, then one
// that stands alone. A failure after a reservation or commit undoes the earlier steps before
// returning false.
bool PageHeap::expand(uint32_t pages)
{
    if (!m_arenaBase)
        return false;
    // Growth comes in multiples of 32 pages: 1 gives 32 and 100 gives 128. The 64-bit sum keeps a
    // request near the 32-bit limit from wrapping before the arena check.
    uint64_t n64 = (uint64_t(pages < 32 ? 32 : pages) + 31) / 32 * 32;
    if (n64 * kPageBytes > m_arenaBytes)
        return false;
    const uint32_t n = static_cast<uint32_t>(n64);
    PageRegion* r = m_regions;
    bool contiguous = false;
    uintptr_t runStart = 0;
    PageRegion* newRegion = nullptr;

    if (r) {
        const uint32_t spare = static_cast<uint32_t>((r->reservationEnd - r->committedEnd) / kPageBytes);
        if (n <= spare) {
            if (!commitRange(r->committedEnd, size_t(n) * kPageBytes))
                return false;
            runStart = r->committedEnd;
            r->committedEnd += size_t(n) * kPageBytes;
            contiguous = true;
        } else {
            // With n at 128 and 40 pages spare, 88 are missing. As n is below 4096, a full 16 MB
            // is tried first, then just the 88 pages. The new run spans both regions: the last 40
            // pages of the old one and the first 88 of the new.
            const uint32_t missing = n - spare;
            size_t reserved = 0;
            if (n < kReservationPages && reserveAfter(r->reservationEnd, size_t(kReservationPages) * kPageBytes))
                reserved = size_t(kReservationPages) * kPageBytes;
            else if (reserveAfter(r->reservationEnd, size_t(missing) * kPageBytes))
                reserved = size_t(missing) * kPageBytes;
            if (reserved) {
                const uintptr_t newStart = r->reservationEnd;
                if (!commitRange(r->committedEnd, size_t(spare) * kPageBytes)) {
                    releaseReservation(newStart, reserved);
                    return false;
                }
                if (!commitRange(newStart, size_t(missing) * kPageBytes)) {
                    decommitRange(r->committedEnd, size_t(spare) * kPageBytes);
                    releaseReservation(newStart, reserved);
                    return false;
                }
                runStart = r->committedEnd;
                r->committedEnd = r->reservationEnd;
                contiguous = true;
                newRegion = new (std::nothrow) PageRegion;
                if (!newRegion) {
                    decommitRange(runStart, size_t(n) * kPageBytes);
                    r->committedEnd = runStart;
                    releaseReservation(newStart, reserved);
                    return false;
                }
                newRegion->start = newStart;
                newRegion->reservationEnd = newStart + reserved;
                newRegion->committedEnd = newStart + size_t(missing) * kPageBytes;
            }
        }
    }
    if (!runStart) {
        // Not contiguous with anything: a reservation of its own.
        size_t reserved = 0;
        uintptr_t start = 0;
        if (n < kReservationPages && (start = reserveAnywhere(size_t(kReservationPages) * kPageBytes)))
            reserved = size_t(kReservationPages) * kPageBytes;
        else if ((start = reserveAnywhere(size_t(n) * kPageBytes)))
            reserved = size_t(n) * kPageBytes;
        if (!reserved)
            return false;
        if (!commitRange(start, size_t(n) * kPageBytes)) {
            releaseReservation(start, reserved);
            return false;
        }
        newRegion = new (std::nothrow) PageRegion;
        if (!newRegion) {
            releaseReservation(start, reserved);
            return false;
        }
        newRegion->start = start;
        newRegion->reservationEnd = start + reserved;
        newRegion->committedEnd = start + size_t(n) * kPageBytes;
        runStart = start;
        contiguous = false;
    }

    // A new descriptor array: the old end marker's slot becomes the new run's first
    // descriptor when contiguous; otherwise a new end marker is added.
    const uint32_t oldCount = m_descCount;
    // From 65 descriptors, 64 pages and a marker, 32 contiguous pages make 97 and reuse slot 64 as
    // the head. A separate reservation makes 98: the old marker stays at 64 and the head is 65.
    const uint32_t newCount = contiguous ? oldCount + n : oldCount + n + 1;
    auto* desc = static_cast<PageDescriptor*>(sysAlloc(size_t(newCount) * sizeof(PageDescriptor)));
    if (!desc) {
        // Undo: keep the pages committed but unused would corrupt the counts.
        if (newRegion) {
            releaseReservation(newRegion->start, newRegion->reservationEnd - newRegion->start);
            delete newRegion;
        }
        if (contiguous && r) {
            // The pages just committed in r stay reserved and uncommitted for a later try.
            decommitRange(runStart, r->committedEnd - runStart);
            r->committedEnd = runStart;
        }
        return false;
    }
    if (oldCount)
        std::memcpy(desc, m_desc, size_t(oldCount) * sizeof(PageDescriptor));
    sysFree(m_desc);
    m_desc = desc;  // links are indices, so nothing needs rebasing
    const uint32_t head = contiguous ? oldCount - 1 : oldCount;
    // Read before the loop below clears the old end marker, whose preceding length now belongs to
    // the new run.
    const uint32_t precedingLength = contiguous ? m_desc[head].precedingRunLength : 0;
    for (uint32_t i = head; i < newCount; ++i)
        m_desc[i] = PageDescriptor{};
    PageDescriptor& d = m_desc[head];
    d.address = runStart;
    d.runLength = n;
    d.precedingRunLength = precedingLength;
    d.committed = 1;
    // Being in use stops merges from crossing the marker, and its runLength of 0 makes freeLocked
    // refuse it.
    PageDescriptor& end = m_desc[head + n];
    end.inUse = 1;
    end.committed = 1;
    end.precedingRunLength = n;
    m_descCount = newCount;
    if (newRegion) {
        // A contiguous run may begin in the older region's tail: with 40 pages there, the new
        // region's first page is head + 40. For a separate reservation the difference is 0.
        newRegion->firstIndex = head + static_cast<uint32_t>((newRegion->start - runStart) / kPageBytes);
        // The newest region must stay in front, because the next contiguous growth extends
        // m_regions and reuses the last descriptor slot as its marker.
        newRegion->next = m_regions;
        m_regions = newRegion;
    }
    file(static_cast<int32_t>(head));
    return true;
}

}  // namespace vx
