// Date (class 103): a time value in milliseconds since 1970-01-01 00:00:00 UTC held by a
// Date object (NaN for an invalid date), its local and UTC fields, their setters, its text
// form and Date.UTC. Local time follows the system's zone (standard offset plus the
// daylight rule at each time value). All arithmetic is in doubles, so dates far from 1970
// and the year arithmetic never wrap.

#include "runtime/Clock.h"
#include "runtime/Numeric.h"
#include "runtime/TimeZone.h"
#include "script/DateObject.h"
#include "script/NativeClasses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vx {

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerSecond = 1000.0;
constexpr double kMaxTime = 8.64e15;

constexpr int32_t kMonthStart[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};
constexpr char kDayNames[] = "SunMonTueWedThuFriSat";
constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

enum Member : int32_t {
    kGetFullYear = 0,
    kGetYear = 1,
    kGetMonth = 2,
    kGetDate = 3,
    kGetDay = 4,
    kGetHours = 5,
    kGetMinutes = 6,
    kGetSeconds = 7,
    kGetMilliseconds = 8,
    kSetFullYear = 9,
    kSetMonth = 10,
    kSetDate = 11,
    kSetHours = 12,
    kSetMinutes = 13,
    kSetSeconds = 14,
    kSetMilliseconds = 15,
    kGetTime = 16,
    kSetTime = 17,
    kGetTimezoneOffset = 18,
    kToString = 19,
    kSetYear = 20,
    kUtcBase = 128,
    kConstructor = 256,
    kUtc = 257,
};

// x modulo m brought into 0..m-1.
double positiveModulo(double x, double m)
{
    double r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

double day(double t) { return std::floor(t / kMsPerDay); }

double timeWithinDay(double t, int32_t version)
{
    double r = std::fmod(t, kMsPerDay);
    // Older movies keep a negative remainder for times before 1970.
    if (version >= 8 && r < 0)
        r += kMsPerDay;
    return r;
}

double dayFromYear(double y)
{
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}

bool leapYear(double y)
{
    return (std::fmod(y, 4) == 0 && std::fmod(y, 100) != 0) || std::fmod(y, 400) == 0;
}

double yearFromTime(double t)
{
    if (!std::isfinite(t))
        return makeNaN();
    // An estimate, then corrected by whole years: the first year whose start is not after t.
    // The estimate is never more than a year out. Far beyond any real date a double no longer
    // tells neighbouring years apart (y - 1 is y), so the correction is bounded: the
    // estimate is as near as the value can say.
    double y = std::floor(day(t) / 365.2425) + 1970;
    for (int32_t step = 0; step < 2 && dayFromYear(y) * kMsPerDay > t; ++step)
        y -= 1;
    for (int32_t step = 0; step < 2 && dayFromYear(y + 1) * kMsPerDay <= t; ++step)
        y += 1;
    return y;
}

// The day within its year of t (0 for 1 January) in year y = yearFromTime(t). Beyond the
// years a double resolves the difference is noise; it is kept within the year.
double dayWithinYear(double t, double y)
{
    return std::clamp(day(t) - dayFromYear(y), 0.0, kMonthStart[leapYear(y) ? 1 : 0][12] - 1.0);
}

double monthFromTime(double t)
{
    const double y = yearFromTime(t);
    if (std::isnan(y))
        return makeNaN();
    const double d = dayWithinYear(t, y);
    const int32_t* start = kMonthStart[leapYear(y) ? 1 : 0];
    for (int32_t m = 0; m < 11; ++m)
        if (d < start[m + 1])
            return m;
    return 11;
}

double dateFromTime(double t)
{
    const double y = yearFromTime(t);
    const double m = monthFromTime(t);
    if (std::isnan(y) || std::isnan(m))
        return makeNaN();
    const double d = dayWithinYear(t, y);
    return d - kMonthStart[leapYear(y) ? 1 : 0][static_cast<int32_t>(m)] + 1;
}

double hoursOf(double t) { return positiveModulo(std::floor((t + 0.5) / kMsPerHour), 24); }
double minutesOf(double t) { return positiveModulo(std::floor(t / kMsPerMinute), 60); }
double secondsOf(double t) { return positiveModulo(std::floor(t / kMsPerSecond), 60); }
double millisecondsOf(double t) { return positiveModulo(t, 1000); }
double weekDay(double t) { return positiveModulo(day(t) + 4, 7); }

double makeTime(double h, double m, double s, double ms)
{
    return std::trunc(h) * kMsPerHour + std::trunc(m) * kMsPerMinute + std::trunc(s) * kMsPerSecond +
           std::trunc(ms);
}

double makeDay(double y, double m, double date)
{
    y = std::trunc(y);
    m = std::trunc(m);
    date = std::trunc(date);
    if (!std::isfinite(y) || !std::isfinite(m) || !std::isfinite(date))
        return makeNaN();
    const double year = y + std::floor(m / 12);
    const double month = positiveModulo(m, 12);
    if (!(month >= 0 && month <= 11) || !std::isfinite(year))
        return makeNaN();
    return dayFromYear(year) + kMonthStart[leapYear(year) ? 1 : 0][static_cast<int32_t>(month)] + date - 1;
}

double makeDate(double day, double time) { return day * kMsPerDay + time; }

double localTime(double t) { return t + timeZoneOffsetMs() + daylightOffset(t); }

double utcOfLocal(double l)
{
    const double zone = timeZoneOffsetMs();
    return l - zone - daylightOffset(l - zone);
}

double timeClip(double t)
{
    if (!std::isfinite(t) || std::fabs(t) > kMaxTime)
        return makeNaN();
    return std::trunc(t);
}

double daysInMonth(double year, int32_t month)
{
    const int32_t* start = kMonthStart[leapYear(year) ? 1 : 0];
    return start[month + 1] - start[month];
}

// The time value of UTC fields (year, month, date, hours, minutes, seconds, ms).
double utcOfFields(const double f[7])
{
    double year = f[0];
    if (year < 100)
        year += 1900;
    return makeDate(makeDay(year, f[1], f[2]), makeTime(f[3], f[4], f[5], f[6]));
}

// Up to seven arguments as numbers, read in order until the first undefined one; the
// others keep what fields held. Answers how many were read.
int32_t readFields(NativeCall& call, double fields[7], int32_t first = 0)
{
    int32_t read = 0;
    for (int32_t i = first; i < call.argc && read < 7; ++i) {
        ScriptValue v = call.args[i].content();
        if (v.isUndefined())
            break;
        fields[read++] = v.toNumber(call.host);
    }
    return read;
}

void setText(NativeCall& call, double t)
{
    if (std::isnan(t)) {
        call.setResultText("Invalid Date");
        return;
    }
    const double l = localTime(t);
    const double month = monthFromTime(l);
    const double weekday = weekDay(l);
    if (!(month >= 0 && month <= 11) || !(weekday >= 0 && weekday <= 6)) {
        call.setResultText("Invalid Date");
        return;
    }
    const double z = std::trunc((l - t) / kMsPerMinute);
    const int32_t zone = static_cast<int32_t>(std::fabs(z));
    // Room for the year of any finite time value: the largest has 298 digits.
    char text[384];
    std::snprintf(text, sizeof text, "%.3s %.3s %d %02d:%02d:%02d GMT%c%02d%02d %.0f",
                  kDayNames + 3 * static_cast<int32_t>(weekday), kMonthNames + 3 * static_cast<int32_t>(month),
                  static_cast<int32_t>(dateFromTime(l)), static_cast<int32_t>(hoursOf(l)),
                  static_cast<int32_t>(minutesOf(l)), static_cast<int32_t>(secondsOf(l)), z >= 0 ? '+' : '-',
                  zone / 60, zone % 60, yearFromTime(l));
    call.setResultText(text);
}

double getter(int32_t member, double local, double t)
{
    if (std::isnan(t))
        return makeNaN();
    switch (member) {
    case kGetFullYear: return yearFromTime(local);
    case kGetYear: return yearFromTime(local) - 1900;
    case kGetMonth: return monthFromTime(local);
    case kGetDate: return dateFromTime(local);
    case kGetDay: return weekDay(local);
    case kGetHours: return hoursOf(local);
    case kGetMinutes: return minutesOf(local);
    case kGetSeconds: return secondsOf(local);
    case kGetMilliseconds: return millisecondsOf(local);
    default: return makeNaN();
    }
}

// The new time (in the member's frame: local or UTC) a setter computes from T.
double setter(NativeCall& call, int32_t member, double T)
{
    const int32_t version = call.version();
    double a[7];
    const int32_t given = readFields(call, a);
    auto arg = [&](int32_t i, double current) { return i < given ? a[i] : current; };
    const double year = yearFromTime(T);
    const double month = monthFromTime(T);
    const double date = dateFromTime(T);
    switch (member) {
    case kSetYear:
    case kSetFullYear: {
        double y = arg(0, year);
        if (member == kSetYear && y >= 0 && y <= 99)
            y += 1900;
        return makeDate(makeDay(y, arg(1, month), arg(2, date)), timeWithinDay(T, version));
    }
    case kSetMonth: {
        double m = given > 0 ? a[0] : makeNaN();
        if (std::isnan(m))
            m = 0;
        double d = date;
        if (given > 1) {
            d = a[1];
        } else if (version >= 7 && m >= 0 && m <= 11 && d >= 1 && d <= 31) {
            // The current day cut to the target month: January 31 moves to February's end.
            d = std::fmin(d, daysInMonth(year, static_cast<int32_t>(m)));
        }
        return makeDate(makeDay(year, m, d), timeWithinDay(T, version));
    }
    case kSetDate:
        return makeDate(makeDay(year, month, arg(0, date)), timeWithinDay(T, version));
    case kSetHours:
        return makeDate(day(T), makeTime(arg(0, hoursOf(T)), arg(1, minutesOf(T)), arg(2, secondsOf(T)),
                                         arg(3, millisecondsOf(T))));
    case kSetMinutes:
        return makeDate(day(T), makeTime(hoursOf(T), arg(0, minutesOf(T)), arg(1, secondsOf(T)),
                                         arg(2, millisecondsOf(T))));
    case kSetSeconds:
        return makeDate(day(T), makeTime(hoursOf(T), minutesOf(T), arg(0, secondsOf(T)), arg(1, millisecondsOf(T))));
    case kSetMilliseconds:
        return makeDate(day(T), makeTime(hoursOf(T), minutesOf(T), secondsOf(T), arg(0, millisecondsOf(T))));
    default:
        return makeNaN();
    }
}

void construct(NativeCall& call)
{
    ScriptObject* object = nativeThisObject(call);
    if (!object)
        return;
    double fields[7] = {0, 0, 1, 0, 0, 0, 0};
    const int32_t given = readFields(call, fields);
    double t;
    if (call.argc == 0) {
        t = currentTimeMillis();
        if (call.version() >= 8)
            t = roundHalfUp(t);
    } else if (call.argc == 1) {
        t = given ? fields[0] : makeNaN();
    } else {
        // Fields after an undefined argument count as NaN; those not passed at all take
        // the defaults of Date.UTC (the first of the month, midnight).
        for (int32_t i = given; i < std::min<int32_t>(call.argc, 7); ++i)
            fields[i] = makeNaN();
        t = utcOfLocal(utcOfFields(fields));
    }
    setDateTime(object, t);
}

}  // namespace

namespace DateNatives {

void dispatchNative(NativeCall& call)
{
    const int32_t member = call.memberIndex;
    if (member == kConstructor) {
        if (call.constructing)
            construct(call);
        else
            setText(call, roundHalfUp(currentTimeMillis()));
        return;
    }
    if (member == kUtc) {
        double fields[7] = {0, 0, 1, 0, 0, 0, 0};
        if (readFields(call, fields) >= 2)
            call.result.setDouble(call.host, utcOfFields(fields));
        return;
    }
    const bool utc = member >= kUtcBase && member <= kUtcBase + kSetMilliseconds;
    const int32_t base = utc ? member - kUtcBase : member;
    if (base < 0 || base > kSetYear)
        return;
    ScriptObject* object = nativeThisObject(call);
    double t = 0;
    if (!dateTime(object, t))
        return;
    const double local = utc ? t : localTime(t);
    switch (base) {
    case kGetTime:
        call.result.setDouble(call.host, t);
        return;
    case kSetTime: {
        const double time = timeClip(call.hasArg(0) ? call.args[0].toNumber(call.host) : makeNaN());
        setDateTime(object, time);
        call.result.setDouble(call.host, time);
        return;
    }
    case kGetTimezoneOffset:
        call.result.setDouble(call.host, std::isnan(t) ? makeNaN() : (t - localTime(t)) / kMsPerMinute);
        return;
    case kToString:
        setText(call, t);
        return;
    default:
        break;
    }
    if (base <= kGetMilliseconds) {
        call.result.setDouble(call.host, getter(base, local, t));
        return;
    }
    double updated = setter(call, base, local);
    if (!utc)
        updated = utcOfLocal(updated);
    updated = timeClip(updated);
    setDateTime(object, updated);
    call.result.setDouble(call.host, updated);
}

}  // namespace DateNatives

}  // namespace vx
