# Modules written to the drive are imported from it: from the current
# directory and from /lib, a package with its __init__.py, and a module that
# does not compile. (CPython would not look in the current directory when it
# runs a file, so this program has its own expected output.)
import os

with open("helper.py", "w") as f:
    f.write("VALUE = 41\n\ndef bump(x):\n    return x + 1\n")
with open("/lib/deep.py", "w") as f:
    f.write("WHERE = 'lib'\n")
os.mkdir("/lib/pkg")
with open("/lib/pkg/__init__.py", "w") as f:
    f.write("NAME = 'pkg'\n")
with open("/lib/pkg/part.py", "w") as f:
    f.write("from pkg import NAME\nFULL = NAME + '.part'\n")
with open("broken.py", "w") as f:
    f.write("def (:\n")

import helper
print(helper.bump(helper.VALUE))
import deep
print(deep.WHERE)
import pkg.part
print(pkg.part.FULL)
try:
    import broken
except SyntaxError:
    print("SyntaxError")
try:
    import absent
except ImportError:
    print("ImportError")
