// tests/unit/fat/fat_corrupt_test.cpp: damaged volumes, one kind of damage at
// a time: boot-sector fields that must refuse the mount, FAT chains with
// cycles, free or out-of-range links and early ends, entries pointing
// outside the volume, and directory loops. Each gives an error, and nothing
// is read or written off the device.
#include "fat_helpers.h"

namespace {

struct Drive : Volume {
    Drive() : Volume(2000, FM_FAT | FM_SFD, 512) { disk.strict = true; }
};

TEST(FatCorrupt, NonsenseBootSectorsAreNotMounted) {
    struct Case {
        const char *what;
        unsigned offset, width;
        uint32_t value;
    } cases[] = {
        {"no signature", 510, 2, 0},
        {"no jump", 0, 1, 0},
        {"sector size", 11, 2, 1024},
        {"sector size 0", 11, 2, 0},
        {"cluster size 0", 13, 1, 0},
        {"cluster size 3", 13, 1, 3},
        {"no reserved sectors", 14, 2, 0},
        {"no FAT", 16, 1, 0},
        {"three FATs", 16, 1, 3},
        {"root entries not whole sectors", 17, 2, 100},
        {"no root entries", 17, 2, 0},
        {"more sectors than the disk", 19, 2, 2001},
        {"FAT of zero sectors", 22, 2, 0},  // and FAT32 fields of zero: no FAT
        {"FAT too small", 22, 2, 1},
        {"FATs fill the volume", 22, 2, 1000},
        {"media byte", 21, 1, 0x12},
    };
    for (const Case &c : cases) {
        Drive v;
        ASSERT_EQ(v.mounted, FR_OK);
        for (unsigned i = 0; i < c.width; i++) v.disk.poke(c.offset + i, uint8_t(c.value >> (8 * i)));
        EXPECT_EQ(remount(v), FR_NO_FILESYSTEM) << c.what;
        FIL f;
        EXPECT_EQ(f_open(v.get(), &f, "/x", FA_WRITE | FA_CREATE_NEW), FR_NO_FILESYSTEM) << c.what;
    }
    // FAT32: the root cluster and the version are checked.
    for (uint32_t root : {0u, 1u, 0x0FFFFFFFu}) {
        Volume v(70000, FM_FAT32 | FM_SFD);
        poke32(v.disk, 44, root);
        EXPECT_EQ(remount(v), FR_NO_FILESYSTEM) << root;
    }
}

TEST(FatCorrupt, BrokenChains) {
    struct Case {
        const char *what;
        int link;        // which link of the 4-cluster chain is changed (0: first cluster's)
        int to;          // -1: itself, -2: free, -3: past the volume, -4: end early, -5: bad cluster
        FRESULT read, unlink;
    } cases[] = {
        {"cycle", 2, -1, FR_OK, FR_INT_ERR},  // the read stays within the size: wrong data, no hang
        {"free link", 1, -2, FR_INT_ERR, FR_INT_ERR},
        {"past the volume", 0, -3, FR_INT_ERR, FR_INT_ERR},
        {"ends early", 1, -4, FR_INT_ERR, FR_OK},
        {"bad cluster", 2, -5, FR_INT_ERR, FR_INT_ERR},
    };
    for (const Case &c : cases) {
        Drive v;
        const std::string data = pattern(2000);
        ASSERT_EQ(write_file(v.get(), "/f.bin", data), FR_OK);
        const DWORD first = first_cluster(v.get(), "/f.bin");
        const DWORD at = first + DWORD(c.link);
        const DWORD value = c.to == -1 ? at : c.to == -2 ? 0 : c.to == -3 ? v->n_fatent + 5 : c.to == -4 ? 0xFFF : 0xFF7;
        poke_fat(v, at, value);
        ASSERT_EQ(remount(v), FR_OK);
        std::string got;
        EXPECT_EQ(read_file(v.get(), "/f.bin", &got), c.read) << c.what;
        FIL f;
        ASSERT_EQ(f_open(v.get(), &f, "/f.bin", FA_READ), FR_OK);
        DWORD map[32] = {32};
        f.cltbl = map;
        const FRESULT mapped = f_lseek(&f, CREATE_LINKMAP); // walks the whole chain: must end
        EXPECT_TRUE(mapped == FR_OK || mapped == FR_INT_ERR) << c.what;
        f_close(&f);
        EXPECT_EQ(f_unlink(v.get(), "/f.bin"), c.unlink) << c.what;
        EXPECT_EQ(list_dir(v.get(), "/"), (std::map<std::string, long>{})) << c.what; // the entry is gone
        EXPECT_EQ(f_mkdir(v.get(), "/after"), FR_OK) << c.what;                          // and the volume works
    }
}

TEST(FatCorrupt, EntriesPointingOutsideTheVolume) {
    Drive v;
    ASSERT_EQ(write_file(v.get(), "/file", "content"), FR_OK);
    ASSERT_EQ(write_file(v.get(), "/empty", ""), FR_OK);
    ASSERT_EQ(f_mkdir(v.get(), "/dir"), FR_OK);
    const uint64_t file = entry_byte(v.get(), "/file"), empty = entry_byte(v.get(), "/empty");
    FF_DIR d;
    ASSERT_EQ(f_opendir(v.get(), &d, "/"), FR_OK);
    FILINFO fno;
    uint64_t dir = 0;
    while (f_readdir(&d, &fno) == FR_OK && fno.fname[0]) dir = uint64_t(d.sect) * 512 + (d.dptr - 32) % 512;
    poke16(v.disk, file + 26, uint16_t(v->n_fatent + 100)); // first cluster past the volume
    poke32(v.disk, empty + 28, 5000);                       // a size without clusters
    poke16(v.disk, dir + 26, 0);                            // a directory without a cluster
    ASSERT_EQ(remount(v), FR_OK);
    std::string got;
    EXPECT_EQ(read_file(v.get(), "/file", &got), FR_INT_ERR);
    EXPECT_EQ(read_file(v.get(), "/empty", &got), FR_INT_ERR);
    EXPECT_EQ(f_opendir(v.get(), &d, "/dir"), FR_INT_ERR);
    EXPECT_EQ(f_chdir(v.get(), "/dir"), FR_INT_ERR);
    EXPECT_EQ(write_file(v.get(), "/dir/x", ""), FR_INT_ERR);
    // Such files can still be replaced and removed.
    EXPECT_EQ(write_file(v.get(), "/file", "new"), FR_OK);
    EXPECT_EQ(read_all(v.get(), "/file"), "new");
    EXPECT_EQ(f_unlink(v.get(), "/empty"), FR_OK);
    EXPECT_EQ(f_unlink(v.get(), "/dir"), FR_OK);
}

TEST(FatCorrupt, DirectoryLoopsEnd) {
    Drive v;
    ASSERT_EQ(f_mkdir(v.get(), "/a"), FR_OK);
    ASSERT_EQ(f_mkdir(v.get(), "/a/b"), FR_OK);
    for (int i = 0; i < 20; i++) ASSERT_EQ(write_file(v.get(), "/a/b/f" + std::to_string(i), ""), FR_OK);
    FF_DIR d;
    ASSERT_EQ(f_opendir(v.get(), &d, "/a/b"), FR_OK);
    const DWORD b = d.obj.sclust;
    ASSERT_EQ(f_opendir(v.get(), &d, "/a"), FR_OK);
    const DWORD a = d.obj.sclust;
    // b's ".." names b itself, and b's chain loops back to its start.
    const uint64_t b_dots = uint64_t(v->database + (b - 2)) * 512 + 32;
    poke16(v.disk, b_dots + 26, uint16_t(b));
    DWORD last = b;
    for (DWORD n = peek_fat(v, b); n < 0xFF8; n = peek_fat(v, n)) last = n;
    ASSERT_NE(last, b); // 22 entries: two clusters
    poke_fat(v, last, b);
    ASSERT_EQ(remount(v), FR_OK);
    FRESULT res;
    const auto names = list_dir(v.get(), "/a/b", &res); // ends at the 65,536-entry limit at most
    EXPECT_TRUE(res == FR_OK || res == FR_INT_ERR);
    EXPECT_GE(names.size(), 20u);
    ASSERT_EQ(f_chdir(v.get(), "/a/b"), FR_OK);
    char cwd[256];
    EXPECT_NE(f_getcwd(v.get(), cwd, sizeof cwd), FR_OK); // b is nowhere in its own "parent"
    // A directory may not move below itself, even through a damaged "..".
    poke16(v.disk, b_dots + 26, uint16_t(a));
    ASSERT_EQ(remount(v), FR_OK);
    EXPECT_EQ(f_rename(v.get(), "/a", "/a/b/a"), FR_INVALID_NAME);
}

} // namespace
