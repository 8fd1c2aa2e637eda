#include "platform/VirtualMemory.h"
#include "runtime/PageHeap.h"
#include "runtime/SizeClassHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace vx;

namespace {

// Fails every call of the chosen virtual-memory operation while installed.
struct FaultInjector {
    vm::Operation op;
    static bool hook(vm::Operation op, size_t, void* ctx) { return op == static_cast<FaultInjector*>(ctx)->op; }
    explicit FaultInjector(vm::Operation o) : op(o) { vm::setFaultHook(&FaultInjector::hook, this); }
    ~FaultInjector() { vm::setFaultHook(nullptr, nullptr); }
};

uint64_t g_fakeNow = 1;
uint64_t fakeClock() { return g_fakeNow; }

size_t pageOffset(const void* p) { return reinterpret_cast<uintptr_t>(p) & 4095; }

}  // namespace

TEST(SizeClassHeap, RequestsGoToTheSmallestFittingClassOrToPages)
{
    struct Case {
        size_t size;
        uint32_t itemSize;  // 0: a page run
        uint32_t pages;
    };
    const Case cases[] = {{0, 4, 0},       {4, 4, 0},        {5, 8, 0},    {128, 128, 0}, {129, 144, 0},
                          {180, 184, 0},   {1017, 1352, 0},  {2032, 2032, 0}, {2033, 0, 1}, {4096, 0, 1},
                          {4097, 0, 2},    {100000, 0, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        void* p = memAlloc(c.size);
        ASSERT_NE(p, nullptr);
        if (c.itemSize) {
            EXPECT_NE(pageOffset(p), 0u);
            EXPECT_EQ(memUsableSize(p), c.itemSize);
            EXPECT_EQ(SizeClassHeap::classItemSize(SizeClassHeap::classFor(c.size)), c.itemSize);
        } else {
            EXPECT_EQ(pageOffset(p), 0u);
            EXPECT_EQ(memUsableSize(p), size_t(c.pages) * 4096);
        }
        std::memset(p, 0xAB, c.size);
        memFree(p);
    }
    memFree(nullptr);
    EXPECT_EQ(memAlloc(SIZE_MAX), nullptr);
    EXPECT_EQ(memAlloc(SIZE_MAX - 4094), nullptr);
}

TEST(SizeClassHeap, EveryClassIsTheSmallestThatFits)
{
    for (size_t size = 1; size <= kMaxSizeClassItem; ++size) {
        const int c = SizeClassHeap::classFor(size);
        ASSERT_GE(SizeClassHeap::classItemSize(c), size);
        if (c > 0) {
            ASSERT_LT(SizeClassHeap::classItemSize(c - 1), size) << size;
        }
    }
}

TEST(SizeClassPool, FullPagesLeaveTheFreeListAndComeBackFirst)
{
    PageHeap heap(size_t(64) << 20, 0);
    SizeClassPool pool(1016, &heap);  // 4 items per page
    ASSERT_EQ(pool.itemsPerPage(), 4u);
    void* items[4];
    for (auto& item : items)
        item = pool.alloc();
    // Filling the last page with free items adds a fresh page at once.
    EXPECT_EQ(pool.itemCapacity(), 8u);
    void* fresh = pool.firstFreePage();
    EXPECT_NE(fresh, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(items[0]) & ~uintptr_t(4095)));
    // Freeing an item of the full page makes it the first choice again.
    pool.free(items[2]);
    EXPECT_EQ(pool.alloc(), items[2]);
    for (auto& item : items)
        pool.free(item);
    // The emptied page went back to the page heap.
    EXPECT_EQ(pool.itemCapacity(), 4u);
    EXPECT_EQ(heap.counts().pagesInUse, 1u);
    // Items never start on a page boundary and never overlap the header.
    void* a = pool.alloc();
    EXPECT_EQ(pageOffset(a), kPoolPageHeaderBytes);
    pool.free(a);
}

TEST(SizeClassPool, AFailedPageAdditionStillHandsOutTheItem)
{
    PageHeap heap(size_t(64) << 20, 0);
    ASSERT_TRUE(heap.expandLocked(1));  // 32 pages, then no growth allowed
    SizeClassPool pool(2032, &heap);
    FaultInjector noGrowth(vm::Operation::Commit);
    std::vector<void*> items;
    while (void* p = pool.alloc())
        items.push_back(p);
    // 32 pages of 2 items: every item is handed out even though the last page addition failed.
    EXPECT_EQ(items.size(), 64u);
    for (void* p : items)
        pool.free(p);
}

TEST(PageHeap, GrowthCommitsAtLeast32PagesAndHugeRequestsReserveWhatIsMissing)
{
    PageHeap heap(size_t(1) << 30, 0);
    ASSERT_NE(heap.allocPages(5, true, false), nullptr);
    EXPECT_EQ(heap.counts().committed(), 33u);  // 32 pages and one end marker
    // The 16 MB reservation has 4096 - 32 pages left; 5000 pages reserve only what is missing.
    void* big = heap.allocPages(5000, true, false);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(heap.counts().committed(), 33u + 5024u);
    EXPECT_EQ(heap.runPages(big), 5000u);
    heap.freePages(big);
    EXPECT_EQ(heap.counts().pagesInUse, 5u);
}

TEST(PageHeap, AdjacentCommittedFreeRunsMergeButNotWithDecommittedOnes)
{
    PageHeap heap(size_t(64) << 20, 0);
    g_fakeNow = 1;
    heap.setClock(fakeClock);
    ASSERT_TRUE(heap.expandLocked(256));  // 257 committed with the end marker
    char* a = static_cast<char*>(heap.allocPages(50, false, false));
    char* a2 = static_cast<char*>(heap.allocPages(50, false, false));
    char* b = static_cast<char*>(heap.allocPages(100, false, false));
    char* c = static_cast<char*>(heap.allocPages(56, false, false));
    ASSERT_EQ(a2, a + 50 * 4096);
    heap.freePages(a);
    heap.freePages(a2);
    EXPECT_EQ(heap.runPages(a), 100u);  // merged
    EXPECT_TRUE(heap.decommitTimerRunning());
    // A second later the pass decommits 157 / 3 = 52 pages of the longest run.
    g_fakeNow += 2 * PageHeap::ticksPerSecond();
    heap.freePages(c);
    EXPECT_EQ(heap.counts().decommittedCount, 52u);
    // The decommitted part and the committed rest are adjacent free runs that stay apart.
    EXPECT_EQ(heap.runPages(a), 52u);
    EXPECT_EQ(heap.runPages(a + 52 * 4096), 48u);
    heap.freePages(b);
}

TEST(PageHeap, DecommitWaitsASecondAndTakesAThirdOfTheFreePagesLongestFirst)
{
    PageHeap heap(size_t(64) << 20, 0);
    g_fakeNow = 1;
    heap.setClock(fakeClock);
    ASSERT_TRUE(heap.expandLocked(992));  // 993 committed with the end marker
    ASSERT_EQ(heap.counts().committed(), 993u);
    // 800 pages in use in one run, then a separated tail so runs do not merge.
    void* used = heap.allocPages(790, false, false);
    char* r1 = static_cast<char*>(heap.allocPages(150, false, false));
    void* keep = heap.allocPages(10, false, false);
    void* r2 = heap.allocPages(42, false, false);
    ASSERT_TRUE(used && r1 && keep && r2);
    heap.freePages(r2);  // 42 free of 993: below 15%, timer stays off
    EXPECT_FALSE(heap.decommitTimerRunning());
    std::memset(r1, 0x77, 150 * 4096);
    heap.freePages(r1);  // 193 free: at least 15%, the timer starts
    EXPECT_TRUE(heap.decommitTimerRunning());
    EXPECT_EQ(heap.counts().decommittedCount, 0u);
    // Less than a second later nothing happens.
    g_fakeNow += PageHeap::ticksPerSecond() / 2;
    void* x = heap.allocPages(1, false, false);
    heap.freePages(x);
    EXPECT_EQ(heap.counts().decommittedCount, 0u);
    // A second later a returned run decommits 193 / 3 = 64 pages, from the longest run.
    g_fakeNow += PageHeap::ticksPerSecond();
    x = heap.allocPages(1, false, false);
    heap.freePages(x);
    EXPECT_EQ(heap.counts().decommittedCount, 64u);
    uint32_t lengths[8];
    bool committed[8];
    ASSERT_EQ(heap.freeListRuns(29, lengths, committed, 8), 1);
    EXPECT_EQ(lengths[0], 64u);
    EXPECT_FALSE(committed[0]);
    // The committed rest of the 150-page run went to the list of its length.
    ASSERT_EQ(heap.freeListRuns(PageHeap::listIndexFor(86), lengths, committed, 8), 1);
    EXPECT_EQ(lengths[0], 86u);
    // Decommitted pages are committed again when taken, and read as zero.
    void* rest = heap.allocPages(86, false, false);
    char* again = static_cast<char*>(heap.allocPages(64, false, false));
    ASSERT_EQ(again, r1);
    EXPECT_EQ(heap.counts().decommittedCount, 0u);
    for (int i = 0; i < 64 * 4096; i += 512)
        ASSERT_EQ(again[i], 0);
    heap.freePages(again);
    heap.freePages(rest);
    heap.freePages(used);
    heap.freePages(keep);
}

TEST(PageHeap, SmallBudgetsDecommitNothingAndLowFreeStopsTheTimer)
{
    PageHeap heap(size_t(64) << 20, 0);
    g_fakeNow = 1;
    heap.setClock(fakeClock);
    ASSERT_TRUE(heap.expandLocked(480));  // 481 committed
    void* used = heap.allocPages(390, false, false);
    void* r = heap.allocPages(90, false, false);
    heap.freePages(r);  // 91 free >= 15%: timer starts
    EXPECT_TRUE(heap.decommitTimerRunning());
    g_fakeNow += 2 * PageHeap::ticksPerSecond();
    void* x = heap.allocPages(1, false, false);
    heap.freePages(x);  // budget 30 < 32: nothing, the timer keeps running
    EXPECT_EQ(heap.counts().decommittedCount, 0u);
    EXPECT_TRUE(heap.decommitTimerRunning());
    void* y = heap.allocPages(40, false, false);
    x = heap.allocPages(1, false, false);
    heap.freePages(x);  // 51 free of 481: below 15%, the timer stops
    EXPECT_FALSE(heap.decommitTimerRunning());
    heap.freePages(y);
    heap.freePages(used);
}

TEST(PageHeap, FreshPagesReadZeroAndDirtyRunsAreClearedOnRequest)
{
    PageHeap heap(size_t(64) << 20, 0);
    char* p = static_cast<char*>(heap.allocPages(4, true, false));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4 * 4096; ++i)
        ASSERT_EQ(p[i], 0);
    std::memset(p, 0x5A, 4 * 4096);
    heap.freePages(p);
    char* q = static_cast<char*>(heap.allocPages(4, false, false));
    ASSERT_EQ(q, p);
    EXPECT_EQ(q[100], 0x5A);  // dirty and not asked to clear
    heap.freePages(q);
    q = static_cast<char*>(heap.allocPages(4, false, true));
    ASSERT_EQ(q, p);
    for (int i = 0; i < 4 * 4096; ++i)
        ASSERT_EQ(q[i], 0);
}

// Runs returned with old data merge with freshly committed ones, split, are given back to
// the system and committed again: a run asked for cleared must read zero whatever its
// pages went through.
TEST(PageHeap, RunsAskedForClearedReadZeroThroughMergesSplitsAndDecommits)
{
    PageHeap heap(size_t(64) << 20, 0);
    g_fakeNow = 1;
    heap.setClock(fakeClock);
    ASSERT_TRUE(heap.expandLocked(200));
    std::mt19937 random(14);
    std::vector<std::pair<char*, uint32_t>> held;
    static const char zeros[4096] = {};
    for (int step = 0; step < 4000; ++step) {
        if (held.empty() || random() % 100 < 52) {
            const uint32_t count = random() % 4 == 0 ? 17 + random() % 60 : 1 + random() % 6;
            const bool zero = random() % 4 != 0;
            char* p = static_cast<char*>(heap.allocPages(count, random() % 8 != 0, zero));
            if (!p)
                continue;
            if (zero) {
                for (uint32_t i = 0; i < count; ++i)
                    ASSERT_EQ(std::memcmp(p + size_t(i) * 4096, zeros, 4096), 0) << "step " << step << " page " << i << " of " << count;
            }
            std::memset(p, 0xA5, size_t(count) * 4096);
            held.emplace_back(p, count);
        } else {
            const size_t i = random() % held.size();
            heap.freePages(held[i].first);
            held[i] = held.back();
            held.pop_back();
        }
        g_fakeNow += PageHeap::ticksPerSecond() / 5;
    }
    EXPECT_GT(heap.counts().decommittedCount + heap.counts().freeCommitted(), 0u);
    for (const auto& run : held)
        heap.freePages(run.first);
}

TEST(PageHeap, FailuresLeaveTheHeapAsItWas)
{
    PageHeap heap(size_t(256) << 20, 0);
    {
        FaultInjector commitFails(vm::Operation::Commit);
        EXPECT_EQ(heap.allocPages(1, true, false), nullptr);
        EXPECT_EQ(heap.counts().descriptorCount, 0u);
    }
    ASSERT_NE(heap.allocPages(1, true, false), nullptr);
    const PageHeap::Counts before = heap.counts();
    {
        // Growth next to the reservation fails: the heap grows elsewhere, not contiguous.
        FaultInjector notAfter(vm::Operation::ReserveAt);
        void* far = heap.allocPages(5000, true, false);
        ASSERT_NE(far, nullptr);
        EXPECT_EQ(heap.counts().descriptorCount, before.descriptorCount + 5024 + 1);
        heap.freePages(far);
    }
    // Freeing something that is not the start of a run in use is ignored.
    int local = 0;
    heap.freePages(&local);
    heap.freePages(reinterpret_cast<void*>(heap.arenaBase() + 4096 * 3));
    EXPECT_EQ(heap.counts().pagesInUse, 1u);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(SizeClassHeap, UseAfterFreeIsReportedByTheAddressChecker)
{
    EXPECT_DEATH(
        {
            void* neighbour = memAlloc(64);  // keeps the page in its pool
            volatile char* p = static_cast<char*>(memAlloc(64));
            p[10] = 1;
            memFree(const_cast<char*>(p));
            p[10] = 2;
            memFree(neighbour);
        },
        "use-after-poison");
}
#endif

TEST(SizeClassHeap, ThreadsAllocateAndFreeConcurrently)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::vector<void*> held;
            uint32_t seed = 12345u + t;
            for (int i = 0; i < 20000; ++i) {
                seed = seed * 1103515245u + 12345u;
                const size_t size = 1 + (seed >> 8) % 3000;
                if (void* p = memAlloc(size)) {
                    std::memset(p, t, size < 16 ? size : 16);
                    held.push_back(p);
                }
                if (held.size() > 64 || (seed & 1)) {
                    const size_t k = (seed >> 4) % held.size();
                    EXPECT_EQ(static_cast<unsigned char*>(held[k])[0], static_cast<unsigned char>(t));
                    memFree(held[k]);
                    held[k] = held.back();
                    held.pop_back();
                }
            }
            for (void* p : held)
                memFree(p);
        });
    }
    for (auto& th : threads)
        th.join();
}

// A thread keeps the item of each class it freed last and hands it out again first; the
// item goes back to its pool when a newer one of its class is freed or the thread ends,
// so the page it holds is returned as before.
TEST(SizeClassHeap, AThreadsLastFreedItemComesBackFirstAndGoesHomeWithTheThread)
{
    LockedSizeClassPool& pool = processSizeClassHeap()->pool(SizeClassHeap::classFor(2032));
    // A full page leaves a fresh one behind in the pool: have that happen first.
    std::thread([] {
        void* a = memAlloc(2032);
        void* b = memAlloc(2032);
        memFree(a);
        memFree(b);
    }).join();
    const uint32_t before = pool.itemCapacity();
    // Freed by the thread's last destructors, after its kept items went home: it goes
    // straight to its pool, its page counting one item fewer in use.
    static int usedBefore = -1, usedAfter = -1;
    struct FreedAtThreadEnd {
        void* item = memAlloc(1300);
        ~FreedAtThreadEnd()
        {
            const auto* page = reinterpret_cast<const PoolPageHeader*>(uintptr_t(item) & ~uintptr_t(4095));
            usedBefore = page->usedCount;
            memFree(item);
            usedAfter = page->usedCount;
        }
    };
    std::thread([&] {
        thread_local FreedAtThreadEnd late;
        (void)late;
        void* a = memAlloc(2000);
        void* b = memAlloc(2000);
        ASSERT_NE(a, nullptr);
        memFree(a);
        EXPECT_EQ(memAlloc(2032), a);  // the same class takes it back at once
        memFree(a);
        memFree(b);  // a goes home, b is kept
        EXPECT_EQ(memAlloc(1500), b);
        memFree(b);
        EXPECT_GT(pool.itemCapacity(), before);  // the kept item holds its page
    }).join();
    EXPECT_EQ(pool.itemCapacity(), before);
    EXPECT_EQ(usedAfter, usedBefore - 1);
}

// Items freed by another thread than the one that took them are handed out once each.
TEST(SizeClassHeap, ItemsFreedByAnotherThreadAreHandedOutOnce)
{
    std::vector<void*> items;
    for (int i = 0; i < 200; ++i)
        items.push_back(memAlloc(48 + (i % 5) * 100));
    std::thread([&] {
        for (void* p : items)
            memFree(p);
        std::vector<void*> again;
        for (int i = 0; i < 200; ++i)
            again.push_back(memAlloc(48 + (i % 5) * 100));
        std::sort(again.begin(), again.end());
        EXPECT_EQ(std::adjacent_find(again.begin(), again.end()), again.end());
        for (void* p : again)
            memFree(p);
    }).join();
}
