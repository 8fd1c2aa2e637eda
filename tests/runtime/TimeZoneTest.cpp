/*
 * Checks time zone rules, zone file reading and the clock functions against fixed dates. Expected
 * instants come from the local utc helper, which works out calendar dates on its own, so an error
 * in the tested date arithmetic can't hide in both sides. Rule strings go through zone into a
 * TimeZoneInfo, which the transition and daylight tests then query. Zone files are built in memory
 * by zoneFile, and one is also written to disk and reached through TZ. That test changes
 * process-wide state: the environment and the cached zone.
 */
#include "runtime/TimeZone.h"

#include "runtime/Clock.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace vx {
namespace {

constexpr double kHour = 3600000;

// UTC milliseconds of a calendar time (days from civil, as the tests' own reference).
double utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    // January and February count as months 10 and 11 of the previous year, so a leap day falls at
    // the end of the counted year and needs no special case.
    y -= mo <= 2;
    // Subtracting 399 makes the division round down for negative years: -1 gives era -1, and yoe
    // becomes 399.
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    // Days before the month, counted from March: April is month 1, and (153 + 2) / 5 gives the 31
    // days of March.
    int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 moves the origin from 1 March of year
    // 0 to 1 January 1970. For 29 February 2024, era 5 and doe 8765 give day 19782.
    double days = era * 146097.0 + doe - 719468;
    return days * 86400000.0 + h * kHour + mi * 60000.0 + s * 1000.0 + ms;
}

TimeZoneInfo zone(const char* rule)
{
    std::optional<TimeZoneInfo> parsed = parsePosixTimeZone(rule);
    EXPECT_TRUE(parsed.has_value()) << rule;
    // A failed EXPECT doesn't leave the function, so a default zone is returned instead of reading
    // an empty optional.
    return parsed.value_or(TimeZoneInfo {});
}

TEST(TimeZone, TransitionRules)
{
    ZoneTransitionRule secondSunday { ZoneTransitionRule::Kind::WeekdayOfMonth, 3, 2, 0, 0, 0, 2 * 3600000 };
    EXPECT_EQ(zoneTransitionTime(2015, secondSunday), utc(2015, 3, 8, 2));  // 1 March 2015 is a Sunday
    EXPECT_EQ(zoneTransitionTime(2024, secondSunday), utc(2024, 3, 10, 2));
    // Week 5 means the last such weekday of the month, even when there are only four.
    ZoneTransitionRule fifthSunday { ZoneTransitionRule::Kind::WeekdayOfMonth, 2, 5, 0, 0, 0, 0 };
    EXPECT_EQ(zoneTransitionTime(2015, fifthSunday), utc(2015, 2, 22));  // only four that month
    EXPECT_EQ(zoneTransitionTime(2020, fifthSunday), utc(2020, 2, 23));
    ZoneTransitionRule lastDecember { ZoneTransitionRule::Kind::WeekdayOfMonth, 12, 5, 3, 0, 0, 0 };
    EXPECT_EQ(zoneTransitionTime(2024, lastDecember), utc(2024, 12, 25));
    // The rule's own year, 2010, doesn't matter: the date is placed in the year asked for.
    ZoneTransitionRule absolute { ZoneTransitionRule::Kind::Absolute, 4, 0, 0, 6, 2010, 90 * 60000 };
    EXPECT_EQ(zoneTransitionTime(2024, absolute), utc(2024, 4, 6, 1, 30));

    // The J form counts from 1 and never counts 29 February, so J60 is always 1 March. The plain
    // form counts from 0 and includes it, so 59 is 29 February in a leap year.
    TimeZoneInfo julian = zone("AAA3BBB,J60/0,59/0");
    EXPECT_EQ(zoneTransitionTime(2024, julian.daylightDate), utc(2024, 3, 1));   // 29 February skipped
    EXPECT_EQ(zoneTransitionTime(2024, julian.standardDate), utc(2024, 2, 29));  // counted
    // Times beyond a day move into the next one without upsetting the last-week rule.
    TimeZoneInfo late = zone("AAA3BBB,M3.5.0/26,M10.5.0/-1");
    EXPECT_EQ(zoneTransitionTime(2024, late.daylightDate), utc(2024, 4, 1, 2));
    EXPECT_EQ(zoneTransitionTime(2024, late.standardDate), utc(2024, 10, 26, 23));
}

TEST(TimeZone, PosixRulesParse)
{
    // POSIX offsets are positive west of Greenwich, so CET-1 gives a bias of -60 minutes. The
    // daylight bias is relative to standard time.
    TimeZoneInfo cet = zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(cet.bias, -60);
    EXPECT_EQ(cet.daylightBias, -60);
    EXPECT_EQ(cet.daylightDate.month, 3);
    EXPECT_EQ(cet.standardDate.timeOfDayMs, 3 * kHour);

    TimeZoneInfo india = zone("<+0530>-5:30");
    EXPECT_EQ(india.bias, -330);
    EXPECT_EQ(india.daylightDate.kind, ZoneTransitionRule::Kind::None);
    EXPECT_EQ(zone("UTC0").bias, 0);
    EXPECT_EQ(zone("<-03>3").bias, 180);

    // Daylight saving without a rule follows the United States dates.
    TimeZoneInfo us = zone("EST5EDT");
    EXPECT_EQ(us.bias, 300);
    EXPECT_EQ(zoneTransitionTime(2024, us.daylightDate), utc(2024, 3, 10, 2));
    EXPECT_EQ(zoneTransitionTime(2024, us.standardDate), utc(2024, 11, 3, 2));

    for (const char* bad : { "", "C1", "CET", "CET-1CEST,M3.5.0", "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.6.0,M10.5.0",
                             "CET-1CEST,M3.5.7,M10.5.0", "CET-1CEST,M3.5.0,M10.5.0/", "CET-1CEST,M3.5.0,M10.5.0x",
                             "<AB>1", "<ABC1", "CET-25", "CET-1:60", "AAA3BBB,J0,J10", "AAA3BBB,366,J10" })
        EXPECT_FALSE(parsePosixTimeZone(bad).has_value()) << bad;
}

TEST(TimeZone, DaylightSavingInBothHemispheres)
{
    // Both changes fall at 01:00 UTC: 02:00 at UTC+1 in March and 03:00 at UTC+2 in October. The
    // cases sit on each side of these instants.
    TimeZoneInfo cet = zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        double t;
        double expected;
    } north[] = {
        { utc(2024, 1, 15), 0 },
        { utc(2024, 3, 31, 0, 59, 59, 999), 0 },
        { utc(2024, 3, 31, 1), kHour },
        { utc(2024, 7, 1), kHour },
        { utc(2024, 10, 27, 0, 59, 59, 999), kHour },
        { utc(2024, 10, 27, 1), 0 },
    };
    for (const Case& c : north)
        EXPECT_EQ(daylightOffsetIn(cet, c.t), c.expected) << c.t;

    // Daylight time spans the new year here, so its start comes later in the year than its end.
    // The October change is 02:00 at UTC+10, and the April one 03:00 at UTC+11; both are 16:00 UTC
    // on the day before.
    TimeZoneInfo sydney = zone("AEST-10AEDT,M10.1.0,M4.1.0/3");
    Case south[] = {
        { utc(2024, 1, 15), kHour },
        { utc(2024, 4, 6, 15, 59, 59, 999), kHour },
        { utc(2024, 4, 6, 16), 0 },
        { utc(2024, 6, 15), 0 },
        { utc(2024, 10, 5, 15, 59), 0 },
        { utc(2024, 10, 5, 16), kHour },
        { utc(2024, 12, 31, 13), kHour },  // already 1 January locally
    };
    for (const Case& c : south)
        EXPECT_EQ(daylightOffsetIn(sydney, c.t), c.expected) << c.t;

    // Saving "behind" standard time is turned around: winter is the standard time.
    TimeZoneInfo dublin = zone("IST-1GMT0,M10.5.0,M3.5.0/1");
    // The rule names UTC+1 as standard, but after the swap the bias is that of GMT and summer
    // carries the extra hour.
    EXPECT_EQ(dublin.bias, 0);
    EXPECT_EQ(daylightOffsetIn(dublin, utc(2024, 1, 10)), 0);
    EXPECT_EQ(daylightOffsetIn(dublin, utc(2024, 7, 10)), kHour);
    EXPECT_EQ(daylightOffsetIn(dublin, utc(2024, 3, 31, 1)), kHour);
    EXPECT_EQ(daylightOffsetIn(dublin, utc(2024, 10, 27, 1)), 0);

    // Only a saving of exactly one hour counts.
    TimeZoneInfo lordHowe = zone("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0");
    EXPECT_EQ(lordHowe.daylightBias, -30);
    EXPECT_EQ(daylightOffsetIn(lordHowe, utc(2024, 1, 15)), 0);
    EXPECT_EQ(daylightOffsetIn(cet, std::nan("")), 0);
}

// Builds a minimal zone file: two header and data blocks, then the footer between newlines. With
// no transition times, the second block needs no wider entries, so the same bytes serve for both.
std::vector<uint8_t> zoneFile(const std::string& footer, char version = '2')
{
    std::vector<uint8_t> bytes;
    auto header = [&](uint32_t typeCount, uint32_t charCount) {
        const char magic[] = { 'T', 'Z', 'i', 'f', version };
        bytes.insert(bytes.end(), magic, magic + 5);
        bytes.insert(bytes.end(), 15, 0);
        // The fourth count is the number of transition times; all counts are written with the high
        // byte first.
        uint32_t counts[6] = { 0, 0, 0, 0, typeCount, charCount };
        for (uint32_t c : counts)
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(static_cast<uint8_t>(c >> shift));
    };
    auto data = [&] {
        const uint8_t type[6] = { 0, 0, 0x0E, 0x10, 0, 0 };  // +3600, not daylight, name 0
        bytes.insert(bytes.end(), type, type + 6);
        bytes.insert(bytes.end(), { 'C', 'E', 'T', 0 });
    };
    header(1, 4);
    data();
    header(1, 4);
    data();
    bytes.push_back('\n');
    bytes.insert(bytes.end(), footer.begin(), footer.end());
    bytes.push_back('\n');
    return bytes;
}

TEST(TimeZone, ZoneFileFooter)
{
    std::vector<uint8_t> file = zoneFile("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(zoneFileFooter(file.data(), file.size()).value_or("?"), "CET-1CEST,M3.5.0,M10.5.0/3");
    // Every shorter prefix must be refused, including the one that lacks just the closing newline.
    for (size_t cut = 0; cut < file.size(); ++cut)
        EXPECT_FALSE(zoneFileFooter(file.data(), cut).has_value()) << cut;
    // A version byte of zero means the format has no footer, so the text that follows must be
    // ignored.
    std::vector<uint8_t> old = zoneFile("CET-1", '\0');
    EXPECT_FALSE(zoneFileFooter(old.data(), old.size()).has_value());
    std::vector<uint8_t> empty = zoneFile("");
    EXPECT_FALSE(zoneFileFooter(empty.data(), empty.size()).has_value());
    std::vector<uint8_t> huge = file;
    // The counts start at byte 20, and the time count is the fourth, so this sets its top byte and
    // makes it 0x7F000000.
    huge[20 + 12] = 0x7F;  // a time count far beyond the file
    EXPECT_FALSE(zoneFileFooter(huge.data(), huge.size()).has_value());
    EXPECT_FALSE(zoneFileFooter(nullptr, 0).has_value());
}

TEST(TimeZone, SystemZoneFromTheEnvironment)
{
    const auto minute = [] { return static_cast<int64_t>(std::floor(currentTimeMillis() / 60000.0)); };
    setenv("TZ", "EST5EDT", 1);
    resetTimeZoneCacheForTesting();
    // Taken before the first read and compared after the later one, so equal minutes show that
    // both reads fell within the same minute.
    const int64_t readAt = minute();
    EXPECT_EQ(timeZoneOffsetMs(), -5 * kHour);
    EXPECT_EQ(daylightOffset(utc(2024, 7, 1)), kHour);
    EXPECT_EQ(daylightOffset(utc(2024, 1, 1)), 0);

    test::TempDir dir;
    std::vector<uint8_t> file = zoneFile("CET-1CEST,M3.5.0,M10.5.0/3");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // zone is read.
    std::ofstream(dir.file("zone"), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    setenv("TZ", (":" + dir.file("zone")).c_str(), 1);
    // The zone is read at most once a minute, so the old answer stands until then (unless
    // the minute has just turned).
    const double stale = timeZoneOffsetMs();
    if (minute() == readAt)
        EXPECT_EQ(stale, -5 * kHour);
    resetTimeZoneCacheForTesting();
    EXPECT_EQ(timeZoneOffsetMs(), 1 * kHour);
    // The file's single type has no daylight time, so this hour can come only from the footer
    // rule.
    EXPECT_EQ(daylightOffset(utc(2024, 7, 1)), kHour);

    // A name that yields no zone gives offset 0.
    setenv("TZ", ":no/such/zone", 1);
    resetTimeZoneCacheForTesting();
    EXPECT_EQ(timeZoneOffsetMs(), 0);
    setenv("TZ", "../../etc/passwd", 1);
    resetTimeZoneCacheForTesting();
    EXPECT_EQ(timeZoneOffsetMs(), 0);
    unsetenv("TZ");
    resetTimeZoneCacheForTesting();
}

TEST(Clock, TimeMillisAndTicks)
{
    EXPECT_EQ(timeMillisFromRealTime(0, 0), 0);
    // Nanoseconds are cut off, not rounded up to 2000.
    EXPECT_EQ(timeMillisFromRealTime(1, 999999999), 1999);
    // The nanoseconds add to negative seconds: -1000 + 500 = -500.
    EXPECT_EQ(timeMillisFromRealTime(-1, 500000000), -500);
    double now = currentTimeMillis();
    EXPECT_GT(now, utc(2020, 1, 1));
    EXPECT_EQ(now, std::floor(now));
    EXPECT_LE(millisecondClock(), 0x7FFFFFFFu);
    uint32_t before = tickCount();
    sleepMs(15);
    // Unsigned subtraction stays right if the tick counter wraps, and the bound leaves one
    // millisecond for tick rounding.
    EXPECT_GE(tickCount() - before, 14u);
}

}  // namespace
}  // namespace vx
