// tests/unit/fat/fat_volume_test.cpp: volumes: labels in both places, free
// space and the FSInfo hint, a full volume, FAT16 and FAT32 volumes, finding
// the volume in a partition table, device status and disk errors.
#include "fat_helpers.h"

namespace {

// Reads the 11 label bytes straight from the disk, padding included, without asking the engine for
// the label. The volume must be mounted, since volbase, ssize and fs_type locate the field: byte
// 71 of a FAT32 boot sector, byte 43 for FAT12 and FAT16.
std::string boot_label(Volume &v) {
    const uint64_t at = uint64_t(v->volbase) * v->ssize + (v->fs_type == FS_FAT32 ? 71 : 43);
    std::string s;
    for (int i = 0; i < 11; i++) s += char(v.disk.peek(at + i));
    return s;
}

TEST(FatVolume, LabelsLiveInTheRootAndTheBootSector) {
    // The cases run in order on one volume, and each starts from the label the last one left. A
    // refused label must change nothing, so the three after "ELEVEN CHAR" still read that back.
    struct Case {
        const char *set;
        FRESULT res;
        const char *got; // label read back
    } cases[] = {
        {"QUELLO", FR_OK, "QUELLO"},
        {"lower case", FR_OK, "LOWER CASE"},
        {"ELEVEN CHAR", FR_OK, "ELEVEN CHAR"},
        {"TWELVE CHARS", FR_INVALID_NAME, "ELEVEN CHAR"},
        {"A/B", FR_INVALID_NAME, "ELEVEN CHAR"},
        {"A.B", FR_INVALID_NAME, "ELEVEN CHAR"},
        {"\xc3\xa9t\xc3\xa9", FR_OK, "\xc3\x89T\xc3\x89"}, // upper-cased in the code page
        {"", FR_OK, ""},                                  // removes it
        {"AGAIN", FR_OK, "AGAIN"},
    };
    for (BYTE opt : {BYTE(FM_FAT | FM_SFD), BYTE(FM_FAT32 | FM_SFD)}) {
        // FAT32 needs more than 65,524 clusters, which 70000 sectors give only with one-sector
        // clusters; 4000 sectors are plenty for the other format.
        Volume v(opt & FM_FAT32 ? 70000 : 4000, opt);
        ASSERT_EQ(v.mounted, FR_OK);
        char label[34];
        DWORD vsn = 0;
        ASSERT_EQ(f_getlabel(v.get(), label, &vsn), FR_OK);
        EXPECT_STREQ(label, "");
        EXPECT_EQ(vsn, TEST_VOLID);
        for (const Case &c : cases) {
            EXPECT_EQ(f_setlabel(v.get(), c.set), c.res) << c.set;
            // Mounting again makes the label come from the disk and not from state kept in memory.
            ASSERT_EQ(remount(v), FR_OK);
            ASSERT_EQ(f_getlabel(v.get(), label, nullptr), FR_OK);
            EXPECT_STREQ(label, c.got) << c.set;
            // With no label set, the boot sector holds "NO NAME" while f_getlabel gives an empty
            // string.
            const std::string want = *c.got ? std::string(label).size() == strlen(c.got) ? c.got : "" : "NO NAME";
            // Accented labels are left out here: the boot sector holds one code page byte for a
            // letter that takes two bytes in the UTF-8 of c.got.
            if (c.res == FR_OK && std::string(c.set).find('\xc3') == std::string::npos) {
                EXPECT_EQ(boot_label(v), (want + "           ").substr(0, 11)) << c.set;
            }
        }
        if (opt & FM_FAT32) { // the backup boot sector follows
            // The backup is in sector 6. The first 90 bytes cover the boot parameters, the label
            // at 71 and the type string after it.
            for (int i = 0; i < 90; i++) EXPECT_EQ(v.disk.peek(6 * 512 + i), v.disk.peek(i)) << i;
        }
        EXPECT_EQ(list_dir(v.get(), "/"), (std::map<std::string, long>{})); // a label is not a file
    }
}

TEST(FatVolume, FreeSpaceAndTheFsinfoHint) {
    Volume v(70000, FM_FAT32 | FM_SFD, 512);
    ASSERT_EQ(v.mounted, FR_OK);
    const DWORD total = v->n_fatent - 2;
    // The root directory of a FAT32 volume is a cluster chain, so an empty volume already uses one
    // cluster.
    EXPECT_EQ(free_clusters(v.get()), total - 1);
    ASSERT_EQ(write_file(v.get(), "/f", std::string(5000, 'f')), FR_OK); // 10 clusters
    EXPECT_EQ(free_clusters(v.get()), total - 11);
    // In the FSInfo sector, byte 488 holds the free cluster count and byte 492 the cluster where a
    // search for free space may start.
    const uint64_t fsi = uint64_t(v->fsi_sect) * 512;
    EXPECT_EQ(peek32(v.disk, fsi + 488), total - 11); // written back on sync
    // A wrong hint from the disk is not believed.
    poke32(v.disk, fsi + 488, 12345);
    // This start hint lies far beyond the last cluster, so following it unchecked would index
    // outside the FAT.
    poke32(v.disk, fsi + 492, 0xFFFFFFF0);
    ASSERT_EQ(remount(v), FR_OK);
    EXPECT_EQ(free_clusters(v.get()), total - 11);
    ASSERT_EQ(write_file(v.get(), "/g", "g"), FR_OK);
    // One more cluster for "/g", and the planted 12345 is replaced by the true count.
    EXPECT_EQ(peek32(v.disk, fsi + 488), total - 12);
    // A sector that is not FSInfo is never written as one.
    poke32(v.disk, fsi, 0);
    ASSERT_EQ(remount(v), FR_OK);
    // Zeroing the first four bytes removes the sector's signature, and fsi_sect 0 then marks the
    // volume as having no FSInfo.
    EXPECT_EQ(v->fsi_sect, 0u);
    ASSERT_EQ(write_file(v.get(), "/h", "h"), FR_OK);
    // "/h" took a cluster, yet the field keeps its old value, which shows that the sector was left
    // alone.
    EXPECT_EQ(peek32(v.disk, fsi + 488), total - 12);
}

TEST(FatVolume, AFullVolume) {
    Volume v(400, FM_FAT | FM_SFD, 512);
    ASSERT_EQ(f_mkdir(v.get(), "/sub"), FR_OK);
    // 32 entries of 32 bytes are 1024 bytes, exactly two 512-byte clusters. These names fit the
    // short form and need one entry each, so the next name has to extend the directory.
    for (int i = 0; i < 30; i++) { // with "." and "..": two clusters of entries, all taken
        ASSERT_EQ(write_file(v.get(), "/sub/f" + std::to_string(i), ""), FR_OK);
    }
    const DWORD room = free_clusters(v.get());
    FIL f;
    UINT bw;
    const std::string big = pattern(room * 512 + 5000);
    ASSERT_EQ(f_open(v.get(), &f, "/big", FA_WRITE | FA_CREATE_NEW), FR_OK);
    // A full volume shows only in the count: the result is FR_OK, so a caller must compare bw with
    // the length it asked for.
    EXPECT_EQ(f_write(&f, big.data(), UINT(big.size()), &bw), FR_OK); // short, not an error
    EXPECT_EQ(bw, room * 512);
    EXPECT_EQ(f_write(&f, "more", 4, &bw), FR_OK);
    EXPECT_EQ(bw, 0u);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(free_clusters(v.get()), 0u);
    EXPECT_EQ(f_mkdir(v.get(), "/no room"), FR_DENIED);
    EXPECT_EQ(write_file(v.get(), "/sub/needs a new cluster", ""), FR_DENIED); // the directory cannot grow
    // An empty file owns no cluster, so it needs only a free directory entry, and this root is a
    // fixed area outside the clusters.
    EXPECT_EQ(write_file(v.get(), "/empty", ""), FR_OK);                         // the root has room
    ASSERT_EQ(f_open(v.get(), &f, "/empty", FA_WRITE), FR_OK);
    EXPECT_EQ(f_lseek(&f, 10000), FR_OK); // growing by seeking stops where the volume ends
    // The seek also returns FR_OK, so the position is the only sign that no cluster could be
    // added.
    EXPECT_EQ(f_tell(&f), 0u);
    f_close(&f);
    EXPECT_EQ(read_all(v.get(), "/big"), big.substr(0, room * 512));
    ASSERT_EQ(f_unlink(v.get(), "/big"), FR_OK);
    EXPECT_EQ(free_clusters(v.get()), room);
    EXPECT_EQ(f_mkdir(v.get(), "/room again"), FR_OK);
}

TEST(FatVolume, Fat16AndFat32Volumes) {
    // The first two cases fill the whole disk with a forced type; the FM_ANY cases let the size
    // decide and put the volume inside a partition.
    struct Case {
        LBA_t sectors;
        BYTE opt;
        BYTE type;
    } cases[] = {{40000, FM_FAT | FM_SFD, FS_FAT16}, {70000, FM_FAT32 | FM_SFD, FS_FAT32},
                 {140000, FM_ANY, FS_FAT16}, {1100000, FM_ANY, FS_FAT32}};
    for (const Case &c : cases) {
        Volume v(c.sectors, c.opt);
        ASSERT_EQ(v.mounted, FR_OK);
        EXPECT_EQ(v->fs_type, c.type);
        const std::string data = pattern(300000, c.sectors);
        ASSERT_EQ(f_mkdir(v.get(), "/d"), FR_OK);
        ASSERT_EQ(write_file(v.get(), "/d/Large File.bin", data), FR_OK);
        // Fifty entries need at least 1,600 bytes. On the 70000-sector FAT32 volume a cluster is
        // one sector, so the root has to grow along its chain.
        for (int i = 0; i < 50; i++) ASSERT_EQ(write_file(v.get(), "/entry " + std::to_string(i), "e"), FR_OK);
        ASSERT_EQ(f_rename(v.get(), "/d", "/renamed"), FR_OK);
        ASSERT_EQ(remount(v), FR_OK);
        EXPECT_EQ(read_all(v.get(), "/renamed/large file.bin"), data);
        // The 50 small files and the renamed directory.
        EXPECT_EQ(list_dir(v.get(), "/").size(), 51u);
        ASSERT_EQ(f_chdir(v.get(), "/renamed"), FR_OK);
        char cwd[32];
        ASSERT_EQ(f_getcwd(v.get(), cwd, sizeof cwd), FR_OK);
        EXPECT_STREQ(cwd, "/renamed");
    }
}

TEST(FatVolume, FindsTheVolumeInAPartitionTable) {
    Volume v(20000, FM_FAT); // a table with one partition at sector 63
    ASSERT_EQ(v.mounted, FR_OK);
    ASSERT_EQ(write_file(v.get(), "/in.txt", "partitioned"), FR_OK);
    // part 0 searches for a volume, 1 to 4 name a table entry, and 5 is beyond the four entries a
    // table has. Entries 2 and 4 are empty here.
    struct Case {
        BYTE part;
        FRESULT want;
    } cases[] = {{0, FR_OK}, {1, FR_OK}, {2, FR_NO_FILESYSTEM}, {4, FR_NO_FILESYSTEM}, {5, FR_INVALID_DRIVE}};
    for (const Case &c : cases) {
        *v.fs = FATFS{};
        // The reset above also cleared the drive pointer and the partition number, so both must be
        // set again before mounting.
        v->drv = &v.disk;
        v->part = c.part;
        EXPECT_EQ(f_mount(v.get()), c.want) << int(c.part);
        if (c.want == FR_OK) {
            EXPECT_EQ(v->volbase, 63u);
            EXPECT_EQ(read_all(v.get(), "/in.txt"), "partitioned");
        }
    }
    // A partition entry that runs past the device is not used.
    poke32(v.disk, 446 + 12, 30000);
    // 63 + 30000 is past the 20000 sectors of the disk.
    EXPECT_EQ(remount(v), FR_NO_FILESYSTEM);
}

TEST(FatVolume, DeviceStatusAndErrors) {
    Volume v(2000, FM_FAT | FM_SFD);
    ASSERT_EQ(write_file(v.get(), "/f.txt", "data"), FR_OK);
    FIL f;
    UINT bw;
    ASSERT_EQ(f_open(v.get(), &f, "/f.txt", FA_READ | FA_WRITE), FR_OK);
    v.disk.status = STA_PROTECT; // the USB host owns the drive now
    EXPECT_EQ(f_write(&f, "x", 1, &bw), FR_WRITE_PROTECTED);
    EXPECT_EQ(write_file(v.get(), "/g.txt", "g"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(v.get(), "/d"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(v.get(), "/f.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_rename(v.get(), "/f.txt", "/h"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(v.get(), "X"), FR_WRITE_PROTECTED);
    EXPECT_EQ(read_all(v.get(), "/f.txt"), "data"); // reading goes on
    v.disk.status = 0;
    // The handle opened before the protection still works once the status clears; the refused
    // write did not spoil it.
    EXPECT_EQ(f_write(&f, "x", 1, &bw), FR_OK);
    // Failing starts only after f_write has succeeded, so the error has to come from what f_close
    // still writes out.
    v.disk.fail_writes = true;
    EXPECT_EQ(f_close(&f), FR_DISK_ERR); // the error is reported, and the file is released
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    v.disk.fail_writes = false;
    v.disk.status = STA_NOINIT;
    EXPECT_EQ(f_mount(v.get()), FR_NOT_READY);
    // Each fault is cleared before the next is set, so every result has one cause. The last mount
    // shows that failed attempts do not block a later one.
    v.disk.status = 0;
    v.disk.fail_reads = true;
    EXPECT_EQ(f_mount(v.get()), FR_DISK_ERR);
    v.disk.fail_reads = false;
    EXPECT_EQ(f_mount(v.get()), FR_OK);
    EXPECT_EQ(f_mount(nullptr), FR_INVALID_DRIVE);
    EXPECT_EQ(v.disk.stray, 0u);
}

} // namespace
