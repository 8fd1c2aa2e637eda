#pragma once

// Times our code and a reference library alternately in one benchmark loop, after one
// untimed run of each (the first run into new memory pays for touching it), and reports
// both times per iteration and their ratio (ours / theirs) as counters. The time is wall
// time, or the thread's processor time, which is steadier on a busy machine.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>

namespace vx {

enum class SideBySideClock { Wall, Thread };

inline double sideBySideNow(SideBySideClock clock)
{
    if (clock == SideBySideClock::Wall)
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <typename Ours, typename Theirs>
void compareSideBySide(benchmark::State& state, Ours ours, Theirs theirs, const std::string& theirName = "ref",
                       SideBySideClock clock = SideBySideClock::Wall)
{
    ours();
    theirs();
    double a = 0, b = 0;
    for (auto _ : state) {
        const double t0 = sideBySideNow(clock);
        ours();
        const double t1 = sideBySideNow(clock);
        theirs();
        const double t2 = sideBySideNow(clock);
        a += t1 - t0;
        b += t2 - t1;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = a / n * 1e3;
    state.counters[theirName + "_ms"] = b / n * 1e3;
    state.counters["ratio"] = b > 0 ? a / b : 0;
}

} // namespace vx
