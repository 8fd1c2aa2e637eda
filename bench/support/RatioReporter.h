#pragma once

// A console reporter that also keeps each run's time per iteration by benchmark name, so
// that a benchmark program can print our figure beside its reference and their ratio at
// the end. Processor time is steadier than wall time on a busy machine; wall time is what
// a person waits for. Each program picks one. With --benchmark_repetitions a name's time
// is the median of its repetitions.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vx {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    enum class Clock { Wall, Processor };
    explicit RatioReporter(Clock clock = Clock::Wall) : m_clock(clock) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_times[run.benchmark_name()].push_back(m_clock == Clock::Processor ? run.GetAdjustedCPUTime()
                                                                                : run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }

    // The time per iteration of the named run (the median of its repetitions), or a
    // negative value when it did not run (filtered out) or took no measurable time.
    double time(const std::string& name) const
    {
        auto it = m_times.find(name);
        if (it == m_times.end() || it->second.empty())
            return -1.0;
        std::vector<double> times = it->second;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        return median > 0 ? median : -1.0;
    }

    // time(a) / time(b), or a negative value when either is missing.
    double ratio(const std::string& a, const std::string& b) const
    {
        double x = time(a), y = time(b);
        return x > 0 && y > 0 ? x / y : -1.0;
    }

private:
    Clock m_clock;
    std::map<std::string, std::vector<double>> m_times;
};

}  // namespace vx
