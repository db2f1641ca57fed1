#!/usr/bin/env python3
"""getpass typed at the console, and the per-run state of sys and warnings
across a soft reboot, driven over the console pty.

Run: test_sys_console.py --sim PATH/tavelo-sim
"""

import argparse
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from console_session import Board, PRESS_ANY_KEY  # noqa: E402

SIM = None
PROMPT = b"\r\n>>> "


class ConsoleCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.board = Board(SIM)
        cls.board.enter_repl()

    @classmethod
    def tearDownClass(cls):
        cls.board.close()

    def type(self, keys, until=b">>> ", timeout=10):
        self.board.write(keys)
        return self.board.read_until(until, timeout=timeout)

    def run_line(self, line):
        """Types one line and returns what it printed (without the echo and the next prompt)."""
        out = self.type(line + b"\r")
        echo = line + b"\r\n"
        self.assertTrue(out.startswith(echo), out)
        self.assertTrue(out.endswith(b">>> "), out)
        return out[len(echo):-len(b">>> ")]


class GetPass(ConsoleCase):
    def setUp(self):
        self.type(b"\x03")
        self.run_line(b"import getpass, io")

    def test_typed_text_is_not_echoed(self):
        # Each case: what is typed at the prompt, and the value getpass returns.
        cases = [
            (b"s3cret\r", "'s3cret'"),
            (b"line feed ends it too\n", "'line feed ends it too'"),
            (b"abX\x7fc\x08d\r", "'abd'"),              # delete and backspace remove a character
            (b"x\xc3\xa9\x7f\r", "'x'"),                 # a two-byte character goes at once
            (b"\x7f\x7fok\r", "'ok'"),                   # nothing to remove at the start
            (b"\xe2\x82\xac 5\r", "'\u20ac 5'"),
            (b"\r", "''"),
        ]
        for typed, value in cases:
            with self.subTest(typed=typed):
                self.board.write(b"p = getpass.getpass()\r")
                self.board.read_until(b"p = getpass.getpass()\r\nPassword: ")
                # Only the line feed written after the line shows, then the prompt.
                self.assertEqual(self.type(typed), PROMPT)
                self.assertEqual(self.run_line(b"print(repr(p))"), value.encode() + b"\r\n")

    def test_prompt_and_stream(self):
        self.board.write(b"p = getpass.getpass('PIN? ')\r")
        self.board.read_until(b"\r\nPIN? ")
        self.assertEqual(self.type(b"1234\r"), PROMPT)
        self.assertEqual(self.run_line(b"print(p)"), b"1234\r\n")
        # With a stream, the prompt and the line feed go there, not to the console.
        self.board.write(b"s = io.StringIO(); p = getpass.getpass(prompt='key:', stream=s)\r")
        self.board.read_until(b"stream=s)\r\n")
        self.assertEqual(self.type(b"k\r"), b">>> ")
        self.assertEqual(self.run_line(b"print(repr(s.getvalue()), repr(p))"), b"'key:\\n' 'k'\r\n")

    def test_ctrl_c_and_ctrl_d(self):
        for key, error in ((b"\x03", b"KeyboardInterrupt"), (b"\x04", b"EOFError")):
            with self.subTest(key=key):
                self.board.write(b"getpass.getpass()\r")
                self.board.read_until(b"Password: ")
                out = self.type(b"typed" + key if key == b"\x03" else key)
                self.assertIn(b"Traceback (most recent call last):", out)
                self.assertIn(error + b":", out)
                self.assertNotIn(b"typed", out)
                self.assertEqual(self.run_line(b"print('after')"), b"after\r\n")

    def test_ctrl_d_after_text_is_ignored(self):
        self.board.write(b"p = getpass.getpass()\r")
        self.board.read_until(b"Password: ")
        self.assertEqual(self.type(b"ab\x04c\r"), PROMPT)
        self.assertEqual(self.run_line(b"print(repr(p))"), b"'abc'\r\n")


class FreshEveryRun(ConsoleCase):
    def soft_reboot(self):
        self.board.write(b"\x04")
        self.board.read_until(PRESS_ANY_KEY, timeout=20)
        self.type(b"\r", until=b">>> ")

    def test_warnings_and_sys_path_start_over(self):
        self.run_line(b"import warnings, sys")
        self.assertEqual(self.run_line(b"warnings.warn('seen')"), b"Warning: seen\r\n")
        self.assertEqual(self.run_line(b"warnings.warn('seen')"), b"")
        self.run_line(b"sys.path.append('/extra'); sys.argv.append('x')")
        self.soft_reboot()
        self.run_line(b"import warnings, sys")
        # The default action again, with nothing printed yet this run.
        self.assertEqual(self.run_line(b"warnings.warn('seen')"), b"Warning: seen\r\n")
        self.assertEqual(self.run_line(b"print(sys.path, sys.argv)"), b"['', '/', '/lib'] []\r\n")
        self.run_line(b"warnings.simplefilter('ignore'); sys.path = ['/other']")
        self.assertEqual(self.run_line(b"warnings.warn('quiet')"), b"")
        self.soft_reboot()
        self.run_line(b"import warnings, sys")
        self.assertEqual(self.run_line(b"warnings.warn('quiet')"), b"Warning: quiet\r\n")
        self.assertEqual(self.run_line(b"print(sys.path)"), b"['', '/', '/lib']\r\n")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    args, rest = parser.parse_known_args()
    SIM = os.path.abspath(args.sim)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
