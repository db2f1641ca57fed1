#!/usr/bin/env python3
"""Pins, the microcontroller module and time through the running simulator,
with a test playing the circuit around the board: it drives input pins over
the pin control socket and reads what outputs do there and in the pin trace.

Programs read a switch and light an LED; an output never drives its old
level on the way to its first one; delay_us times a pulse on a pin; outside
drives last through microcontroller.reset(), which restarts the firmware;
on_next_reset(SAFE_MODE) and an unbalanced enable_interrupts() start it in
safe mode; time.sleep() runs background work and stops for Ctrl-C.

Run: test_pins.py --sim PATH/tavelo-sim
"""
import argparse
import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive_sim  # noqa: E402
from console_session import Board  # noqa: E402

SIM = None


class PinControl:
    """A connection to the simulator's pin control socket."""

    def __init__(self, path, timeout=10.0):
        end = time.monotonic() + timeout
        while True:
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > end:
                    raise
                time.sleep(0.05)
        self.sock.settimeout(timeout)
        self.file = self.sock.makefile("rw", newline="\n")

    def close(self):
        self.file.close()
        self.sock.close()

    def command(self, line):
        self.file.write(line + "\n")
        self.file.flush()
        return self.file.readline().rstrip("\n")

    def drive(self, pin, level):
        assert self.command(f"drive {pin} {level}") == "ok"

    def release(self, pin):
        assert self.command(f"release {pin}") == "ok"

    def last_command(self, line):
        """Sends a command that ends the firmware (its program finishes or
        the board resets): the connection may end before the answer comes.
        Answers whether it then ended."""
        try:
            answer = self.command(line)
            if answer == "ok":
                answer = self.file.readline()
        except ConnectionResetError:
            answer = ""
        return answer == ""

    def read(self, pin):
        answer = self.command(f"read {pin}")
        assert answer.startswith("ok "), answer
        return answer[3:]

    def wait_for(self, pin, what, timeout=10.0):
        """Polls `read pin` until it answers `what` ("LEVEL WHAT")."""
        end = time.monotonic() + timeout
        while (seen := self.read(pin)) != what:
            if time.monotonic() > end:
                raise AssertionError(f"{pin} is '{seen}', never '{what}'")
            time.sleep(0.01)


def trace_events(path, pin):
    """[(seconds, event)] of one pin in a pin trace."""
    events = []
    with open(path) as f:
        for line in f:
            t, name, event = line.rstrip("\n").split(" ", 2)
            if name == pin:
                events.append((float(t), event))
    return events


class Program:
    """One program run with --exec, its pins reachable from outside."""

    def __init__(self, tmp, source, *extra):
        self.socket_path = os.path.join(tmp, "pins.sock")
        self.trace = os.path.join(tmp, "trace.txt")
        path = os.path.join(tmp, "program.py")
        with open(path, "w") as f:
            # The console is also drawn on the display; a redraw between two
            # bytecodes would stretch the timings and handshakes measured here.
            f.write("import board as _board; _board.DISPLAY.auto_refresh = False\n" + source)
        self.proc = subprocess.Popen(
            [SIM, "--gpio-control", self.socket_path, "--gpio-trace", self.trace, *extra, "--exec", path],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=drive_sim.SANITIZER_ENV)
        self.out = b""
        self.pins = PinControl(self.socket_path)

    def wait_for(self, text, timeout=15.0):
        end = time.monotonic() + timeout
        while text not in self.out:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {text!r}; got {self.out!r}")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    raise AssertionError(f"the program ended; got {self.out!r}")
                self.out += chunk

    def finish(self, timeout=15.0):
        rest, _ = self.proc.communicate(timeout=timeout)
        self.out += rest
        return self.proc.returncode

    def kill(self):
        self.pins.close()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


class PinsFromOutside(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def run_program(self, source, *extra):
        program = Program(self.tmp.name, source, *extra)
        self.addCleanup(program.kill)
        return program

    def test_switch_lights_the_led(self):
        p = self.run_program(
            "import board, digitalio\n"
            "sw = digitalio.DigitalInOut(board.PUSH_BUTTON_SWITCH_1)\n"
            "sw.switch_to_input(pull=digitalio.Pull.UP)\n"
            "led = digitalio.DigitalInOut(board.LED)\n"
            "led.switch_to_output()\n"
            "presses = 0\n"
            "print('ready')\n"
            "while presses < 2:\n"
            "    pressed = not sw.value\n"
            "    if pressed != led.value:\n"
            "        led.value = pressed\n"
            "        presses += not pressed\n"
            "print('presses', presses)\n")
        p.wait_for(b"ready\r\n")
        self.assertEqual(p.pins.read("P0_09"), "1 input pull-up")
        self.assertEqual(p.pins.read("P6_00"), "0 output 0")
        for press in range(2):
            p.pins.drive("P0_09", 0)   # the switch closes to ground
            p.pins.wait_for("P6_00", "1 output 1")
            # After the last release the program ends, and the socket with
            # it: the trace shows that LED going out.
            if press == 0:
                p.pins.release("P0_09")
                p.pins.wait_for("P6_00", "0 output 0")
            else:
                self.assertTrue(p.pins.last_command("release P0_09"))
        self.assertEqual(p.finish(), 0)
        self.assertIn(b"presses 2\r\n", p.out)
        switch = [e for _, e in trace_events(p.trace, "P0_09")]
        self.assertEqual(switch, ["input", "input pull-up", "driven 0", "released", "driven 0", "released"])
        # Each press shows on the LED after the switch changed.
        times = {}
        for t, e in trace_events(p.trace, "P0_09") + trace_events(p.trace, "P6_00"):
            times.setdefault(e, []).append(t)
        for k in range(2):
            self.assertLess(times["driven 0"][k], times["output 1"][k])
            self.assertLess(times["released"][k], times["output 0"][k + 1])

    def test_open_drain_output_pulls_low_or_lets_the_line_go(self):
        p = self.run_program(
            "import board, digitalio\n"
            "go = digitalio.DigitalInOut(board.PUSH_BUTTON_SWITCH_2)\n"
            "go.switch_to_input(pull=digitalio.Pull.DOWN)\n"
            "def step(name):\n"
            "    print(name)\n"
            "    while not go.value:\n"
            "        pass\n"
            "    while go.value:\n"
            "        pass\n"
            "sda = digitalio.DigitalInOut(board.SDA)\n"
            "sda.switch_to_output(False, digitalio.DriveMode.OPEN_DRAIN)\n"
            "step('low')\n"
            "sda.value = True\n"
            "step('released')\n"
            "sda.switch_to_input()\n"
            "print('reads', sda.value)\n")

        def next_step(name, last=False):
            p.wait_for(name.encode() + b"\r\n")
            p.pins.drive("P0_08", 1)
            time.sleep(0.05)
            if last:
                self.assertTrue(p.pins.last_command("drive P0_08 0"))
            else:
                p.pins.drive("P0_08", 0)

        p.pins.drive("P4_01", 1)  # a pull-up resistor on the line, outside
        p.wait_for(b"low\r\n")
        self.assertEqual(p.pins.read("P4_01"), "0 open-drain 0")
        next_step("low")
        p.wait_for(b"released\r\n")
        self.assertEqual(p.pins.read("P4_01"), "1 open-drain 1")
        next_step("released", last=True)
        self.assertEqual(p.finish(), 0)
        self.assertIn(b"reads True\r\n", p.out)

    def test_becoming_an_output_drives_only_the_new_level(self):
        p = self.run_program(
            "import board, digitalio\n"
            "cs = digitalio.DigitalInOut(board.CS)\n"
            "cs.switch_to_output(True)\n"
            "cs.switch_to_input()\n"
            "cs.direction = digitalio.Direction.OUTPUT\n"   # value False
            "cs.value = True\n"
            "cs.switch_to_input()\n"
            "cs.switch_to_output(False, digitalio.DriveMode.OPEN_DRAIN)\n")
        self.assertEqual(p.finish(), 0)
        events = [e for _, e in trace_events(p.trace, "P4_13")]
        self.assertEqual(events, ["input", "output 1", "input", "output 0", "output 1", "input", "open-drain 0"])

    def test_delay_us_times_a_pulse(self):
        p = self.run_program(
            "import board, digitalio, microcontroller\n"
            "rst = digitalio.DigitalInOut(board.RST)\n"
            "rst.switch_to_output(True)\n"
            "for us in (1000, 1000, 1000, 5000, 5000, 5000, 100, 100, 100):\n"
            "    rst.value = False\n"
            "    microcontroller.delay_us(us)\n"
            "    rst.value = True\n")
        self.assertEqual(p.finish(), 0)
        events = trace_events(p.trace, "P5_07")
        lows = [t for t, e in events if e == "output 0"]
        highs = [t for t, e in events if e == "output 1"][1:]
        widths = [h - l for l, h in zip(lows, highs)]
        self.assertEqual(len(widths), 9, events)
        # Every pulse lasts at least its time; a busy machine may stretch a
        # pulse by preempting the simulator, so the shortest of three counts.
        for k, us in enumerate((1000, 5000, 100)):
            tries = widths[3 * k:3 * k + 3]
            for width in tries:
                self.assertGreaterEqual(width, us / 1e6, widths)
            self.assertLess(min(tries), us / 1e6 + 0.05, widths)

    def test_sleep_runs_background_work(self):
        # The drive writes cached blocks back about a second after a write,
        # from background work: a sleeping program must let it run.
        image = os.path.join(self.tmp.name, "flash.img")
        marker = b"written-while-asleep-" * 100
        p = self.run_program(
            "import time\n"
            f"f = open('f.bin', 'wb')\n"
            f"f.write({marker!r})\n"
            "f.flush()\n"
            "print('written')\n"
            "time.sleep(30)\n", "--flash", image)
        p.wait_for(b"written\r\n")
        end = time.monotonic() + 5
        while marker not in drive_sim.image_bytes(image, 0, drive_sim.DRIVE_BYTES):
            self.assertLess(time.monotonic(), end, "the data never reached the flash while the program slept")
            time.sleep(0.1)
        self.assertIsNone(p.proc.poll(), "the program should still be asleep")


class ResetsAndSafeMode(unittest.TestCase):
    """The board booting normally from a drive with a code.py of the test's."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.image = os.path.join(self.tmp.name, "flash.img")
        status, _ = drive_sim.run_program(SIM, self.image, "pass\n")
        self.assertEqual(status, 0)

    def tearDown(self):
        self.tmp.cleanup()

    def boot_with_code(self, code, *extra):
        volume = drive_sim.extract_volume(self.image, os.path.join(self.tmp.name, "volume.img"))
        drive_sim.mcopy_in(volume, code.encode(), "/code.py")
        with open(volume, "rb") as src, open(self.image, "r+b") as dst:
            dst.write(src.read())
        board = Board(SIM, *extra, flash=self.image)
        self.addCleanup(board.close)
        return board

    def test_reset_restarts_the_firmware_and_outside_drives_stay(self):
        sock = os.path.join(self.tmp.name, "pins.sock")
        board = self.boot_with_code(
            "import board, digitalio, microcontroller\n"
            "sw2 = digitalio.DigitalInOut(board.PUSH_BUTTON_SWITCH_2)\n"
            "sw2.switch_to_input(pull=digitalio.Pull.UP)\n"
            "print('switch', sw2.value)\n"
            "if sw2.value:\n"
            "    sw1 = digitalio.DigitalInOut(board.PUSH_BUTTON_SWITCH_1)\n"
            "    sw1.switch_to_input(pull=digitalio.Pull.UP)\n"
            "    while sw1.value:\n"
            "        pass\n"
            "    microcontroller.on_next_reset(microcontroller.RunMode.BOOTLOADER)\n"
            "    microcontroller.reset()\n"
            "print('done')\n", "--gpio-control", sock)
        board.read_until(b"switch True\r\n", timeout=20)
        pins = PinControl(sock)
        pins.drive("P0_08", 0)
        # The firmware restarts: the connection ends with it.
        self.assertTrue(pins.last_command("drive P0_09 0"))
        pins.close()
        # A normal start (no bootloader here): code.py runs again.
        out = board.read_until(b"done\r\n", timeout=20)
        self.assertIn(b"switch False\r\n", out)
        pins = PinControl(sock)
        self.assertEqual(pins.read("P0_08"), "0 input pull-up")
        pins.close()

    def test_safe_mode_asked_for_by_the_program(self):
        board = self.boot_with_code(
            "import microcontroller\n"
            "microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)\n"
            "print('resetting')\n"
            "microcontroller.reset()\n")
        board.read_until(b"resetting\r\n", timeout=20)
        out = board.wait_for_prompt_to_enter_repl()
        self.assertIn(b"You are in safe mode because:\r\n"
                      b"The `microcontroller` module was used to boot into safe mode.\r\n", out)
        self.assertNotIn(b"resetting", out)

    def test_unbalanced_enable_interrupts_starts_in_safe_mode(self):
        board = self.boot_with_code(
            "import microcontroller\n"
            "microcontroller.disable_interrupts()\n"
            "microcontroller.enable_interrupts()\n"
            "print('balanced')\n"
            "microcontroller.enable_interrupts()\n"
            "print('not reached')\n")
        out = board.read_until(b"balanced\r\n", timeout=20)
        out = board.wait_for_prompt_to_enter_repl()
        self.assertRegex(out, re.compile(rb"You are in safe mode because:\r\n(.*\r\n)?Interrupt error\.\r\n"))
        self.assertNotIn(b"not reached", board.seen + out)

    def test_ctrl_c_stops_a_sleep(self):
        board = Board(SIM, flash=self.image)
        self.addCleanup(board.close)
        board.enter_repl()
        board.write(b"import time\r")
        board.read_until(b">>> ")
        # Sleeps too long for 32-bit milliseconds, and for ever.
        for seconds in (b"30", b"1e10", b"float('inf')"):
            board.write(b"time.sleep(" + seconds + b")\r")
            board.read_until(b")\r\n")
            self.assertEqual(board.read_for(0.3), b"", seconds)
            start = time.monotonic()
            board.write(b"\x03")
            out = board.read_until(b"\r\n>>> ", timeout=5)
            self.assertLess(time.monotonic() - start, 2.0, seconds)
            self.assertIn(b"KeyboardInterrupt", out, seconds)


def main():
    global SIM
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    args, rest = ap.parse_known_args()
    SIM = os.path.abspath(args.sim)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
