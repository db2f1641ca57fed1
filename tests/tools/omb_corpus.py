#!/usr/bin/env python3
"""The verifier refuses no file the writer makes from a valid program: every
program given is compiled with omb-cross, which loads and verifies what it
writes. A program the compiler itself refuses (status 1) is skipped; a file
the loader refuses (status 2) fails the test.

  omb_corpus.py --cross PATH/omb-cross [--catalogue FILE] [--min-compiled N] PATHS...

PATHS are .py files or directories searched for them; --catalogue adds the
cases of a compile catalogue (text between "### name" lines).
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile


def catalogue_cases(path, work):
    cases, name, lines = [], None, []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for line in text.splitlines(keepends=True) + ["### end\n"]:
        if line.startswith("### "):
            if name is not None:
                file = os.path.join(work, "case%d.py" % len(cases))
                with open(file, "w", encoding="utf-8") as out:
                    out.write("".join(lines))
                cases.append((name, file))
            name, lines = line[4:].strip(), []
        else:
            lines.append(line)
    return cases


def sources(paths):
    for root in paths:
        if os.path.isfile(root):
            yield root, root
            continue
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(".py"):
                    path = os.path.join(dirpath, name)
                    yield path, path


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--cross", required=True)
    ap.add_argument("--catalogue")
    ap.add_argument("--min-compiled", type=int, default=1, help="fail when fewer programs compile")
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("paths", nargs="*")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="omb-corpus-") as work:
        programs = list(sources(args.paths))
        if args.catalogue:
            programs += catalogue_cases(args.catalogue, work)

        def one(item):
            name, path = item
            out = os.path.join(work, "%d.omb" % programs.index(item))
            try:
                p = subprocess.run([args.cross, "-o", out, path], capture_output=True, timeout=120)
            except subprocess.TimeoutExpired:
                return name, "timed out", b""
            return name, p.returncode, p.stderr

        counts = {}
        failed = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for name, status, err in pool.map(one, programs):
                counts[status] = counts.get(status, 0) + 1
                if status not in (0, 1):
                    failed.append(name)
                    print("FAIL %s (%s)\n  %s" % (name, status, err.decode("utf-8", "replace")[-1000:]))
    compiled = counts.get(0, 0)
    print("%d programs: %d compiled and loaded, %d not compiled, %d refused" %
          (len(programs), compiled, counts.get(1, 0), len(failed)))
    if compiled < args.min_compiled:
        print("only %d programs compiled, expected at least %d" % (compiled, args.min_compiled))
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
