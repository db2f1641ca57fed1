// tests/unit/timeutils_calendar.cpp: the calendar arithmetic of the time
// module against a reference that walks the calendar one day at a time:
// every day from 1970 to 2500 (century years that are and are not leap
// years included), then the normalisation of out-of-range fields, and huge
// day counts that a month-by-month walk could not finish.
#include <gtest/gtest.h>

#include "shared/timeutils.h"

namespace {

bool reference_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int reference_month_length(int y, int m) {
    static const int LENGTHS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return LENGTHS[m - 1] + (m == 2 && reference_leap(y));
}

TEST(TimeutilsCalendar, EveryDayFrom1970To2500MatchesAWalkOfTheCalendar) {
    int y = 1970, m = 1, d = 1, yday = 1, wday = 3;  // 1970-01-01 was a Thursday
    for (int64_t day = 0; y <= 2500; day++) {
        int64_t noon = day * 86400 + 12 * 3600 + 34 * 60 + 56;
        timeutils_struct_time_t tm;
        timeutils_seconds_since_1970_to_struct_time(noon, &tm);
        ASSERT_EQ(tm.tm_year, y) << "day " << day;
        ASSERT_EQ(tm.tm_mon, m) << y << "-" << m << "-" << d;
        ASSERT_EQ(tm.tm_mday, d) << y << "-" << m << "-" << d;
        ASSERT_EQ(tm.tm_yday, yday) << y << "-" << m << "-" << d;
        ASSERT_EQ(tm.tm_wday, wday) << y << "-" << m << "-" << d;
        ASSERT_EQ((tm.tm_hour << 16) | (tm.tm_min << 8) | tm.tm_sec, (12 << 16) | (34 << 8) | 56);
        ASSERT_EQ(timeutils_seconds_since_1970(y, m, d, 12, 34, 56), noon);
        ASSERT_EQ(timeutils_year_day(y, m, d), yday);
        wday = (wday + 1) % 7;
        yday++;
        if (++d > reference_month_length(y, m)) {
            d = 1;
            if (++m > 12) {
                m = 1;
                y++;
                yday = 1;
            }
        }
    }
}

TEST(TimeutilsCalendar, LeapYearsAndMonthLengths) {
    struct leap_case {
        int year;
        bool leap;
    };
    constexpr leap_case CASES[] = {{1900, false}, {1996, true}, {2000, true}, {2023, false},
                                   {2024, true},  {2100, false}, {2400, true}, {65535, false}};
    for (const leap_case &c : CASES) {
        EXPECT_EQ(timeutils_is_leap_year(c.year), c.leap) << c.year;
        EXPECT_EQ(timeutils_days_in_month(c.year, 2), c.leap ? 29 : 28) << c.year;
    }
}

TEST(TimeutilsCalendar, OutOfRangeFieldsRollOver) {
    struct roll_case {
        int64_t fields[6];  // year, month, mday, hour, minute, second
        int64_t as[6];      // the same instant with every field in range
    };
    constexpr roll_case CASES[] = {
        {{2000, 1, 32, 0, 0, 0}, {2000, 2, 1, 0, 0, 0}},
        {{2000, 3, 0, 0, 0, 0}, {2000, 2, 29, 0, 0, 0}},       // the leap day
        {{2100, 3, 0, 0, 0, 0}, {2100, 2, 28, 0, 0, 0}},       // no leap day in 2100
        {{2000, 13, 1, 0, 0, 0}, {2001, 1, 1, 0, 0, 0}},
        {{2000, 0, 1, 0, 0, 0}, {1999, 12, 1, 0, 0, 0}},
        {{2000, -11, 1, 0, 0, 0}, {1999, 1, 1, 0, 0, 0}},
        {{2001, 1, -30, 0, 0, 0}, {2000, 12, 1, 0, 0, 0}},
        {{2000, 1, 1, 24, 0, 0}, {2000, 1, 2, 0, 0, 0}},
        {{2000, 1, 1, -1, 0, 0}, {1999, 12, 31, 23, 0, 0}},
        {{2000, 1, 1, 0, 0, -1}, {1999, 12, 31, 23, 59, 59}},
        {{2000, 1, 1, 0, 59, 3600}, {2000, 1, 1, 1, 59, 0}},
        {{2000, 2, 29, 23, 59, 60}, {2000, 3, 1, 0, 0, 0}},
    };
    for (const roll_case &c : CASES) {
        const int64_t *f = c.fields;
        const int64_t *a = c.as;
        EXPECT_EQ(timeutils_mktime_1970(f[0], f[1], f[2], f[3], f[4], f[5]),
                  timeutils_seconds_since_1970(a[0], static_cast<int>(a[1]), static_cast<int>(a[2]),
                                               static_cast<int>(a[3]), static_cast<int>(a[4]),
                                               static_cast<int>(a[5])))
            << f[0] << "-" << f[1] << "-" << f[2] << " " << f[3] << ":" << f[4] << ":" << f[5];
    }
}

TEST(TimeutilsCalendar, HugeDayCountsAreCountedNotWalked) {
    // A billion days after 1 January 2000, and as many before.
    EXPECT_EQ(timeutils_mktime_1970(2000, 1, 1000000001, 0, 0, 0), (10957 + 1000000000LL) * 86400);
    EXPECT_EQ(timeutils_mktime_1970(2000, 1, -999999999, 0, 0, 0), (10957 - 1000000000LL) * 86400);
    // 400 Gregorian years are 146097 days, wherever they start.
    EXPECT_EQ(timeutils_mktime_1970(2400, 1, 1, 0, 0, 0) - timeutils_mktime_1970(2000, 1, 1, 0, 0, 0),
              146097LL * 86400);
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(TIMEUTILS_MAX_SECONDS, &tm);
    EXPECT_EQ(tm.tm_year, 65535);
    EXPECT_EQ(tm.tm_mon, 12);
    EXPECT_EQ(tm.tm_mday, 31);
    EXPECT_EQ(tm.tm_yday, 365);
    EXPECT_EQ(tm.tm_sec, 59);
}

}  // namespace
