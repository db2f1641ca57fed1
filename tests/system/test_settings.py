#!/usr/bin/env python3
"""settings.toml as programs read it (os.getenv, supervisor.get_setting) and
as the firmware reads its start-up options from it.

The value table is checked two ways: where CPython's tomllib and the board
both accept a line, they must agree on the value; the board's own forms
(octal, escapes TOML lacks, bare words, the strtoul escape reading) and its
errors have their expected results written beside them.

Run: test_settings.py --sim PATH/tavelo-sim
"""

import argparse
import math
import os
import sys
import tempfile
import tomllib
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import drive_sim  # noqa: E402

SIM = None
SHARED = object()  # the expected value is tomllib's
BAD = ValueError   # get_setting raises ValueError; os.getenv gives its default

# (value as written after "KEY =", what os.getenv returns, what get_setting returns)
VALUES = [
    ('"plain"', SHARED, SHARED),
    ('"12"', SHARED, SHARED),
    ('12', "12", SHARED),
    ('-7', "-7", SHARED),
    ('+7', "+7", SHARED),
    ('0x10', "0x10", SHARED),
    ('0xff', "0xff", SHARED),
    ('12   # a comment', "12", SHARED),
    ('\t7\t', "7", SHARED),
    ('true', "true", SHARED),
    ('false', "false", SHARED),
    ('1.5', "1.5", SHARED),
    ('-0.25', "-0.25", SHARED),
    ('1e3', "1e3", SHARED),
    ('inf', "inf", SHARED),
    ('-inf', "-inf", SHARED),
    ('nan', "nan", SHARED),
    ('"x\\u00e9y"', SHARED, SHARED),
    ('"\\U0001F600"', SHARED, SHARED),
    ('"tab\\there"', SHARED, SHARED),
    ('"\\b\\f\\n\\r"', SHARED, SHARED),
    ('"q\\"uote\\\\"', SHARED, SHARED),
    ('"# not a comment"', SHARED, SHARED),
    ('"ab"   # a comment', SHARED, SHARED),
    ('""', SHARED, SHARED),
    # The board's own forms.
    ('012', "012", 10),                   # a leading 0 is octal
    ('"\\v"', "\v", "\v"),
    ('"\\q"', "q", "q"),                  # any other escaped character is itself
    ('"\\u 0x1"', "\x01", "\x01"),        # the four characters go through strtoul
    ('yes', "yes", BAD),
    ('hello   ', "hello", BAD),           # trailing blanks are not part of it
    ("'single'", "'single'", BAD),
    ('[1, 2]', "[1, 2]", BAD),
    ('1_000', "1_000", 1000.0),         # not an int, but the float parser takes it
    ('# only a comment', "", BAD),        # an empty unquoted value
    ('True', "True", BAD),
    ('12abc', "12abc", BAD),
    ('0x', "0x", BAD),
    # Errors.
    ('', None, BAD),                      # nothing after "="
    ('"no end', None, BAD),
    ('"ab" junk', None, BAD),
    ('"\\U00110000"', None, BAD),         # beyond Unicode
    ('"\\uD800"', None, BAD),             # a surrogate
    ('"\\u-001"', None, BAD),             # negative: a very large code point
    ('"\\uzzzz"', None, BAD),
    ('"\\u00e"', None, BAD),              # the closing quote is one of the four
    ('"trailing\\', None, BAD),
]

# Lines around the table: lookup rules that concern the file, not a value.
LAYOUT = """  INDENTED = 1
NOSPACE=2
PREFIXED_LONGER = 3
CRLF = "c"\r
TWICE = "first"
TWICE = "second"
[section]
UNDER_TABLE = 4
"""
# (key, os.getenv, get_setting)
LAYOUT_CASES = [
    ("INDENTED", "1", 1),
    ("NOSPACE", "2", 2),
    ("PREFIXED", None, "default"),
    ("CRLF", "c", "c"),
    ("TWICE", "first", "first"),
    ("UNDER_TABLE", None, "default"),
    ("indented", None, "default"),   # keys are case-sensitive
    ("MISSING", None, "default"),
]

READER = """import os, supervisor
for key in KEYS:
    try:
        v = supervisor.get_setting(key, 'default')
        typed = type(v).__name__ + ' ' + repr(v)
    except ValueError as e:
        typed = 'ValueError ' + str(e)
    print(key, '|', repr(os.getenv(key)), '|', typed)
"""


class SettingsCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="settings_")
        cls.image = os.path.join(cls.tmp.name, "flash.img")
        status, out = drive_sim.run_program(SIM, cls.image, "print('made')\n")
        assert status == 0 and out == "made\n", out

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def put_settings(self, text):
        """settings.toml := text (bytes), or no file for None."""
        volume = drive_sim.extract_volume(self.image, os.path.join(self.tmp.name, "volume.img"))
        drive_sim.mtools("mdel", "-i", volume, "::/settings.toml", check=False)
        if text is not None:
            drive_sim.mcopy_in(volume, text, "/settings.toml")
        with open(volume, "rb") as src, open(self.image, "r+b") as dst:
            dst.write(src.read())

    def read_keys(self, keys, args=()):
        """{key: (getenv repr, typed text)} as a program on the board sees them."""
        status, out = drive_sim.run_program(SIM, self.image, f"KEYS = {keys!r}\n" + READER, args=args)
        self.assertEqual(status, 0, out)
        seen = {}
        for line in out.splitlines():
            key, env, typed = line.split(" | ")
            seen[key] = (env, typed)
        return seen


def typed_text(value):
    if value is BAD:
        return "ValueError Invalid value"
    return type(value).__name__ + " " + repr(value)


def same_typed(board_text, expected):
    """Board floats are single precision: compared closely, not exactly."""
    if isinstance(expected, float) and board_text.startswith("float "):
        got = float(board_text[6:])
        return (math.isnan(got) and math.isnan(expected)) or math.isclose(got, expected, rel_tol=1e-6)
    return board_text == typed_text(expected)


class Values(SettingsCase):
    def test_value_table(self):
        lines = [f"K{i} = {text}" for i, (text, _, _) in enumerate(VALUES)]
        self.put_settings(("\n".join(lines) + "\n").encode())
        seen = self.read_keys([f"K{i}" for i in range(len(VALUES))])
        for i, (text, env, typed) in enumerate(VALUES):
            with self.subTest(value=text):
                try:
                    toml = tomllib.loads(lines[i])[f"K{i}"]
                except tomllib.TOMLDecodeError:
                    toml = None
                if SHARED in (env, typed):
                    self.assertIsNotNone(toml, "tomllib refuses a line the table says it shares")
                if env is SHARED:
                    env = toml
                if typed is SHARED:
                    typed = toml
                self.assertEqual(seen[f"K{i}"][0], repr(env))
                self.assertTrue(same_typed(seen[f"K{i}"][1], typed), (seen[f"K{i}"][1], typed))

    def test_layout_of_the_file(self):
        self.put_settings(LAYOUT.encode())
        seen = self.read_keys([k for k, _, _ in LAYOUT_CASES])
        for key, env, typed in LAYOUT_CASES:
            with self.subTest(key=key):
                self.assertEqual(seen[key], (repr(env), typed_text(typed)))

    def test_without_a_settings_file(self):
        self.put_settings(None)
        self.assertEqual(self.read_keys(["ANY"]), {"ANY": ("None", "str 'default'")})

    def test_a_changed_file_is_seen_by_the_next_lookup(self):
        self.put_settings(b"A = 1\n")
        program = ("import os\nprint(os.getenv('A'))\nwith open('/settings.toml', 'w') as f:\n"
                   "    f.write('A = 2\\n')\nprint(os.getenv('A'))\n")
        status, out = drive_sim.run_program(SIM, self.image, program)
        # Python may write the drive only when no USB host may.
        self.assertEqual((status, out), (0, "1\n2\n"))


class StartUpOptions(SettingsCase):
    DEEP = "def down(n):\n    return 0 if n == 0 else 1 + down(n - 1)\nprint(down(200))\n"

    def run_deep(self, settings):
        self.put_settings(settings)
        return drive_sim.run_program(SIM, self.image, self.DEEP)

    def test_python_stack_size(self):
        for settings, deep_enough in [
            (None, False),
            (b"QUELLO_PYSTACK_SIZE = 65536\n", True),
            (b"QUELLO_PYSTACK_SIZE = 0x10000\n", True),
            (b"QUELLO_PYSTACK_SIZE = 0\n", False),      # 0 or less: ignored
            (b"QUELLO_PYSTACK_SIZE = -65536\n", False),
            (b"QUELLO_PYSTACK_SIZE = 4\n", False),      # too small to start: ignored
        ]:
            with self.subTest(settings=settings):
                status, out = self.run_deep(settings)
                if deep_enough:
                    self.assertEqual((status, out), (0, "200\n"))
                else:
                    self.assertEqual(status, 1, out)
                    self.assertIn("RuntimeError", out)

    def test_heap_start_size_too_big_falls_back(self):
        status, out = self.run_deep(b"QUELLO_HEAP_START_SIZE = 2000000000\nQUELLO_PYSTACK_SIZE = 65536\n")
        self.assertEqual((status, out), (0, "200\n"))

    def test_malformed_option_prints_its_error_and_keeps_the_default(self):
        for value, why in [(b'"65536"', "Invalid format"), (b"65536x", "Invalid format"),
                           (b'"\\U00110000"', "Invalid unicode escape")]:
            with self.subTest(value=value):
                status, out = self.run_deep(b"QUELLO_PYSTACK_SIZE = " + value + b"\n")
                self.assertTrue(out.startswith(
                    f"An error occurred while retrieving 'QUELLO_PYSTACK_SIZE':\n{why}\n"), out)
                self.assertIn("RuntimeError", out)

    def test_set_overrides_the_file(self):
        self.put_settings(b'A = "file"\nQUELLO_PYSTACK_SIZE = 1024\n')
        seen = self.read_keys(["A"], args=("--set", 'A="option"'))
        self.assertEqual(seen["A"], ("'option'", "str 'option'"))
        status, out = drive_sim.run_program(SIM, self.image, self.DEEP, args=("--set", "QUELLO_PYSTACK_SIZE=65536"))
        self.assertEqual((status, out), (0, "200\n"))


def main():
    global SIM
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    args, rest = ap.parse_known_args()
    SIM = os.path.abspath(args.sim)
    prog = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
