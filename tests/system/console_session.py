"""A simulator on a console pty, driven as a person at a serial terminal
would: write keys, read what the board writes back.

The drive (and with it code.py, boot_out.txt) may be missing from the build;
`Board.in_safe_mode_without_drive` tells tests that need files to skip.
"""

import os
import re
import select
import subprocess
import tempfile
import time

CONSOLE_LINE = re.compile(rb"tavelo-sim: console on (/dev/pts/\d+)\n")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VERSION = open(os.path.join(SOURCE, "VERSION")).read().strip().encode()
TITLE_PREFIX = b"\x1b]0;\xf0\x9f\x90\x8d"
PRESS_ANY_KEY = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"
NO_DRIVE = b"QUELLO drive could not be found or created."


def title(state):
    """The terminal-title sequence of the status bar for a run state."""
    return TITLE_PREFIX + state + b" | " + VERSION + b"\x1b\\"


class Board:
    """One simulator process with its console on a pty."""

    def __init__(self, sim, *extra, flash=None):
        self.tmp = tempfile.TemporaryDirectory()
        self.flash = flash or os.path.join(self.tmp.name, "flash.img")
        self.log = os.path.join(self.tmp.name, "rtos.log")
        self.proc = subprocess.Popen([sim, "--console", "pty", "--flash", self.flash, "--log", self.log, *extra],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        line = self.proc.stderr.readline()
        m = CONSOLE_LINE.search(line)
        if not m:
            self.proc.kill()
            raise AssertionError(f"no console pty announced: {line!r}")
        self.path = m.group(1).decode()
        self.fd = os.open(self.path, os.O_RDWR | os.O_NOCTTY)
        self.seen = b""  # everything read so far
        self.boot = b""

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.fd)
        self.proc.stderr.close()
        self.tmp.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def write(self, data):
        view = memoryview(data)
        while view:
            n = os.write(self.fd, view)
            view = view[n:]

    def read_until(self, pattern, timeout=10.0):
        """Reads until the bytes since the last call contain `pattern` (bytes,
        or a compiled bytes regex); returns them up to the end of the match
        and keeps the rest for the next call."""
        end = time.monotonic() + timeout
        buf = self._pending if hasattr(self, "_pending") else b""
        while True:
            if isinstance(pattern, bytes):
                i = buf.find(pattern)
                stop = i + len(pattern) if i >= 0 else -1
            else:
                m = pattern.search(buf)
                stop = m.end() if m else -1
            if stop >= 0:
                self._pending = buf[stop:]
                self.seen += buf[:stop]
                return buf[:stop]
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {pattern!r}; got {buf!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    buf += os.read(self.fd, 65536)
                except OSError:
                    time.sleep(0.01)

    def read_for(self, seconds):
        """Everything that arrives within `seconds` (after what was pending)."""
        buf = getattr(self, "_pending", b"")
        self._pending = b""
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                buf += os.read(self.fd, 65536)
        self.seen += buf
        return buf

    def wait_for_prompt_to_enter_repl(self):
        self.boot = self.read_until(PRESS_ANY_KEY, timeout=20)
        return self.boot

    @property
    def in_safe_mode_without_drive(self):
        return NO_DRIVE in self.boot

    def enter_repl(self):
        """Waits for the wait phase, presses a key, waits for the first prompt."""
        self.wait_for_prompt_to_enter_repl()
        self.write(b"\r")
        return self.read_until(b"\r\n>>> ")

    def cpu_seconds(self):
        """CPU time used so far by the simulator's processes."""
        total = 0
        pids = [self.proc.pid]
        try:
            with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children") as f:
                pids += [int(x) for x in f.read().split()]
        except OSError:
            pass
        for pid in pids:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])
        return total / os.sysconf("SC_CLK_TCK")
