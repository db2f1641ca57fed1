#!/usr/bin/env python3
"""Compiled-module round trip: every test program, compiled with omb-cross and
run from the .omb file, must behave exactly as its source does.

For each program of the given paths (found as tests/py/run.py finds them):
omb-cross compiles it under its own base name (so tracebacks name the same
file), and the simulator runs the source and the compiled module with the
program's `# tavelo-sim:` options; exit status and output must be the same.
A program that does not compile must fail the same way from source
(SyntaxError) and is not run compiled.

  omb_roundtrip.py --sim PATH/tavelo-sim --cross PATH/omb-cross [--sim-arg=OPT] PATHS...
"""
import argparse
import concurrent.futures
import difflib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "py"))
import run  # noqa: E402  (the program runner's directives and search)

TIMEOUT = 120


def run_sim(sim, cwd, name, sim_args):
    # A program collecting at every allocation gets the program runner's longer time.
    timeout = max(TIMEOUT, run.GC_STRESS_TIMEOUT) if "--gc-stress" in sim_args else TIMEOUT
    try:
        p = subprocess.run([sim, *sim_args, "--exec", name], cwd=cwd, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, b"timed out", b""
    return p.returncode, p.stdout.replace(b"\r\n", b"\n"), p.stderr


def check(args, path, work):
    sim_args, _, stress = run.directives(path)
    if "--gc-stress" in args.sim_arg and not stress:
        return path, None
    sim_args = args.sim_arg + sim_args
    name = os.path.basename(path)
    omb = os.path.join(work, name[:-3] + ".omb")
    c = subprocess.run([args.cross, "-s", name, "-o", omb, path], capture_output=True, timeout=TIMEOUT)
    src_status, src_out, src_err = run_sim(args.sim, os.path.dirname(path), name, sim_args)
    if c.returncode == 1:
        if src_status == 1 and b"SyntaxError" in src_out:
            return path, []
        return path, ["omb-cross refused it but the source runs:\n" + c.stderr.decode("utf-8", "replace")]
    if c.returncode != 0:
        return path, ["omb-cross failed (%d):\n%s" % (c.returncode, c.stderr.decode("utf-8", "replace"))]
    status, out, err = run_sim(args.sim, work, os.path.basename(omb), sim_args)
    problems = []
    if status != src_status:
        problems.append("exit status %s from the .omb, %s from source" % (status, src_status))
    if out != src_out:
        diff = difflib.unified_diff(src_out.decode("utf-8", "replace").splitlines(),
                                    out.decode("utf-8", "replace").splitlines(),
                                    fromfile="source", tofile=".omb", lineterm="", n=2)
        problems.append("output differs:\n" + "\n".join(list(diff)[:60]))
    if problems and err:
        problems.append("stderr:\n" + err.decode("utf-8", "replace")[-2000:])
    return path, problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sim", required=True)
    ap.add_argument("--cross", required=True)
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--sim-arg", action="append", default=[])
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args()
    args.sim = os.path.abspath(args.sim)
    args.cross = os.path.abspath(args.cross)
    programs = run.find_programs(args.paths)
    failed, skipped = [], 0
    with tempfile.TemporaryDirectory(prefix="omb-roundtrip-") as work:
        def one(path):
            # Programs of the same name in different folders get their own place.
            sub = os.path.join(work, str(programs.index(path)))
            os.makedirs(sub)
            return check(args, path, sub)

        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for path, problems in pool.map(one, programs):
                if problems is None:
                    skipped += 1
                elif problems:
                    failed.append(path)
                    print("FAIL %s\n  %s" % (os.path.relpath(path), "\n  ".join(problems)))
    print("%d programs, %d failed, %d skipped" % (len(programs), len(failed), skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
