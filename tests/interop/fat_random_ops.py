"""Seeded random sequences of engine operations (write, append, write at an
offset, truncate, mkdir, unlink, rename) checked step by step against an
in-memory model of the volume; at the end fsck.fat finds the volume clean,
mtools extracts exactly the model, and the free space the engine reports is
fsck.fat's. A last phase fills the volume to the brim."""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import fatlib as F

FR_NO_FILE, FR_NO_PATH, FR_DENIED, FR_EXIST = 4, 5, 7, 8

NAMES = ["a.txt", "B.TXT", "long name number one.data", "Ünïcödé.bin", "x", "settings.toml",
         "dir-ish.d", "mixedCase.Py", "ends with space .txt", "日本.txt", "z" * 120, "Ω"]


class Model:
    def __init__(self):
        self.tree = {}  # path -> bytes, or None for a directory

    def key(self, path):
        return path.lower()

    def find(self, path):
        k = self.key(path)
        for p in self.tree:
            if self.key(p) == k:
                return p
        return None

    def parent_ok(self, path):
        parent = path.rsplit("/", 1)[0]
        return parent == "" or (self.find(parent) is not None and self.tree[self.find(parent)] is None)

    def children(self, d):
        return [p for p in self.tree if p.startswith(d + "/")]

    def dirs(self):
        return [""] + [p for p, v in self.tree.items() if v is None]

    def files(self):
        return [p for p, v in self.tree.items() if v is not None]


def random_op(rng, m):
    """An operation, and what the engine must answer: (script line, expected
    error or None, model update)."""
    kind = rng.choice(["write"] * 4 + ["append", "writeat", "truncate", "mkdir", "unlink", "rename", "rmdir"])
    d = rng.choice(m.dirs())
    path = f"{d}/{rng.choice(NAMES)}"
    if kind in ("append", "writeat", "truncate", "unlink") and m.files() and rng.random() < 0.8:
        path = rng.choice(m.files())
    if kind == "rmdir":
        kind, path = "unlink", rng.choice(m.dirs()[1:] or ["/nodir"])
    exist = m.find(path)
    if not m.parent_ok(path):
        return ["write", path, "00"], FR_NO_PATH, None
    if kind == "write":
        data = F.data_of(rng, rng.choice([0, 1, 100, 511, 512, 513, 2048, 5000, 17000]))
        if exist is not None and m.tree[exist] is None:
            return ["write", path, data.hex()], FR_DENIED, None
        target = exist or path
        return ["write", path, data.hex()], None, lambda: m.tree.__setitem__(target, data)
    if kind == "append":
        data = F.data_of(rng, rng.choice([1, 300, 4000]))
        if exist is not None and m.tree[exist] is None:
            return ["append", path, data.hex()], FR_DENIED, None
        target = exist or path
        return ["append", path, data.hex()], None, lambda: m.tree.__setitem__(target, (m.tree.get(target) or b"") + data)
    if kind == "writeat":
        if exist is None or m.tree[exist] is None:
            return None
        old = m.tree[exist]
        at = rng.randrange(0, len(old) + 3000)
        data = F.data_of(rng, rng.choice([1, 700, 3000]))
        new = old.ljust(at, b"\0")[:at] + data + old[at + len(data):]
        return ["writeat", path, at, data.hex()], None, lambda: m.tree.__setitem__(exist, new)
    if kind == "truncate":
        if exist is None:
            return ["truncate", path, 0], FR_NO_FILE, None
        if m.tree[exist] is None:
            return ["truncate", path, 0], FR_NO_FILE, None
        at = rng.randrange(0, len(m.tree[exist]) + 1)
        return ["truncate", path, at], None, lambda: m.tree.__setitem__(exist, m.tree[exist][:at])
    if kind == "mkdir":
        if exist is not None:
            return ["mkdir", path], FR_EXIST, None
        return ["mkdir", path], None, lambda: m.tree.__setitem__(path, None)
    if kind == "unlink":
        if exist is None:
            return ["unlink", path], FR_NO_FILE, None
        if m.tree[exist] is None and m.children(exist):
            return ["unlink", path], FR_DENIED, None
        return ["unlink", path], None, lambda: m.tree.pop(exist)
    # rename a file or a directory to another name in another directory
    if exist is None:
        return ["rename", path, "/elsewhere"], FR_NO_FILE, None
    nd = rng.choice(m.dirs())
    new = f"{nd}/{rng.choice(NAMES)}"
    if m.tree[exist] is None and (nd + "/").startswith(exist + "/"):
        return None  # into itself: checked in the unit tests
    other = m.find(new)
    if other is not None and other != exist:
        return ["rename", path, new], FR_EXIST, None

    def apply():
        moved = {p: v for p, v in m.tree.items() if p == exist or p.startswith(exist + "/")}
        for p in moved:
            m.tree.pop(p)
        for p, v in moved.items():
            m.tree[new + p[len(exist):]] = v
    return ["rename", path, new], None, apply


def run_sequence(tool, img, rng, steps, offset=0):
    m = Model()
    done = 0
    while done < steps:
        batch, expect = [], []
        while len(batch) < 40:
            op = random_op(rng, m)
            if op is None:
                continue
            line, err, update = op
            batch.append(line)
            expect.append(err)
            if update:
                update()
            done += 1
        results = F.run_tool(tool, img, batch)
        for line, err, r in zip(batch, expect, results):
            want = ("ok",) if err is None else ("err", err)
            assert r[:len(want)] == want, f"{line[:3]}: got {r[:2]}, model says {want}"
        got = F.tool_tree(tool, img)
        want_tree = {p: v for p, v in m.tree.items()}
        assert got == want_tree, "\n".join(F.diff_trees(got, want_tree)[:20])
    return m


def check_against_host(tool, img, m, offset=0, size=None):
    out = F.assert_fsck_clean(img, offset, size, img)
    host = F.mtools_tree(img, offset)
    assert host == m.tree, "\n".join(F.diff_trees(host, m.tree)[:20])
    (_, fields, _), = F.must(F.run_tool(tool, img, [["free"]]))
    used, total = F.fsck_clusters(out)
    assert int(fields[0]) == total - used and int(fields[1]) == total, (fields, used, total)


def fill_up(tool, img, rng, m):
    """Writes until the volume is full: the last write is short, nothing is
    lost or cross-linked, and a file still fits nowhere."""
    (_, fields, _), = F.must(F.run_tool(tool, img, [["free"]]))
    room = int(fields[0]) * int(fields[2]) * int(fields[3])
    results = F.must(F.run_tool(tool, img, [["fill", f"/filler{i}.bin", room // 2 + 1000, i] for i in range(3)]))
    written = [int(r[1][0]) for r in results]
    assert sum(written) <= room and written[0] == room // 2 + 1000 and written[-1] == 0, (written, room)
    (_, fields, _), = F.must(F.run_tool(tool, img, [["free"]]))
    assert int(fields[0]) == 0, fields
    got = F.tool_tree(tool, img)
    for i, n in enumerate(written):
        m.tree[f"/filler{i}.bin"] = got[f"/filler{i}.bin"]
        assert len(got[f"/filler{i}.bin"]) == n
    # A new directory needs a cluster: refused, the volume stays consistent.
    assert F.run_tool(tool, img, [["mkdir", "/no room"]])[0] == ("err", FR_DENIED, [])


def main():
    args = F.tool_arg()
    with tempfile.TemporaryDirectory() as tmp:
        # (image sectors, how it is made, steps)
        for n, (sectors, make, steps) in enumerate([(2880, "ours", 240), (32768, "mkfs16", 200),
                                                     (140000, "mkfs32", 160)]):
            rng = random.Random(args.seed * 100 + n)
            img = os.path.join(tmp, f"r{n}.img")
            F.blank_image(img, sectors)
            if make == "ours":
                F.must(F.run_tool(args.tool, img, [["mkfs", 0x09, 0]]))
            else:
                subprocess.run(["mkfs.fat", "-F", make[-2:], "-s", "1", img], check=True, capture_output=True)
            m = run_sequence(args.tool, img, rng, steps)
            check_against_host(args.tool, img, m)
            fill_up(args.tool, img, rng, m)
            check_against_host(args.tool, img, m)
            os.unlink(img)
    print("ok")


if __name__ == "__main__":
    main()
