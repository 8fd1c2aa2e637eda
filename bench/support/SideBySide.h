#pragma once

// Times our code and a reference library alternately in one benchmark loop, after one
// untimed run of each (the first run into new memory pays for touching it), and reports
// both times per iteration and their ratio (ours / theirs) as counters.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace vx {

template <typename Ours, typename Theirs>
void compareSideBySide(benchmark::State& state, Ours ours, Theirs theirs, const std::string& theirName = "ref")
{
    using Clock = std::chrono::steady_clock;
    ours();
    theirs();
    double a = 0, b = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        theirs();
        auto t2 = Clock::now();
        a += std::chrono::duration<double>(t1 - t0).count();
        b += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = a / n * 1e3;
    state.counters[theirName + "_ms"] = b / n * 1e3;
    state.counters["ratio"] = b > 0 ? a / b : 0;
}

} // namespace vx
