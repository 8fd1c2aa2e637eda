/*
 * Works out how far local time lies from UTC and whether an hour of daylight saving applies at a
 * given moment. The zone comes from the TZ variable or a zone file's footer, is parsed by a small
 * cursor-based parser into a bias and two yearly rules, and is kept in a cache shared by all
 * threads. Offset queries take a copy of that cached zone, so the arithmetic on it runs outside
 * the lock. Day counts since 1970 link the two halves: rules become local milliseconds, which are
 * compared with the time asked about.
 */
#include "runtime/TimeZone.h"

#include "platform/TimeZoneSource.h"
#include "runtime/Clock.h"

#include <cmath>
#include <mutex>

namespace vx {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kMsPerHour = 3600000;

// ---------------------------------------------------------------------------------
// Calendar (proleptic Gregorian, days counted from 1 January 1970)
// ---------------------------------------------------------------------------------

int64_t daysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // January and February count as the end of the previous year, so the leap day is the last day
    // of a year and never shifts the months before it.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are moved down first to get a floor: year
    // -1 belongs to era -1, not 0.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    // Days since 1 March; the 153/5 slope reproduces the 31 and 30 day pattern. For 1 May the
    // shifted month is 2, and (153 * 2 + 2) / 5 = 61, which is March plus April.
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int64_t yearFromDays(int64_t days)
{
    // Inverse of daysFromCivil that keeps just the year. Day 0 becomes 719468: era 4, day 135080
    // of the era, year 369 of it, shifted month 10, hence January and 1600 + 369 + 1 = 1970.
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return yearOfEra + era * 400 + (month <= 2);
}

bool isLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// 0 Sunday to 6 Saturday; 1 January 1970 was a Thursday.
int64_t weekdayOfDay(int64_t days)
{
    int64_t w = (days + 4) % 7;
    // The remainder is negative before 28 December 1969: day -5 gives -1, which becomes 6, a
    // Saturday.
    return w < 0 ? w + 7 : w;
}

// ---------------------------------------------------------------------------------
// POSIX TZ rules
// ---------------------------------------------------------------------------------

class RuleParser {
public:
    explicit RuleParser(std::string_view text)
        : m_text(text)
    {
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    bool accept(char c)
    {
        // At the end peek gives '\0', so the atEnd test keeps that from counting as a character. A
        // failed parse does not rewind the position; callers give up at the first failure.
        if (peek() != c || atEnd())
            return false;
        ++m_pos;
        return true;
    }

    // A zone name: three or more letters, or anything but '>' between angle brackets.
    bool name()
    {
        size_t start = m_pos;
        if (accept('<')) {
            while (!atEnd() && peek() != '>')
                ++m_pos;
            if (!accept('>'))
                return false;
            // The length includes both brackets, so at least three characters must stand between
            // them, as in "<+03>".
            return m_pos - start >= 2 + 3;
        }
        while (!atEnd() && ((peek() >= 'A' && peek() <= 'Z') || (peek() >= 'a' && peek() <= 'z')))
            ++m_pos;
        return m_pos - start >= 3;
    }

    // [+-]hh[:mm[:ss]] in seconds; hours up to maxHours.
    bool signedTime(int64_t maxHours, int64_t& seconds)
    {
        int64_t sign = 1;
        if (accept('-'))
            sign = -1;
        else
            accept('+');
        int64_t hours, minutes = 0, secs = 0;
        if (!number(3, hours) || hours > maxHours)
            return false;
        if (accept(':')) {
            if (!number(2, minutes) || minutes > 59)
                return false;
            if (accept(':') && (!number(2, secs) || secs > 59))
                return false;
        }
        seconds = sign * (hours * 3600 + minutes * 60 + secs);
        return true;
    }

    // Reads at most maxDigits digits and leaves further ones unread, so an overlong number fails
    // at the separator the caller expects next.
    bool number(int maxDigits, int64_t& value)
    {
        int digits = 0;
        value = 0;
        while (digits < maxDigits && peek() >= '0' && peek() <= '9') {
            value = value * 10 + (peek() - '0');
            ++m_pos;
            ++digits;
        }
        return digits > 0;
    }

    bool transition(ZoneTransitionRule& rule)
    {
        int64_t a, b, c;
        if (accept('M')) {
            if (!number(2, a) || a < 1 || a > 12 || !accept('.') || !number(1, b) || b < 1 || b > 5
                || !accept('.') || !number(1, c) || c > 6)
                return false;
            rule.kind = ZoneTransitionRule::Kind::WeekdayOfMonth;
            rule.month = static_cast<int32_t>(a);
            rule.week = static_cast<int32_t>(b);
            rule.weekday = static_cast<int32_t>(c);
        } else if (accept('J')) {
            if (!number(3, a) || a < 1 || a > 365)
                return false;
            rule.kind = ZoneTransitionRule::Kind::JulianNoLeap;
            rule.day = static_cast<int32_t>(a);
        } else {
            if (!number(3, a) || a > 365)
                return false;
            rule.kind = ZoneTransitionRule::Kind::JulianZeroBased;
            rule.day = static_cast<int32_t>(a);
        }
        rule.timeOfDayMs = 2 * kMsPerHour;
        if (accept('/')) {
            int64_t seconds;
            // Up to 167 hours of either sign are accepted, so a transition can fall on another day
            // than the one named: "/-1" means 23:00 the day before.
            if (!signedTime(167, seconds))
                return false;
            rule.timeOfDayMs = seconds * 1000;
        }
        return true;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

uint32_t bigEndian32(const uint8_t* p)
{
    // Widening to unsigned before the shift keeps a first byte of 0x80 or more out of the sign bit
    // of int.
    return (uint32_t { p[0] } << 24) | (uint32_t { p[1] } << 16) | (uint32_t { p[2] } << 8) | p[3];
}

// ---------------------------------------------------------------------------------
// The process-wide cache
// ---------------------------------------------------------------------------------

struct ZoneCache {
    std::mutex lock;
    TimeZoneInfo zone;
    // Equals no real minute, so the first query reads the zone.
    int64_t readAtMinute = INT64_MIN;
};

ZoneCache& zoneCache()
{
    static ZoneCache cache;
    return cache;
}

TimeZoneInfo refreshedZone()
{
    ZoneCache& cache = zoneCache();
    int64_t minute = static_cast<int64_t>(std::floor(currentTimeMillis() / 60000.0));
    // Held during the read as well, so threads arriving in a new minute wait for one read instead
    // of each doing their own.
    std::lock_guard<std::mutex> guard(cache.lock);
    if (minute != cache.readAtMinute) {
        cache.zone = readSystemTimeZone();
        cache.readAtMinute = minute;
    }
    return cache.zone;
}

}  // namespace

std::optional<TimeZoneInfo> parsePosixTimeZone(std::string_view text)
{
    RuleParser parser(text);
    int64_t standardOffset;  // seconds west of UTC
    if (!parser.name() || !parser.signedTime(24, standardOffset))
        return std::nullopt;

    TimeZoneInfo zone;
    zone.bias = static_cast<int32_t>(standardOffset / 60);
    if (parser.atEnd())
        return zone;

    if (!parser.name())
        return std::nullopt;
    // Without an explicit offset, daylight time is one hour ahead. Offsets count west as positive,
    // so "CET-1CEST" has -3600 here and -7200 for daylight time.
    int64_t daylightOffset = standardOffset - 3600;
    char next = parser.peek();
    if (next == '+' || next == '-' || (next >= '0' && next <= '9')) {
        if (!parser.signedTime(24, daylightOffset))
            return std::nullopt;
    }

    ZoneTransitionRule start, end;
    if (parser.atEnd()) {
        // A zone with daylight saving but no rule follows the United States rule.
        start = { ZoneTransitionRule::Kind::WeekdayOfMonth, 3, 2, 0, 0, 0, 2 * kMsPerHour };
        end = { ZoneTransitionRule::Kind::WeekdayOfMonth, 11, 1, 0, 0, 0, 2 * kMsPerHour };
    } else if (!parser.accept(',') || !parser.transition(start) || !parser.accept(',')
               || !parser.transition(end) || !parser.atEnd()) {
        return std::nullopt;
    }

    int64_t saving = (daylightOffset - standardOffset) / 60;  // minutes, usually -60
    // "IST-1GMT0,M10.5.0,M3.5.0/1" gives -3600 and 0, a saving of 60. The bias becomes 0 and the
    // daylight bias -60, and the two dates swap so that daylight saving begins in March.
    if (saving > 0) {
        // "Daylight" time behind standard time: winter is the real standard time.
        zone.bias = static_cast<int32_t>(daylightOffset / 60);
        zone.daylightBias = static_cast<int32_t>(-saving);
        zone.daylightDate = end;
        zone.standardDate = start;
    } else {
        zone.daylightBias = static_cast<int32_t>(saving);
        zone.daylightDate = start;
        zone.standardDate = end;
    }
    if (zone.daylightBias == 0)
        zone.daylightDate = ZoneTransitionRule {};
    return zone;
}

std::optional<std::string> zoneFileFooter(const uint8_t* data, size_t size)
{
    constexpr size_t kHeaderBytes = 44;
    // Checks the header at the given position and computes the size of the data after it. The
    // length test comes first because the magic and the counts are read right behind it.
    auto blockBytes = [&](size_t at, size_t timeBytes, size_t& bytes) {
        if (size < at + kHeaderBytes || data[at] != 'T' || data[at + 1] != 'Z' || data[at + 2] != 'i' || data[at + 3] != 'f')
            return false;
        const uint8_t* counts = data + at + 20;
        uint64_t isUtCount = bigEndian32(counts), isStdCount = bigEndian32(counts + 4);
        uint64_t leapCount = bigEndian32(counts + 8), timeCount = bigEndian32(counts + 12);
        uint64_t typeCount = bigEndian32(counts + 16), charCount = bigEndian32(counts + 20);
        // The counts are 32-bit but summed in 64 bits, so the total cannot wrap and slip past the
        // size test.
        uint64_t total = timeCount * timeBytes + timeCount + typeCount * 6 + charCount
            + leapCount * (timeBytes + 4) + isStdCount + isUtCount;
        if (total > size)
            return false;
        bytes = static_cast<size_t>(total);
        return true;
    };
    if (!data)
        return std::nullopt;
    size_t firstData;
    // The first block has 4-byte times and is skipped; from version 2 a second block with 8-byte
    // times follows, and the footer comes after that.
    if (!blockBytes(0, 4, firstData) || data[4] < '2')
        return std::nullopt;
    size_t second = kHeaderBytes + firstData;
    size_t secondData;
    if (!blockBytes(second, 8, secondData))
        return std::nullopt;
    size_t footer = second + kHeaderBytes + secondData;
    if (footer >= size || data[footer] != '\n')
        return std::nullopt;
    size_t end = footer + 1;
    while (end < size && data[end] != '\n')
        ++end;
    // The footer must be closed by a second newline, so a file cut off inside it is rejected.
    if (end >= size || end == footer + 1)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(data) + footer + 1, end - footer - 1);
}

TimeZoneInfo readSystemTimeZone()
{
    auto fromFile = [](const std::vector<uint8_t>& bytes) -> TimeZoneInfo {
        std::optional<std::string> footer = zoneFileFooter(bytes.data(), bytes.size());
        if (footer) {
            if (std::optional<TimeZoneInfo> zone = parsePosixTimeZone(*footer))
                return *zone;
        }
        return TimeZoneInfo {};
    };
    if (std::optional<std::string> variable = platform::timeZoneVariable()) {
        std::string value = *variable;
        if (value.empty())
            return TimeZoneInfo {};
        // A value without a colon is tried as a rule first, then as a zone name: "Europe/Paris"
        // fails as a rule at the slash. A leading colon goes straight to the file.
        if (value[0] != ':') {
            if (std::optional<TimeZoneInfo> zone = parsePosixTimeZone(value))
                return *zone;
        } else {
            value.erase(0, 1);
        }
        return fromFile(platform::namedTimeZoneFile(value));
    }
    return fromFile(platform::localTimeZoneFile());
}

double zoneTransitionTime(int32_t year, const ZoneTransitionRule& rule)
{
    int64_t day = 0;
    switch (rule.kind) {
    case ZoneTransitionRule::Kind::None:
        return 0;
    case ZoneTransitionRule::Kind::Absolute:
        day = daysFromCivil(year, rule.month, rule.day);
        break;
    case ZoneTransitionRule::Kind::WeekdayOfMonth: {
        int64_t first = daysFromCivil(year, rule.month, 1);
        int64_t nextMonth = rule.month == 12 ? daysFromCivil(int64_t { year } + 1, 1, 1) : daysFromCivil(year, rule.month + 1, 1);
        // Finds the first such weekday, then adds whole weeks. For the last Sunday of October
        // 2025, the 1st is a Wednesday, so the first Sunday is the 5th; four weeks more is 2
        // November, and the loop below steps back to 26 October.
        day = first + (rule.weekday - weekdayOfDay(first) + 7) % 7 + 7 * int64_t { rule.week - 1 };
        while (day >= nextMonth)
            day -= 7;
        break;
    }
    case ZoneTransitionRule::Kind::JulianNoLeap:
        // Day 60 is 1 March in every year, so from there on a leap year needs one day more.
        day = daysFromCivil(year, 1, 1) + rule.day - 1 + (isLeapYear(year) && rule.day >= 60 ? 1 : 0);
        break;
    case ZoneTransitionRule::Kind::JulianZeroBased:
        day = daysFromCivil(year, 1, 1) + rule.day;
        break;
    }
    return static_cast<double>(day * kMsPerDay + rule.timeOfDayMs);
}

double daylightOffsetIn(const TimeZoneInfo& zone, double t)
{
    if (zone.daylightBias != -60 || zone.daylightDate.kind == ZoneTransitionRule::Kind::None)
        return 0;
    // Also keeps the casts below in range: the limit is 100 million days on either side of 1970.
    if (!std::isfinite(t) || std::fabs(t) > 8.64e15)
        return 0;
    int64_t year = yearFromDays(static_cast<int64_t>(std::floor(t / kMsPerDay)));
    double start = zoneTransitionTime(static_cast<int32_t>(year), zone.daylightDate);
    // The end rule is given in daylight time; taking off an hour puts it in standard time, like
    // start and local.
    double end = zoneTransitionTime(static_cast<int32_t>(year), zone.standardDate) - kMsPerHour;
    double local = t - zone.bias * 60000.0;
    // When the end comes before the start in the year, as in the southern hemisphere, daylight
    // saving runs across New Year and covers both ends of the year.
    bool daylight = end > start ? (start <= local && local < end) : (local >= start || local < end);
    return daylight ? static_cast<double>(kMsPerHour) : 0.0;
}

double timeZoneOffsetMs()
{
    // The bias is what must be added to local time to reach UTC, hence the minus: -60 gives
    // 3600000.
    return -refreshedZone().bias * 60000.0;
}

double daylightOffset(double t)
{
    return daylightOffsetIn(refreshedZone(), t);
}

void resetTimeZoneCacheForTesting()
{
    ZoneCache& cache = zoneCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.readAtMinute = INT64_MIN;
}

}  // namespace vx
