#!/usr/bin/env python3
"""The internal drive through the simulator, as the board runs it.

A blank image boots into QUELLO with its starter files (bytes and dates as a
host reads them) and runs the starter code.py; boot.py's output lands in
boot_out.txt and a remount in boot.py lets code.py write, which it may not
while the USB host owns the drive; a second boot that prints the same boot
output leaves every byte of the drive and of its journal as it was;
data written without a close or flush reaches the image about a second later;
storage.erase_filesystem() restarts the board on a fresh drive.

Run: test_drive.py --sim PATH/tavelo-sim
"""
import argparse
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive_sim  # noqa: E402

SIM = None

# Every starter file and directory: (short entry name, contents or None for a directory).
STARTER = {
    ".fseventsd": None,
    ".fseventsd/no_log": b"",
    ".metadata_never_index": b"",
    ".Trashes": b"",
    ".Trash-1000": b"",
    "sd": None,
    "sd/placeholder.txt": b"SD cards mounted at /sd will hide this file from Python.\n",
    "settings.toml": b"",
    "code.py": b'print("Hello World!")\n',
    "lib": None,
}
FAT_TIME, FAT_DATE = 0x8571, 0x4921  # 16:43:34, 2016-09-01


class Board:
    """A simulator booting `image` normally, its console read as it runs."""

    def __init__(self, image):
        self.proc = subprocess.Popen([SIM, "--flash", image], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=drive_sim.SANITIZER_ENV)
        self.seen = b""

    def wait_for(self, pattern, timeout=30.0):
        end = time.monotonic() + timeout
        while not re.search(pattern, self.seen):
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {pattern!r}; got {self.seen[-2000:]!r}")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    raise AssertionError(f"the simulator ended; got {self.seen[-2000:]!r}")
                self.seen += chunk
        return self.seen

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=30)
        self.proc.stdout.close()


class DriveTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.image = os.path.join(self.tmp.name, "flash.img")

    def tearDown(self):
        self.tmp.cleanup()

    def volume(self):
        return drive_sim.extract_volume(self.image, os.path.join(self.tmp.name, "volume.img"))

    def boot_until(self, pattern):
        board = Board(self.image)
        try:
            return board.wait_for(pattern)
        finally:
            board.stop()

    def test_blank_image_becomes_quello_with_the_starter_files(self):
        out = self.boot_until(rb"Hello World!\r\n(.|\n)*Code done running\.")
        self.assertIn(b"code.py output:", out)
        volume = self.volume()
        status, report = drive_sim.fsck(volume)
        self.assertEqual(status, 0, report)
        self.assertEqual(drive_sim.mlabel(volume), "Volume label is QUELLO")
        for path, contents in STARTER.items():
            if contents is not None:
                self.assertEqual(drive_sim.mread(volume, "/" + path), contents, path)
        # Every entry of the root carries the fixed time stamp, to the second.
        entries = drive_sim.root_entries(volume)
        self.assertGreaterEqual(len(entries), len([p for p in STARTER if "/" not in p]))
        for name, attr, wtime, wdate in entries:
            if attr & 0x08:
                self.assertEqual(name, "QUELLO     ")
                continue
            self.assertEqual((wtime, wdate), (FAT_TIME, FAT_DATE), name)

    def test_unchanged_boot_writes_nothing(self):
        self.boot_until(rb"Code done running\.")
        self.boot_until(rb"Code done running\.")  # boot_out.txt now holds this boot's output
        span = drive_sim.AREA_BYTES + drive_sim.JOURNAL_BYTES
        before = drive_sim.image_bytes(self.image, 0, span)
        self.boot_until(rb"Code done running\.")
        after = drive_sim.image_bytes(self.image, 0, span)
        # A write-back would also have used a journal slot.
        self.assertTrue(before == after, "the drive or its journal changed")
        self.assertIn(b"Board ID:", drive_sim.mread(self.volume(), "/boot_out.txt"))

    def test_data_without_close_reaches_flash_about_a_second_later(self):
        first = b"X-pattern-abcdef" * 256
        second = b"Y-pattern-ghijkl" * 256
        program = (
            "x = b'X-pattern-abcdef'\n"
            "y = b'Y-pattern-ghijkl'\n"
            "i = 0\n"
            "while i < 8:\n"
            "    x = x + x\n"
            "    y = y + y\n"
            "    i += 1\n"
            "with open('f.bin', 'wb') as f:\n"
            "    f.write(x)\n"
            "f = open('f.bin', 'rb+')\n"
            "f.write(y)\n"
            "print('written')\n"
            "while True:\n"
            "    pass\n")
        for wait, expect_on_flash in ((0.1, False), (1.8, True)):
            if os.path.exists(self.image):
                os.unlink(self.image)
            with tempfile.NamedTemporaryFile("w", suffix=".py", dir=self.tmp.name, delete=False) as f:
                f.write(program)
            p = subprocess.Popen([SIM, "--flash", self.image, "--exec", f.name], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=drive_sim.SANITIZER_ENV)
            seen = b""
            while b"written" not in seen:
                chunk = os.read(p.stdout.fileno(), 4096)
                self.assertTrue(chunk, "the program ended early")
                seen += chunk
            time.sleep(wait)
            p.kill()  # a power cut
            p.wait()
            p.stdout.close()
            drive = drive_sim.image_bytes(self.image, 0, drive_sim.DRIVE_BYTES)
            self.assertIn(first if not expect_on_flash else second, drive, f"after {wait} s")
            self.assertEqual(second in drive, expect_on_flash, f"after {wait} s")

    def put_files(self, files):
        """Writes {path: bytes} into the image's volume with mtools."""
        volume = self.volume()
        for path, data in files.items():
            drive_sim.mcopy_in(volume, data, path)
        with open(volume, "rb") as src, open(self.image, "r+b") as dst:
            dst.write(src.read())

    def test_boot_py_output_is_kept_and_code_py_writes_after_a_remount(self):
        self.boot_until(rb"Code done running\.")
        self.put_files({
            "/boot.py": b"import storage\nprint('from boot.py')\nstorage.remount('/', readonly=False)\n",
            "/code.py": b"with open('/made.txt', 'w') as f:\n    f.write('by code.py')\nprint('made')\n",
        })
        out = self.boot_until(rb"made\r\n")
        self.assertNotIn(b"from boot.py", out.split(b"code.py output:")[-1])
        volume = self.volume()
        self.assertIn(b"from boot.py\r\n", drive_sim.mread(volume, "/boot_out.txt"))
        self.assertEqual(drive_sim.mread(volume, "/made.txt"), b"by code.py")
        self.assertEqual(drive_sim.fsck(volume)[0], 0)

    def test_code_py_cannot_write_while_the_usb_host_may(self):
        self.boot_until(rb"Code done running\.")
        self.put_files({"/code.py": b"try:\n    open('/x.txt', 'w')\nexcept OSError as e:\n    print('errno', e.errno)\n"})
        self.assertIn(b"errno 30\r\n", self.boot_until(rb"errno \d+\r\n"))

    def test_erase_filesystem_restarts_on_a_fresh_drive(self):
        self.boot_until(rb"Code done running\.")
        self.put_files({"/code.py": b"import storage\nprint('erasing')\nstorage.erase_filesystem()\n",
                        "/extra.txt": b"mine"})
        out = self.boot_until(rb"erasing(.|\n)*Hello World!")
        self.assertIn(b"Hello World!", out)
        volume = self.volume()
        self.assertEqual(drive_sim.mread(volume, "/code.py"), STARTER["code.py"])
        self.assertNotIn(b"extra.txt", drive_sim.mtools("mdir", "-b", "-i", volume, "::/"))
        self.assertEqual(drive_sim.fsck(volume)[0], 0)


def main():
    global SIM
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    args, rest = ap.parse_known_args()
    SIM = os.path.abspath(args.sim)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
