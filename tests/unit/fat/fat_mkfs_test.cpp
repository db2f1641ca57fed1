// tests/unit/fat/fat_mkfs_test.cpp: f_mkfs: the internal drive's layout, the
// FAT type and cluster size chosen for each size, explicit cluster sizes,
// partition tables, and the formats that cannot be made.
#include "fat_helpers.h"

namespace {

// Reads two bytes, low byte first, as boot sectors and partition tables store them: 0x55, 0xAA at
// 510 gives 0xAA55.
uint16_t bs16(const std::vector<uint8_t> &s, unsigned at) { return uint16_t(s[at] | s[at + 1] << 8); }

TEST(FatMkfs, InternalDriveIsFat12WithOneSectorClusters) {
    // The drive: a partition table in sector 0, the volume in sectors 1-248.
    Volume v(249, 0);
    // The first table entry starts at byte 446, with the type at +4, the start sector at +8 and
    // the sector count at +12. The last two are 32-bit little-endian fields, but 1 and 248 fit in
    // their low bytes.
    std::vector<uint8_t> mbr(512, 0);
    mbr[446 + 4] = 0x06;
    mbr[446 + 8] = 1;
    mbr[446 + 12] = 248;
    mbr[510] = 0x55, mbr[511] = 0xAA;
    v.disk.write(0, mbr.data());
    // Set after the test's own write of sector 0, so that only the engine's writes can count as
    // stray.
    v.disk.protect_below = 1; // the table is never written
    // With a partition number set, f_mkfs formats the area that entry 1 describes and makes no new
    // table.
    v->part = 1;
    std::vector<uint8_t> work(512);
    ASSERT_EQ(f_mkfs(v.get(), FM_ANY, 0, work.data(), 512), FR_OK);
    ASSERT_EQ(f_setlabel(v.get(), "QUELLO"), FR_OK); // mounts again by itself
    EXPECT_EQ(v.disk.stray, 0u);
    EXPECT_EQ(v.disk.sector(0), mbr);
    EXPECT_EQ(v->fs_type, FS_FAT12);
    EXPECT_EQ(v->volbase, 1u);
    EXPECT_EQ(v->volsize, 248u);
    EXPECT_EQ(v->csize, 1);
    EXPECT_EQ(v->n_fats, 2);
    // A directory entry is 32 bytes, so 128 of them fill exactly 8 sectors.
    EXPECT_EQ(v->n_rootdir, 128);
    // The 237 clusters and two reserved entries make 239 FAT entries; at 12 bits each they take
    // 359 bytes and fit one sector.
    EXPECT_EQ(v->fsize, 1u);
    EXPECT_EQ(v->n_fatent - 2, 237u); // 248 - boot - 2 FATs - 8 root sectors
    const std::vector<uint8_t> bs = v.disk.sector(1);
    EXPECT_EQ(std::string(bs.begin() + 54, bs.begin() + 62), "FAT12   ");
    EXPECT_EQ(std::string(bs.begin() + 43, bs.begin() + 54), "QUELLO     ");
    EXPECT_EQ(bs16(bs, 510), 0xAA55);
    EXPECT_EQ(bs[21], 0xF8);
    EXPECT_EQ(peek32(v.disk, 512 + 28), 1u); // hidden sectors: the partition's start
    EXPECT_EQ(peek32(v.disk, 512 + 39), TEST_VOLID);
    char label[34];
    ASSERT_EQ(f_getlabel(v.get(), label, nullptr), FR_OK);
    EXPECT_STREQ(label, "QUELLO");
    EXPECT_EQ(free_clusters(v.get()), 237u);
}

// One format request and its expected outcome. au is the cluster size in bytes, 0 leaving the
// choice to f_mkfs, while csize counts sectors: au 8192 gives csize 16.
struct TypeCase {
    LBA_t sectors;
    BYTE opt;
    DWORD au;
    BYTE type;   // 0: FR_MKFS_ABORTED
    WORD csize;
};

class FatMkfsType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(FatMkfsType, TypeAndClusterFollowTheSize) {
    const TypeCase c = GetParam();
    Volume v(c.sectors, c.opt, c.au);
    // An aborted format leaves no volume to look at, so the case ends before the checks that need
    // a mount.
    if (c.type == 0) {
        EXPECT_EQ(v.mkfs, FR_MKFS_ABORTED);
        return;
    }
    ASSERT_EQ(v.mkfs, FR_OK);
    ASSERT_EQ(v.mounted, FR_OK);
    EXPECT_EQ(v->fs_type, c.type);
    EXPECT_EQ(v->csize, c.csize);
    const DWORD clusters = v->n_fatent - 2;
    // The cluster count alone decides how a volume's FAT is read: up to 4084 is FAT12, up to 65524
    // is FAT16, more is FAT32. A format on the wrong side of a limit would be mounted as another
    // type.
    EXPECT_LE(clusters, c.type == FS_FAT12 ? 4084u : c.type == FS_FAT16 ? 65524u : 0x0FFFFFF5u);
    if (c.type != FS_FAT12) {
        EXPECT_GT(clusters, c.type == FS_FAT16 ? 4084u : 65524u);
    }
    EXPECT_EQ(free_clusters(v.get()), clusters - (c.type == FS_FAT32 ? 1 : 0)); // FAT32's root takes one
    if (!(c.opt & FM_SFD)) {
        EXPECT_GT(v->volbase, 0u); // inside the new partition
    }
    EXPECT_EQ(write_file(v.get(), "/check.txt", "data"), FR_OK);
    EXPECT_EQ(remount(v), FR_OK);
    EXPECT_EQ(read_all(v.get(), "/check.txt"), "data");
}

// 8399 and 8400 sit on either side of a switch: four-sector clusters give at most 2,099, which is
// FAT12, and two-sector clusters give about 4,200, which is FAT16. 20000 sectors cannot reach
// 65,525 clusters even at one sector each, so FAT32 is refused.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FatMkfsType,
    ::testing::Values(TypeCase{248, FM_ANY | FM_SFD, 0, FS_FAT12, 1},
                      TypeCase{8399, FM_FAT | FM_SFD, 0, FS_FAT12, 4},
                      TypeCase{8400, FM_FAT | FM_SFD, 0, FS_FAT16, 2},
                      TypeCase{65536, FM_ANY | FM_SFD, 0, FS_FAT16, 4},
                      TypeCase{65536, FM_ANY, 0, FS_FAT16, 4},
                      TypeCase{131072, FM_FAT32 | FM_SFD, 0, FS_FAT32, 1},
                      TypeCase{2097153, FM_ANY | FM_SFD, 0, FS_FAT32, 8},  // FAT32 preferred past 512 MiB
                      TypeCase{2097153, FM_FAT | FM_SFD, 0, FS_FAT16, 64},
                      TypeCase{5000000, FM_FAT | FM_SFD, 0, 0, 0},          // too big for FAT16: retry FAT32
                      TypeCase{5000000, FM_FAT32 | FM_SFD, 0, FS_FAT32, 8},
                      TypeCase{20000, FM_FAT32 | FM_SFD, 0, 0, 0},          // too small for FAT32
                      TypeCase{20000, FM_FAT | FM_SFD, 8192, FS_FAT12, 16},
                      TypeCase{70000, FM_FAT | FM_SFD, 512, 0, 0},          // 69,000 clusters: not FAT16
                      TypeCase{200000, FM_ANY | FM_SFD, 512, FS_FAT32, 1}),
    [](const ::testing::TestParamInfo<TypeCase> &info) {
        // GoogleTest needs unique names made of letters, digits and underscores. All three inputs
        // go in because some cases share a size and differ only in opt or au.
        const TypeCase &c = info.param;
        return "sectors" + std::to_string(c.sectors) + "_opt" + std::to_string(c.opt) + "_au" + std::to_string(c.au);
    });

TEST(FatMkfs, RefusesBadParameters) {
    // FM_SFD alone names no FAT type, 3000 is not a power of two, 256 is less than a sector, and
    // 128 KiB is 256 sectors, too many for the boot sector's one-byte cluster size.
    struct Case {
        BYTE opt;
        DWORD au;
        FRESULT want;
    } cases[] = {{FM_SFD, 0, FR_INVALID_PARAMETER}, {FM_ANY, 3000, FR_INVALID_PARAMETER},
                 {FM_ANY, 256, FR_INVALID_PARAMETER}, {FM_ANY, 128 * 1024, FR_INVALID_PARAMETER}};
    for (const Case &c : cases) {
        Volume v(4000, 0);
        EXPECT_EQ(f_mkfs(v.get(), c.opt, c.au, nullptr, 0), c.want) << int(c.opt) << " " << c.au;
    }
    Volume v(4000, 0);
    v->part = 1; // no partition table on the disk
    EXPECT_EQ(f_mkfs(v.get(), FM_ANY, 0, nullptr, 0), FR_MKFS_ABORTED);
    // Back to the whole disk, so that write protection is the only reason left to refuse.
    v->part = 0;
    v.disk.status = STA_PROTECT;
    EXPECT_EQ(f_mkfs(v.get(), FM_ANY, 0, nullptr, 0), FR_WRITE_PROTECTED);
}

TEST(FatMkfs, NewPartitionTableCoversTheDisk) {
    Volume v(65536, FM_FAT);
    ASSERT_EQ(v.mkfs, FR_OK);
    const std::vector<uint8_t> mbr = v.disk.sector(0);
    EXPECT_EQ(bs16(mbr, 510), 0xAA55);
    EXPECT_EQ(mbr[446 + 4], 0x04); // FAT16 under 32 MiB
    EXPECT_EQ(peek32(v.disk, 446 + 8), 63u);
    // The partition gets all sectors after the first 63: 65536 - 63 = 65473. That is below the
    // 65536 sectors of 32 MiB, hence type 0x04 above.
    EXPECT_EQ(peek32(v.disk, 446 + 12), 65536u - 63);
    EXPECT_EQ(v->volbase, 63u);
    // An existing table is kept: format partition 1 again in place.
    v->part = 1;
    // Guards the table and the gap up to the partition's first sector while the volume is
    // formatted again.
    v.disk.protect_below = 63;
    EXPECT_EQ(f_mkfs(v.get(), FM_FAT, 0, nullptr, 0), FR_OK); // the window serves as work buffer
    EXPECT_EQ(v.disk.stray, 0u);
    EXPECT_EQ(f_mount(v.get()), FR_OK);
}

TEST(FatMkfs, FourKibSectors) {
    if (FF_MAX_SS < 4096) GTEST_SKIP() << "this build serves 512-byte sectors";
    Volume v(8192, FM_ANY | FM_SFD, 0, 4096);
    ASSERT_EQ(v.mounted, FR_OK);
    EXPECT_EQ(v->ssize, 4096);
    // 50000 bytes are 12 whole 4096-byte sectors and 848 bytes more, so both full and partial
    // sectors are written.
    const std::string data = pattern(50000);
    EXPECT_EQ(write_file(v.get(), "/big.bin", data), FR_OK);
    EXPECT_EQ(f_mkdir(v.get(), "/d"), FR_OK);
    EXPECT_EQ(remount(v), FR_OK);
    EXPECT_EQ(read_all(v.get(), "/big.bin"), data);
}

} // namespace
