/*
 * Identifies the processor in two ways, through the cpuid instruction on x86 and through the
 * kernel's text in /proc; on other processors the instruction part answers false and zeros.
 */
#include "platform/CpuInfo.h"

#include <cstdio>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vx::platform {

bool cpuidAvailable()
{
#if defined(__x86_64__) || defined(__i386__)
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
}

CpuidRegisters cpuid(uint32_t leaf)
{
    CpuidRegisters r;
#if defined(__x86_64__) || defined(__i386__)
    // Read the leaf as asked, without checking the highest leaf: callers decide that.
    __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
#endif
    return r;
}

std::string cpuInfoText()
{
    std::string text;
    FILE* file = std::fopen("/proc/cpuinfo", "r");
    if (!file)
        return text;
    char buffer[4096];
    size_t got;
    // Full reads of 4096 bytes reach 1 MB exactly after 256 blocks; the block read after that is
    // dropped.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (1u << 20))
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

}  // namespace vx::platform
