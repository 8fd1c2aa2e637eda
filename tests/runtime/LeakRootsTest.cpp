// The leak checker of sanitizer builds reads the collector's pages: a malloc'ed block that
// only a collected record points to is not reported as leaked. Outside sanitizer builds
// there is no checker and the tests skip.

#include "platform/LeakRoots.h"
#include "runtime/GC.h"
#include "runtime/ScanRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(VX_SANITIZE)
#include <sanitizer/lsan_interface.h>
#endif

using namespace vx;

namespace {

#if defined(VX_SANITIZE)
// A record that owns a malloc'ed block, as script objects own their native data.
struct Holder : GCObject {
    void* block = nullptr;
    ~Holder() override { std::free(block); }
};

void* g_slot = nullptr;  // the holder, scanned as a root

__attribute__((noinline)) void makeHolder(GC* gc)
{
    auto* h = new (gc) Holder;
    h->block = std::malloc(4000);
    std::memset(h->block, 1, 4000);
    g_slot = h;
}

// Clears the stretch of stack the helper used, so that no copy of the block's address
// there keeps it visible.
__attribute__((noinline, no_sanitize_address)) void scrubStack()
{
    volatile uintptr_t words[4096];
    for (auto& w : words)
        w = 0;
}
#endif

}  // namespace

TEST(LeakRoots, BlocksHeldByCollectedRecordsAreNotLeaks)
{
#if !defined(VX_SANITIZE)
    GTEST_SKIP() << "no leak checker in this build";
#else
    GC gc;
    gc.setStressMode(false);
    ScanRoot root(&gc, &g_slot, sizeof g_slot);
    makeHolder(&gc);
    scrubStack();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    g_slot = nullptr;
#endif
}

TEST(LeakRoots, RemovingPartOfARangeKeepsTheRest)
{
#if !defined(VX_SANITIZE)
    GTEST_SKIP() << "no leak checker in this build";
#else
    static char area[3 * 4096];
    const size_t before = leakroots::count();
    leakroots::add(area, sizeof area);
    leakroots::remove(area + 4096, 4096);  // the middle: two ends stay
    EXPECT_EQ(leakroots::count(), before + 2);
    leakroots::remove(area, sizeof area);
    EXPECT_EQ(leakroots::count(), before);
#endif
}
