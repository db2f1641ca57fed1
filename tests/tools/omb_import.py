#!/usr/bin/env python3
"""Importing compiled modules from the drive: each case compiles its modules
with omb-cross, writes them (and any source modules and damaged files) to the
simulator's drive from a generated program, then imports them there and
prints what the import rules give. The output must be the case's expected
text; CPython cannot run these programs, since it cannot load .omb files.

  omb_import.py --sim PATH/tavelo-sim --cross PATH/omb-cross [--sim-arg=OPT] [CASE...]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

# Each case: files to put on the drive, by path. A value (text, True) is a
# module compiled to PATH (which ends in .omb) from that source; (text,
# False) is written as it is; bytes are written as they are. Then the
# program that runs, what it must print ("{+K}" is the line number of the
# program's line K in the generated main.py) and its exit status (0 when
# not given).
CASES = {
    "compiled module found, run once, cached": (
        {"m.omb": ("print('m runs as', __name__)\nX = 6\ndef f(a):\n    return a * X\n", True)},
        "import m\nimport m\nimport sys\nprint(m.f(7), m.__file__, sys.modules['m'] is m)\n",
        "m runs as m\n42 m.omb True\n"),
    "source wins over the compiled module": (
        {"m.omb": ("WHO = 'compiled'\n", True), "m.py": ("WHO = 'source'\n", False)},
        "import m\nprint(m.WHO, m.__file__)\n",
        "source m.py\n"),
    "compiled module in /lib": (
        {"/lib/libmod.omb": ("WHERE = 'lib'\n", True)},
        "import libmod\nprint(libmod.WHERE, libmod.__file__)\n",
        "lib /lib/libmod.omb\n"),
    "package of compiled modules, relative imports": (
        {"pkg/__init__.omb": ("from . import sub\nNAME = 'pkg'\n", True),
         "pkg/sub.omb": ("VALUE = 3\n", True),
         "pkg/mod.omb": ("from .sub import VALUE\nfrom . import sub\nDOUBLE = VALUE * 2\n", True)},
        "import pkg.mod\nprint(pkg.NAME, pkg.sub.VALUE, pkg.mod.DOUBLE, pkg.__path__, pkg.__file__)\n"
        "from pkg import mod\nprint(mod is pkg.mod)\n",
        "pkg 3 6 pkg pkg/__init__.omb\nTrue\n"),
    "package of source modules, relative imports": (
        {"spkg/__init__.py": ("from . import sub\nNAME = 'spkg'\n", False),
         "spkg/sub.py": ("VALUE = 4\n", False),
         "spkg/mod.py": ("from .sub import VALUE\nfrom . import sub\nDOUBLE = VALUE * 2\n", False)},
        "import spkg.mod\nprint(spkg.NAME, spkg.sub.VALUE, spkg.mod.DOUBLE, spkg.__file__)\n",
        "spkg 4 8 spkg/__init__.py\n"),
    "mixed package: compiled __init__, source and compiled modules": (
        {"mix/__init__.omb": ("from .a import A\nfrom .b import B\n", True),
         "mix/a.py": ("A = 'a.py'\n", False),
         "mix/b.omb": ("from . import a\nB = a.A + '+b.omb'\n", True)},
        "import mix\nprint(mix.A, mix.B, mix.a.__file__, mix.b.__file__)\n",
        "a.py a.py+b.omb mix/a.py mix/b.omb\n"),
    "namespace package holding compiled modules": (
        {"ns/leaf.omb": ("LEAF = 'leaf'\n", True)},
        "import ns.leaf\nprint(ns.leaf.LEAF, ns.__path__, hasattr(ns, '__file__'))\n",
        "leaf ns False\n"),
    "relative import past the top, from a compiled module": (
        {"top.omb": ("try:\n    from . import x\nexcept ImportError as e:\n    print(e)\n", True)},
        "import top\n",
        "can't perform relative import\n"),
    "compiled file beside a directory without __init__": (
        {"both/empty.txt": ("", False), "both.omb": ("KIND = 'file'\n", True)},
        "import both\nprint(both.KIND)\n",
        "file\n"),
    "a compiled module's error propagates and leaves no module": (
        {"bad.omb": ("X = 1\nraise KeyError('in module')\n", True)},
        "import sys\n"
        "for attempt in (1, 2):\n"
        "    try:\n"
        "        import bad\n"
        "    except KeyError as e:\n"
        "        print(attempt, repr(e), 'bad' in sys.modules)\n",
        "1 KeyError('in module',) False\n2 KeyError('in module',) False\n"),
    "damaged compiled files are refused with the loader's messages": (
        {"trunc.omb": b"\x54\x06\x03\x1f\x02", "other.omb": b"\x4f\x06\x00\x1f",
         "native.omb": b"\x54\x06\x07\x1f\x00\x00", "newer.omb": b"\x54\x07\x03\x1f"},
        "import sys\n"
        "for name in ('trunc', 'other', 'native', 'newer'):\n"
        "    try:\n"
        "        __import__(name)\n"
        "    except ValueError as e:\n"
        "        print(name, e, name in sys.modules)\n",
        "trunc incompatible .omb file False\n"
        "other Ombrel .omb file; use Tavelo omb-cross False\n"
        "native native code in .omb unsupported False\n"
        "newer incompatible .omb file False\n"),
    "globals and locals come back after a compiled import": (
        {"g.omb": ("X = 'module'\ndef where():\n    return X\n", True),
         "h.omb": ("Y = 2\n1 / 0\n", True)},
        "X = 'main'\n"
        "import g\n"
        "try:\n"
        "    import h\n"
        "except ZeroDivisionError:\n"
        "    pass\n"
        "print(X, g.X, g.where(), 'Y' in globals())\n",
        "main module module False\n"),
    "circular imports between compiled modules": (
        {"a.omb": ("import b\nA = 'a'\ndef both():\n    return A + b.B\n", True),
         "b.omb": ("import a\nB = 'b'\ndef partial():\n    return hasattr(a, 'A')\n", True)},
        "import a, b\nprint(a.both(), b.partial())\n",
        "ab True\n"),
    "star import from a compiled module": (
        {"s.omb": ("PUBLIC = 1\n_private = 2\ndef fn():\n    return 'fn'\n", True)},
        "from s import *\nprint(PUBLIC, fn(), '_private' in globals())\n",
        "1 fn False\n"),
    "tracebacks name the source of a compiled module": (
        {"t.omb": ("def fail():\n    raise ValueError('here')\n", True)},
        "import t\nt.fail()\n",
        "Traceback (most recent call last):\n"
        "  File \"main.py\", line {+2}, in <module>\n"
        "  File \"t.py\", line 2, in fail\n"
        "ValueError: here\n",
        1),
}


def driver(files, program, cross, work):
    lines = ["import os", "def _put(path, data):",
             "    parts = path.split('/')[:-1]",
             "    for i in range(1, len(parts) + 1):",
             "        d = '/'.join(parts[:i])",
             "        if d and d not in ('', '/lib'):",
             "            try:",
             "                os.mkdir(d)",
             "            except OSError:",
             "                pass",
             "    with open(path, 'wb') as f:",
             "        f.write(data)"]
    for path, entry in files.items():
        if isinstance(entry, bytes):
            data = entry
        else:
            text, compiled = entry
            if compiled:
                src = os.path.join(work, "src.py")
                out = os.path.join(work, "out.omb")
                with open(src, "w", encoding="utf-8") as f:
                    f.write(text)
                # Tracebacks name the module's source as it would be on the drive.
                name = path[:-4] + ".py"
                p = subprocess.run([cross, "-s", name, "-o", out, src], capture_output=True)
                if p.returncode != 0:
                    raise RuntimeError("omb-cross failed for %s: %s" % (path, p.stderr.decode()))
                with open(out, "rb") as f:
                    data = f.read()
            else:
                data = text.encode("utf-8")
        lines.append("_put(%r, %r)" % (path, data))
    lines.append("del _put, os")
    return "\n".join(lines) + "\n" + program, len(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sim", required=True)
    ap.add_argument("--cross", required=True)
    ap.add_argument("--sim-arg", action="append", default=[])
    ap.add_argument("cases", nargs="*")
    args = ap.parse_args()
    failed = 0
    names = args.cases or list(CASES)
    with tempfile.TemporaryDirectory(prefix="omb-import-") as work:
        for name in names:
            files, program, want, *rest = CASES[name]
            status = rest[0] if rest else 0
            text, n_prologue = driver(files, program, os.path.abspath(args.cross), work)
            want = re.sub(r"\{\+(\d+)\}", lambda m: str(n_prologue + int(m.group(1))), want)
            prog = os.path.join(work, "main.py")
            with open(prog, "w", encoding="utf-8") as f:
                f.write(text)
            p = subprocess.run([os.path.abspath(args.sim), *args.sim_arg, "--exec", "main.py"], cwd=work,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            got = p.stdout.replace(b"\r\n", b"\n").decode("utf-8", "replace")
            if got != want or p.returncode != status:
                failed += 1
                print("FAIL %s (exit %d)\n--- expected\n%s--- got\n%s" % (name, p.returncode, want, got))
    print("%d cases, %d failed" % (len(names), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
