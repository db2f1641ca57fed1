"""Volumes made by mkfs.fat (FAT12/16/32, several cluster sizes, one or two
FATs, with and without a partition table) and filled by mtools (long and
non-ASCII names, fragmented files, a deep tree, deletions) read back by the
engine exactly as mtools extracts them; then the engine writes to them and
fsck.fat and mtools agree with it."""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import fatlib as F

# (FAT bits, sectors per cluster, FATs, size in KiB, partition offset in sectors)
MATRIX = [
    (12, 1, 2, 1440, 0),
    (12, 4, 1, 4096, 0),
    (12, 2, 2, 2048, 63),
    (16, 1, 2, 16384, 0),
    (16, 4, 1, 32768, 2048),
    (16, 16, 2, 65536, 0),
    (32, 1, 2, 40000, 0),
    (32, 8, 2, 300000, 2048),
    (32, 2, 1, 70000, 0),
]

NAMES = ["README.TXT", "readme2.txt", "Mixed Case Name.Text", "a.b.c.d", "settings.toml", "  lead",
         "Grüße aus Köln.txt", "日本語のファイル名.txt", "emoji 🐍 snake.py", "x" * 200 + ".long",
         "UPPER.lower", "file+with;odd=chars[1].dat", "ends.", "Ω.ω"]


def build_host_tree(rng, root):
    """Writes files into `root`; returns their paths relative to it."""
    paths = []
    os.makedirs(os.path.join(root, "deep"), exist_ok=True)
    d = os.path.join(root, "deep")
    for i in range(12):                      # a deep tree
        d = os.path.join(d, f"level {i} ünïcode")
        os.makedirs(d)
    with open(os.path.join(d, "bottom.txt"), "wb") as fh:
        fh.write(b"the bottom\n")
    for i, name in enumerate(NAMES):
        with open(os.path.join(root, name.rstrip(".")), "wb") as fh:
            fh.write(F.data_of(rng, rng.choice([0, 1, 511, 512, 513, 3000, 20000 + i])))
    many = os.path.join(root, "many")
    os.makedirs(many)
    for i in range(150):                     # a directory spanning several clusters
        with open(os.path.join(many, f"entry_{i:03d}_with_a_long_name.bin"), "wb") as fh:
            fh.write(F.data_of(rng, i))
    return paths


def fragment(img, offset, rng, tmp):
    """Interleaves small files, deletes every other one, then writes large
    files into the gaps, so that their chains are fragmented."""
    small = os.path.join(tmp, "small.bin")
    with open(small, "wb") as fh:
        fh.write(F.data_of(rng, 1500))
    F.mmd(img, "/frag", offset)
    for i in range(24):
        F.mcopy_in(img, small, f"/frag/s{i}", offset)
    for i in range(0, 24, 2):
        F.mdel(img, f"/frag/s{i}", offset)
    for i in range(3):
        big = os.path.join(tmp, f"big{i}.bin")
        with open(big, "wb") as fh:
            fh.write(F.data_of(rng, 9000 + 4000 * i))
        F.mcopy_in(img, big, f"/frag/big{i}.bin", offset)


def one(tool, tmp, bits, spc, nfats, kib, offset, rng):
    img = os.path.join(tmp, f"m{bits}_{spc}_{nfats}_{offset}.img")
    size = kib * 1024 + offset * 512
    F.blank_image(img, size // 512)
    args = ["mkfs.fat", "-F", str(bits), "-s", str(spc), "-f", str(nfats), "-n", "MATRIX", "-i", "1234abcd"]
    if offset:
        args += ["--offset", str(offset)]
        F.write_mbr(img, offset, kib * 2, 0x0C if bits == 32 else 0x06)
    subprocess.run(args + [img, str(kib)], check=True, capture_output=True, env=F.ENV)
    host = os.path.join(tmp, "host")
    subprocess.run(["rm", "-rf", host], check=True)
    os.makedirs(host)
    build_host_tree(rng, host)
    subprocess.run(["mcopy", "-s", "-i", F.image_spec(img, offset)] +
                   [os.path.join(host, n) for n in sorted(os.listdir(host))] + ["::/"],
                   check=True, capture_output=True, env=F.ENV)
    fragment(img, offset, rng, tmp)
    want = F.mtools_tree(img, offset)
    got = F.tool_tree(tool, img)           # auto-detects the partition
    assert got == want, f"{img}: " + "\n".join(F.diff_trees(got, want)[:20])
    (_, (label, vsn), _), = F.must(F.run_tool(tool, img, [["getlabel"]]))
    assert label == "MATRIX" and int(vsn) == 0x1234ABCD, (label, vsn)
    # The engine changes the volume; the host tools must agree with it.
    script = [["write", "/frag/big1.bin", F.data_of(rng, 7777).hex()],
              ["unlink", "/frag/big0.bin"],
              ["rename", "/Mixed Case Name.Text", "/deep/moved name.text"],
              ["mkdir", "/new dir"],
              ["write", "/new dir/Ünïcödé.bin", F.data_of(rng, 5000).hex()],
              ["append", "/README.TXT", b"appended".hex()],
              ["label", "CHANGED"], ["free"]]
    results = F.must(F.run_tool(tool, img, script))
    nfree = int(results[-1][1][0])
    out = F.assert_fsck_clean(img, offset, kib * 2, img)
    used, total = F.fsck_clusters(out)
    assert total - used == nfree, (total, used, nfree)
    want = F.mtools_tree(img, offset)
    got = F.tool_tree(tool, img)
    assert got == want, f"{img} after writes: " + "\n".join(F.diff_trees(got, want)[:20])
    label = subprocess.run(["mlabel", "-s", "-i", F.image_spec(img, offset), "::"], capture_output=True,
                           env=F.ENV, check=True).stdout.decode()
    assert "CHANGED" in label, label
    os.unlink(img)


def main():
    args = F.tool_arg()
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory() as tmp:
        for case in MATRIX:
            one(args.tool, tmp, *case, rng)
    print("ok")


if __name__ == "__main__":
    main()
