#!/usr/bin/env python3
"""The drive as a computer reaches it over USB while the board runs: saving
files with the host tool (tools/quello_usb.py) through the simulator's USB
socket, the auto-reload that follows, who may write when, and what the disk
answers to requests a careless host makes. After every case the volume is
checked with fsck.fat.

Run: test_usb_drive.py --sim PATH/tavelo-sim
"""

import argparse
import os
import re
import shutil
import signal
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))
from console_session import Board  # noqa: E402
import drive_sim  # noqa: E402
import quello_usb  # noqa: E402

SIM = None
STOPPED = b"\r\nCode stopped by auto-reload. Reloading soon.\r\n"
DONE = b"\r\nCode done running.\r\n"
# A program that runs until it is stopped. It says when it started, with
# the reason for the run.
RUNNING = """import supervisor
print('{name} started', supervisor.runtime.run_reason)
while True:
    pass
"""
DEBOUNCE = 0.75
PYTHON_WROTE = re.compile(rb"python (wrote|refused \d+)\r\n")


def program(name):
    return RUNNING.format(name=name).encode()


class UsbBoard:
    """A simulator with its console on a pty and a USB host on a socket."""

    def __init__(self, *extra):
        self.tmp = tempfile.TemporaryDirectory(prefix="usb_drive_")
        self.socket = os.path.join(self.tmp.name, "usb.sock")
        self.board = Board(SIM, "--usb-socket", self.socket, *extra,
                           flash=os.path.join(self.tmp.name, "flash.img"))
        self.disk = None

    def connect(self):
        """Plugs the host in: waits for the device on the bus."""
        self.disk = quello_usb.UsbDisk(self.socket, wait=20)
        self.drive = quello_usb.Drive(self.disk)
        return self.disk

    def reset(self):
        """Presses the reset button; the host's connection ends with it."""
        if self.disk:
            self.disk.close()
            self.disk = None
        self.board.proc.send_signal(signal.SIGUSR1)
        # The old firmware must be gone before the host knocks again.
        time.sleep(0.3)

    def volume(self):
        """The FAT volume as the host reads it now, in a file."""
        data = self.drive.snapshot()
        offset = quello_usb.partition_offset(data)
        path = os.path.join(self.tmp.name, "volume.img")
        with open(path, "wb") as f:
            f.write(data[offset:])
        return path

    def close(self):
        if self.disk:
            self.disk.close()
        self.board.close()
        self.tmp.cleanup()


class DriveCase(unittest.TestCase):
    """A fresh board per case; the starter drive is made at its first boot."""

    def setUp(self):
        self.usb = UsbBoard()
        self.board = self.usb.board
        self.board.read_until(DONE, timeout=30)
        self.usb.connect()
        self.addCleanup(self.usb.close)

    def tearDown(self):
        if self.usb.disk is not None:
            status, out = drive_sim.fsck(self.usb.volume())
            self.assertEqual(status, 0, out)

    def boot_with(self, files):
        """Saves {path: bytes} over USB, then resets and waits for the host
        to see the device again."""
        for path, data in files.items():
            self.usb.drive.put_bytes(data, path)
        self.usb.reset()
        self.usb.connect()

    def save(self, path, data):
        """Saves a file as a computer does; returns the times just before its
        first write and just after its sync. The board's countdown starts at
        its last write, somewhere between the two."""
        before = time.monotonic()
        self.usb.drive.put_bytes(data, path)
        return before, time.monotonic()

    def started(self, name, timeout=10):
        """Waits for a RUNNING program's first line; returns (when, reason)."""
        out = self.board.read_until(re.compile(name.encode() + rb" started (\S+)\r\n"), timeout=timeout)
        return time.monotonic(), out


class AutoReload(DriveCase):
    def test_saving_code_py_stops_the_program_and_runs_the_new_one(self):
        self.save("/code.py", program("first"))
        self.started("first")
        writing, synced = self.save("/code.py", program("second"))
        when, out = self.started("second")
        self.assertIn(STOPPED, out)
        self.assertNotIn(DONE, out)
        self.assertIn(b"second started supervisor.RunReason.AUTO_RELOAD\r\n", out)
        self.assertGreaterEqual(when - writing, DEBOUNCE)
        self.assertLess(when - synced, 1.2)

    def test_a_burst_of_saves_restarts_the_debounce(self):
        self.save("/code.py", program("first"))
        self.started("first")
        first_writing, first_synced = self.save("/other.txt", b"one")
        time.sleep(0.3)
        writing, synced = self.save("/code.py", program("second"))
        when, out = self.started("second")
        # One stop when the second save began within the countdown of the
        # first; a host slowed down past it rightly causes two.
        longest_gap = synced - first_writing
        shortest_gap = writing - first_synced
        if longest_gap < DEBOUNCE:
            self.assertEqual(out.count(STOPPED), 1, out)
        elif shortest_gap > 1.2:
            self.assertEqual(out.count(STOPPED), 2, out)
        else:
            self.assertIn(out.count(STOPPED), (1, 2), out)
        self.assertGreaterEqual(when - writing, DEBOUNCE)
        self.assertLess(when - synced, 1.2)

    def test_writes_to_the_boot_sector_alone_trigger_nothing(self):
        self.save("/code.py", program("first"))
        self.started("first")
        # Block 0 is the partition table, block 1 the volume's boot sector;
        # a host rewrites it (e.g. a changed label) without touching files.
        boot = bytearray(self.usb.disk.read(1, 1))
        boot[39:43] = b"\x12\x34\x56\x78"  # the volume's serial number
        self.usb.disk.write(1, bytes(boot))
        self.usb.disk.sync()
        quiet = self.board.read_for(DEBOUNCE + 0.75)
        self.assertNotIn(STOPPED, quiet)
        self.assertEqual(self.usb.disk.read(1, 1), bytes(boot))

    def test_supervisor_reload_runs_again_without_the_reload_text(self):
        self.save("/code.py", b"import supervisor\nr = supervisor.runtime.run_reason\nprint('reason', r)\n"
                              b"if r != supervisor.RunReason.SUPERVISOR_RELOAD:\n    supervisor.reload()\n"
                              b"    print('not reached')\n")
        self.board.read_until(b"reason supervisor.RunReason.AUTO_RELOAD\r\n")
        out = self.board.read_until(b"reason supervisor.RunReason.SUPERVISOR_RELOAD\r\n")
        self.assertNotIn(b"not reached", out)
        self.assertIn(DONE + b"soft reboot\r\n", out)
        self.assertNotIn(b"Press any key", out)


class Permissions(DriveCase):
    WRITES = b"""import os
try:
    with open('/py.txt', 'w') as f:
        f.write('from python')
    print('python wrote')
except OSError as e:
    print('python refused', e.errno)
"""

    def test_by_default_the_host_writes_and_python_may_not(self):
        self.save("/code.py", self.WRITES)
        self.assertIn(b"python refused 30\r\n", self.board.read_until(PYTHON_WROTE))
        self.assertEqual(self.usb.disk.status(), "READY")
        self.usb.drive.put_bytes(b"from host", "/host.txt")
        self.assertEqual(self.usb.drive.get("/host.txt"), b"from host")

    def test_a_remount_in_boot_py_gives_python_the_drive(self):
        self.boot_with({"/boot.py": b"import storage\nstorage.remount('/', readonly=False)\n",
                        "/code.py": self.WRITES})
        self.assertIn(b"python wrote\r\n", self.board.read_until(PYTHON_WROTE, timeout=20))
        self.assertEqual(self.usb.disk.status(), "WRITE-PROTECTED")
        block = self.usb.disk.read(100, 1)
        with self.assertRaises(quello_usb.UsbError) as refused:
            self.usb.disk.write(100, block)
        self.assertEqual(refused.exception.sense, "WRITE-PROTECTED")
        with self.assertRaises(quello_usb.UsbError):
            self.usb.drive.put_bytes(b"from host", "/host.txt")
        self.assertEqual(self.usb.drive.get("/py.txt"), b"from python")

    def test_a_remount_at_run_time_refuses_a_host_that_mounted_the_drive_before(self):
        # The host learnt "ready" before the program took the drive.
        self.assertEqual(self.usb.disk.status(), "READY")
        block = self.usb.disk.read(100, 1)
        self.usb.disk.write(100, block)
        self.save("/code.py", b"import storage, supervisor\nsupervisor.runtime.autoreload = False\n"
                              b"storage.remount('/', readonly=False)\nprint('took the drive')\n"
                              b"while True:\n    pass\n")
        self.board.read_until(b"took the drive\r\n", timeout=10)
        with self.assertRaises(quello_usb.UsbError) as refused:
            self.usb.disk.write(100, block)
        self.assertEqual(refused.exception.sense, "WRITE-PROTECTED")


class CarelessHost(DriveCase):
    """Requests at and past the drive's edges reach the host as errors, never
    as success."""

    def test_reads_and_writes_at_the_end_of_the_drive(self):
        sectors, size = self.usb.disk.capacity()
        last = self.usb.disk.read(sectors - 1, 1)
        self.assertEqual(len(last), size)
        self.usb.disk.write(sectors - 1, last)
        for lba, count in [(sectors, 1), (sectors - 1, 2), (2**32 - 1, 2), (2**32 - 1, 1)]:
            with self.subTest(lba=lba, count=count):
                with self.assertRaises(quello_usb.UsbError) as read:
                    self.usb.disk.read(lba, count)
                self.assertEqual(read.exception.sense, "MEDIUM-ERROR")
                with self.assertRaises(quello_usb.UsbError) as write:
                    self.usb.disk.write(lba, bytes(count * size))
                self.assertEqual(write.exception.sense, "WRITE-ERROR")
        self.usb.disk.sync()

    def test_a_write_from_block_0_keeps_the_blocks_after_it(self):
        # One command covering the partition table, the boot sector and the
        # first FAT, as a host that rewrites the start of the disk sends it.
        start = bytearray(self.usb.disk.read(0, 4))
        start[512 + 39:512 + 43] = b"\x9a\xbc\xde\xf0"  # the volume's serial number
        self.usb.disk.write(0, bytes(start))
        self.usb.disk.sync()
        self.assertEqual(self.usb.disk.read(1, 3), bytes(start[512:]))
        self.assertIn(b"serial number: F0DEBC9A", drive_sim.mtools("minfo", "-i", self.usb.volume(), "::"))


class PythonSeesHostChanges(DriveCase):
    WATCH = b"""import os, supervisor
supervisor.runtime.autoreload = False
last = None
while True:
    try:
        # Binary: while the host writes, the entry may already name clusters
        # whose data is still on its way.
        with open('/data.txt', 'rb') as f:
            now = f.read()
    except OSError as e:
        now = b'missing %d' % e.errno
    names = sorted(n for n in os.listdir('/') if n.startswith('data'))
    if (now, names) != last:
        last = (now, names)
        print('seen', len(now), now[:12], names)
"""

    def test_a_running_program_reads_what_the_host_saved(self):
        self.save("/code.py", self.WATCH)
        self.board.read_until(b"seen 9 b'missing 2' []\r\n", timeout=10)
        self.save("/data.txt", b"one")
        self.board.read_until(b"seen 3 b'one' ['data.txt']\r\n", timeout=10)
        # Longer than a cluster, so the host writes several blocks at once
        # over the directory sector Python has cached.
        long = b"two " + b"x" * 5000
        self.save("/data.txt", long)
        self.board.read_until(b"seen 5004 b'two xxxxxxxx' ['data.txt']\r\n", timeout=10)
        self.save("/data2.txt", b"more")
        self.board.read_until(b"seen 5004 b'two xxxxxxxx' ['data.txt', 'data2.txt']\r\n", timeout=10)
        # Auto-reload was turned off: the program never stopped.
        self.assertNotIn(STOPPED, self.board.seen)


def main():
    global SIM
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    args, rest = ap.parse_known_args()
    SIM = os.path.abspath(args.sim)
    for tool in ("mcopy", "fsck.fat"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed", file=sys.stderr)
            return 1
    prog = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
