#!/usr/bin/env python3
"""The console, the REPLs and the wait phase, driven over the console pty as a
person (or a host tool) would.

Cases that need files on the drive (code.py, boot_out.txt) skip while the
firmware finds no drive and runs in safe mode; they say so.

Run: test_console.py --sim PATH/tavelo-sim
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from console_session import Board, PRESS_ANY_KEY, VERSION, title  # noqa: E402

SIM = None
PROMPT = b"\r\n>>> "
NEEDS_DRIVE = "needs the internal drive, which this build does not mount yet"


class FirstBoot(unittest.TestCase):
    def test_first_boot_transcript(self):
        with Board(SIM) as board:
            boot = board.wait_for_prompt_to_enter_repl()
            if board.in_safe_mode_without_drive:
                self.assertEqual(
                    boot,
                    b"\r\n\x1b[2K\x1b[0GAuto-reload is off.\r\n"
                    b"Running in safe mode! Not running saved code.\r\n"
                    b"\r\nYou are in safe mode because:\r\n"
                    b"QUELLO drive could not be found or created.\r\n"
                    b"Press reset to exit safe mode.\r\n"
                    + title(b"Done") + b"\r\n" + PRESS_ANY_KEY)
            else:
                self.assertTrue(boot.startswith(b"\r\n\x1b[2K\x1b[0GAuto-reload is on."), boot)
                self.assertIn(b"\r\nCode done running.\r\n", boot)
            # The key that leaves the wait phase is not seen by the REPL.
            board.write(b"q")
            banner = board.read_until(b">>> ")
            self.assertTrue(banner.startswith(title(b"REPL") + b"\r\nLumarc Tavelo " + VERSION + b" on "), banner)
            self.assertRegex(banner, re.compile(rb" on \d{4}-\d\d-\d\d; "
                                                rb"RA8D1 Evaluation Kit with r7fa8d1bhecbd\r\n>>> $"))
            board.write(b"\r")
            self.assertEqual(board.read_until(b">>> "), b"\r\n>>> ")


class ReplSession(unittest.TestCase):
    """One board, one REPL session: each case types on from the last prompt."""

    @classmethod
    def setUpClass(cls):
        cls.board = Board(SIM)
        cls.board.enter_repl()

    @classmethod
    def tearDownClass(cls):
        cls.board.close()

    def setUp(self):
        # Start each case at a fresh prompt, whatever the last one left.
        self.board.write(b"\x03")
        self.board.read_until(b"\r\n>>> ")
        self.board.read_for(0.2)

    def type(self, keys, until=b">>> ", timeout=10):
        self.board.write(keys)
        return self.board.read_until(until, timeout=timeout)

    def test_print_ends_lines_with_cr_lf(self):
        self.assertEqual(self.type(b'print("a\\nb\\r\\nc")\r'), b'print("a\\nb\\r\\nc")\r\na\r\nb\r\nc' + PROMPT)

    def test_expression_value_is_echoed(self):
        self.assertEqual(self.type(b"6*7\r"), b"6*7\r\n42" + PROMPT)

    def test_multi_line_block_with_auto_indent(self):
        steps = [
            # keys, echo up to the prompt, the indentation the editor adds
            (b"for i in range(3):\r", b"for i in range(3):\r\n... ", b"    "),
            (b"if i:\r", b"if i:\r\n... ", b"        "),
            (b"print(i)\r", b"print(i)\r\n... ", b"        "),
            # Backspace takes back a level of indentation at once.
            (b"\x7f\r", b"\b\b\b\b\x1b[K\r\n... ", b"    "),
            (b"\r", b"\r\n... ", b""),  # two blank lines: no indentation
        ]
        for keys, echo, indent in steps:
            with self.subTest(keys=keys):
                self.assertEqual(self.type(keys, until=b"... "), echo)
                self.assertEqual(self.board.read_for(0.2), indent)
        self.assertEqual(self.type(b"\r"), b"\r\n1\r\n2" + PROMPT)

    def test_open_bracket_continues(self):
        self.assertEqual(self.type(b"(1,\r", until=b"... "), b"(1,\r\n... ")
        self.assertEqual(self.type(b"2)\r"), b"2)\r\n(1, 2)" + PROMPT)

    def test_history_recall(self):
        self.type(b"10+1\r")
        self.type(b"20+2\r")
        self.assertEqual(self.type(b"\x1b[A\x1b[A\r"), b"20+2\b\b\b\b10+1\r\n11" + PROMPT)

    def test_tab_completion(self):
        self.type(b"marmot_count = 5\r")
        self.assertEqual(self.type(b"marm\t\r"), b"marmot_count\r\n5" + PROMPT)
        self.assertEqual(self.type(b"imp\tsys\r"), b"import sys\r\n" + PROMPT[2:])
        self.assertEqual(self.type(b"sys.ex\t(\x03"), b"sys.exit(\r\n" + PROMPT[2:])

    def test_paste_mode(self):
        out = self.type(b"\x05", until=b"=== ")
        self.assertEqual(out, b"\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ")
        out = self.type(b"def f():\r    return 4\rprint(f())\r\x04")
        self.assertEqual(out, b"def f():\r\n===     return 4\r\n=== print(f())\r\n=== \r\n4" + PROMPT)
        # Cancelled: nothing runs.
        out = self.type(b"\x05print('no')\x03", until=b">>> ")
        self.assertTrue(out.endswith(b"=== print('no')\r\n>>> "), out)

    def test_ctrl_c_stops_a_running_loop(self):
        self.board.write(b"while True: pass\r")
        self.board.read_until(b"while True: pass\r\n")
        self.assertEqual(self.type(b"\r", until=b"... "), b"... ")  # the compound entry ends with an empty line
        time.sleep(0.3)
        out = self.type(b"\x03")
        self.assertTrue(out.endswith(b"KeyboardInterrupt: \r\n>>> ") or out.endswith(b"KeyboardInterrupt\r\n>>> "),
                        out)
        self.assertIn(b"Traceback (most recent call last):\r\n", out)

    def test_ctrl_c_stops_a_blocking_console_read(self):
        for read in (b"sys.stdin.read(3)", b"usb_cdc.console.read(5)", b"sys.stdin.readline()"):
            with self.subTest(read=read):
                self.type(b"import sys, usb_cdc\r")
                self.board.write(read + b"\r")
                self.board.read_until(read + b"\r\n")
                time.sleep(0.2)
                out = self.type(b"\x03", timeout=5)
                self.assertIn(b"KeyboardInterrupt", out)
                # The interrupt character is not delivered as input afterwards.
                self.assertEqual(self.type(b"1\r"), b"1\r\n1" + PROMPT)

    def test_stdin_reads_what_is_typed(self):
        self.board.write(b"import sys; print(sys.stdin.read(4) == 'ab\\nc')\r")
        self.board.read_until(b"\r\n")
        self.assertEqual(self.type(b"ab\rc"), b"True" + PROMPT)

    def test_usb_cdc_console_stream_methods(self):
        # The console as a byte stream with a read timeout: reads end short
        # when the timeout passes, lines end at LF, iteration gives lines.
        self.type(b"import usb_cdc; c = usb_cdc.console; c.timeout = 0.5\r")
        cases = [
            (b"print(c.read(10))", b"xyz", b"b'xyz'"),
            (b"b = bytearray(4); print(c.readinto(b), b)", b"1234", b"4 bytearray(b'1234')"),
            (b"print(c.readline())", b"ab\n", b"b'ab\\n'"),
            (b"print(next(iter(c)))", b"L\n", b"b'L\\n'"),
            (b"print(c.flush(), c.in_waiting, c.out_waiting)", b"", b"None 0 0"),
        ]
        for command, typed, shown in cases:
            with self.subTest(command=command):
                self.board.write(command + b"\r")
                self.board.read_until(command + b"\r\n")
                self.assertEqual(self.type(typed), shown + PROMPT)
        self.assertEqual(self.type(b"c.timeout = None; c.timeout\r"), b"c.timeout = None; c.timeout\r\n" + PROMPT[2:])

    def test_stray_bytes_do_not_break_the_line(self):
        # Backspace over stray continuation bytes stops at the prompt.
        self.assertEqual(self.type(b"\x80\x7f\x7f\x7f7\r"), b"\x80\b\x1b[K7\r\n7" + PROMPT)


class RawRepl(unittest.TestCase):
    def setUp(self):
        self.board = Board(SIM)
        self.board.enter_repl()
        self.board.write(b"\x01")
        self.board.read_until(b"raw REPL; CTRL-B to exit\r\n>")

    def tearDown(self):
        self.board.close()

    def test_raw_repl_byte_for_byte(self):
        b = self.board
        b.write(b"print(1)\x04")
        self.assertEqual(b.read_until(b">"), b"OK1\r\n\x04\x04>")
        b.write(b"1/0\x04")
        out = b.read_until(b"\x04>")
        self.assertTrue(out.startswith(b"OK\x04Traceback (most recent call last):\r\n"), out)
        self.assertTrue(out.endswith(b"\r\n\x04>"), out)
        self.assertIn(b"ZeroDivisionError", out)
        b.write(b"junk\x03print(2)\x04")  # Ctrl-C empties the line
        self.assertEqual(b.read_until(b">"), b"OK2\r\n\x04\x04>")
        b.write(b"\x02")
        self.assertTrue(b.read_until(b">>> ").startswith(b"\r\n"))

    def raw_paste(self, source):
        """Sends `source` in raw-paste mode as a host tool does: a window's
        worth at first, plus one window for the header's credit and for each
        0x01 that follows; stops early when the board sends 0x04. Answers
        (credits after the header, the output from the 0x04 that ends the
        input up to the prompt)."""
        b = self.board
        b.write(b"\x05A\x01")
        self.assertEqual(b.read_until(b"\x01", timeout=5), b"R\x01")
        self.assertEqual(b.read_until(b"\x01", timeout=5), b"\x80\x00\x01")
        window = 128
        remain = 2 * window
        credits = 0
        i = 0
        ended = b""
        while i < len(source) and not ended:
            got = b.read_until(re.compile(rb"[\x01\x04]"), timeout=5) if remain == 0 else b.read_for(0)
            for k, byte in enumerate(got):
                if byte == 4:
                    ended = got[k:]
                    break
                self.assertEqual(byte, 1, got)
                credits += 1
                remain += window
            if ended:
                break
            n = min(remain, len(source) - i)
            b.write(source[i:i + n])
            i += n
            remain -= n
        b.write(b"\x04")
        rest = ended + b.read_until(b"\x04>", timeout=20)
        end_of_input = rest.index(b"\x04")
        credits += rest[:end_of_input].count(b"\x01")
        return credits, rest[end_of_input:]

    def test_raw_paste_credits_for_300_bytes(self):
        source = (b"#" * 285) + b"\nprint('done')\n"
        self.assertEqual(len(source), 300)
        credits, rest = self.raw_paste(source)
        self.assertEqual(credits, 2)
        self.assertEqual(rest, b"\x04done\r\n\x04\x04>")

    def test_raw_paste_of_more_than_the_receive_buffer(self):
        lines = [b"t%d = %d" % (k, k) for k in range(600)]
        source = b"\n".join(lines) + b"\nprint(t599 + t300 + t1)\n"
        credits, rest = self.raw_paste(source)
        self.assertEqual(credits, len(source) // 128)
        self.assertEqual(rest, b"\x04900\r\n\x04\x04>")

    def test_raw_paste_compile_error_ends_the_input_early(self):
        credits, rest = self.raw_paste(b"x = (\n" + b"1,\n" * 200 + b")))\n")
        self.assertTrue(rest.startswith(b"\x04\x04Traceback"), rest)
        self.assertIn(b"SyntaxError", rest)

    def test_plain_raw_repl_takes_a_burst_bigger_than_the_buffer(self):
        # No flow control in the plain raw REPL: the console holds the bytes
        # back (as USB does) instead of dropping what the queue cannot take.
        source = b"s = 0\n" + b"".join(b"s += %d\n" % k for k in range(500)) + b"print(s)\n"
        self.assertGreater(len(source), 4000)
        self.board.write(source + b"\x04")
        self.assertEqual(self.board.read_until(b">", timeout=20), b"OK124750\r\n\x04\x04>")

    def test_raw_paste_ctrl_c_interrupts_the_input(self):
        b = self.board
        b.write(b"\x05A\x01")
        b.read_until(b"\x80\x00\x01")
        b.write(b"print('never')\n\x03")
        rest = b.read_until(b"\x04>", timeout=5)
        # The input's end, the output's end, the error, its end.
        self.assertTrue(rest.startswith(b"\x04\x04"), rest)
        self.assertIn(b"KeyboardInterrupt", rest)

    def test_ctrl_d_on_an_empty_line_soft_reboots_into_the_raw_repl(self):
        self.board.write(b"\x04")
        self.assertEqual(self.board.read_until(b">", timeout=10),
                         b"OK\r\nsoft reboot\r\nraw REPL; CTRL-B to exit\r\n>")


class SoftReboot(unittest.TestCase):
    def test_ctrl_d_soft_reboots_and_runs_the_main_file_again(self):
        with Board(SIM) as board:
            board.enter_repl()
            board.write(b"\x04")
            out = board.read_until(PRESS_ANY_KEY)
            self.assertTrue(out.startswith(b"\r\n" + title(b"Done") + b"soft reboot\r\n"), out)
            # Ctrl-D in the wait phase runs the main file again, not the REPL.
            board.write(b"\x04")
            out = board.read_until(PRESS_ANY_KEY)
            self.assertTrue(out.startswith(b"soft reboot\r\n"), out)
            self.assertNotIn(b">>> ", out)

    def test_exit_codes_that_look_like_a_reload_soft_reboot(self):
        with Board(SIM) as board:
            board.enter_repl()
            for code in (b"2048", b"-1", b"None", b"'bye'"):
                with self.subTest(code=code):
                    board.write(b"import sys; sys.exit(" + code + b")\r")
                    out = board.read_until(PRESS_ANY_KEY)
                    self.assertIn(b"soft reboot\r\n", out)
                    self.assertNotIn(b"auto-reload", out)
                    board.write(b"\r")
                    board.read_until(b">>> ")

    def test_sys_exit_in_code_py_goes_straight_to_the_repl(self):
        with Board(SIM) as board:
            board.wait_for_prompt_to_enter_repl()
            if board.in_safe_mode_without_drive:
                self.skipTest(NEEDS_DRIVE)
            board.write(b"\r")
            board.read_until(b">>> ")
            board.write(b"import storage; storage.remount('/', readonly=False)\r")
            board.read_until(b">>> ")
            board.write(b"open('/code.py', 'w').write('import sys\\nprint(\"ran\")\\nsys.exit()\\n')\r")
            board.read_until(b">>> ")
            board.write(b"\x04")
            out = board.read_until(b">>> ", timeout=20)
            self.assertIn(b"ran\r\n", out)
            self.assertNotIn(PRESS_ANY_KEY, out)


class StatusLed(unittest.TestCase):
    def test_blink_pattern_in_the_pin_trace(self):
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            trace = os.path.join(d, "pins.txt")
            with Board(SIM, "--gpio-trace", trace) as board:
                board.wait_for_prompt_to_enter_repl()
                safe = board.in_safe_mode_without_drive
                time.sleep(7.5)
            events = []
            with open(trace) as f:
                lines = f.read().splitlines()
            for line in lines:
                t, pin, *event = line.split()
                self.assertEqual(pin, "P6_00")
                events.append((float(t), " ".join(event)))
        # The wait phase starts after the one-second safe-mode window.
        ons = [t for t, e in events if e == "output 1" and t > 1.0]
        offs = [t for t, e in events if e == "output 0" and t > 1.0]
        blinks = 3 if safe else 1
        self.assertGreaterEqual(len(ons), blinks + 1, events)
        start = ons[0]
        for k in range(blinks):
            # Tolerances leave room for a sanitizer build on a busy machine.
            self.assertAlmostEqual(ons[k] - start, 0.4 * k, delta=0.1)
            # The window's own light may go out just after the second mark.
            off = min(t for t in offs if t > ons[k])
            self.assertAlmostEqual(off - ons[k], 0.1, delta=0.09)
        # Then 5 s dark, and the pattern again.
        self.assertAlmostEqual(ons[blinks] - start, 0.4 * blinks + 5.0, delta=0.2)


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class TerminalUnderTmux(unittest.TestCase):
    """The simulator's console on the terminal itself (--console stdio), in a
    tmux pane whose screen is read back."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.socket = f"tavelo-console-{os.getpid()}"
        flash = os.path.join(self.tmp.name, "flash.img")
        # The pane's shell runs the simulator, then shows the terminal's mode.
        self.tmux("new-session", "-d", "-s", "t", "-x", "100", "-y", "30",
                  f"bash -c 'stty sane; {SIM} --console stdio --flash {flash} --log {self.tmp.name}/log; "
                  f"stty -a; sleep 60'")

    def tearDown(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        self.tmp.cleanup()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=True, capture_output=True).stdout.decode()

    def screen_until(self, text, timeout=15):
        end = time.monotonic() + timeout
        while True:
            try:
                screen = self.tmux("capture-pane", "-p", "-t", "t")
            except subprocess.CalledProcessError:
                screen = ""  # the server is still starting
            if text in screen:
                return screen
            if time.monotonic() > end:
                raise AssertionError(f"{text!r} never showed; screen:\n{screen}")
            time.sleep(0.1)

    def test_repl_on_the_terminal(self):
        self.screen_until("Press any key to enter the REPL. Use CTRL-D to reload.")
        self.tmux("send-keys", "-t", "t", "Enter")
        self.screen_until("\n>>>")
        self.tmux("send-keys", "-t", "t", "for k in range(2):", "Enter", "print(k * 21)", "Enter", "Enter", "Enter",
                  "Enter")
        screen = self.screen_until("\n21\n")
        self.assertIn(">>> for k in range(2):\n...     print(k * 21)\n", screen)
        self.assertIn("\n0\n21\n>>>", screen)
        # Ctrl-C reaches the firmware as a byte: it stops the loop, not the simulator.
        self.tmux("send-keys", "-t", "t", "while True: pass", "Enter", "Enter")
        time.sleep(0.5)
        self.tmux("send-keys", "-t", "t", "C-c")
        screen = self.screen_until("KeyboardInterrupt")
        self.tmux("send-keys", "-t", "t", "7*6", "Enter")
        self.screen_until("\n42\n")
        # Stopped from outside, the simulator gives the terminal its mode back.
        shell = int(self.tmux("display-message", "-p", "-t", "t", "#{pane_pid}"))
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            simulator = int(f.read().split()[0])
        os.kill(simulator, signal.SIGTERM)
        # Wait for stty's line of local modes, where the flags below are listed.
        screen = self.screen_until("iexten")
        self.assertRegex(screen, r"(^|\s)icanon(\s|$)")
        self.assertRegex(screen, r"(^|\s)echo(\s|$)")
        self.assertRegex(screen, r"(^|\s)isig(\s|$)")


class IdleCpu(unittest.TestCase):
    def test_waiting_does_not_spin(self):
        with Board(SIM) as board:
            board.wait_for_prompt_to_enter_repl()
            for phase in ("wait phase", "REPL prompt"):
                with self.subTest(phase=phase):
                    before = board.cpu_seconds()
                    board.read_for(3)
                    used = board.cpu_seconds() - before
                    self.assertLess(used / 3, 0.05, f"{phase}: {used / 3:.1%} of a core")
                board.write(b"\r")
                board.read_until(b">>> ")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    args, rest = parser.parse_known_args()
    SIM = os.path.abspath(args.sim)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
