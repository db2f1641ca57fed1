#!/usr/bin/env python3
"""The simulator's command line and its power supply, driven from outside.

Every option's accepted and rejected forms (a rejected one exits with status 2
and exactly one line on stderr), --help, the flash image file, the RTOS log,
the terminal's raw mode and its restoration, and warm resets that keep the
console pty. Resets and console input use the simulator's start-up test hook
(TAVELO_SIM_TEST_RESETS), which runs before any firmware code.

Run: test_sim_options.py --sim PATH/tavelo-sim
"""

import argparse
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

SIM = None
FLASH_SIZE = 64 * 1024 * 1024
CONSOLE_LINE = re.compile(r"tavelo-sim: console on (/dev/pts/\d+)\n")


def run(args, timeout=30, **kw):
    """Runs the simulator to completion; returns (status, stdout, stderr)."""
    p = subprocess.run([SIM] + args, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=timeout, **kw)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def read_until(fd, pattern, timeout=10.0):
    """Reads fd until the bytes seen match `pattern` (bytes regex)."""
    seen = b""
    end = time.monotonic() + timeout
    while not re.search(pattern, seen):
        left = end - time.monotonic()
        if left <= 0:
            raise AssertionError(f"timed out waiting for {pattern!r}; got {seen!r}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                time.sleep(0.01)
            seen += chunk
    return seen


def wait_raw(fd, timeout=10.0):
    """Waits until the terminal on fd has left canonical mode."""
    end = time.monotonic() + timeout
    while termios.tcgetattr(fd)[3] & termios.ICANON:
        if time.monotonic() > end:
            raise AssertionError("the terminal never went raw")
        time.sleep(0.01)


def children_of(pid):
    """Process ids whose parent is `pid`, from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            if int(stat.rsplit(")", 1)[1].split()[1]) == pid:
                found.append(int(entry))
    return found


def reap(p):
    if p.poll() is None:
        p.kill()
    p.wait()
    for stream in (p.stdout, p.stderr):
        if stream is not None:
            stream.close()


def press_until(fd, key, pattern, timeout=30.0):
    """Sends `key` every 0.2 s until `pattern` shows up on fd and returns all
    that was read: a byte sent while the firmware restarts may be lost with
    the old run, as over USB."""
    end = time.monotonic() + timeout
    seen = b""
    next_press = 0.0
    hung_up = False
    while not re.search(pattern, seen):
        now = time.monotonic()
        if now > end:
            raise AssertionError(f"timed out waiting for {pattern!r}; got {seen!r}")
        if now >= next_press:
            try:
                os.write(fd, key)
            except OSError:
                # The simulator has ended (the pty hung up): what it wrote
                # last may still wait to be read, so read on without pressing.
                hung_up = True
            next_press = now + 0.2
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                seen += os.read(fd, 4096)
            except OSError:
                if hung_up:
                    break
                time.sleep(0.01)
    if not re.search(pattern, seen):
        raise AssertionError(f"the simulator ended before {pattern!r}; got {seen!r}")
    return seen


class Workdir(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


class Help(Workdir):
    def test_help_prints_usage_and_exits_0(self):
        for flag in ("--help", "-h"):
            status, out, err = run([flag], cwd=self.dir)
            self.assertEqual(status, 0)
            self.assertTrue(out.startswith("usage: tavelo-sim"), out)
            for option in ("--flash", "--exec", "-c", "--console", "--display", "--set", "--log",
                           "--gpio-trace", "--gpio-control", "--uart3", "--uart9", "--uid", "--help"):
                self.assertIn(option, out)
            self.assertEqual(err, "")
            self.assertEqual(os.listdir(self.dir), [], "--help must not create an image")


class Accepted(Workdir):
    def test_accepted_forms_run_to_the_firmware(self):
        script = self.path("prog.py")
        with open(script, "w") as f:
            f.write("print('hi')\n")
        cases = [
            ["-c", "pass"],
            ["--exec", script],
            ["--exec=" + script],
            ["--flash", self.path("a.img"), "-c", "pass"],
            ["--flash=" + self.path("b.img"), "-c", "pass"],
            ["--console", "stdio", "-c", "pass"],
            ["--console=stdio", "-c", "pass"],
            ["--display", "none", "-c", "pass"],
            ["--display", self.path("lcd.png"), "-c", "pass"],
            ["--display=" + self.path("LCD.PNG"), "-c", "pass"],
            ["--set", "QUELLO_HEAP_START_SIZE=16384", "-c", "pass"],
            ["--set", 'QUELLO_TERMINAL_FONT="/f.bin"', "--set", "A-b_9=", "-c", "pass"],
            ["--log", self.path("rtos.log"), "-c", "pass"],
            ["--uid", "0102", "-c", "pass"],
            ["--uid", "0xDEADBEEF", "-c", "pass"],
            ["--uid=" + "ab" * 32, "-c", "pass"],
            ["--gpio-trace", self.path("pins.txt"), "-c", "pass"],
            ["--gpio-control", self.path("pins.sock"), "-c", "pass"],
            ["--gpio-control=" + self.path("pins.sock"), "-c", "pass"],
            ["--uart3", "loop", "--uart9=none", "-c", "pass"],
            ["--uart3=unix:" + self.path("uart3.sock"), "-c", "pass"],
        ]
        for args in cases:
            with self.subTest(args=args):
                status, _, err = run(args, cwd=self.dir)
                self.assertEqual(status, 0, err)
                # The RTOS console may carry the port's start-up diagnostics,
                # but no complaint of the simulator.
                self.assertNotIn("tavelo-sim:", err)
        self.assertNotIn("tavelo-flash.img", os.listdir(self.dir),
                         "a run-once without --flash must use an in-memory image")

    def test_without_flash_or_run_once_the_default_image_is_used(self):
        p = subprocess.Popen([SIM], cwd=self.dir, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            for _ in range(300):
                if os.path.exists(self.path("tavelo-flash.img")) and \
                        os.path.getsize(self.path("tavelo-flash.img")) == FLASH_SIZE:
                    break
                time.sleep(0.01)
        finally:
            p.terminate()
            p.wait(timeout=10)
            p.stderr.close()
        self.assertEqual(os.path.getsize(self.path("tavelo-flash.img")), FLASH_SIZE)


class Rejected(Workdir):
    def test_each_bad_form_exits_2_with_one_line(self):
        big = self.path("big.img")
        with open(big, "wb") as f:
            f.truncate(FLASH_SIZE + 512)
        script = self.path("prog.py")
        with open(script, "w") as f:
            f.write("pass\n")
        cases = [
            ["--bogus"],
            ["-x"],
            ["stray"],
            ["--flash"],
            ["--flash="],
            ["--flash", self.dir],
            ["--flash", big],
            ["--flash", self.path("no/such/dir/x.img")],
            ["--exec"],
            ["--exec", self.path("missing.py")],
            ["--exec", script, "-c", "pass"],
            ["-c", "pass", "-c", "pass"],
            ["-c"],
            ["--console"],
            ["--console", "serial"],
            ["--console="],
            ["--display"],
            ["--display", "picture.jpg"],
            ["--display", ".png"],
            ["--set"],
            ["--set", "NOEQUALS"],
            ["--set", "=value"],
            ["--set", "BAD KEY=1"],
            ["--set", "K=line\nbreak"],
            ["--log"],
            ["--log", self.path("no/such/dir/log.txt")],
            ["--uid"],
            ["--uid", "xyz1"],
            ["--uid", "abc"],
            ["--uid", ""],
            ["--uid", "ab" * 33],
            ["--gpio-trace"],
            ["--gpio-trace", self.path("no/such/dir/pins.txt")],
            ["--gpio-control"],
            ["--gpio-control", self.path("no/such/dir/pins.sock")],
            ["--gpio-control", self.path("s" * 120)],
            ["--uart3"],
            ["--uart3", "serial"],
            ["--uart9", "unix:"],
            ["--uart9", "unix:" + self.path("no/such/dir/uart.sock")],
        ]
        for args in cases:
            with self.subTest(args=args):
                status, out, err = run(args + (["-c", "pass"] if args[0] not in ("-c", "--exec") and
                                                "-c" not in args and "--exec" not in args else []),
                                       cwd=self.dir)
                self.assertEqual(status, 2, err)
                self.assertEqual(out, "")
                self.assertRegex(err, r"\Atavelo-sim: [^\n]+\n\Z")

    def test_an_image_used_by_another_simulator_is_refused(self):
        img = self.path("shared.img")
        p = subprocess.Popen([SIM, "--flash", img, "--console", "pty"], cwd=self.dir,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=dict(os.environ, TAVELO_SIM_TEST_RESETS="0"))
        try:
            read_until(p.stderr.fileno(), rb"console on")
            status, _, err = run(["--flash", img, "-c", "pass"], cwd=self.dir)
            self.assertEqual(status, 2)
            self.assertRegex(err, r"\Atavelo-sim: flash image is in use[^\n]*\n\Z")
        finally:
            reap(p)


# The firmware formats the internal drive in the first 128 KiB of a blank
# image and keeps its write-back journal in the 128 KiB page after it; what
# the simulator itself does to the image is seen past both.
DRIVE_AREA = 256 * 1024


class FlashImage(Workdir):
    def test_missing_image_is_created_erased(self):
        img = self.path("new.img")
        status, _, err = run(["--flash", img, "-c", "pass"])
        self.assertEqual(status, 0, err)
        with open(img, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), FLASH_SIZE)
        self.assertEqual(data[DRIVE_AREA:].count(b"\xff"), FLASH_SIZE - DRIVE_AREA)

    def test_short_image_keeps_its_contents_and_is_extended_erased(self):
        img = self.path("short.img")
        with open(img, "wb") as f:
            f.write(b"\x00" * DRIVE_AREA + b"QUELLO")
        status, _, err = run(["--flash", img, "-c", "pass"])
        self.assertEqual(status, 0, err)
        with open(img, "rb") as f:
            f.seek(DRIVE_AREA)
            head = f.read(6 + 16)
        self.assertEqual(head, b"QUELLO" + b"\xff" * 16)
        self.assertEqual(os.path.getsize(img), FLASH_SIZE)


class Console(Workdir):
    def spawn_on_terminal(self, args, resets="0"):
        """Starts the simulator with stdin/stdout on a new pty (stderr piped)."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        before = termios.tcgetattr(slave)
        p = subprocess.Popen([SIM] + args, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                             cwd=self.dir, env=dict(os.environ, TAVELO_SIM_TEST_RESETS=resets))
        self.addCleanup(reap, p)
        wait_raw(slave)
        return p, master, slave, before

    def test_stdio_terminal_is_raw_while_running_and_restored_after(self):
        p, master, slave, before = self.spawn_on_terminal(["-c", "pass"])
        # Ctrl-C must arrive as a byte (no SIGINT), and LF must go out untouched.
        during = termios.tcgetattr(slave)
        self.assertFalse(during[3] & (termios.ECHO | termios.ICANON | termios.ISIG))
        self.assertFalse(during[0] & termios.ICRNL)
        self.assertFalse(during[1] & termios.OPOST)
        os.write(master, b"\x03")
        self.assertIn(b"boot 0 key 03\r\n", read_until(master, rb"key 03\r\n"))
        self.assertEqual(p.wait(timeout=10), 0)
        self.assertEqual(termios.tcgetattr(slave), before)
        os.close(slave)

    def test_terminal_restored_when_the_simulator_is_stopped(self):
        p, master, slave, before = self.spawn_on_terminal(["-c", "pass"])
        self.assertNotEqual(termios.tcgetattr(slave), before)
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=10), -signal.SIGTERM)
        self.assertEqual(termios.tcgetattr(slave), before)
        os.close(slave)

    def test_exit_status_is_passed_through_and_cr_arrives_as_cr(self):
        p, master, slave, _ = self.spawn_on_terminal(["-c", "pass"], resets="1")
        os.write(master, b"\r")
        read_until(master, rb"boot 0 key 0d\r\n")
        press_until(master, b"E", rb"boot 1 key 45\r\n")
        self.assertEqual(p.wait(timeout=10), 42)
        os.close(slave)


class WarmReset(Workdir):
    def start_pty(self, resets, extra=()):
        log = self.path("rtos.log")
        p = subprocess.Popen([SIM, "--console", "pty", "--log", log, "-c", "pass", *extra],
                             cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=dict(os.environ, TAVELO_SIM_TEST_RESETS=resets))
        self.addCleanup(reap, p)
        line = read_until(p.stderr.fileno(), rb"console on /dev/pts/\d+\n").decode()
        path = CONSOLE_LINE.search(line).group(1)
        term = os.open(path, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, term)
        return p, term, log

    def test_warm_resets_keep_the_same_console_pty(self):
        p, term, log = self.start_pty("2")
        self.assertFalse(termios.tcgetattr(term)[3] & termios.ECHO, "the pty is set raw")
        seen = press_until(term, b"k", rb"boot 2 key 6b\r\n")
        self.assertRegex(seen, rb"\Aboot 0 key 6b\r\nboot 1 key 6b\r\nboot 2 key 6b\r\n\Z")
        self.assertEqual(p.wait(timeout=10), 0)
        rest = p.stderr.read().decode()
        self.assertNotIn("console on", rest, "the pty is made once")
        with open(log) as f:
            text = f.read()
        self.assertEqual(text.count("test reset after boot"), 2)

    def test_reset_button_signal_restarts_the_firmware(self):
        p, term, _ = self.start_pty("0")
        time.sleep(0.2)  # boot 0 waits for a key
        p.send_signal(signal.SIGUSR1)
        press_until(term, b"r", rb"boot 1 key 72\r\n")
        self.assertEqual(p.wait(timeout=10), 0)

    def test_killing_the_simulator_stops_the_firmware(self):
        p, term, _ = self.start_pty("0")
        end = time.monotonic() + 10
        while not (children := children_of(p.pid)) and time.monotonic() < end:
            time.sleep(0.01)  # the console line comes before the first start
        self.assertEqual(len(children), 1)
        p.kill()
        p.wait()
        child = int(children[0])
        for _ in range(200):
            try:
                os.kill(child, 0)
            except ProcessLookupError:
                break
            time.sleep(0.01)
        else:
            self.fail("the firmware process outlived its power supply")


def main():
    global SIM
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    args, rest = parser.parse_known_args()
    SIM = os.path.abspath(args.sim)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
