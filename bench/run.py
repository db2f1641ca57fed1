#!/usr/bin/env python3
"""Runs benchmark programs on the firmware (tavelo-sim) and on CPython 3.11 in
one run, and reports time and peak memory of each beside the other as ratios.

A benchmark program is a plain Python file in bench/ (tools there start with a
"#!" line and are not run as programs). It must print the same text on both
interpreters: a checksum of its work, so a wrong answer cannot pass for a fast
one. Each program runs --repeat times on each side; the figures are medians.
Time and memory are what the program adds to an empty program's run (the
start-up of the simulated board and of CPython are taken off), memory being
the growth of the process's peak resident set.

  bench/run.py [--sim build/tavelo-sim] [--repeat 3] [PROGRAM ...]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

CPYTHON = "/usr/bin/python3"
HERE = os.path.dirname(os.path.abspath(__file__))


def measure(command, cwd):
    """Wall time in seconds, peak RSS in KiB, exit status and output."""
    start = time.perf_counter()
    proc = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return elapsed, usage.ru_maxrss, proc.returncode, out.replace(b"\r\n", b"\n")


def commands(sim, path):
    return {
        "tavelo": [sim, "--exec", os.path.basename(path)],
        "cpython": [CPYTHON, os.path.basename(path)],
    }


def median_run(command, cwd, repeat):
    times, peaks, result = [], [], None
    for _ in range(repeat):
        elapsed, peak, status, out = measure(command, cwd)
        times.append(elapsed)
        peaks.append(peak)
        result = (status, out)
    return statistics.median(times), statistics.median(peaks), result


def find_programs(paths):
    found = []
    for p in paths:
        if os.path.isdir(p):
            for name in sorted(os.listdir(p)):
                full = os.path.join(p, name)
                if name.endswith(".py") and not name.startswith("_") and not is_tool(full):
                    found.append(full)
        else:
            found.append(p)
    return found


def is_tool(path):
    with open(path, "rb") as f:
        return f.read(2) == b"#!"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sim", default=os.path.join(HERE, "..", "build", "tavelo-sim"))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("programs", nargs="*", default=[HERE])
    args = ap.parse_args()
    sim = os.path.abspath(args.sim)
    programs = find_programs(args.programs)

    with tempfile.TemporaryDirectory() as tmp:
        empty = os.path.join(tmp, "empty.py")
        with open(empty, "w") as f:
            f.write("pass\n")
        base = {}
        for side, command in commands(sim, empty).items():
            t, m, _ = median_run(command, tmp, args.repeat)
            base[side] = (t, m)

    print("%-28s %10s %10s %7s %11s %11s %7s" % ("program", "tavelo s", "cpython s", "time x",
                                                 "tavelo KiB", "cpython KiB", "mem x"))
    failed = 0
    for path in programs:
        cwd = os.path.dirname(os.path.abspath(path))
        figures, results = {}, {}
        for side, command in commands(sim, path).items():
            t, m, result = median_run(command, cwd, args.repeat)
            figures[side] = (max(t - base[side][0], 1e-3), max(m - base[side][1], 1))
            results[side] = result
        name = os.path.splitext(os.path.basename(path))[0]
        if results["tavelo"] != results["cpython"]:
            failed += 1
            status, out = results["tavelo"]
            tail = out.decode("utf-8", "replace").strip().splitlines()[-3:]
            print("%-28s result differs from CPython (status %d): %s" % (name, status, " | ".join(tail)))
            continue
        (tt, tm), (ct, cm) = figures["tavelo"], figures["cpython"]
        print("%-28s %10.3f %10.3f %7.2f %11d %11d %7.2f" % (name, tt, ct, tt / ct, tm, cm, tm / cm))
    print("start-up taken off: tavelo %.3f s %d KiB, cpython %.3f s %d KiB" %
          (base["tavelo"][0], base["tavelo"][1], base["cpython"][0], base["cpython"][1]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
