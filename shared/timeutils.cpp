// shared/timeutils.cpp: calendar arithmetic. Dates are counted in days from
// 1 March of year 0, where a 400-year era has a fixed 146,097 days and the
// leap day falls at the end of each counted year; that puts every Gregorian
// rule into a few divisions.
#include "shared/timeutils.h"

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t DAYS_PER_ERA = 146097;   // 400 years
// Subtracted from a March-based day count to give days since 1970, and added to go back, so
// 1970-01-01 is day 0.
constexpr int64_t DAYS_0000_03_01_TO_1970 = 719468;

// Division and remainder rounded towards minus infinity.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// For a positive b the result lies in 0..b-1, so floor_mod(-1, 60) is 59.
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// Days before month m (0 = March .. 11 = February) in a March-based year.
int64_t days_before_march_month(int64_t m) { return (153 * m + 2) / 5; }

}  // namespace

bool timeutils_is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table directly, so it must be 1..12.
int timeutils_days_in_month(int64_t year, int month) {
    constexpr uint8_t DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return DAYS[month - 1] + (month == 2 && timeutils_is_leap_year(year) ? 1 : 0);
}

int timeutils_year_day(int64_t year, int month, int mday) {
    return static_cast<int>(timeutils_days_since_1970(year, month, mday) - timeutils_days_since_1970(year, 1, 1)) + 1;
}

int64_t timeutils_days_since_1970(int64_t year, int month, int64_t mday) {
    // January and February count as months 10 and 11 of the year before, which puts 29 February
    // last in its counted year.
    int64_t y = month <= 2 ? year - 1 : year;
    int64_t era = floor_div(y, 400);
    int64_t year_of_era = y - era * 400;
    int64_t day_of_year = days_before_march_month(month > 2 ? month - 3 : month + 9) + mday - 1;
    // No 400-year term is needed: year_of_era is 0..399, and the leap day that ends year 399 is
    // the era's last day, 146096.
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * DAYS_PER_ERA + day_of_era - DAYS_0000_03_01_TO_1970;
}

void timeutils_seconds_since_1970_to_struct_time(int64_t seconds, timeutils_struct_time_t *tm) {
    int64_t days = floor_div(seconds, SECONDS_PER_DAY);
    int64_t in_day = seconds - days * SECONDS_PER_DAY;
    tm->tm_hour = static_cast<uint8_t>(in_day / 3600);
    tm->tm_min = static_cast<uint8_t>(in_day / 60 % 60);
    tm->tm_sec = static_cast<uint8_t>(in_day % 60);
    tm->tm_wday = static_cast<uint8_t>(floor_mod(days + 3, 7));  // 1970-01-01 was a Thursday

    int64_t z = days + DAYS_0000_03_01_TO_1970;
    int64_t era = floor_div(z, DAYS_PER_ERA);
    int64_t day_of_era = z - era * DAYS_PER_ERA;
    // The corrections remove the leap days already passed, so that dividing by 365 cannot land a
    // year too far. Day 1460, the leap day ending counted year 3, becomes 1459 and gives 3, where
    // plain division would give 4.
    int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Inverts days_before_march_month: day 336 gives month 10 (January) and day 337 gives 11
    // (February).
    int64_t march_month = (5 * day_of_year + 2) / 153;
    int month = static_cast<int>(march_month < 10 ? march_month + 3 : march_month - 9);
    int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    int mday = static_cast<int>(day_of_year - days_before_march_month(march_month) + 1);
    tm->tm_year = static_cast<uint16_t>(year);
    tm->tm_mon = static_cast<uint8_t>(month);
    tm->tm_mday = static_cast<uint8_t>(mday);
    tm->tm_yday = static_cast<uint16_t>(timeutils_year_day(year, month, mday));
}

int64_t timeutils_seconds_since_1970(int64_t year, int month, int mday, int hour, int minute, int second) {
    return timeutils_days_since_1970(year, month, mday) * SECONDS_PER_DAY + hour * 3600 + minute * 60 + second;
}

int64_t timeutils_mktime_1970(int64_t year, int64_t month, int64_t mday, int64_t hours, int64_t minutes,
                              int64_t seconds) {
    // Carries run from the smallest field upwards, because each one changes the next field before
    // that is split. With seconds = -1, the minutes drop by one and the seconds become 59.
    minutes += floor_div(seconds, 60);
    seconds = floor_mod(seconds, 60);
    hours += floor_div(minutes, 60);
    minutes = floor_mod(minutes, 60);
    mday += floor_div(hours, 24);
    hours = floor_mod(hours, 24);
    // Months are split zero-based, so month 0 becomes December of the year before. The day needs
    // no such step, since the day count accepts any mday.
    year += floor_div(month - 1, 12);
    month = floor_mod(month - 1, 12) + 1;
    return timeutils_days_since_1970(year, static_cast<int>(month), mday) * SECONDS_PER_DAY + hours * 3600 +
           minutes * 60 + seconds;
}
