#!/usr/bin/env python3
"""supervisor.set_next_code_file across runs: which file each run starts,
whether the wait phase comes between, for every stickiness and reload
option, and the previous run's traceback.

code.py sets the next-code file at start-up only, with the options named
by the setting NEXT (a comma-separated list of keyword names); next.py ends
as the setting ENDS says: ok, error or reload. Runs that end in the wait
phase are started again with Ctrl-D.

Run: test_next_code.py --sim PATH/tavelo-sim
"""

import argparse
import os
import re
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from console_session import Board, PRESS_ANY_KEY  # noqa: E402
import drive_sim  # noqa: E402

SIM = None
IMAGE = None
FILES = {
    "/code.py": b"""import os, supervisor
r = supervisor.runtime.run_reason
print('ran code.py', r)
print('previous', repr(supervisor.get_previous_traceback()))
if r == supervisor.RunReason.STARTUP:
    names = os.getenv('NEXT')
    options = {name: True for name in names.split(',')} if names else {}
    supervisor.set_next_code_file(os.getenv('FILE', 'next.py'), working_directory=os.getenv('CWD'), **options)
    if os.getenv('CLEAR'):
        supervisor.set_next_code_file(None)
""",
    "/next.py": b"""import os, supervisor
print('ran next.py', supervisor.runtime.run_reason, os.getcwd())
ends = os.getenv('ENDS')
if ends == 'error':
    raise ValueError('next failed')
if ends == 'reload':
    supervisor.reload()
""",
}
RUN_OR_WAIT = re.compile(rb"ran (\S+) (\S+)[^\r]*\r\n|" + re.escape(PRESS_ANY_KEY))

# (options, how next.py ends, the files of the first runs: "|" marks a wait
# phase left with Ctrl-D between two runs)
CASES = [
    ("", "ok", "code.py | next.py | code.py"),
    ("", "error", "code.py | next.py | code.py"),
    ("", "reload", "code.py | next.py code.py"),
    ("sticky_on_success", "ok", "code.py | next.py | next.py | next.py"),
    ("sticky_on_success", "error", "code.py | next.py | code.py"),
    ("sticky_on_error", "error", "code.py | next.py | next.py | next.py"),
    ("sticky_on_error", "ok", "code.py | next.py | code.py"),
    ("sticky_on_reload", "reload", "code.py | next.py next.py next.py"),
    ("sticky_on_reload", "ok", "code.py | next.py | code.py"),
    ("reload_on_success", "ok", "code.py | next.py code.py"),
    ("reload_on_success", "error", "code.py | next.py | code.py"),
    ("reload_on_error", "error", "code.py | next.py code.py"),
    ("reload_on_success,sticky_on_success", "ok", "code.py | next.py next.py next.py"),
    ("reload_on_error,sticky_on_error", "error", "code.py | next.py next.py next.py"),
]


def make_image(path):
    with Board(SIM, flash=path) as board:
        board.wait_for_prompt_to_enter_repl()
    with tempfile.TemporaryDirectory() as tmp:
        volume = drive_sim.extract_volume(path, os.path.join(tmp, "volume.img"))
        for name, data in FILES.items():
            drive_sim.mcopy_in(volume, data, name)
        with open(volume, "rb") as src, open(path, "r+b") as dst:
            dst.write(src.read())


class NextCode(unittest.TestCase):
    def runs(self, count, tail=None, **settings):
        """The first `count` runs as "FILE" words with "|" for each wait
        phase between them, and the console transcript up to the last run's
        start (and then up to `tail`, when given)."""
        with tempfile.TemporaryDirectory(prefix="next_code_") as tmp:
            flash = os.path.join(tmp, "flash.img")
            shutil.copyfile(IMAGE, flash)
            args = []
            for key, value in settings.items():
                args += ["--set", f'{key}="{value}"']
            with Board(SIM, *args, flash=flash) as board:
                words = []
                while len([w for w in words if w != "|"]) < count:
                    m = RUN_OR_WAIT.search(board.read_until(RUN_OR_WAIT, timeout=20))
                    if m.group(1):
                        words.append(m.group(1).decode())
                    else:
                        words.append("|")
                        board.write(b"\x04")
                if tail:
                    board.read_until(tail)
                return " ".join(words), board.seen

    def test_options_decide_the_following_runs(self):
        for options, ends, expected in CASES:
            with self.subTest(options=options, ends=ends):
                count = len([w for w in expected.split() if w != "|"])
                got, _ = self.runs(count, NEXT=options, ENDS=ends)
                self.assertEqual(got, expected)

    def test_cleared_configuration_runs_the_main_file(self):
        got, _ = self.runs(2, NEXT="sticky_on_success", ENDS="ok", CLEAR="yes")
        self.assertEqual(got, "code.py | code.py")

    def test_working_directory(self):
        _, seen = self.runs(3, FILE="/next.py", CWD="/lib")
        self.assertIn(b"ran next.py supervisor.RunReason.REPL_RELOAD /lib\r\n", seen)
        # A name relative to the working directory that is not there: the
        # main file runs instead, from the drive's root.
        got, seen = self.runs(2, CWD="/lib")
        self.assertEqual(got, "code.py | code.py")
        self.assertIn(b"next.py not found.\r\n", seen)

    def test_previous_traceback(self):
        _, seen = self.runs(3, tail=re.compile(rb"previous [^\r]*\r\n"), ENDS="error")
        runs = seen.split(b"ran code.py")
        self.assertIn(b"previous None\r\n", runs[1])
        # The third run sees the traceback of next.py's error, as printed
        # (line ends compared as newlines).
        self.assertIn(b"previous 'Traceback (most recent call last):\\n  File \"next.py\", line 5, "
                      b"in <module>\\nValueError: next failed\\n'\r\n", runs[2].replace(b"\\r\\n", b"\\n"))


def main():
    global SIM, IMAGE
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    args, rest = ap.parse_known_args()
    SIM = os.path.abspath(args.sim)
    with tempfile.TemporaryDirectory(prefix="next_code_") as tmp:
        IMAGE = os.path.join(tmp, "flash.img")
        make_image(IMAGE)
        prog = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
