#!/usr/bin/env python3
"""Runs Python test programs on the simulator of another build, if it exists.

Used for the GC-stress run: a separate build configured with
-DTAVELO_GC_STRESS=ON (collect on every allocation) provides the simulator,
and this build's CTest runs the programs on it. When that simulator has not
been built, the test reports itself skipped (exit status 77) instead of
failing, so nothing needs to be built for an ordinary test run.
"""
import os
import subprocess
import sys

SKIPPED = 77


def main():
    if len(sys.argv) < 4:
        print("usage: run_on_build.py RUNNER SIM PATHS...")
        return 2
    runner, sim, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
    if not os.access(sim, os.X_OK):
        print("no simulator at %s: configure and build it to run these programs there" % sim)
        return SKIPPED
    return subprocess.call([sys.executable, runner, "--sim", sim, *paths])


if __name__ == "__main__":
    sys.exit(main())
