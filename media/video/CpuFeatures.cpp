/*
 * Works out the processor's vector level once per process and lowers it, on each query, to an
 * atomically held limit; the classic feature bits are read separately through cpuid.
 */
#include "media/video/CpuFeatures.h"

#include "platform/CpuInfo.h"

#include <atomic>

namespace vx::video {

namespace {
std::atomic<SimdLevel> g_limit{SimdLevel::Avx2};

SimdLevel processorLevel()
{
    static const SimdLevel level = [] {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return SimdLevel::Avx2;
        if (__builtin_cpu_supports("sse2"))
            return SimdLevel::Sse2;
#endif
        return SimdLevel::Plain;
    }();
    return level;
}
}  // namespace

uint32_t cpuFeatureFlags()
{
    if (!platform::cpuidAvailable())
        return 0;
    return platform::cpuid(1).edx;
}

bool hasMMX() { return (cpuFeatureFlags() >> 23) & 1; }
bool hasSSE() { return (cpuFeatureFlags() >> 25) & 1; }

SimdLevel simdLevel()
{
    SimdLevel limit = g_limit.load(std::memory_order_relaxed);
    SimdLevel level = processorLevel();
    // The enumerators rise with capability, so the smaller value wins: an Avx2 processor under an
    // Sse2 limit answers Sse2, while a limit above the processor's level changes nothing.
    return level < limit ? level : limit;
}

void setSimdLimit(SimdLevel limit) { g_limit.store(limit, std::memory_order_relaxed); }
SimdLevel simdLimit() { return g_limit.load(std::memory_order_relaxed); }

}  // namespace vx::video
