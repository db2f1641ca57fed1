#!/usr/bin/env python3
"""The board's encoder inputs and UARTs driven from outside the simulator, as
the circuit around the board would: a test turns a rotary encoder through the
pin control socket (with contact bounce), talks to board.UART3 over a Unix
socket (--uart3 unix:PATH) and to board.UART9 over a pty (--uart9 pty),
stops a program with Ctrl-C sent down a UART, and reads the chip-select
line's trace under SPIDevice. At the console: Ctrl-C during a long SPI
transfer raises KeyboardInterrupt only once the transfer has ended, and bus
locks a run left held are free in the next run.

Run: test_buses.py --sim PATH/tavelo-sim
"""
import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive_sim  # noqa: E402
import test_pins  # noqa: E402
from console_session import Board  # noqa: E402

# One detent forward from rest (both lines high), as (A, B) levels; the
# reverse order turns back.
FORWARD = [(0, 1), (0, 0), (1, 0), (1, 1)]
BACKWARD = [(1, 0), (0, 0), (0, 1), (1, 1)]


def turn(pins, steps):
    for a, b in steps:
        pins.drive("P0_00", a)
        pins.drive("P0_01", b)


def connect(path, timeout=10.0):
    end = time.monotonic() + timeout
    while True:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(path)
            s.settimeout(timeout)
            return s
        except OSError:
            s.close()
            if time.monotonic() > end:
                raise
            time.sleep(0.05)


def read_exactly(read, n, timeout=10.0):
    data = b""
    end = time.monotonic() + timeout
    while len(data) < n and time.monotonic() < end:
        chunk = read(n - len(data))
        if chunk:
            data += chunk
    return data


class BusesFromOutside(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def run_program(self, source, *extra):
        program = test_pins.Program(self.tmp.name, source, *extra)
        self.addCleanup(program.kill)
        return program

    def test_encoder_turned_by_hand(self):
        p = self.run_program(
            "import microcontroller, rotaryio\n"
            "pin = microcontroller.pin\n"
            "enc = rotaryio.IncrementalEncoder(pin.P0_00, pin.P0_01)\n"
            "print('ready', enc.position)\n"
            "for want in (2, -1, 5):\n"
            "    while enc.position != want:\n"
            "        pass\n"
            "    print('at', want)\n")
        p.wait_for(b"ready 0\r\n")
        self.assertEqual(p.pins.read("P0_00"), "1 input pull-up")
        self.assertEqual(p.pins.read("P0_01"), "1 input pull-up")
        turn(p.pins, FORWARD)
        turn(p.pins, [(0, 1), (1, 1), (0, 1), (1, 1)])  # bounce on B: nothing
        turn(p.pins, FORWARD)
        p.wait_for(b"at 2\r\n")
        turn(p.pins, BACKWARD * 3)
        p.wait_for(b"at -1\r\n")
        # The lines let go rest high again through the pull-ups.
        p.pins.release("P0_00")
        p.pins.release("P0_01")
        for _ in range(5):
            turn(p.pins, FORWARD)
        # The last edge of the sixth detent reaches 5 and ends the program.
        turn(p.pins, FORWARD[:-1])
        p.pins.drive("P0_00", 1)
        self.assertTrue(p.pins.last_command("drive P0_01 1"))
        self.assertEqual(p.finish(), 0)
        self.assertIn(b"at 5\r\n", p.out)

    def test_chip_select_never_glitches(self):
        p = self.run_program(
            "import board, digitalio\n"
            "from lumarc_bus_device.spi_device import SPIDevice\n"
            "cs = digitalio.DigitalInOut(board.CS)\n"
            "dev = SPIDevice(board.SPI(), cs, baudrate=1000000)\n"
            "with dev as spi:\n"
            "    spi.write(b'\\x05\\x00')\n"
            "print('done')\n")
        self.assertEqual(p.finish(), 0)
        self.assertIn(b"done\r\n", p.out)
        # Made an output at the level it is to have, selected once, let go.
        self.assertEqual([e for _, e in test_pins.trace_events(p.trace, "P4_13")],
                         ["input", "output 1", "output 0", "output 1"])

    def test_uart3_over_a_socket(self):
        path = os.path.join(self.tmp.name, "uart3.sock")
        p = self.run_program(
            "import board\n"
            "u = board.UART3()\n"
            "print('ready')\n"
            "line = u.readline()\n"
            "u.write(line.upper())\n"
            "print('got', line)\n"
            "u.timeout = 0.3\n"
            "print('then', u.read(10))\n",
            "--uart3", f"unix:{path}")
        p.wait_for(b"ready\r\n")
        s = connect(path)
        self.addCleanup(s.close)
        s.sendall(b"hello, board\n")
        self.assertEqual(read_exactly(s.recv, 13), b"HELLO, BOARD\n")
        self.assertEqual(p.finish(), 0)
        self.assertIn(b"got b'hello, board\\n'\r\n", p.out)
        self.assertIn(b"then b''\r\n", p.out)

    def test_ctrl_c_down_a_uart_stops_the_program(self):
        path = os.path.join(self.tmp.name, "uart3.sock")
        p = self.run_program(
            "import board\n"
            "u = board.UART3()\n"
            "print('ready')\n"
            "while True:\n"
            "    pass\n",
            "--uart3", f"unix:{path}")
        p.wait_for(b"ready\r\n")
        s = connect(path)
        self.addCleanup(s.close)
        s.sendall(b"\x03")
        self.assertNotEqual(p.finish(), 0)
        self.assertIn(b"KeyboardInterrupt", p.out)

    def test_uart9_on_a_pty(self):
        program = os.path.join(self.tmp.name, "program.py")
        with open(program, "w") as f:
            f.write("import board\n"
                    "u = board.UART9()\n"
                    "u.write(b'hi from uart9\\n')\n"
                    "print('read', u.read(5))\n")
        proc = subprocess.Popen([test_pins.SIM, "--uart9", "pty", "--exec", program], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=drive_sim.SANITIZER_ENV)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        line = proc.stderr.readline().decode()
        match = re.search(r"uart9 on (\S+)", line)
        self.assertIsNotNone(match, line)
        fd = os.open(match.group(1), os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, fd)
        # What was sent before the terminal side was opened is lost, as on a
        # serial line with nobody listening; after it, bytes go both ways.
        os.write(fd, b"12345")
        out, _ = proc.communicate(timeout=15)
        self.assertEqual(proc.returncode, 0)
        self.assertIn(b"read b'12345'\r\n", out)


class BusesAtTheConsole(unittest.TestCase):
    def repl(self):
        board = Board(test_pins.SIM)
        self.addCleanup(board.close)
        board.enter_repl()
        return board

    def run_line(self, board, line):
        board.write(line + b"\r")
        return board.read_until(b"\r\n>>> ")

    def test_ctrl_c_during_a_transfer_waits_for_its_end(self):
        board = self.repl()
        for line in (b"import board", b"spi = board.SPI()", b"spi.try_lock()",
                     b"spi.configure(baudrate=10000)", b"buf = bytearray(2500)"):
            self.run_line(board, line)
        # 2,500 bytes at 10 kHz take 2 s on the wire; the buffer is the
        # transfer's until then, Ctrl-C or not.
        start = time.monotonic()
        board.write(b"spi.readinto(buf)\r")
        board.read_until(b"readinto(buf)\r\n")
        time.sleep(0.3)
        board.write(b"\x03")
        out = board.read_until(b"\r\n>>> ", timeout=10)
        self.assertGreaterEqual(time.monotonic() - start, 1.9)
        self.assertIn(b"KeyboardInterrupt", out)
        self.assertNotIn(b"OSError", out)
        # The bus is usable again at once.
        self.assertIn(b"\r\nTrue\r\n", self.run_line(board, b"spi.configure(baudrate=1000000); spi.readinto(buf, end=4) is None"))

    def test_locks_left_held_are_given_back_at_the_end_of_a_run(self):
        board = self.repl()
        self.run_line(board, b"import board")
        self.assertIn(b"True", self.run_line(board, b"board.I2C().try_lock() and board.SPI().try_lock()"))
        board.write(b"\x04")  # soft reboot: a new run
        board.wait_for_prompt_to_enter_repl()
        board.write(b"\r")
        board.read_until(b"\r\n>>> ")
        self.run_line(board, b"import board")
        for bus in (b"I2C().scan()", b"SPI().write(b'x')"):
            self.assertIn(b"RuntimeError: Function requires lock", self.run_line(board, b"board." + bus))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    args, rest = ap.parse_known_args()
    test_pins.SIM = os.path.abspath(args.sim)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
