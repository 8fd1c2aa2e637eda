#pragma once

// Processor facts the renderer and the movie player consult.

#include <cstdint>
#include <string_view>

namespace vx {

// The processor's speed in MHz as the system reports it; 500 when it reports none.
uint32_t cpuSpeedMHz();

// True when the processor reports SSE.
bool cpuHasSse();

// True when the processor reports SSE2 (the renderer's choice of routines).
bool cpuHasSse2();

// True when the processor reports SSE2 and is not an Intel processor.
bool cpuHasSse2NonIntel();

// The speed from the text of the kernel's processor description: the first "cpu MHz"
// line, rounded; 500 when there is none or it reads 0.
uint32_t cpuSpeedFromCpuInfo(std::string_view text);

// The SSE2-but-not-Intel rule over the vendor words of leaf 0 (EBX, EDX, ECX) and EDX of
// leaf 1: any vendor word equal to Intel's counts as Intel.
bool sse2NonIntelFromWords(uint32_t vendorEbx, uint32_t vendorEdx, uint32_t vendorEcx, uint32_t leaf1Edx);

}  // namespace vx
