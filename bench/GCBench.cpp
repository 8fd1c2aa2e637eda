// The collector's allocation rate (MB/s of collected objects of 16 to 256 bytes, with
// collections running as the policy decides) against malloc/free of the same sizes, and
// its marking rate (MB/s of scanned objects: a linked graph of 64 MB reachable from one
// root, marked in incremental slices). The goal for marking is at least 500 MB/s.

#include "runtime/GC.h"
#include "runtime/ScanRoot.h"
#include "runtime/SizeClassHeap.h"

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

size_t sizeAt(uint32_t i) { return 16 + ((i * 2654435761u) >> 20) % 241; }

void allocOurs(benchmark::State& state)
{
    vx::GC gc;
    uint32_t i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t n = sizeAt(i++);
        void* p = gc.alloc(n, vx::kGCContainsPointers);
        benchmark::DoNotOptimize(p);
        bytes += n;
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["sweeps"] = gc.stats().sweeps;
    state.counters["slices"] = gc.stats().markingIncrements;
    state.counters["heap_pages"] = gc.gcPageCount();
}

void allocMalloc(benchmark::State& state)
{
    // malloc needs explicit frees; keep a ring of 4096 live blocks.
    static void* ring[4096] = {};
    uint32_t i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t n = sizeAt(i);
        void*& slot = ring[i++ & 4095];
        std::free(slot);
        slot = std::malloc(n);
        benchmark::DoNotOptimize(slot);
        bytes += n;
    }
    for (void*& p : ring) {
        std::free(p);
        p = nullptr;
    }
    state.SetBytesProcessed(int64_t(bytes));
}

struct Cell {
    Cell* next;
    Cell* other;
    uintptr_t payload[6];  // integers that point nowhere
};

void marking(benchmark::State& state)
{
    vx::GC gc;
    Cell** rootSlot = static_cast<Cell**>(vx::memAlloc(sizeof(Cell*)));
    *rootSlot = nullptr;
    auto* root = new vx::ScanRoot(&gc, rootSlot, sizeof(Cell*));
    const size_t count = (size_t(64) << 20) / sizeof(Cell);
    Cell* previous = nullptr;
    for (size_t k = 0; k < count; ++k) {
        auto* c = static_cast<Cell*>(gc.alloc(sizeof(Cell), vx::kGCContainsPointers));
        c->next = *rootSlot;
        c->other = previous;
        for (int j = 0; j < 6; ++j)
            c->payload[j] = k * 8 + j;
        *rootSlot = c;
        previous = c;
    }
    previous = nullptr;
    uint64_t bytes = 0, ticks = 0;
    for (auto _ : state) {
        const vx::GCStats before = gc.stats();
        gc.startIncrementalCollection();
        while (!gc.markStack().empty())
            gc.incrementalMark(25);
        const vx::GCStats after = gc.stats();
        bytes += after.bytesScanned - before.bytesScanned;
        ticks += after.markingTime - before.markingTime;
        gc.finishIncrementalCollection();
    }
    const double mbPerSecond = ticks ? double(bytes) / (double(ticks) / double(vx::GC::ticksPerSecond())) / 1e6 : 0;
    state.counters["mark_MB_per_s"] = mbPerSecond;
    std::printf("marking rate: %.0f MB/s (goal >= 500)\n", mbPerSecond);
    delete root;
    vx::memFree(rootSlot);
}

BENCHMARK(allocOurs)->Name("alloc/gc");
BENCHMARK(allocMalloc)->Name("alloc/malloc");
BENCHMARK(marking)->Name("mark/64MB")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vx::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.time("alloc/gc"), ref = reporter.time("alloc/malloc");
    if (ours > 0 && ref > 0)
        std::printf("allocation: gc %.1f ns, malloc/free %.1f ns, malloc/gc = %.2fx\n", ours, ref, ref / ours);
    benchmark::Shutdown();
    return 0;
}
