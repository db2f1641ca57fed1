"""Volumes made by the engine's f_mkfs pass fsck.fat and read back in mtools:
the internal drive (248 sectors in partition 1, FAT12, one-sector clusters,
label QUELLO and the starter files), and a table of sizes, types, cluster
sizes and layouts with and without a partition table."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import fatlib as F

STARTER = [
    ["mkdir", "/.fseventsd"],
    ["write", "/.fseventsd/no_log", ""],
    ["write", "/.metadata_never_index", ""],
    ["write", "/.Trashes", ""],
    ["write", "/.Trash-1000", ""],
    ["mkdir", "/sd"],
    ["write", "/sd/placeholder.txt", b"SD cards mounted at /sd will hide this file from Python.\n".hex()],
    ["write", "/settings.toml", ""],
    ["write", "/code.py", b'print("Hello World!")\n'.hex()],
    ["mkdir", "/lib"],
]


def internal_drive(tool, tmp):
    img = os.path.join(tmp, "drive.img")
    F.blank_image(img, 249)
    F.write_mbr(img, 1, 248)
    mbr_before = F.boot_sector(img)
    F.must(F.run_tool(tool, img, [["mkfs", 7, 0], ["label", "QUELLO"]] + STARTER, part=1))
    assert F.boot_sector(img) == mbr_before, "the partition table was written"
    F.assert_fsck_clean(img, 1, 248, "internal drive")
    bs = F.boot_sector(img, 1)
    assert bs[54:62] == b"FAT12   ", bs[54:62]
    assert bs[13] == 1 and bs[16] == 2, (bs[13], bs[16])            # one-sector clusters, two FATs
    assert int.from_bytes(bs[19:21], "little") == 248
    assert bs[43:54] == b"QUELLO     ", bs[43:54]                    # label in the boot sector too
    label = subprocess.run(["mlabel", "-s", "-i", F.image_spec(img, 1), "::"], capture_output=True,
                           env=F.ENV, check=True).stdout.decode()
    assert label.strip() == "Volume label is QUELLO", label
    tree = F.mtools_tree(img, 1)
    assert tree["/code.py"] == b'print("Hello World!")\n', tree.get("/code.py")
    assert tree["/sd/placeholder.txt"].startswith(b"SD cards"), tree
    for name in ("/.fseventsd/no_log", "/.metadata_never_index", "/.Trashes", "/.Trash-1000", "/settings.toml"):
        assert tree[name] == b"", name
    assert tree["/lib"] is None and tree["/sd"] is None
    assert F.tool_tree(tool, img, part=1) == tree


# (sectors, sector size, mkfs option, cluster bytes, FAT type made (1/2/3), files written)
CASES = [
    (248, 512, 0x0F, 0, 1, 3),           # superfloppy form of the drive
    (2880, 512, 0x09, 0, 1, 5),
    (8400, 512, 0x09, 0, 2, 5),          # first FAT16 size
    (65536, 512, 0x07, 0, 2, 8),         # 32 MiB with a partition table
    (65536, 512, 0x09, 4096, 2, 8),
    (131072, 512, 0x0A, 0, 3, 8),        # FAT32 only, 64 MiB
    (270000, 512, 0x0A, 1024, 3, 4),
    (20000, 512, 0x09, 512, 2, 6),
    (1300000, 512, 0x07, 0, 3, 3),       # past 512 MiB FAT32 is preferred
]


def one_case(tool, tmp, sectors, ss, opt, au, want_type, nfiles):
    img = os.path.join(tmp, f"v{sectors}_{ss}_{opt}_{au}.img")
    F.blank_image(img, sectors, ss)
    files = [["write", f"/dir{i % 3}/File number {i}.bin", os.urandom(1000 * i + 7).hex()] for i in range(nfiles)]
    script = [["mkfs", opt, au], ["mkdir", "/dir0"], ["mkdir", "/dir1"], ["mkdir", "/dir2"],
              ["label", "Vol 1"]] + files + [["free"]]
    results = F.must(F.run_tool(tool, img, script, sector_size=ss))
    nfree, total, csize, got_ss, fstype = map(int, results[-1][1])
    assert fstype == want_type, (sectors, opt, fstype)
    assert got_ss == ss
    if au:
        assert csize * ss == au, (csize, au)
    offset = 0
    if not (opt & 0x08):
        mbr = F.boot_sector(img)
        assert mbr[510:512] == b"\x55\xaa"
        offset = int.from_bytes(mbr[446 + 8:446 + 12], "little")
        count = int.from_bytes(mbr[446 + 12:446 + 16], "little")
        assert offset + count == sectors, (offset, count)
        assert mbr[446 + 4] in (0x01, 0x04, 0x06, 0x0C)
    out = F.assert_fsck_clean(img, offset, None, f"{sectors} sectors opt {opt:#x}")
    used, ftotal = F.fsck_clusters(out)
    assert ftotal == total and ftotal - used == nfree, (used, ftotal, nfree, total)
    tree = F.mtools_tree(img, offset)
    assert F.tool_tree(tool, img) == tree, F.diff_trees(F.tool_tree(tool, img), tree)
    os.unlink(img)


def refused(tool, tmp):
    img = os.path.join(tmp, "small.img")
    F.blank_image(img, 20000)
    # FAT32 cannot be laid out on 10 MB; FAT16 then is.
    assert F.run_tool(tool, img, [["mkfs", 0x0A, 0]])[0] == ("err", 14, [])
    F.must(F.run_tool(tool, img, [["mkfs", 0x09, 0]]))
    # A cluster size that is not a power of two is refused.
    assert F.run_tool(tool, img, [["mkfs", 0x09, 3000]])[0] == ("err", 19, [])


def main():
    args = F.tool_arg()
    with tempfile.TemporaryDirectory() as tmp:
        internal_drive(args.tool, tmp)
        for case in CASES:
            one_case(args.tool, tmp, *case)
        refused(args.tool, tmp)
    print("ok")


if __name__ == "__main__":
    main()
