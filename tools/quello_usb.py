#!/usr/bin/env python3
"""Puts files onto a running simulator's drive QUELLO the way a computer does
over USB: it reads the disk through the simulator's USB socket
(tavelo-sim --usb-socket PATH), changes a copy of it with mtools, writes the
blocks that changed back and syncs the disk's cache, as an operating system
does when a file is saved and the drive flushed. Saving code.py this way
stops the running program and runs the new one (auto-reload).

    tools/quello_usb.py --socket /tmp/board.sock put code.py
    tools/quello_usb.py --socket /tmp/board.sock put lib/helper.py /lib/helper.py
    tools/quello_usb.py --socket /tmp/board.sock ls /
    tools/quello_usb.py --socket /tmp/board.sock get boot_out.txt
    tools/quello_usb.py --socket /tmp/board.sock rm /old.py
    tools/quello_usb.py --socket /tmp/board.sock status

The requests on the socket are described in docs/usb-drive.md. Importing this
file gives the same pieces for scripts: UsbDisk (the requests) and Drive
(file operations through mtools).
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")
MAX_TRANSFER = 128  # sectors per READ or WRITE request


class UsbError(Exception):
    """The board refused a request (its sense, e.g. WRITE-PROTECTED) or went away."""

    def __init__(self, message, sense=None):
        super().__init__(message)
        self.sense = sense


class UsbDisk:
    """The board's mass-storage disk as a USB host reaches it."""

    def __init__(self, path, wait=0.0):
        deadline = time.monotonic() + wait
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError as e:
                self.sock.close()
                if time.monotonic() >= deadline:
                    raise UsbError(f"cannot reach the board at {path}: {e.strerror}") from None
                time.sleep(0.05)
        self.stream = self.sock.makefile("rwb")
        self.sector_size = 512
        # The socket is there from power-on, the device only once the
        # firmware has brought USB up (after boot.py): wait as a computer
        # waits for a device to enumerate.
        while True:
            try:
                self.status()
                break
            except UsbError as e:
                if e.sense != "NOT-CONNECTED" or time.monotonic() >= deadline:
                    self.close()
                    raise
                time.sleep(0.05)

    def close(self):
        self.stream.close()
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def request(self, line, payload=b""):
        """Sends one request; returns the words after OK, raises UsbError for ERR."""
        try:
            self.stream.write(line.encode() + b"\n" + payload)
            self.stream.flush()
            answer = self.stream.readline()
        except OSError as e:
            raise UsbError(f"the board went away: {e}") from None
        if not answer.endswith(b"\n"):
            raise UsbError("the board went away (reset or power-off)")
        words = answer.decode().split()
        if words[0] == "ERR":
            sense = words[1] if len(words) > 1 else "?"
            raise UsbError(f"{line.split()[0]} refused: {sense}", sense)
        return words[1:]

    def _payload(self, n):
        data = self.stream.read(n)
        if len(data) != n:
            raise UsbError("the board went away during a transfer")
        return data

    def status(self):
        """READY, WRITE-PROTECTED or NO-MEDIA."""
        return self.request("STATUS")[0]

    def capacity(self):
        sectors, size = (int(w) for w in self.request("CAPACITY"))
        self.sector_size = size
        return sectors, size

    def read(self, lba, count):
        out = bytearray()
        while count > 0:
            n = min(count, MAX_TRANSFER)
            length = int(self.request(f"READ {lba} {n}")[0])
            out += self._payload(length)
            lba += n
            count -= n
        return bytes(out)

    def write(self, lba, data):
        size = self.sector_size
        if len(data) % size:
            raise ValueError("writes are whole sectors")
        for at in range(0, len(data), MAX_TRANSFER * size):
            chunk = data[at:at + MAX_TRANSFER * size]
            self.request(f"WRITE {lba + at // size} {len(chunk)}", chunk)

    def sync(self):
        self.request("SYNC")

    def describe(self):
        n = int(self.request("DESCRIBE")[0])
        return [self.stream.readline().decode().rstrip("\n") for _ in range(n)]

    def detach(self):
        self.request("DETACH")

    def attach(self):
        self.request("ATTACH")


def partition_offset(mbr):
    """Byte offset of the first partition of a disk whose block 0 is a
    partition table (0 when it has none)."""
    if mbr[510:512] != b"\x55\xaa" or mbr[446 + 4] == 0:
        return 0
    return int.from_bytes(mbr[446 + 8:446 + 12], "little") * 512


def changed_runs(old, new, size, limit=MAX_TRANSFER):
    """(first sector, bytes) of each run of consecutive changed sectors."""
    runs = []
    start = None
    for i in range(len(new) // size):
        differs = old[i * size:(i + 1) * size] != new[i * size:(i + 1) * size]
        if differs and start is None:
            start = i
        if start is not None and (not differs or i - start == limit):
            runs.append((start, new[start * size:i * size]))
            start = i if differs else None
    if start is not None:
        runs.append((start, new[start * size:]))
    return runs


class Drive:
    """Files on the board's drive, changed as a computer changes them."""

    def __init__(self, disk):
        self.disk = disk

    def snapshot(self):
        """The whole disk as bytes (block 0 included)."""
        sectors, _ = self.disk.capacity()
        return self.disk.read(0, sectors)

    def _mtools(self, image, offset, *args):
        target = f"{image}@@{offset}"
        cmd = [args[0], "-i", target, *args[1:]]
        p = subprocess.run(cmd, capture_output=True, env=MTOOLS_ENV)
        if p.returncode != 0:
            raise UsbError(f"{args[0]} failed: {p.stderr.decode(errors='replace').strip()}")
        return p.stdout

    def read_only(self, *mtools_args):
        """Runs an mtools command on a fresh copy of the disk; its output."""
        with tempfile.TemporaryDirectory(prefix="usb_quello_") as tmp:
            image = os.path.join(tmp, "disk.img")
            data = self.snapshot()
            with open(image, "wb") as f:
                f.write(data)
            return self._mtools(image, partition_offset(data), *mtools_args)

    def change(self, *commands, sync=True):
        """Runs mtools commands (each a tuple) on a copy of the disk, writes
        the changed sectors back and syncs. Returns the runs written."""
        status = self.disk.status()
        if status == "WRITE-PROTECTED":
            raise UsbError("the drive is read-only to the computer now (Python may write it)",
                           "WRITE-PROTECTED")
        if status != "READY":
            raise UsbError(f"the drive is not ready: {status}", status)
        with tempfile.TemporaryDirectory(prefix="usb_quello_") as tmp:
            image = os.path.join(tmp, "disk.img")
            old = self.snapshot()
            with open(image, "wb") as f:
                f.write(old)
            offset = partition_offset(old)
            for command in commands:
                self._mtools(image, offset, *command)
            with open(image, "rb") as f:
                new = f.read()
        runs = changed_runs(old, new, self.disk.sector_size)
        for lba, data in runs:
            self.disk.write(lba, data)
        if sync:
            self.disk.sync()
        return runs

    def put(self, local, remote, sync=True):
        return self.change(("mcopy", "-o", local, "::" + remote), sync=sync)

    def put_bytes(self, data, remote, sync=True):
        with tempfile.NamedTemporaryFile(prefix="usb_quello_", delete=False) as f:
            f.write(data)
            local = f.name
        try:
            return self.put(local, remote, sync=sync)
        finally:
            os.unlink(local)

    def get(self, remote):
        return self.read_only("mtype", "::" + remote)

    def remove(self, remote, sync=True):
        return self.change(("mdel", "::" + remote), sync=sync)

    def mkdir(self, remote, sync=True):
        return self.change(("mmd", "::" + remote), sync=sync)

    def listing(self, remote="/"):
        return self.read_only("mdir", "-b", "::" + remote).decode(errors="replace")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--socket", required=True, help="the simulator's --usb-socket path")
    ap.add_argument("--wait", type=float, default=5.0,
                    help="seconds to wait for the board to come up (default 5)")
    sub = ap.add_subparsers(dest="command", required=True)
    p = sub.add_parser("put", help="save a file onto the drive")
    p.add_argument("local")
    p.add_argument("remote", nargs="?", help="path on the drive (default: the file's name in the root)")
    p = sub.add_parser("get", help="print a file of the drive, or copy it to LOCAL")
    p.add_argument("remote")
    p.add_argument("local", nargs="?")
    p = sub.add_parser("rm", help="delete a file")
    p.add_argument("remote")
    p = sub.add_parser("mkdir", help="make a directory")
    p.add_argument("remote")
    p = sub.add_parser("ls", help="list a directory")
    p.add_argument("remote", nargs="?", default="/")
    p = sub.add_parser("image", help="copy the whole disk (block 0 included) to a file")
    p.add_argument("local")
    sub.add_parser("status", help="the drive's state as the computer sees it")
    sub.add_parser("describe", help="the USB device: strings, functions, drive")
    sub.add_parser("detach", help="unplug the USB cable")
    sub.add_parser("attach", help="plug the USB cable in again")
    args = ap.parse_args()

    try:
        with UsbDisk(args.socket, wait=args.wait) as disk:
            drive = Drive(disk)
            if args.command == "put":
                remote = args.remote or "/" + os.path.basename(args.local)
                drive.put(args.local, remote)
            elif args.command == "get":
                data = drive.get(args.remote)
                if args.local:
                    with open(args.local, "wb") as f:
                        f.write(data)
                else:
                    sys.stdout.buffer.write(data)
            elif args.command == "rm":
                drive.remove(args.remote)
            elif args.command == "mkdir":
                drive.mkdir(args.remote)
            elif args.command == "ls":
                sys.stdout.write(drive.listing(args.remote))
            elif args.command == "image":
                with open(args.local, "wb") as f:
                    f.write(drive.snapshot())
            elif args.command == "status":
                print(disk.status())
            elif args.command == "describe":
                print("\n".join(disk.describe()))
            elif args.command == "detach":
                disk.detach()
            elif args.command == "attach":
                disk.attach()
    except UsbError as e:
        print(f"quello_usb: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
