#pragma once

// The local time zone for the script Date class: the standard offset from UTC and the
// daylight-saving rule, in the shape of the system's time-zone information (a bias in
// minutes and two yearly transition rules).
//
// The zone is described by a POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3"), taken from
// the TZ variable or from the footer of the system's zone file. It is read at most once
// per UTC minute.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// One yearly transition. Times are local milliseconds after midnight of the day (the
// daylight rule in standard time, the standard rule in daylight time).
struct ZoneTransitionRule {
    enum class Kind : uint8_t {
        None,            // no rule (a month of 0)
        Absolute,        // day `day` of `month` (the year's own)
        WeekdayOfMonth,  // the `week`-th `weekday` of `month`; week 5 means the last
        JulianNoLeap,    // day `day` from 1 to 365, never counting 29 February
        JulianZeroBased, // day `day` from 0 to 365, counting 29 February
    };
    Kind kind = Kind::None;
    int32_t month = 0;    // 1 to 12
    int32_t week = 0;     // 1 to 5
    int32_t weekday = 0;  // 0 Sunday to 6 Saturday
    int32_t day = 0;
    int32_t year = 0;     // non-zero for an absolute rule
    int64_t timeOfDayMs = 2 * 3600000;
};

struct TimeZoneInfo {
    int32_t bias = 0;          // minutes; UTC = local standard time + bias
    int32_t daylightBias = 0;  // minutes added to the bias while daylight saving applies
    ZoneTransitionRule standardDate;  // daylight saving ends
    ZoneTransitionRule daylightDate;  // daylight saving begins
};

// Parses a POSIX TZ rule. A zone whose "daylight" part lies behind its standard time
// (negative saving) is turned around so the bias is the winter offset and saving is
// positive. Nothing for a malformed rule.
std::optional<TimeZoneInfo> parsePosixTimeZone(std::string_view rule);

// The POSIX rule at the end of a zone file of format version 2 or later; nothing when the
// file is malformed, of version 1 or has an empty footer.
std::optional<std::string> zoneFileFooter(const uint8_t* data, size_t size);

// The zone the system describes now (UTC when it describes none).
TimeZoneInfo readSystemTimeZone();

// The moment of a rule's transition in `year`, in local milliseconds since 1970.
double zoneTransitionTime(int32_t year, const ZoneTransitionRule& rule);

// 3600000 when daylight saving applies at the UTC time t (milliseconds) in the zone, else
// 0. Only zones that move their clocks by exactly one hour have daylight saving.
double daylightOffsetIn(const TimeZoneInfo& zone, double t);

// Local standard time minus UTC in milliseconds, for the system's zone.
double timeZoneOffsetMs();

// `daylightOffsetIn` for the system's zone.
double daylightOffset(double t);

// Forgets the cached zone so the next call reads it again (tests that change TZ).
void resetTimeZoneCacheForTesting();

}  // namespace vx
