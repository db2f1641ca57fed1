// shared/timeutils.h: calendar arithmetic for the time module: seconds since
// 1970-01-01 (UTC, no leap seconds) to calendar fields and back, on the
// proleptic Gregorian calendar (a year divisible by 4 is a leap year, except
// a century year not divisible by 400).
// Invariant: every conversion is closed-form (no loop over days or months),
// so any field value costs the same.
#pragma once

#include <cstdint>

struct timeutils_struct_time_t {
    uint16_t tm_year;  // e.g. 2000
    uint8_t tm_mon;    // 1..12
    uint8_t tm_mday;   // 1..31
    uint8_t tm_hour;   // 0..23
    uint8_t tm_min;    // 0..59
    uint8_t tm_sec;    // 0..59
    uint8_t tm_wday;   // 0 = Monday .. 6 = Sunday
    uint16_t tm_yday;  // 1..366
};

// The last second whose year still fits tm_year: 65535-12-31 23:59:59.
constexpr int64_t TIMEUTILS_MAX_SECONDS = 2005949145599LL;

bool timeutils_is_leap_year(int64_t year);
// Days in `month` (1..12) of `year`.
int timeutils_days_in_month(int64_t year, int month);
// The day of the year (1..366) of a valid date.
int timeutils_year_day(int64_t year, int month, int mday);
// Days from 1970-01-01 to the date; the date's fields need not be in range
// (month 1..12, but mday may be any count of days from the month's start).
int64_t timeutils_days_since_1970(int64_t year, int month, int64_t mday);

// The calendar fields of a time in 0..TIMEUTILS_MAX_SECONDS.
void timeutils_seconds_since_1970_to_struct_time(int64_t seconds, timeutils_struct_time_t *tm);
// Seconds since 1970 of a valid date and time.
int64_t timeutils_seconds_since_1970(int64_t year, int month, int mday, int hour, int minute, int second);
// Seconds since 1970 of fields that may be out of range or negative: each
// overflows into the next larger one (seconds into minutes ... months into
// years, by floored division), and the day of month counts days from the
// start of the resulting month, so (2000, 1, 32) is 1 February and
// (2000, 3, 0) is 29 February.
int64_t timeutils_mktime_1970(int64_t year, int64_t month, int64_t mday, int64_t hours, int64_t minutes,
                              int64_t seconds);
