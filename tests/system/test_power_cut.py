#!/usr/bin/env python3
"""Power cuts during a write workload on the internal drive.

A program creates files of many sizes in small writes and removes old ones,
printing each file's name once it is closed and each removal once it is
done; the simulator is killed (SIGKILL: the flash image keeps exactly what
was programmed) at a random moment. After the next boot, which repeats any
page rewrite the cut interrupted, fsck.fat -n must accept the drive's volume
and every file reported closed (and not removed since) must hold its data.
Clusters taken for a file whose directory entry the cut left unwritten are
counted and reported, not failed: that space is lost until a check, but no
file is harmed.

Run: test_power_cut.py --sim PATH/tavelo-sim [--cuts N] [--seed S]
"""
import argparse
import os
import random
import re
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive_sim  # noqa: E402

CHUNKS = [b"alpha-", b"bravo--", b"charlie---", b"delta----", b"echo-----"]
KEEP = 12  # files the workload keeps before it removes the oldest

WORKLOAD = """
import os
chunks = [b"alpha-", b"bravo--", b"charlie---", b"delta----", b"echo-----"]
i = 0
while True:
    name = "f" + str(i) + ".bin"
    n = (i * 37) % 300 + 1
    with open(name, "wb") as f:
        k = 0
        while k < n:
            f.write(chunks[i % 5])
            k += 1
    print("closed", name)
    if i >= %(keep)d:
        os.remove("f" + str(i - %(keep)d) + ".bin")
        print("removed", "f" + str(i - %(keep)d) + ".bin")
    i += 1
""".replace("%(keep)d", str(KEEP))


def contents(i):
    return CHUNKS[i % 5] * ((i * 37) % 300 + 1)


def cut(sim, image, program, delay):
    """Runs the workload, kills it after `delay` seconds; the complete lines it printed."""
    p = subprocess.Popen([sim, "--flash", image, "--exec", program], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=drive_sim.SANITIZER_ENV)
    out = b""
    end = time.monotonic() + delay
    while time.monotonic() < end:
        ready, _, _ = select.select([p.stdout], [], [], 0.01)
        if ready:
            out += os.read(p.stdout.fileno(), 65536)
    p.kill()
    out += p.stdout.read()
    p.wait()
    p.stdout.close()
    return out.decode(errors="replace").replace("\r\n", "\n").split("\n")[:-1]


# What fsck.fat says about a volume whose only flaw is clusters that were
# taken for a file whose directory entry the cut left unwritten: space lost
# until the next check, no file touched.
LEAK_ONLY = re.compile(r"fsck\.fat .*|Reclaimed \d+ unused clusters? \(\d+ bytes\)\.|"
                       r"Free cluster summary wrong \(\d+ vs\. really \d+\)|\s*Auto-correcting\.|"
                       r"Leaving filesystem unchanged\.|\S+: \d+ files, \d+/\d+ clusters|")


def only_leaked_clusters(report):
    return all(LEAK_ONLY.fullmatch(line) for line in report.splitlines())


def check_one(sim, workdir, program, delay):
    """Problems found after one cut, [] when none; whether the boot replayed a
    page; and whether unused clusters were left taken."""
    image = os.path.join(workdir, "flash.img")
    if os.path.exists(image):
        os.unlink(image)
    lines = cut(sim, image, program, delay)
    closed = {int(l.split()[1][1:-4]) for l in lines if l.startswith("closed ")}
    removed = {int(l.split()[1][1:-4]) for l in lines if l.startswith("removed ")}
    # The removal after the last close may have happened without being
    # reported. (A cut before the first close leaves only the volume to check.)
    uncertain = {max(closed) - KEEP} if closed else set()
    log = os.path.join(workdir, "boot.log")
    status, _ = drive_sim.run_program(sim, image, "import os\nos.listdir('/')\n", args=("--log", log))
    with open(log, errors="replace") as f:
        replayed = "rewritten from journal" in f.read()
    problems = [] if status == 0 else [f"the next boot ended with {status}"]
    volume = drive_sim.extract_volume(image, os.path.join(workdir, "volume.img"))
    fsck_status, report = drive_sim.fsck(volume)
    leaked = fsck_status != 0 and only_leaked_clusters(report)
    if fsck_status != 0 and not leaked:
        problems.append(f"fsck.fat: {report.strip()}")
    for i in sorted(closed - removed - uncertain):
        got = subprocess.run(["mtype", "-i", volume, f"::/f{i}.bin"], capture_output=True, env=drive_sim.MTOOLS_ENV)
        if got.stdout != contents(i):
            problems.append(f"f{i}.bin: {len(got.stdout)} bytes, expected {len(contents(i))}")
    return problems, replayed, leaked


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    ap.add_argument("--cuts", type=int, default=int(os.environ.get("POWER_CUTS", "20")))
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    failures = replays = leaks = 0
    with tempfile.TemporaryDirectory() as workdir:
        program = os.path.join(workdir, "workload.py")
        with open(program, "w") as f:
            f.write(WORKLOAD)
        for n in range(args.cuts):
            delay = rng.uniform(0.05, 1.5)
            problems, replayed, leaked = check_one(args.sim, workdir, program, delay)
            replays += replayed
            leaks += leaked
            if problems:
                failures += 1
                print(f"cut {n} after {delay:.3f} s (seed {args.seed}):")
                for problem in problems[:10]:
                    print("  " + problem)
    print(f"{args.cuts} cuts, {failures} failed, {replays} boots repaired a page from the journal, "
          f"{leaks} left unused clusters taken")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
