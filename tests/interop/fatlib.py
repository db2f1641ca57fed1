"""Helpers of the FAT interop tests: drive fat-tool, make images with
dosfstools, read and write them with mtools, check them with fsck.fat."""
import os
import random
import subprocess
import tempfile

# mtools reads and writes long names in the locale's encoding.
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")


class ToolError(Exception):
    pass


def run_tool(tool, img, lines, part=None, sector_size=None):
    """Runs script lines (lists of fields) and returns the result of each
    command: ("ok", [fields], [ent lines]) or ("err", code, [])."""
    args = [tool, img]
    if part is not None:
        args += ["--part", str(part)]
    if sector_size is not None:
        args += ["--sector-size", str(sector_size)]
    script = "".join("\t".join(str(f) for f in line) + "\n" for line in lines)
    p = subprocess.run(args, input=script.encode(), capture_output=True, env=ENV)
    if p.returncode != 0:
        raise ToolError(f"fat-tool exited {p.returncode}: {p.stderr.decode(errors='replace')}")
    results, ents = [], []
    for raw in p.stdout.decode().split("\n"):
        if not raw:
            continue
        f = raw.split("\t")
        if f[0] == "ent":
            ents.append(f[1:])
        elif f[0] == "ok":
            results.append(("ok", f[1:], ents))
            ents = []
        else:
            results.append(("err", int(f[1]) if f[1].isdigit() else f[1], []))
            ents = []
    if len(results) != len(lines):
        raise ToolError(f"{len(lines)} commands, {len(results)} results:\n{p.stdout.decode()}")
    return results


def must(results):
    for i, r in enumerate(results):
        if r[0] != "ok":
            raise ToolError(f"command {i} failed: {r}")
    return results


def tool_tree(tool, img, part=None):
    """{path: bytes or None for a directory} as the engine sees the volume."""
    (_, _, ents), = must(run_tool(tool, img, [["tree"]], part=part))
    tree = {}
    for kind, _size, path, *data in ents:
        tree[path] = None if kind == "D" else bytes.fromhex(data[0])
    return tree


def image_spec(img, offset_sectors=0):
    return f"{img}@@{offset_sectors * 512}" if offset_sectors else img


def mtools_tree(img, offset_sectors=0):
    """{path: bytes or None} as mtools extracts the volume."""
    with tempfile.TemporaryDirectory() as out:
        entries = subprocess.run(["mdir", "-i", image_spec(img, offset_sectors), "-b", "-/", "::/"],
                                 capture_output=True, env=ENV)
        if entries.returncode == 0 and entries.stdout.strip():
            subprocess.run(["mcopy", "-s", "-n", "-m", "-i", image_spec(img, offset_sectors), "::/*", out],
                           check=True, capture_output=True, env=ENV)
        tree = {}
        for root, dirs, files in os.walk(out):
            rel = "/" + os.path.relpath(root, out) if root != out else ""
            for d in dirs:
                tree[f"{rel}/{d}"] = None
            for fn in files:
                with open(os.path.join(root, fn), "rb") as fh:
                    tree[f"{rel}/{fn}"] = fh.read()
        return tree


def fsck(img, offset_sectors=0, size_sectors=None):
    """(exit code, output) of fsck.fat -n -v on the volume (copied out of a
    partitioned image first)."""
    path = img
    tmp = None
    if offset_sectors:
        tmp = tempfile.NamedTemporaryFile(delete=False)
        with open(img, "rb") as fh:
            fh.seek(offset_sectors * 512)
            data = fh.read(size_sectors * 512 if size_sectors else -1)
        tmp.write(data)
        tmp.close()
        path = tmp.name
    try:
        p = subprocess.run(["fsck.fat", "-n", "-v", path], capture_output=True, env=ENV)
        return p.returncode, p.stdout.decode(errors="replace") + p.stderr.decode(errors="replace")
    finally:
        if tmp:
            os.unlink(tmp.name)


def fsck_clusters(output):
    """(used, total) clusters from fsck.fat's summary line."""
    last = [l for l in output.splitlines() if " files, " in l][-1]
    used, total = last.split(" files, ")[1].split(" clusters")[0].split("/")
    return int(used), int(total)


def assert_fsck_clean(img, offset_sectors=0, size_sectors=None, what=""):
    rc, out = fsck(img, offset_sectors, size_sectors)
    # -v prints the layout; anything past the summary of checks is a complaint.
    complaints = [l for l in out.splitlines() if is_complaint(l)]
    if rc != 0 or complaints:
        raise AssertionError(f"fsck.fat {what} exit {rc}:\n{out}")
    return out


def is_complaint(line):
    benign = ("fsck.fat ", "Checking", "Boot sector contents", "System ID", "Media byte", "bytes per",
              "reserved sector", "First FAT", "FATs,", "bytes per FAT", "Root directory", "root directory",
              "Data area", "data clusters", "sectors/track", "hidden sectors", "sectors total", " files, ",
              "Volume ID", "Volume label", "Reclaiming", "Starting check", "Unused clusters", "FAT32 ")
    return bool(line.strip()) and not any(b in line for b in benign)


def blank_image(path, sectors, sector_size=512):
    with open(path, "wb") as fh:
        fh.truncate(sectors * sector_size)


def write_mbr(path, start, count, ptype=0x06):
    """A partition table with one entry, as the firmware presents the drive."""
    with open(path, "r+b") as fh:
        mbr = bytearray(512)
        e = 446
        mbr[e + 1:e + 4] = b"\xff\xff\xff"
        mbr[e + 4] = ptype
        mbr[e + 5:e + 8] = b"\xff\xff\xff"
        mbr[e + 8:e + 12] = start.to_bytes(4, "little")
        mbr[e + 12:e + 16] = count.to_bytes(4, "little")
        mbr[510:512] = b"\x55\xaa"
        fh.write(mbr)


def boot_sector(path, offset_sectors=0):
    with open(path, "rb") as fh:
        fh.seek(offset_sectors * 512)
        return fh.read(512)


def mcopy_in(img, local, remote, offset_sectors=0):
    subprocess.run(["mcopy", "-o", "-i", image_spec(img, offset_sectors), local, "::" + remote],
                   check=True, capture_output=True, env=ENV)


def mmd(img, remote, offset_sectors=0):
    subprocess.run(["mmd", "-i", image_spec(img, offset_sectors), "::" + remote], check=True,
                   capture_output=True, env=ENV)


def mdel(img, remote, offset_sectors=0):
    subprocess.run(["mdel", "-i", image_spec(img, offset_sectors), "::" + remote], check=True,
                   capture_output=True, env=ENV)


def data_of(rng, n):
    return bytes(rng.getrandbits(8) for _ in range(n))


def tool_arg():
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--seed", type=int, default=1)
    return ap.parse_args()


def diff_trees(a, b):
    lines = []
    for k in sorted(set(a) | set(b)):
        if k not in a:
            lines.append(f"only in second: {k}")
        elif k not in b:
            lines.append(f"only in first: {k}")
        elif a[k] != b[k]:
            la = "dir" if a[k] is None else len(a[k])
            lb = "dir" if b[k] is None else len(b[k])
            lines.append(f"differs: {k} ({la} vs {lb})")
    return lines
