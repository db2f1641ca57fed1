# time.localtime(secs) and time.mktime(t) against CPython's UTC conversions,
# time.gmtime and calendar.timegm, which they agree with wherever both are
# defined: times from 2000 on (century years that are and are not leap
# years, the last day of the Gregorian cycle, times past 32 bits) and
# out-of-range days, hours, minutes and seconds. The board has no time zone.
import time

try:
    import calendar
    to_fields, to_seconds = time.gmtime, calendar.timegm
except ImportError:
    to_fields, to_seconds = time.localtime, time.mktime

DAY = 86400
times = [
    946684800,                  # 2000-01-01, a Saturday
    946684800 + 59 * DAY,       # 2000-02-29
    946684800 + 60 * DAY - 1,
    951868800,                  # 2000-03-01
    1709164800,                 # 2024-02-29
    1735689599,                 # 2024-12-31 23:59:59
    2147483647,                 # the last second of 32-bit time
    2147483648,
    4107456000,                 # 2100-02-28
    4107542400,                 # 2100-03-01: 2100 has no 29 February
    13574563200,                # 2400-02-29
    253402300799,               # 9999-12-31 23:59:59
    2 ** 40,
]
for t in times:
    print(t, tuple(to_fields(t))[:8])

fields = [
    (2000, 1, 1, 0, 0, 0),
    (2000, 1, 32, 0, 0, 0),
    (2000, 2, 1, 0, 0, 0),
    (2000, 3, 0, 0, 0, 0),
    (2100, 3, 0, 0, 0, 0),
    (2001, 1, -30, 0, 0, 0),
    (2000, 1, 1, 24, 0, 0),
    (2000, 1, 1, -1, 0, 0),
    (2000, 1, 1, 0, 0, -1),
    (2000, 12, 31, 23, 59, 60),
    (2000, 1, 1, 0, 0, 10 ** 9),
    (2000, 1, 10 ** 9, 0, 0, 0),
    (2038, 1, 19, 3, 14, 8),
    (2106, 2, 7, 6, 28, 16),
]
for f in fields:
    s = to_seconds(f + (0, 0, 0))
    print(f, s, type(s).__name__)

# Round trips through both directions (CPython's timegm stops at year 9999).
for t in times[:-1]:
    print(to_seconds(tuple(to_fields(t))) == t, end=" ")
print()
