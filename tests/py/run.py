#!/usr/bin/env python3
"""Runs the Python test programs on the simulator and checks their output.

Each program runs in a fresh interpreter (`tavelo-sim --exec FILE`). Its
output, with the console's CR LF turned into LF, must equal the expected file
beside it (`FILE.exp`) or, where there is none, what CPython 3.11
(/usr/bin/python3) prints for the same program. A program may give the
simulator extra options on a first-line comment `# tavelo-sim: OPTIONS`, and
its expected exit status on a line `# exit: N` (default 0). Options given to
this runner with --sim-arg are added for every program; a program that is
too slow for --gc-stress says so with a line `# gc-stress: skip`.

Files whose names start with "_" are helpers (modules the programs import)
and are not run on their own.
"""
import argparse
import concurrent.futures
import difflib
import os
import shlex
import subprocess
import sys

CPYTHON = "/usr/bin/python3"
TIMEOUT = 60
# Collecting before every allocation, with the console also drawn on the
# display between bytecodes, a long program takes several times as long.
GC_STRESS_TIMEOUT = 3 * TIMEOUT


def directives(path):
    sim_args, status, stress = [], 0, True
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f.read().split("\n")[:5]:
            if line.startswith("# tavelo-sim:"):
                sim_args = shlex.split(line.split(":", 1)[1])
            elif line.startswith("# exit:"):
                status = int(line.split(":", 1)[1])
            elif line.strip() == "# gc-stress: skip":
                stress = False
    return sim_args, status, stress


def run_sim(sim, path, sim_args):
    timeout = GC_STRESS_TIMEOUT if "--gc-stress" in sim_args else TIMEOUT
    try:
        p = subprocess.run([sim, *sim_args, "--exec", os.path.basename(path)], cwd=os.path.dirname(path),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, b"", b"timed out"
    return p.returncode, p.stdout.replace(b"\r\n", b"\n"), p.stderr


def expected_output(path):
    exp = path + ".exp"
    if os.path.exists(exp):
        with open(exp, "rb") as f:
            return f.read(), "expected file"
    p = subprocess.run([CPYTHON, os.path.basename(path)], cwd=os.path.dirname(path), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=TIMEOUT)
    return p.stdout, "CPython"


def check(sim, path, extra_args):
    sim_args, want_status, stress = directives(path)
    if "--gc-stress" in extra_args and not stress:
        return path, None
    status, out, err = run_sim(sim, path, extra_args + sim_args)
    want, source = expected_output(path)
    problems = []
    if status is None:
        problems.append("timed out")
    elif status != want_status:
        problems.append("exit status %s, expected %d" % (status, want_status))
    if out != want:
        diff = difflib.unified_diff(want.decode("utf-8", "replace").splitlines(),
                                    out.decode("utf-8", "replace").splitlines(),
                                    fromfile=source, tofile="tavelo", lineterm="", n=2)
        problems.append("output differs:\n" + "\n".join(list(diff)[:60]))
    if problems and err:
        problems.append("stderr:\n" + err.decode("utf-8", "replace")[-2000:])
    return path, problems


def find_programs(roots):
    found = []
    for root in roots:
        if os.path.isfile(root):
            found.append(os.path.abspath(root))
            continue
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith(("_", ".")))
            for name in sorted(filenames):
                if name.endswith(".py") and not name.startswith("_") and name != "run.py":
                    found.append(os.path.abspath(os.path.join(dirpath, name)))
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sim", required=True, help="path of tavelo-sim")
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--sim-arg", action="append", default=[], help="an option for every run (repeatable)")
    ap.add_argument("paths", nargs="+", help="programs or directories of programs")
    args = ap.parse_args()
    args.sim = os.path.abspath(args.sim)
    programs = find_programs(args.paths)
    failed = []
    skipped = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for path, problems in pool.map(lambda p: check(args.sim, p, args.sim_arg), programs):
            if problems is None:
                skipped += 1
            elif problems:
                failed.append(path)
                print("FAIL %s\n  %s" % (os.path.relpath(path), "\n  ".join(problems)))
    print("%d programs, %d failed, %d skipped" % (len(programs), len(failed), skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
