// Zone files and TZ rules come from the system and the environment: the footer reader
// must stay inside the bytes it is given, and every rule it accepts must evaluate.
#include "runtime/TimeZone.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<std::string> footer = vx::zoneFileFooter(data, size);
    std::string_view rule = footer ? std::string_view(*footer)
                                   : std::string_view(reinterpret_cast<const char*>(data), size);
    if (std::optional<vx::TimeZoneInfo> zone = vx::parsePosixTimeZone(rule)) {
        for (double t : { -8.64e15, -1e12, 0.0, 1.7e12, 4e12, 8.64e15 })
            (void)vx::daylightOffsetIn(*zone, t);
        (void)vx::zoneTransitionTime(2024, zone->daylightDate);
        (void)vx::zoneTransitionTime(-271821, zone->standardDate);
    }
    return 0;
}
