#include "platform/VirtualMemory.h"
#include "runtime/CollectionObserver.h"
#include "runtime/GC.h"
#include "runtime/GCRef.h"
#include "runtime/GCSpace.h"
#include "runtime/ScanRoot.h"
#include "runtime/SizeClassHeap.h"
#include "runtime/WeakHandle.h"

#include <gtest/gtest.h>

#include <alloca.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

using namespace vx;

namespace {

// The tests count and drive collections themselves, so they switch off the collection
// before every allocation that VX_GC_STRESS builds turn on; one test uses it on purpose.
//
// Objects are observed through finalizer counts and weak handles, never through pointers
// kept in the test's own frame: the collector scans the stack conservatively. The flags and
// counters that finalizers write are declared before the collector, which finalizes what
// it still holds when it is destroyed.
int g_finalized = 0;

struct Node : GCObject {
    static constexpr int kEdges = 4;
    uint32_t id = 0;
    Node* edges[kEdges] = {};
    bool* aliveFlag = nullptr;
    ~Node() override
    {
        ++g_finalized;
        if (aliveFlag)
            *aliveFlag = false;
    }
};

struct Counted : CountedObject {
    int* destroyed = nullptr;
    ~Counted() override
    {
        if (destroyed)
            ++*destroyed;
    }
};

// Zeroes stack below the caller so that stale words of earlier calls keep nothing alive.
// Its frame is one large zeroed array, so the frames of the next calls start out clean.
__attribute__((noinline, no_sanitize_address)) void scrubStack()
{
    volatile uintptr_t words[32 * 1024];
    for (auto& w : words)
        w = 0;
}

// A memAlloc'd array of slots scanned as a root.
struct RootArray {
    GC* gc;
    void** slots;
    size_t count;
    ScanRoot* root;
    RootArray(GC* g, size_t n) : gc(g), count(n)
    {
        slots = static_cast<void**>(memAlloc(n * sizeof(void*)));
        std::memset(slots, 0, n * sizeof(void*));
        root = new ScanRoot(gc, slots, n * sizeof(void*));
    }
    ~RootArray()
    {
        delete root;
        memFree(slots);
    }
};

struct CountingHandle : WeakHandle {
    int clearedCalls = 0;
    using WeakHandle::WeakHandle;
    void cleared() override { ++clearedCalls; }
};

__attribute__((noinline)) uintptr_t makeNodeInRoot(GC* gc, RootArray& roots, size_t slot, bool* alive)
{
    Node* n = new (gc) Node;
    n->aliveFlag = alive;
    *alive = true;
    roots.slots[slot] = n;
    return reinterpret_cast<uintptr_t>(n) ^ 0x5555;
}

__attribute__((noinline)) CountingHandle* makeHandle(GC* gc, RootArray& roots)
{
    return new CountingHandle(gc, roots.slots[0]);
}

__attribute__((noinline)) bool hasTarget(const WeakHandle* handle) { return handle->target() != nullptr; }

__attribute__((noinline)) void offsetSlot(RootArray& roots, size_t slot, size_t delta)
{
    roots.slots[slot] = static_cast<char*>(roots.slots[slot]) + delta;
}

__attribute__((noinline)) void collectClean(GC* gc)
{
    scrubStack();
    gc->collect();
}

}  // namespace

TEST(GCHeap, SizesMapToClassesAndLargeObjectsToPages)
{
    GC gc;
    gc.setStressMode(false);
    struct Case {
        size_t size;
        uint32_t itemSize;  // 0: large
        uint32_t pages;
    };
    const Case cases[] = {{1, 8, 0},    {8, 8, 0},    {129, 144, 0}, {1968, 1968, 0},
                          {1969, 0, 1}, {4080, 0, 1}, {4081, 0, 2},  {9000, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char* p = static_cast<char*>(gc.alloc(c.size, kGCCleared));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 7, 0u);
        if (c.itemSize) {
            EXPECT_EQ(gc.pageKind(p), 1);
            EXPECT_EQ(GC::classItemSize(GC::classFor(c.size)), c.itemSize);
        } else {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 4095, 16u);
            EXPECT_EQ(gc.pageKind(p), 3);
            EXPECT_EQ(GCLargeSpace::headerOf(p)->pageCount, c.pages);
            // Every address of every page leads back to the object.
            for (size_t off = 0; off < size_t(c.pages) * 4096 - 16; off += 1000) {
                EXPECT_EQ(gc.blockStartOf(p + off), p);
            }
            if (c.pages > 1) {
                EXPECT_EQ(gc.pageKind(p + 4096), 2);
            }
        }
        for (size_t i = 0; i < c.size; ++i)
            ASSERT_EQ(p[i], 0);
        EXPECT_EQ(GC::ofObject(p), &gc);
        EXPECT_EQ(GC::owning(p + c.size - 1), &gc);
        gc.free(p);
        EXPECT_EQ(gc.pageKind(p), c.itemSize ? 1 : 0);
    }
    EXPECT_EQ(gc.alloc(SIZE_MAX, 0), nullptr);
    EXPECT_EQ(gc.alloc(SIZE_MAX - 3, kGCContainsPointers), nullptr);
}

TEST(GCHeap, ItemIndexIsExactForEveryAddressOfEveryClass)
{
    GC gc;
    gc.setStressMode(false);
    for (int c = 0; c < kGCSizeClassCount; ++c) {
        const uint32_t size = GC::classItemSize(c);
        GCSmallSpace* space = gc.space(c, true);
        EXPECT_EQ(space->itemsPerBlock(), 4052 / size);
        GCBlockHeader b{};
        b.itemSize = static_cast<uint16_t>(size);
        b.firstItem = static_cast<uint16_t>(4096 - space->itemsPerBlock() * size);
        b.indexMultiplier = space->indexMultiplier();
        b.indexShift = space->indexShift();
        const uintptr_t base = reinterpret_cast<uintptr_t>(&b);
        for (uint32_t off = 0; off < space->itemsPerBlock() * size; ++off)
            ASSERT_EQ(GCSmallSpace::itemIndex(&b, base + b.firstItem + off), off / size) << size;
    }
    EXPECT_EQ(gc.space(0, true)->indexMultiplier(), 4097);
    EXPECT_EQ(gc.space(0, true)->indexShift(), 15);
    EXPECT_EQ(gc.space(kGCSizeClassCount - 1, true)->indexMultiplier(), 4263);
    EXPECT_EQ(gc.space(kGCSizeClassCount - 1, true)->indexShift(), 23);
}

TEST(GCHeap, InteriorAddressesLeadToTheItemButAreNotWhite)
{
    GC gc;
    gc.setStressMode(false);
    for (int c = 0; c < kGCSizeClassCount; ++c) {
        const uint32_t size = GC::classItemSize(c);
        char* p = static_cast<char*>(gc.alloc(size, kGCContainsPointers));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(gc.blockStartOf(p + size - 1), p);
        EXPECT_TRUE(gc.isWhite(p));
        if (size > 8) {
            EXPECT_FALSE(gc.isWhite(p + 8));
        }
    }
}

// Marking and the address queries find an item from the collector's page map and the
// space's shape, without the block header: both must agree with the header everywhere.
TEST(GCHeap, ThePageMapFindsEveryItemAsTheBlockHeaderDoes)
{
    GC gc;
    gc.setStressMode(false);
    for (int c = 0; c < kGCSizeClassCount; ++c) {
        for (const bool scanned : {true, false}) {
            const uint32_t size = GC::classItemSize(c);
            char* p = static_cast<char*>(gc.alloc(size, scanned ? uint32_t(kGCContainsPointers) : 0u));
            char* q = static_cast<char*>(gc.alloc(size, scanned ? uint32_t(kGCContainsPointers) : 0u));
            ASSERT_NE(q, nullptr);
            const auto* b = reinterpret_cast<const GCBlockHeader*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(4095));
            const uintptr_t page = reinterpret_cast<uintptr_t>(b);
            for (uint32_t off = 0; off < 4096; ++off) {
                const uintptr_t a = page + off;
                const uintptr_t start = off < b->firstItem ? a : page + b->firstItem + uintptr_t(GCSmallSpace::itemIndex(b, a)) * size;
                ASSERT_EQ(reinterpret_cast<uintptr_t>(gc.blockStartOf(reinterpret_cast<void*>(a))), start) << size << " " << off;
            }
            EXPECT_TRUE(gc.isWhite(p));
            gc.mark(p);
            EXPECT_TRUE(gc.isMarked(p));
            // The nibble set is the one the block's own bitmap keeps for the item.
            const auto* bitmap = reinterpret_cast<const uint8_t*>(gc.pageHeap()->arenaBase() + b->bitmap);
            const uint32_t index = GCSmallSpace::itemIndex(b, reinterpret_cast<uintptr_t>(p));
            EXPECT_EQ((bitmap[index / 2] >> (index % 2 * 4)) & 0xF, kGCMarked) << size;
            EXPECT_FALSE(gc.isMarked(q)) << size;
            EXPECT_TRUE(gc.isWhite(q)) << size;
            gc.markGrey(q);
            EXPECT_EQ(gc.isQueued(q), scanned) << size;
            EXPECT_EQ(gc.isMarked(q), !scanned) << size;
            EXPECT_FALSE(gc.isMarked(b));  // the header area holds no item
        }
    }
    gc.markStack().count = 0;
    gc.clearMarks();
    // Every later page of a large object leads back to its start.
    char* large = static_cast<char*>(gc.alloc(5 * 4096, kGCContainsPointers));
    ASSERT_NE(large, nullptr);
    for (uint32_t page = 0; page < 6; ++page)
        EXPECT_EQ(gc.blockStartOf(large + page * 4096 + 100 - (page ? 0 : 50)), large) << page;
    EXPECT_EQ(gc.pageKind(large + 4096), 2);
    EXPECT_EQ(gc.pageKind(large), 3);
}

TEST(GCHeap, FreeingAnItemOfAFullBlockMakesItCurrent)
{
    GC gc;
    gc.setStressMode(false);
    GCSmallSpace* space = gc.space(GC::classFor(1968), false);
    void* a = gc.alloc(1968, 0);
    void* b = gc.alloc(1968, 0);  // the block is now full
    void* c = gc.alloc(1968, 0);  // from a second block
    ASSERT_NE(reinterpret_cast<uintptr_t>(a) & ~uintptr_t(4095), reinterpret_cast<uintptr_t>(c) & ~uintptr_t(4095));
    gc.free(b);
    EXPECT_EQ(space->currentBlock(), reinterpret_cast<GCBlockHeader*>(reinterpret_cast<uintptr_t>(a) & ~uintptr_t(4095)));
    EXPECT_EQ(gc.alloc(1968, 0), b);
}

namespace {

// Items of one space handed out through every state a block goes through: fresh, full,
// given items back by free, swept lazily after a collection, allocated from during an
// incremental cycle. Each rooted item holds its tag in every word; each new item must
// read as zero, be white, carry the finalizer bit exactly when asked, and lie over no
// rooted item.
struct TaggedItem : GCObject {
    uintptr_t words[5];
    explicit TaggedItem(uintptr_t tag)
    {
        for (uintptr_t& w : words)
            w = tag;
    }
    ~TaggedItem() override;
};
static_assert(sizeof(TaggedItem) == 48, "one size class");

std::vector<uint8_t> g_rootedTags;  // by tag index: the item is rooted
int g_rootedFinalized = 0;

TaggedItem::~TaggedItem()
{
    const uintptr_t index = words[0] >> 4;
    if (index < g_rootedTags.size() && g_rootedTags[index])
        ++g_rootedFinalized;
}

uintptr_t tagOf(uint32_t index) { return (uintptr_t(index) << 4) | 1; }  // never an address

__attribute__((noinline)) void allocTagged(GC* gc, RootArray& roots, size_t slot, uint32_t index, bool finalized)
{
    void* memory = gc->alloc(sizeof(TaggedItem), finalized ? kGCAllFlags : kGCContainsPointers);
    ASSERT_NE(memory, nullptr);
    const auto* words = static_cast<const uintptr_t*>(memory);
    for (size_t w = 0; w < sizeof(TaggedItem) / 8; ++w)
        ASSERT_EQ(words[w], 0u) << "item " << index << " word " << w;
    ASSERT_TRUE(gc->isWhite(memory)) << index;
    ASSERT_EQ(gc->hasFinalizerBit(memory), finalized) << index;
    for (size_t i = 0; i < roots.count; ++i)
        ASSERT_NE(roots.slots[i], memory) << "item " << index << " handed out twice";
    roots.slots[slot] = ::new (memory) TaggedItem(tagOf(index));
    g_rootedTags[index] = 1;
}

__attribute__((noinline)) void dropSlot(GC* gc, RootArray& roots, size_t slot, bool free)
{
    auto* item = static_cast<TaggedItem*>(roots.slots[slot]);
    if (!item)
        return;
    g_rootedTags[item->words[0] >> 4] = 0;
    roots.slots[slot] = nullptr;
    if (free)
        gc->free(item);
}

__attribute__((noinline)) void checkRooted(const RootArray& roots)
{
    for (size_t i = 0; i < roots.count; ++i) {
        const auto* item = static_cast<const TaggedItem*>(roots.slots[i]);
        if (!item)
            continue;
        const uintptr_t tag = item->words[0];
        ASSERT_EQ(tag & 15, 1u) << "slot " << i;
        for (uintptr_t w : item->words)
            ASSERT_EQ(w, tag) << "slot " << i;
    }
}

}  // namespace

TEST(GCHeap, ItemsComeClearWhiteAndUniqueThroughFreesSweepsAndMarking)
{
    constexpr uint32_t kSteps = 40000;
    constexpr size_t kSlots = 1500;
    g_rootedTags.assign(kSteps + 1, 0);
    g_rootedFinalized = 0;
    PageHeap heap(size_t(256) << 20);
    GC gc(&heap);
    gc.setStressMode(false);
    RootArray roots(&gc, kSlots);
    std::mt19937 random(26);
    uint32_t made = 0;
    for (uint32_t step = 0; step < kSteps; ++step) {
        const uint32_t r = random() % 1000;
        const size_t slot = random() % kSlots;
        if (r < 600) {
            dropSlot(&gc, roots, slot, false);
            allocTagged(&gc, roots, slot, ++made, random() % 3 == 0);
        } else if (r < 800) {
            dropSlot(&gc, roots, slot, true);
        } else if (r < 990) {
            dropSlot(&gc, roots, slot, false);
        } else if (r < 993) {
            collectClean(&gc);
        } else if (r < 996) {
            if (gc.isMarking())
                gc.finishIncrementalCollection();
            else
                gc.startIncrementalCollection();
        } else {
            gc.incrementalMark(1);
        }
        if (HasFatalFailure())
            return;
        if (step % 1000 == 0) {
            checkRooted(roots);
            if (HasFatalFailure())
                return;
        }
    }
    gc.finishIncrementalCollection();
    collectClean(&gc);
    checkRooted(roots);
    EXPECT_EQ(g_rootedFinalized, 0);
    EXPECT_GT(made, kSteps / 2);
    EXPECT_GE(gc.space(GC::classFor(sizeof(TaggedItem)), true)->blockCount(), 5u);
}

namespace {

// Run on freshly zeroed stack: a test's own frame lies where earlier tests' frames were,
// and words they left in it (padding, sanitizer redzones) can name items of this test's
// collector, which reuses the same pages, and keep them.
__attribute__((noinline)) void rootsKeepExactStartsAndTaggedWords()
{
    bool alive[3];
    GC gc;
    gc.setStressMode(false);
    RootArray roots(&gc, 3);
    makeNodeInRoot(&gc, roots, 0, &alive[0]);
    makeNodeInRoot(&gc, roots, 1, &alive[1]);
    makeNodeInRoot(&gc, roots, 2, &alive[2]);
    offsetSlot(roots, 1, 5);  // a tagged value word
    offsetSlot(roots, 2, 8);  // an interior pointer
    collectClean(&gc);
    EXPECT_TRUE(alive[0]);
    EXPECT_TRUE(alive[1]);
    EXPECT_FALSE(alive[2]);
    roots.slots[0] = nullptr;
    roots.slots[1] = nullptr;
    collectClean(&gc);
    EXPECT_FALSE(alive[0]);
    EXPECT_FALSE(alive[1]);
}

}  // namespace

TEST(GCCollection, RootsKeepExactStartsAndTaggedWordsButNotInteriorPointers)
{
    scrubStack();
    rootsKeepExactStartsAndTaggedWords();
}

namespace {

// A native record that holds collected pointers and registers itself as a root.
struct Holder : ScanRoot {
    explicit Holder(GC* gc) : ScanRoot(gc) {}
    char padding[40];
    void* held = nullptr;
};

__attribute__((noinline)) Holder* makeHolder(GC* gc, bool* alive)
{
    auto* holder = new Holder(gc);
    Node* n = new (gc) Node;
    n->aliveFlag = alive;
    *alive = true;
    holder->held = n;
    return holder;
}

}  // namespace

TEST(GCCollection, SelfRegisteringRootsScanTheirWholeBlockUntilDestroyed)
{
    bool alive = false;
    GC gc;
    gc.setStressMode(false);
    Holder* holder = makeHolder(&gc, &alive);
    EXPECT_EQ(holder->rootSize(), memUsableSize(holder));
    EXPECT_GE(holder->rootSize(), sizeof(Holder));
    collectClean(&gc);
    EXPECT_TRUE(alive);
    delete holder;
    collectClean(&gc);
    EXPECT_FALSE(alive);
}

TEST(GCCollection, TheStackKeepsObjectsEvenThroughInteriorPointers)
{
    GC gc;
    gc.setStressMode(true);  // collect before every allocation
    g_finalized = 0;
    Node* head = nullptr;
    for (uint32_t i = 0; i < 200; ++i) {
        Node* n = new (&gc) Node;
        ASSERT_NE(n, nullptr);
        n->id = i;
        n->edges[0] = head;
        head = n;
    }
    uint32_t* interior = &head->edges[0]->id;  // only a derived pointer to the second node
    head = head->edges[0]->edges[0];           // drop the first two nodes' exact starts
    new (&gc) Node;
    EXPECT_EQ(*interior, 198u);
    uint32_t expected = 197;
    for (Node* n = head; n; n = n->edges[0])
        ASSERT_EQ(n->id, expected--);
    EXPECT_EQ(expected, UINT32_MAX);
}

namespace {

std::vector<int> g_finalizeCounts;

struct CountingNode : GCObject {
    uint32_t id;
    explicit CountingNode(uint32_t i) : id(i) {}
    ~CountingNode() override { ++g_finalizeCounts[id]; }
};

__attribute__((noinline)) void fillBlocks(GC* gc, uint32_t count)
{
    g_finalizeCounts.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_NE(new (gc) CountingNode(i), nullptr);
}

}  // namespace

TEST(GCCollection, FinalizersRunOnceBeforeBlocksAreReleasedAndBitmapsAreReused)
{
    PageHeap heap(size_t(256) << 20);
    GC gc(&heap);
    gc.setStressMode(false);
    GCSmallSpace* space = gc.space(GC::classFor(sizeof(CountingNode)), true);
    const uint32_t count = space->itemsPerBlock() * 3;
    fillBlocks(&gc, count);
    EXPECT_EQ(space->blockCount(), 3u);
    const uint32_t pagesBefore = gc.gcPageCount();
    collectClean(&gc);
    collectClean(&gc);
    int total = 0;
    for (int c : g_finalizeCounts) {
        EXPECT_LE(c, 1);  // never finalized twice
        total += c;
    }
    EXPECT_GE(total, int(count) - 8);  // a few stale words may keep some
    EXPECT_LT(gc.gcPageCount(), pagesBefore);
    // New blocks take the spare bitmaps: no new bitmap page is needed.
    fillBlocks(&gc, count);
    EXPECT_LE(gc.gcPageCount(), pagesBefore);
}

// Blocks 0..7 of one space: every item of blocks 0, 2, 4, 6 and 7 is kept, one item of
// block 5, none of blocks 1 and 3.
__attribute__((noinline)) void fillKeeping(GC* gc, RootArray& roots, uint32_t perBlock)
{
    g_finalizeCounts.assign(8 * perBlock, 0);
    for (uint32_t i = 0; i < 8 * perBlock; ++i) {
        CountingNode* node = new (gc) CountingNode(i);
        ASSERT_NE(node, nullptr);
        const uint32_t block = i / perBlock;
        if (block % 2 == 0 || block == 7 || (block == 5 && i % perBlock == 5))
            roots.slots[i] = node;
    }
}

TEST(GCCollection, SweepsReleaseDeadBlocksAndLeaveFullLiveOnesWhole)
{
    PageHeap heap(size_t(256) << 20);
    GC gc(&heap);
    gc.setStressMode(false);
    GCSmallSpace* space = gc.space(GC::classFor(sizeof(CountingNode)), true);
    const uint32_t perBlock = space->itemsPerBlock();
    RootArray roots(&gc, 8 * perBlock);
    fillKeeping(&gc, roots, perBlock);
    ASSERT_EQ(space->blockCount(), 8u);
    collectClean(&gc);
    collectClean(&gc);  // the partly dead blocks were left for allocation to sweep
    uint32_t kept = 0, dead = 0, finalized = 0;
    for (uint32_t i = 0; i < 8 * perBlock; ++i) {
        EXPECT_LE(g_finalizeCounts[i], 1);
        if (roots.slots[i]) {
            ++kept;
            EXPECT_EQ(g_finalizeCounts[i], 0) << i;
            EXPECT_EQ(static_cast<CountingNode*>(roots.slots[i])->id, i);
        } else {
            ++dead;
            finalized += uint32_t(g_finalizeCounts[i]);
        }
    }
    EXPECT_GE(finalized + 8, dead);  // a few stale words may keep some
    EXPECT_LE(space->blockCount(), 8u);
    EXPECT_GE(space->blockCount(), 6u);
    const size_t objects = gc.objectCount();
    EXPECT_EQ(objects, size_t(kept) + (dead - finalized));
    // An item freed from the last block is the next one handed out; the freed places of
    // block 5 follow before any new block.
    const uint32_t last = 8 * perBlock - 1;
    void* freed = roots.slots[last];
    gc.free(freed);
    roots.slots[last] = nullptr;
    const uint32_t blocks = space->blockCount();
    EXPECT_EQ(gc.alloc(sizeof(CountingNode), kGCContainsPointers), freed);
    for (uint32_t i = 0; i < perBlock - 9; ++i)
        ASSERT_NE(gc.alloc(sizeof(CountingNode), kGCContainsPointers), nullptr);
    EXPECT_EQ(space->blockCount(), blocks);
    EXPECT_EQ(gc.objectCount(), objects + perBlock - 9);
    collectClean(&gc);
    for (uint32_t i = 0; i < 8 * perBlock; ++i) {
        if (roots.slots[i]) {
            EXPECT_EQ(static_cast<CountingNode*>(roots.slots[i])->id, i);
        }
    }
    // Once nothing is kept the blocks go back (stale words may keep an item or two), to
    // the page heap by the end of the collection.
    std::memset(roots.slots, 0, roots.count * sizeof(void*));
    const uint32_t inUse = heap.counts().pagesInUse;
    const uint32_t held = space->blockCount();
    collectClean(&gc);
    collectClean(&gc);
    EXPECT_LE(space->blockCount(), 2u);
    EXPECT_EQ(heap.counts().pagesInUse, inUse - (held - space->blockCount()));
}

// Every third object is given its finalizer after it was made without one (twice: it
// counts once); only those are finalized.
__attribute__((noinline)) void fillPlainBlocks(GC* gc, uint32_t count)
{
    g_finalizeCounts.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        void* memory = gc->alloc(sizeof(CountingNode), kGCCleared | kGCContainsPointers);
        ASSERT_NE(memory, nullptr);
        auto* node = ::new (memory) CountingNode(i);
        if (i % 3 == 0) {
            gc->addFinalizer(node);
            gc->addFinalizer(node);
        }
    }
}

TEST(GCCollection, OnlyObjectsWithTheFinalizerBitAreFinalizedAndSpacesCountThem)
{
    PageHeap heap(size_t(256) << 20);
    GC gc(&heap);
    gc.setStressMode(false);
    GCSmallSpace* space = gc.space(GC::classFor(sizeof(CountingNode)), true);
    const uint32_t count = space->itemsPerBlock() * 3;
    fillPlainBlocks(&gc, count);
    EXPECT_EQ(space->finalizableCount(), (count + 2) / 3);
    collectClean(&gc);
    collectClean(&gc);
    int given = 0;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_LE(g_finalizeCounts[i], 1);
        if (i % 3 == 0)
            given += g_finalizeCounts[i];
        else
            EXPECT_EQ(g_finalizeCounts[i], 0);
    }
    EXPECT_GE(given, int((count + 2) / 3) - 8);  // a few stale words may keep some
    EXPECT_LE(space->finalizableCount(), uint32_t((count + 2) / 3) - uint32_t(given));
}

TEST(GCCollection, ObjectsMadeDuringACollectingStepSurviveItsSweep)
{
    GC gc;
    gc.setStressMode(false);
    struct Maker : CollectionObserver {
        GC* heap;
        WeakHandle* made = nullptr;
        Maker(GC* g) : CollectionObserver(g), heap(g) {}
        void presweep() override
        {
            if (!made)
                made = new WeakHandle(heap, heap->alloc(64, kGCContainsPointers));
        }
    };
    Maker* maker = new Maker(&gc);
    collectClean(&gc);
    ASSERT_NE(maker->made, nullptr);
    EXPECT_NE(maker->made->target(), nullptr);
    EXPECT_TRUE(gc.isMarked(maker->made->target()));
    delete maker->made;
    delete maker;
}

TEST(GCCollection, WriteBarrierGreysWhiteObjectsStoredIntoMarkedOnes)
{
    GC gc;
    gc.setStressMode(false);
    RootArray roots(&gc, 1);
    Node* container = new (&gc) Node;
    Node* white = new (&gc) Node;
    Node* other = new (&gc) Node;
    roots.slots[0] = container;
    gc.startIncrementalCollection();
    // Finish marking the roots without sweeping.
    while (!gc.markStack().empty())
        gc.incrementalMark(25);
    ASSERT_TRUE(gc.isMarking());
    ASSERT_TRUE(gc.isMarked(container));
    ASSERT_TRUE(gc.isWhite(white));
    // Into an unmarked object: nothing.
    GCPointer::assign(other->edges[0], white);
    EXPECT_TRUE(gc.isWhite(white));
    // Into a marked object: the white object is queued.
    GCPointer::assign(container->edges[0], white);
    EXPECT_TRUE(gc.isQueued(white));
    EXPECT_FALSE(gc.isWhite(white));
    gc.finishIncrementalCollection();
    EXPECT_FALSE(gc.isMarking());
}

// Marking passes over words that name an object it already marked or queued; an object
// freed meanwhile must not be taken for marked when a new object reuses its address.
TEST(GCCollection, AnObjectMadeWhereOneWasFreedIsMarkedWhenReachedAgain)
{
    PageHeap heap(size_t(256) << 20);
    GC gc(&heap);
    gc.setStressMode(false);
    void* scanned = new (&gc) Node;
    void* plain = gc.alloc(sizeof(Node), 0);
    void* large = gc.alloc(3000 * sizeof(void*), 0);
    void** range = static_cast<void**>(memAlloc(3 * sizeof(void*)));
    range[0] = scanned;
    range[1] = plain;
    range[2] = large;
    gc.clearMarks();
    MarkStack stack;
    gc.scanRange(range, 3 * sizeof(void*), stack);
    ASSERT_TRUE(gc.isQueued(scanned));
    ASSERT_TRUE(gc.isMarked(plain));
    ASSERT_TRUE(gc.isMarked(large));
    stack.count = 0;
    gcFree(scanned);
    gc.free(plain);
    gc.free(large);
    EXPECT_EQ(new (&gc) Node, scanned);
    EXPECT_EQ(gc.alloc(sizeof(Node), 0), plain);
    EXPECT_EQ(gc.alloc(3000 * sizeof(void*), 0), large);
    ASSERT_TRUE(gc.isWhite(scanned) && gc.isWhite(plain) && gc.isWhite(large));
    gc.scanRange(range, 3 * sizeof(void*), stack);
    EXPECT_TRUE(gc.isQueued(scanned));
    EXPECT_EQ(stack.count, 1u);
    EXPECT_TRUE(gc.isMarked(plain));
    EXPECT_TRUE(gc.isMarked(large));
    stack.count = 0;
    memFree(range);
}

TEST(GCCollection, BarrierOnALaterPageOfALargeObjectFindsItsCollector)
{
    GC gc;
    gc.setStressMode(false);
    RootArray roots(&gc, 1);
    const size_t slots = 3000;  // about 24 KB of pointers
    auto** big = static_cast<Node**>(gc.alloc(slots * sizeof(Node*), kGCContainsPointers | kGCCleared));
    ASSERT_NE(big, nullptr);
    // Data that looks like nothing in particular at the start of a later page.
    big[4096 / sizeof(Node*)] = reinterpret_cast<Node*>(0x1234);
    roots.slots[0] = big;
    Node* white = new (&gc) Node;  // held by the stack only, which marking slices do not scan
    gc.startIncrementalCollection();
    while (!gc.markStack().empty())
        gc.incrementalMark(25);
    ASSERT_TRUE(gc.isMarked(big));
    ASSERT_TRUE(gc.isWhite(white));
    GCPointer::assign(big[2500], white);  // page 5 of the object
    EXPECT_TRUE(gc.isQueued(white));
    EXPECT_EQ(GC::owning(&big[2500]), &gc);
    EXPECT_EQ(gc.blockStartOf(&big[2500]), big);
    gc.finishIncrementalCollection();
}

namespace {

// A random graph mutated between marking slices; after the cycle every node reachable from
// the roots at its end must be alive.
struct GraphState {
    std::vector<Node*> nodes;  // invisible to the collector (malloc memory)
    std::vector<uint8_t> alive;
};

__attribute__((noinline)) void mutateGraph(GC& gc, RootArray& roots, GraphState& g, std::mt19937& rng, int steps)
{
    for (int s = 0; s < steps; ++s) {
        const uint32_t op = rng() % 10;
        std::vector<size_t> live;
        // Pick among nodes not yet finalized.
        const size_t pick = rng() % g.nodes.size();
        if (!g.alive[pick])
            continue;
        Node* n = g.nodes[pick];
        if (op < 5) {
            const size_t target = rng() % g.nodes.size();
            if (g.alive[target])
                GCPointer::assign(n->edges[rng() % Node::kEdges], g.nodes[target]);
        } else if (op < 7) {
            n->edges[rng() % Node::kEdges] = nullptr;
        } else if (op < 9) {
            Node* fresh = new (&gc) Node;
            fresh->id = static_cast<uint32_t>(g.nodes.size());
            g.nodes.push_back(fresh);
            g.alive.push_back(1);
            fresh->aliveFlag = nullptr;
            GCPointer::assign(n->edges[rng() % Node::kEdges], fresh);
        } else {
            roots.slots[rng() % roots.count] = g.alive[pick] ? n : nullptr;
        }
    }
}

}  // namespace

TEST(GCCollection, IncrementalMarkingUnderMutationKeepsEverythingReachable)
{
    GC gc;
    gc.setStressMode(false);
    RootArray roots(&gc, 8);
    std::mt19937 rng(7);
    static GraphState g;
    g.nodes.clear();
    g.alive.clear();
    for (int i = 0; i < 600; ++i) {
        Node* n = new (&gc) Node;
        n->id = static_cast<uint32_t>(i);
        g.nodes.push_back(n);
        g.alive.push_back(1);
    }
    for (int i = 0; i < 2000; ++i)
        GCPointer::assign(g.nodes[rng() % 600]->edges[rng() % Node::kEdges], g.nodes[rng() % 600]);
    for (size_t i = 0; i < roots.count; ++i)
        roots.slots[i] = g.nodes[rng() % 600];

    struct Tracker : CollectionObserver {
        GC* heap;
        GraphState* graph;
        Tracker(GC* h, GraphState* gs) : CollectionObserver(h), heap(h), graph(gs) {}
        // Before finalization: note which nodes the sweep is about to reclaim.
        void presweep() override
        {
            for (size_t i = 0; i < graph->nodes.size(); ++i)
                if (graph->alive[i] && !heap->isMarked(graph->nodes[i]))
                    graph->alive[i] = 0;
        }
    };
    Tracker* tracker = new Tracker(&gc, &g);

    for (int cycle = 0; cycle < 5; ++cycle) {
        // The oracle: reachability at the end of the cycle, computed before the sweep.
        gc.startIncrementalCollection();
        for (int slice = 0; slice < 20 && gc.isMarking(); ++slice) {
            mutateGraph(gc, roots, g, rng, 50);
            gc.incrementalMark(0);  // one batch per slice
        }
        // Reachable set now, over live nodes.
        std::vector<uint8_t> reach(g.nodes.size(), 0);
        std::vector<Node*> work;
        for (size_t i = 0; i < roots.count; ++i)
            if (roots.slots[i])
                work.push_back(static_cast<Node*>(roots.slots[i]));
        while (!work.empty()) {
            Node* n = work.back();
            work.pop_back();
            if (reach[n->id])
                continue;
            reach[n->id] = 1;
            for (Node* e : n->edges)
                if (e)
                    work.push_back(e);
        }
        work.clear();
        work.shrink_to_fit();
        scrubStack();
        gc.finishIncrementalCollection();
        EXPECT_FALSE(gc.isMarking());
        for (size_t i = 0; i < g.nodes.size(); ++i)
            ASSERT_TRUE(!reach[i] || g.alive[i]) << "reachable node " << i << " was reclaimed in cycle " << cycle;
    }
    size_t dead = 0;
    for (uint8_t a : g.alive)
        dead += !a;
    EXPECT_GT(dead, 0u);
    delete tracker;
}

TEST(GCCollection, WeakHandlesAreClearedOnceWhenTheirTargetDies)
{
    bool alive;
    GC gc;
    gc.setStressMode(false);
    RootArray roots(&gc, 1);
    makeNodeInRoot(&gc, roots, 0, &alive);
    auto* handle = makeHandle(&gc, roots);
    collectClean(&gc);
    EXPECT_TRUE(hasTarget(handle));  // read without leaving the pointer in this frame
    EXPECT_EQ(handle->clearedCalls, 0);
    roots.slots[0] = nullptr;
    collectClean(&gc);
    EXPECT_FALSE(hasTarget(handle));
    EXPECT_EQ(handle->clearedCalls, 1);
    collectClean(&gc);
    EXPECT_EQ(handle->clearedCalls, 1);
    delete handle;
}

namespace {

__attribute__((noinline)) Counted* makeCounted(GC* gc, int* destroyed)
{
    Counted* c = new (gc) Counted;
    c->destroyed = destroyed;
    return c;
}

}  // namespace

TEST(GCReferenceCounts, ReleasedObjectsAreReapedUnlessReferencedAgain)
{
    int destroyed = 0;
    GC gc;
    gc.setStressMode(false);
    struct ReapWatcher : CollectionObserver {
        using CollectionObserver::CollectionObserver;
        int reapedCount = 0;
        void reaped(void*) override { ++reapedCount; }
    };
    auto* watcher = new ReapWatcher(&gc);
    Counted* a = makeCounted(&gc, &destroyed);
    Counted* b = makeCounted(&gc, &destroyed);
    auto* weak = new CountingHandle(&gc, a);
    a->addRef();
    b->addRef();
    a->release();
    b->release();
    EXPECT_EQ(gc.zeroCountTableSize(), 2u);
    EXPECT_TRUE(b->refWord() & CountedObject::kInZeroCountTable);
    b->addRef();  // referenced again before the safe point
    gc.reapZeroCountTable();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(gc.zeroCountTableSize(), 0u);
    EXPECT_EQ(b->refWord(), 1u);  // lost bit 31, kept its count
    // The weak handle on the reaped object was cleared, not left dangling.
    EXPECT_EQ(weak->target(), nullptr);
    EXPECT_EQ(weak->clearedCalls, 1);
    EXPECT_EQ(watcher->reapedCount, 1);
    // An object freed explicitly while it waits in the table is not reaped from freed memory.
    Counted* c = makeCounted(&gc, &destroyed);
    c->addRef();
    c->release();
    EXPECT_EQ(gc.zeroCountTableSize(), 1u);
    delete c;
    EXPECT_EQ(destroyed, 2);
    gc.reapZeroCountTable();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(watcher->reapedCount, 1);
    delete weak;
    delete watcher;
}

TEST(GCReferenceCounts, StickyCountsNeverFallAndPinningKeepsThemSticky)
{
    int destroyed = 0;
    GC gc;
    gc.setStressMode(false);
    Counted* s = makeCounted(&gc, &destroyed);
    for (int i = 0; i < 0xFFFF; ++i)
        s->addRef();
    EXPECT_EQ(s->refCount(), 0xFFFFu);
    s->addRef();  // saturates
    EXPECT_TRUE(s->refWord() & CountedObject::kSticky);
    for (int i = 0; i < 0x20000; ++i)
        s->release();
    EXPECT_TRUE(s->refWord() & CountedObject::kSticky);

    // Objects held only by uncounted holders survive a reap that keeps them, and a
    // sticky one stays sticky afterwards.
    Counted* held = makeCounted(&gc, &destroyed);
    held->addRef();
    held->release();  // in the table, count 0
    CountedObject* keep[] = {held, s};
    gc.reapKeeping(keep, 2);
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(s->refWord() & CountedObject::kSticky);
    // Lowered again to 0: back in the table, reaped at the next safe point.
    EXPECT_EQ(gc.zeroCountTableSize(), 1u);
    gc.reapZeroCountTable();
    EXPECT_EQ(destroyed, 1);
}

TEST(GCReferenceCounts, The2048thReleaseCollectsOutsideReapingAndOnlyDrainsDuringIt)
{
    int destroyed = 0;
    GC gc;
    gc.setStressMode(false);
    RootArray roots(&gc, kZeroCountTableSlots);
    for (uint32_t i = 0; i < kZeroCountTableSlots; ++i) {
        Counted* c = makeCounted(&gc, &destroyed);
        roots.slots[i] = c;
        c->addRef();
    }
    const uint32_t sweeps = gc.stats().sweeps;
    for (uint32_t i = 0; i < kZeroCountTableSlots - 1; ++i)
        static_cast<Counted*>(roots.slots[i])->release();
    EXPECT_EQ(gc.zeroCountTableSize(), kZeroCountTableSlots - 1);
    EXPECT_EQ(gc.stats().sweeps, sweeps);
    static_cast<Counted*>(roots.slots[kZeroCountTableSlots - 1])->release();
    EXPECT_EQ(gc.stats().sweeps, sweeps + 1);
    EXPECT_EQ(gc.zeroCountTableSize(), 0u);
    EXPECT_EQ(destroyed, 0);  // all still rooted; they simply left the table
    for (uint32_t i = 0; i < kZeroCountTableSlots; ++i) {
        EXPECT_FALSE(static_cast<Counted*>(roots.slots[i])->refWord() & CountedObject::kInZeroCountTable);
    }

    // During reaping, a full table only drains: each destructor releases one more object.
    struct Chain : CountedObject {
        Chain* next = nullptr;
        int* destroyed = nullptr;
        ~Chain() override
        {
            ++*destroyed;
            if (next)
                next->release();
        }
    };
    destroyed = 0;
    Chain* head = nullptr;
    for (uint32_t i = 0; i < 3 * kZeroCountTableSlots; ++i) {
        Chain* c = new (&gc) Chain;
        c->destroyed = &destroyed;
        c->next = head;
        if (head)
            head->addRef();
        head = c;
    }
    head->addRef();
    head->release();
    const uint32_t sweepsBefore = gc.stats().sweeps;
    gc.reapZeroCountTable();
    EXPECT_EQ(destroyed, int(3 * kZeroCountTableSlots));
    EXPECT_EQ(gc.stats().sweeps, sweepsBefore);
}

TEST(GCPolicy, StopTheWorldWaitsForAFullHeapWithAThousandCommittedPages)
{
    GC::setIncremental(false);
    {
        PageHeap heap(size_t(1) << 30, 0);
        GC gc(&heap);
        gc.setStressMode(false);
        // Garbage that nobody holds: large plain objects of 4 pages.
        for (int i = 0; i < 400 && gc.stats().sweeps == 0; ++i) {
            const PageHeap::Counts before = heap.counts();
            ASSERT_NE(gc.alloc(3 * 4096, 0), nullptr);  // 4 pages
            if (gc.stats().sweeps) {
                // The collection came only when the heap could not serve without growing.
                EXPECT_GE(before.committed(), 1024u);
                EXPECT_LT(before.freeCommitted(), 8u);
            }
        }
        EXPECT_EQ(gc.stats().sweeps, 1u);
        EXPECT_GE(heap.counts().committed(), 1024u);
    }
    GC::setIncremental(true);
}

TEST(GCPolicy, IncrementalCyclesStartWhenLittleIsFreeAndAQuarterWasAllocated)
{
    PageHeap heap(size_t(1) << 30, 0);
    GC gc(&heap);
    gc.setStressMode(false);
    uint32_t startedAt = 0;
    for (int i = 0; i < 2000 && gc.stats().markingIncrements == 0; ++i) {
        const PageHeap::Counts c = heap.counts();
        const bool lowFree = uint64_t(c.freeCommitted()) * 10 < c.committed();
        const bool quarter = gc.pagesSinceCollection() >= int64_t(gc.gcPageCount() / 4);
        ASSERT_NE(gc.alloc(4000, 0), nullptr);
        if (gc.stats().markingIncrements) {
            EXPECT_TRUE(lowFree && quarter);
            startedAt = static_cast<uint32_t>(i);
        }
    }
    EXPECT_GT(startedAt, 0u);
    EXPECT_GT(gc.stats().markingIncrements, 0u);
}

// A build's own pages start no cycle; pages taken before it still do, and once the build
// ends its pages count like any others. The heap starts with 4096 free committed pages,
// so no cycle can start before most of them are used (free committed must fall below 10 %).
TEST(GCPolicy, ABuildsOwnPagesStartNoCycleButEarlierPagesStillDo)
{
    for (const uint32_t before : {0u, 1000u}) {
        SCOPED_TRACE(before);
        PageHeap heap(size_t(1) << 30, 4096);
        GC gc(&heap);
        gc.setStressMode(false);
        for (uint32_t i = 0; i < before; ++i)
            ASSERT_NE(gc.alloc(4000, 0), nullptr);  // one page each, garbage
        ASSERT_EQ(gc.stats().markingIncrements, 0u);
        {
            GCBuildScope build(&gc);
            GCBuildScope nested(&gc);
            for (int i = 0; i < 6000; ++i)
                ASSERT_NE(gc.alloc(4000, 0), nullptr);
            if (before == 0) {
                EXPECT_EQ(gc.stats().markingIncrements, 0u);
            } else {
                // The earlier thousand pages were a quarter of the heap when free pages ran
                // low: a cycle ran during the build, and its own pages after it did not
                // start another.
                EXPECT_GT(gc.stats().markingIncrements, 0u);
                EXPECT_EQ(gc.stats().sweeps, 1u);
            }
        }
        EXPECT_TRUE(!gc.isBuilding());
        const uint32_t sweeps = gc.stats().sweeps;
        for (int i = 0; i < 3000 && gc.stats().sweeps == sweeps; ++i)
            ASSERT_NE(gc.alloc(4000, 0), nullptr);
        EXPECT_EQ(gc.stats().sweeps, sweeps + 1);
    }
}

TEST(GCPolicy, AllocationFailsCleanlyWhenNoPagesCanBeCommitted)
{
    PageHeap heap(size_t(256) << 20, 0);
    GC gc(&heap);
    gc.setStressMode(false);
    struct Fail {
        static bool hook(vm::Operation op, size_t, void*) { return op == vm::Operation::Commit; }
    };
    ASSERT_NE(gc.alloc(64, 0), nullptr);
    vm::setFaultHook(&Fail::hook, nullptr);
    void* large = gc.alloc(100 * 4096, kGCContainsPointers);
    vm::setFaultHook(nullptr, nullptr);
    EXPECT_EQ(large, nullptr);
    EXPECT_NE(gc.alloc(100 * 4096, kGCContainsPointers), nullptr);
}

TEST(GCStatistics, TheStatisticsFileHasItsSixLines)
{
    GC gc;
    gc.setStressMode(false);
    RootArray roots(&gc, 1);
    roots.slots[0] = new (&gc) Node;
    gc.collect();
    gc.startIncrementalCollection();
    gc.finishIncrementalCollection();
    writeGcStats(&gc);
    std::ifstream in("gcstats.txt");
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    int a, b, c, d, e;
    char kind[8];
    ASSERT_EQ(std::sscanf(s.c_str(),
                          "GC Pause (%5[a-z]): %d millis\nMark rate: %d mb/s\nAverage item size: %d bytes\n"
                          "Items marked: %d\nMarking increments: %d\n",
                          kind, &a, &b, &c, &d, &e),
              6)
        << s;
    EXPECT_NE(s.find("Sweeps: 2\n"), std::string::npos) << s;
    EXPECT_GT(d, 0);
    EXPECT_GE(e, 1);
    std::remove("gcstats.txt");
}

TEST(GCCollection, ClearStaleStackZeroesWhatDeepCallsLeftBehind)
{
    GC gc;
    gc.setStressMode(false);
    static volatile uintptr_t* probe;
    struct Deep {
        __attribute__((noinline)) static void leave(GC* g)
        {
            volatile uintptr_t marker[64];
            for (auto& m : marker)
                m = 0xDEADBEEFCAFEull;
            probe = marker;
            MarkStack s;
            g->scanStack(s);  // records the low-water mark below this frame
        }
    };
    Deep::leave(&gc);
    gc.startIncrementalCollection();
    gc.finishIncrementalCollection();
    gc.clearStaleStack();
    EXPECT_NE(probe[10], 0xDEADBEEFCAFEull);
}

TEST(GCCollection, ObjectsThatCouldNotBePushedAreFoundByWalkingTheHeap)
{
    GC gc;
    gc.setStressMode(false);
    Node* a = new (&gc) Node;
    Node* b = new (&gc) Node;
    Node* c = new (&gc) Node;
    auto** big = static_cast<Node**>(gc.alloc(3000 * sizeof(Node*), kGCContainsPointers | kGCCleared));
    big[2900] = c;  // c is reachable only through the large object
    a->edges[0] = b;
    void** range = static_cast<void**>(memAlloc(2 * sizeof(void*)));
    range[0] = a;
    range[1] = big;
    gc.clearMarks();
    MarkStack stack;
    gc.scanRange(range, 2 * sizeof(void*), stack);
    ASSERT_EQ(stack.count, 2u);
    // Lose the entries, as when the mark stack cannot grow: the objects stay queued.
    stack.count = 0;
    stack.overflowed = true;
    EXPECT_TRUE(gc.isQueued(a));
    gc.drainMarkStack(stack);
    EXPECT_FALSE(stack.overflowed);
    for (const void* o : {static_cast<const void*>(a), static_cast<const void*>(b), static_cast<const void*>(c),
                          static_cast<const void*>(big)}) {
        EXPECT_TRUE(gc.isMarked(o));
    }
    memFree(range);
}

TEST(GCCollection, OtherThreadsRegisterAndDropRootsWhileCollectionsRun)
{
    bool alive = false;
    GC gc;
    gc.setStressMode(false);
    RootArray roots(&gc, 1);
    makeNodeInRoot(&gc, roots, 0, &alive);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        uintptr_t scratch[4] = {};
        while (!stop.load()) {
            auto* root = new ScanRoot(&gc, scratch, sizeof scratch);
            root->set(scratch, 2 * sizeof(uintptr_t));
            delete root;
        }
    });
    for (int i = 0; i < 200; ++i)
        gc.collect();
    stop.store(true);
    worker.join();
    EXPECT_TRUE(alive);
}
