#!/usr/bin/env python3
"""Safe mode on the simulated board: the explanation of every reason on the
console, what safe mode does not run, its blink pattern, the reset button
pressed during the start-up window, and a CPU fault, once and again inside
safe mode (which stops the board rather than resetting it for ever).

Run: test_safe_mode.py --sim PATH/tavelo-sim
"""

import argparse
import os
import pty
import subprocess
import shutil
import signal
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from console_session import Board, PRESS_ANY_KEY, title  # noqa: E402
import drive_sim  # noqa: E402

SIM = None
IMAGE = None  # a drive with boot.py, code.py and repl.py that say they ran
STATUS = b"\r\n\x1b[2K\x1b[0GAuto-reload is off.\r\nRunning in safe mode! Not running saved code.\r\n"
CRASH = b"Tavelo core code crashed hard. Whoops!\r\n"
ISSUES = b"\r\nPlease file an issue with your program at https://tavelo.lumarc.org/issues."
FILES = {
    "/boot.py": b"print('boot ran')\n",
    "/code.py": b"print('code ran')\n",
    "/repl.py": b"print('repl ran')\n",
}

# Each reason with its explanation; True marks the crash kind, which is
# framed by the crash text and the request to report it.
REASONS = [
    (1, False, b"Power dipped. Make sure you are providing enough power."),
    (2, True, b"Failed to write internal flash."),
    (3, True, b"Heap allocation when VM not running."),
    (4, True, b"Hard fault: memory access or instruction error."),
    (5, True, b"Interrupt error."),
    (6, True, b"Unknown reason."),
    (7, True, b"NLR jump failed. Likely memory corruption."),
    (9, True, b"Unable to allocate to the heap."),
    (10, False, b"The `microcontroller` module was used to boot into safe mode."),
    (11, True, b"Unknown reason."),
    (12, True, b"Third-party firmware fatal error."),
    (13, False, b"Stack overflow. Increase stack size."),
    (14, False, b"Boot device must be first (interface #0)."),
    (15, False, b"USB devices need more endpoints than are available."),
    (16, False, b"USB devices specify too many interface names."),
    (17, False, b"You pressed the reset button during boot."),
    (18, False, b"Internal watchdog timer expired."),
    (99, True, b"Unknown reason."),
]


def explanation(crash, text):
    body = CRASH + text + ISSUES if crash else text
    return b"\r\nYou are in safe mode because:\r\n" + body + b"\r\nPress reset to exit safe mode.\r\n"


def wait_phase(crash, text):
    """The console from power-up to the wait phase's prompt in safe mode."""
    return STATUS + explanation(crash, text) + title(b"Done") + b"\r\n" + PRESS_ANY_KEY


def make_image(path):
    """A started drive (its first boot made it) with FILES on it."""
    with Board(SIM, flash=path) as board:
        board.wait_for_prompt_to_enter_repl()
    with tempfile.TemporaryDirectory() as tmp:
        volume = drive_sim.extract_volume(path, os.path.join(tmp, "volume.img"))
        for name, data in FILES.items():
            drive_sim.mcopy_in(volume, data, name)
        with open(volume, "rb") as src, open(path, "r+b") as dst:
            dst.write(src.read())


class TerminalBoard(Board):
    """A board whose console is the terminal it was started on (--console
    stdio), a pty of the test's: connected before the firmware's first
    write, however fast it comes (a reason the port reports skips the
    start-up window, and output with no terminal attached is dropped)."""

    def __init__(self, sim, *extra, flash):
        self.tmp = tempfile.TemporaryDirectory()
        self.flash = flash
        self.log = os.path.join(self.tmp.name, "rtos.log")
        self.fd, terminal = pty.openpty()
        self.proc = subprocess.Popen([sim, "--console", "stdio", "--flash", flash, "--log", self.log, *extra],
                                     stdin=terminal, stdout=terminal, stderr=subprocess.PIPE)
        os.close(terminal)
        self.seen = b""
        self.boot = b""


def firmware_pid(board):
    """The firmware process under the simulator's power supply."""
    with open(f"/proc/{board.proc.pid}/task/{board.proc.pid}/children") as f:
        return int(f.read().split()[0])


class SafeModeCase(unittest.TestCase):
    def board(self, *extra, kind=Board):
        """A board on a copy of IMAGE (to be closed by the caller)."""
        tmp = tempfile.TemporaryDirectory(prefix="safe_mode_")
        self.addCleanup(tmp.cleanup)
        flash = os.path.join(tmp.name, "flash.img")
        shutil.copyfile(IMAGE, flash)
        return kind(SIM, *extra, flash=flash)


class Explanations(SafeModeCase):
    def test_every_reason_at_the_wait_phase(self):
        for reason, crash, text in REASONS:
            with self.subTest(reason=reason):
                with self.board("--safe-mode", str(reason), kind=TerminalBoard) as board:
                    self.assertEqual(board.wait_for_prompt_to_enter_repl(), wait_phase(crash, text))

    def test_no_user_code_runs_and_the_repl_is_offered(self):
        with self.board("--safe-mode", "6", kind=TerminalBoard) as board:
            board.wait_for_prompt_to_enter_repl()
            board.write(b"\r")
            out = board.read_until(b"\r\n>>> ")
            board.write(b"print(6 * 7)\r")
            out += board.read_until(b"\r\n>>> ")
            self.assertIn(b"\r\n42\r\n", out)
            for name in FILES:
                self.assertNotIn(name[1:-3].encode() + b" ran", board.seen)
            flash = board.flash
        # boot.py's output was never captured: the old boot_out.txt stays.
        with tempfile.TemporaryDirectory() as tmp:
            volume = drive_sim.extract_volume(flash, os.path.join(tmp, "v.img"))
            self.assertNotIn(b"boot ran", drive_sim.mread(volume, "/boot_out.txt"))

    def test_three_blinks_in_the_wait_phase(self):
        with tempfile.TemporaryDirectory() as tmp:
            trace = os.path.join(tmp, "pins.txt")
            with self.board("--safe-mode", "1", "--gpio-trace", trace, kind=TerminalBoard) as board:
                board.wait_for_prompt_to_enter_repl()
                time.sleep(2.5)
            with open(trace) as f:
                events = [line.split() for line in f]
        # A reason the port reports skips the start-up window: the wait
        # phase's pattern is all there is, and it stays dark for 5 s after.
        ons = [float(t) for t, pin, *e in events if e == ["output", "1"]]
        offs = [float(t) for t, pin, *e in events if e == ["output", "0"]]
        self.assertEqual(len(ons), 3, events)
        for k in range(3):
            self.assertAlmostEqual(ons[k] - ons[0], 0.4 * k, delta=0.05)
            self.assertAlmostEqual(offs[k] - ons[k], 0.1, delta=0.05)


class ResetButton(SafeModeCase):
    def test_reset_in_the_start_up_window_and_after_it(self):
        with self.board() as board:
            self.reset_twice(board)

    def reset_twice(self, board):
        # The window is the first second after power-up; the console shows
        # nothing of it (USB is not up yet).
        time.sleep(0.4)
        board.proc.send_signal(signal.SIGUSR1)
        self.assertEqual(board.wait_for_prompt_to_enter_repl(),
                         wait_phase(False, b"You pressed the reset button during boot."))
        # A reset outside the window starts the board normally.
        board.proc.send_signal(signal.SIGUSR1)
        out = board.wait_for_prompt_to_enter_repl()
        self.assertIn(b"Auto-reload is on.", out)
        self.assertIn(b"code ran\r\n", out)


class CpuFault(SafeModeCase):
    def test_a_fault_resets_into_safe_mode_and_a_second_one_stops_the_board(self):
        with self.board() as board:
            self.fault_twice(board)

    def fault_twice(self, board):
        self.assertIn(b"code ran\r\n", board.wait_for_prompt_to_enter_repl())
        os.kill(firmware_pid(board), signal.SIGSEGV)
        hard_fault = b"Hard fault: memory access or instruction error."
        self.assertEqual(board.wait_for_prompt_to_enter_repl(), wait_phase(True, hard_fault))
        # The same fault inside safe mode: no reset (a fault that repeats
        # at every start would otherwise reset the board for ever).
        pid = firmware_pid(board)
        os.kill(pid, signal.SIGSEGV)
        self.assertEqual(board.read_for(2.0), b"")
        self.assertIsNone(board.proc.poll())
        self.assertEqual(firmware_pid(board), pid)
        with open(board.log) as f:
            self.assertIn("Already in safe mode\nReason: 4\nCurrent safe mode: 4\n", f.read())


def main():
    global SIM, IMAGE
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    args, rest = ap.parse_known_args()
    SIM = os.path.abspath(args.sim)
    with tempfile.TemporaryDirectory(prefix="safe_mode_") as tmp:
        IMAGE = os.path.join(tmp, "flash.img")
        make_image(IMAGE)
        prog = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
