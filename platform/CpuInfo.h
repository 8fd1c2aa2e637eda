#pragma once

// Processor identification: the identification instruction and the kernel's processor
// description.

#include <cstdint>
#include <string>

namespace vx::platform {

struct CpuidRegisters {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

// True when the processor identification instruction can be used (always on x86-64).
bool cpuidAvailable();

// The registers the identification instruction gives for a leaf; zeros when unavailable.
CpuidRegisters cpuid(uint32_t leaf);

// The text of /proc/cpuinfo (at most 1 MB); empty when unreadable.
std::string cpuInfoText();

}  // namespace vx::platform
