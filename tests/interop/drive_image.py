#!/usr/bin/env python3
"""The firmware's drive against dosfstools and mtools.

A drive made by the firmware passes fsck.fat -n and mlabel reads QUELLO;
files that mtools writes into the image (long and short names, a nested
directory, empty, binary and multi-cluster contents) are read back
byte-exact by a program on the simulator; files that program writes are
read back byte-exact by mtools, and the volume still passes fsck.fat.

Run: drive_image.py --sim PATH/tavelo-sim
"""
import argparse
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system"))
import drive_sim  # noqa: E402

# (path on the drive, size) of the files each side writes; the contents come
# from a seeded generator both sides can rebuild.
FILES = [
    ("/a.txt", 0),
    ("/Mixed Case Name.dat", 700),
    ("/UPPER.BIN", 513),
    ("/dir one/nested/deep file with a long name.bin", 5000),
    ("/dir one/x", 1),
    ("/été.txt", 64),
]


def data_for(index, size):
    rng = random.Random(1000 + index)
    return bytes(rng.getrandbits(8) for _ in range(size))


def py_bytes(data):
    """A Python bytes literal of `data` that the simulator's parser reads."""
    return "b'" + "".join("\\x%02x" % b for b in data) + "'"


def check(ok, what):
    if not ok:
        raise AssertionError(what)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    sim = ap.parse_args().sim
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "flash.img")
        volume = os.path.join(tmp, "volume.img")

        # The firmware's drive.
        status, out = drive_sim.run_program(sim, image, "pass\n")
        check(status == 0, f"first run ended with {status}: {out}")
        drive_sim.extract_volume(image, volume)
        rc, report = drive_sim.fsck(volume)
        check(rc == 0, f"fsck.fat on the new drive: {report}")
        check(drive_sim.mlabel(volume) == "Volume label is QUELLO", "label")

        # mtools writes, the firmware reads.
        for d in ("/dir one", "/dir one/nested"):
            drive_sim.mtools("mmd", "-i", volume, "::" + d)
        for i, (path, size) in enumerate(FILES):
            drive_sim.mcopy_in(volume, data_for(i, size), path)
        with open(volume, "rb") as src, open(image, "r+b") as dst:
            dst.write(src.read())
        program = "import os\n"
        for i, (path, size) in enumerate(FILES):
            program += f"print({path!r}, open({path!r}, 'rb').read() == {py_bytes(data_for(i, size))})\n"
        status, out = drive_sim.run_program(sim, image, program, timeout=120)
        expect = "".join(f"{path} True\n" for path, _ in FILES)
        check(status == 0 and out == expect, f"the firmware read mtools' files:\n{out}")

        # The firmware writes, mtools reads.
        program = "import os\nos.mkdir('/made')\nos.mkdir('/made/by firmware')\n"
        for i, (path, size) in enumerate(FILES):
            target = "/made/by firmware/" + path.rsplit("/", 1)[1]
            program += (f"with open({target!r}, 'wb') as f:\n"
                        f"    f.write({py_bytes(data_for(100 + i, size))})\n")
        status, out = drive_sim.run_program(sim, image, program, timeout=120)
        check(status == 0, f"the firmware's writes ended with {status}: {out}")
        drive_sim.extract_volume(image, volume)
        rc, report = drive_sim.fsck(volume)
        check(rc == 0, f"fsck.fat after the firmware wrote: {report}")
        for i, (path, size) in enumerate(FILES):
            target = "/made/by firmware/" + path.rsplit("/", 1)[1]
            check(drive_sim.mread(volume, target) == data_for(100 + i, size), f"mtools read {target}")
        # What mtools wrote is still there after the firmware's writes.
        for i, (path, size) in enumerate(FILES):
            check(drive_sim.mread(volume, path) == data_for(i, size), f"kept {path}")
    print("ok")


if __name__ == "__main__":
    main()
