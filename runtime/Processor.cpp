/*
 * Finds the processor's speed in cpuinfo text and tests for SSE and SSE2 through cpuid. The
 * parsing and the vendor test take their input as arguments, and thin wrappers feed them from the
 * platform layer, so both can run on made-up values.
 */
#include "runtime/Processor.h"

#include "platform/CpuInfo.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace vx {

namespace {
constexpr uint32_t kDefaultMHz = 500;
// "GenuineIntel" in register order: EBX "Genu", EDX "ineI", ECX "ntel" (little-endian).
constexpr uint32_t kIntelEbx = 0x756E6547;
constexpr uint32_t kIntelEdx = 0x49656E69;
constexpr uint32_t kIntelEcx = 0x6C65746E;
}  // namespace

// The first line that begins with "cpu MHz" decides: 2399.7 after its colon gives 2400. A missing
// line, colon or usable number gives 500.
uint32_t cpuSpeedFromCpuInfo(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.substr(0, 7) != "cpu MHz")
            continue;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return kDefaultMHz;
        std::string value(line.substr(colon + 1));
        char* parsedEnd = nullptr;
        double mhz = std::strtod(value.c_str(), &parsedEnd);
        // The negated comparison refuses NaN as well, and 0.5 is the least value that rounds to 1,
        // so the result is never 0.
        if (parsedEnd == value.c_str() || !(mhz >= 0.5) || mhz > 4294967295.0)
            return kDefaultMHz;
        return static_cast<uint32_t>(std::lround(mhz));
    }
    return kDefaultMHz;
}

uint32_t cpuSpeedMHz()
{
    return cpuSpeedFromCpuInfo(platform::cpuInfoText());
}

bool cpuHasSse()
{
    if (!platform::cpuidAvailable())
        return false;
    // Leaf 0 returns the highest basic leaf in EAX; the feature bits are in leaf 1.
    if (platform::cpuid(0).eax < 1)
        return false;
    return (platform::cpuid(1).edx >> 25) & 1;
}

bool cpuHasSse2()
{
    if (!platform::cpuidAvailable())
        return false;
    if (platform::cpuid(0).eax < 1)
        return false;
    return (platform::cpuid(1).edx >> 26) & 1;
}

bool sse2NonIntelFromWords(uint32_t vendorEbx, uint32_t vendorEdx, uint32_t vendorEcx, uint32_t leaf1Edx)
{
    // One matching vendor word is enough to count as Intel.
    if (vendorEbx == kIntelEbx || vendorEdx == kIntelEdx || vendorEcx == kIntelEcx)
        return false;
    return (leaf1Edx >> 26) & 1;
}

bool cpuHasSse2NonIntel()
{
    if (!platform::cpuidAvailable())
        return false;
    platform::CpuidRegisters vendor = platform::cpuid(0);
    return sse2NonIntelFromWords(vendor.ebx, vendor.edx, vendor.ecx, platform::cpuid(1).edx);
}

}  // namespace vx
