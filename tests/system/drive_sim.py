"""Helpers of the drive tests: the simulator's flash image and the internal
drive inside it, programs run on the drive, and the drive's volume as host
tools see it.

Layout of the image (the OSPI flash): the drive's 248 blocks of 512 bytes are
flash blocks 0 to 247, which the firmware presents behind a synthesized
partition table as device blocks 1 to 248, so the FAT volume starts at image
offset 0; page 31 (the next 4 KiB) is the flash layer's scratch page, and the
128 KiB page after that its write-back journal.
"""
import os
import subprocess
import tempfile

DRIVE_BLOCKS = 248
DRIVE_BYTES = DRIVE_BLOCKS * 512
AREA_BYTES = 128 * 1024       # the drive and its scratch page
JOURNAL_BYTES = 128 * 1024    # the page after the area

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")
SANITIZER_ENV = dict(os.environ, ASAN_OPTIONS="detect_stack_use_after_return=0:detect_leaks=0")


def run_program(sim, image, source, timeout=60, args=()):
    """Runs `source` on the drive of `image`; returns (status, stdout text)."""
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(source)
        path = f.name
    try:
        p = subprocess.run([sim, "--flash", image, *args, "--exec", path], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=timeout, env=SANITIZER_ENV)
        return p.returncode, p.stdout.decode(errors="replace").replace("\r\n", "\n")
    finally:
        os.unlink(path)


def image_bytes(image, start, length):
    with open(image, "rb") as f:
        f.seek(start)
        return f.read(length)


def extract_volume(image, out):
    """Writes the drive's FAT volume (the partition) to `out`."""
    with open(out, "wb") as f:
        f.write(image_bytes(image, 0, DRIVE_BYTES))
    return out


def fsck(volume):
    """(exit status, output) of fsck.fat -n on a volume file."""
    p = subprocess.run(["fsck.fat", "-n", volume], capture_output=True, env=MTOOLS_ENV)
    return p.returncode, (p.stdout + p.stderr).decode(errors="replace")


def mtools(*args, check=True):
    p = subprocess.run(list(args), capture_output=True, env=MTOOLS_ENV)
    if check and p.returncode != 0:
        raise AssertionError(f"{args[0]} failed: {p.stderr.decode(errors='replace')}")
    return p.stdout


def mread(volume, path):
    """The bytes of `path` on the volume, read by mtools."""
    return mtools("mtype", "-i", volume, "::" + path)


def mlabel(volume):
    return mtools("mlabel", "-s", "-i", volume, "::").decode().strip()


def mcopy_in(volume, data, path):
    """Writes `data` as `path` on the volume with mtools."""
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(data)
        local = f.name
    try:
        mtools("mcopy", "-o", "-i", volume, local, "::" + path)
    finally:
        os.unlink(local)


def root_entries(volume):
    """The short directory entries of the volume's root (a FAT12/16 volume):
    (name, attribute, write time, write date), long-name and deleted entries
    left out."""
    with open(volume, "rb") as f:
        boot = f.read(512)
        bps = int.from_bytes(boot[11:13], "little")
        reserved = int.from_bytes(boot[14:16], "little")
        fats = boot[16]
        root_count = int.from_bytes(boot[17:19], "little")
        fat_sectors = int.from_bytes(boot[22:24], "little")
        f.seek((reserved + fats * fat_sectors) * bps)
        root = f.read(root_count * 32)
    entries = []
    for i in range(0, len(root), 32):
        e = root[i:i + 32]
        if e[0] == 0:
            break
        if e[0] == 0xE5 or e[11] == 0x0F:
            continue
        entries.append((e[0:11].decode("latin-1"), e[11], int.from_bytes(e[22:24], "little"),
                        int.from_bytes(e[24:26], "little")))
    return entries
