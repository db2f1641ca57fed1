# The values of the sys module. They are this system's own (language level
# 3.4.0, the implementation record, the board's platform name, a 32-bit
# maxsize, the drive's search path), so the output is kept in the expected
# file.
import os
import sys
import usys

print("usys is sys:", usys is sys)
for name in ("version_info", "implementation", "platform", "byteorder", "maxsize", "path", "argv"):
    print(name, "=", repr(getattr(sys, name)))

# The version text: the language level, then the firmware version and build
# date, as os.uname() and the banner give them.
prefix = "3.4.0; Tavelo "
print(sys.version.startswith(prefix), sys.version[len(prefix):] == os.uname().version)
firmware, date = sys.version[len(prefix):].split(" on ")
print(len(date), date[4], date[7], date.replace("-", "").isdigit(), firmware.count(".") >= 2)

# version_info is a plain tuple, so it compares as one and has no fields.
print(sys.version_info >= (3, 8), sys.version_info[:2], type(sys.version_info) is tuple)
print(hasattr(sys.version_info, "major"))

# implementation is a tuple with named fields.
impl = sys.implementation
print(impl.name, impl.version, impl._omb, impl._omb & 0xff, impl._omb >> 8, len(impl), impl[0] == impl.name)
print(impl._machine == os.uname().machine)
print(hasattr(impl, "cache_tag"))

# maxsize is the largest signed 32-bit value, a full int beyond the small ints.
m = sys.maxsize
print(type(m).__name__, m == 2 ** 31 - 1, m + 1, -m - 1, m.bit_length(), m.to_bytes(4, "little"))
print(m // 2 ** 16, m % 2 ** 16, m > 2 ** 30, m < 2 ** 31)

# Nothing beyond the table.
for name in ("exc_info", "getsizeof", "getrecursionlimit", "flags", "float_info", "intern", "executable",
             "tracebacklimit", "ps1"):
    print(name, hasattr(sys, name))
