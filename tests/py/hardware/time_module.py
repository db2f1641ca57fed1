# time: what is this board's own: struct_time from 9 items, localtime and
# mktime limits (nothing before 2000, no clock to read: time() and
# localtime() refuse), sleep's argument checks and its rounding to whole
# milliseconds, and the monotonic clocks. Messages and limits differ from
# CPython's, so the output is in the expected file.
import time

t = time.struct_time((2000, 1, 2, 3, 4, 5, 6, 2, -1))
print(t)
print(t.tm_year, t.tm_yday, t[3], len(t), t == (2000, 1, 2, 3, 4, 5, 6, 2, -1), isinstance(t, tuple))
print(time.struct_time(range(9)))
print(time.localtime(float(2 ** 30)) == time.localtime(2 ** 30), time.localtime(946684800).tm_isdst)
print(time.mktime(time.localtime(1000000000)), time.mktime(t))

errors = [
    "time.time()",
    "time.localtime()",
    "time.localtime(None)",
    "time.localtime(946684799)",
    "time.localtime(-1)",
    "time.localtime(2 ** 64)",
    "time.localtime(1e30)",
    "time.localtime(float('nan'))",
    "time.localtime('x')",
    "time.mktime((1999, 12, 31, 0, 0, 0, 0, 0, 0))",
    "time.mktime((2000, 1, 1, 0, 0, 0, 0, 0))",
    "time.mktime([2000, 1, 1, 0, 0, 0, 0, 0, 0])",
    "time.mktime(2000)",
    "time.struct_time((1, 2, 3))",
    "time.struct_time()",
    "time.struct_time(5)",
    "t.tm_year = 1",
    "time.sleep(-1)",
    "time.sleep(-0.001)",
    "time.sleep(float('nan'))",
    "time.sleep('1')",
]
for e in errors:
    try:
        print(e, "->", eval(e) if not e.startswith("t.") else exec(e))
    except Exception as exc:
        print(e, "->", type(exc).__name__, exc)


def fastest_ns(seconds, tries=5):
    best = None
    for _ in range(tries):
        start = time.monotonic_ns()
        time.sleep(seconds)
        took = time.monotonic_ns() - start
        best = took if best is None or took < best else best
    return best


# 0.4 ms rounds to no wait at all, 0.6 ms to 1 ms (the clock counts in 0.1 ms).
print(fastest_ns(0.0004) < 900_000, fastest_ns(0.0006) >= 900_000, fastest_ns(0) < 900_000)
start = time.monotonic()
time.sleep(0.05)
print(0.045 <= time.monotonic() - start < 5)  # the upper bound leaves room for a loaded machine
print(type(time.monotonic()).__name__, type(time.monotonic_ns()).__name__)
a = time.monotonic_ns()
b = time.monotonic_ns()
print(b >= a, abs(time.monotonic() * 1e9 - time.monotonic_ns()) < 5e6)
