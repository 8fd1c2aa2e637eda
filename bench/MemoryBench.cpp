// memAlloc/memFree against glibc malloc/free for requests of 16 to 512 bytes: immediate
// pairs, and a window of 1000 live blocks freed in allocation order. Both allocators first
// get a steady state of long-lived blocks of every size, as in a running player (without
// them every pool page would go back to the page heap after each round, by design).
// Prints both times and the ratio per pattern; the goal is to be no slower than malloc.

#include "runtime/SizeClassHeap.h"

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSizes = 1024;

const std::vector<size_t>& sizes()
{
    static const std::vector<size_t> s = [] {
        std::vector<size_t> v(kSizes);
        uint32_t seed = 1;
        for (auto& x : v) {
            seed = seed * 1664525u + 1013904223u;
            x = 16 + (seed >> 8) % (512 - 16 + 1);
        }
        return v;
    }();
    return s;
}

struct Ours {
    static void* alloc(size_t n) { return vx::memAlloc(n); }
    static void free(void* p) { vx::memFree(p); }
};
struct Malloc {
    static void* alloc(size_t n) { return std::malloc(n); }
    static void free(void* p) { std::free(p); }
};

// Long-lived blocks of every size, kept for the whole run.
template <class A>
void steadyState()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (int round = 0; round < 64; ++round)
        for (size_t n = 16; n <= 512; n += 8)
            benchmark::DoNotOptimize(A::alloc(n));
}

template <class A>
void pairs(benchmark::State& state)
{
    steadyState<A>();
    const auto& sz = sizes();
    size_t i = 0;
    for (auto _ : state) {
        void* p = A::alloc(sz[i++ & (kSizes - 1)]);
        benchmark::DoNotOptimize(p);
        A::free(p);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

template <class A>
void window(benchmark::State& state)
{
    steadyState<A>();
    const auto& sz = sizes();
    std::vector<void*> live(1000);
    for (auto _ : state) {
        for (size_t k = 0; k < live.size(); ++k)
            live[k] = A::alloc(sz[k & (kSizes - 1)]);
        benchmark::DoNotOptimize(live.data());
        for (void* p : live)
            A::free(p);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(live.size()));
}

BENCHMARK(pairs<Ours>)->Name("pairs/memAlloc");
BENCHMARK(pairs<Malloc>)->Name("pairs/malloc");
BENCHMARK(window<Ours>)->Name("window/memAlloc");
BENCHMARK(window<Malloc>)->Name("window/malloc");

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vx::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* pattern : {"pairs", "window"}) {
        double ours = reporter.time(std::string(pattern) + "/memAlloc");
        double ref = reporter.time(std::string(pattern) + "/malloc");
        if (ours <= 0 || ref <= 0)
            continue;
        std::printf("%s: memAlloc %.1f ns, malloc %.1f ns, malloc/memAlloc = %.2fx (goal >= 1)\n", pattern, ours,
                    ref, ref / ours);
    }
    benchmark::Shutdown();
    return 0;
}
