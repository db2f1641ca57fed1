// tests/unit/fat/fat_file_test.cpp: files: data across sector and cluster
// boundaries, seeking (and growing by seeking), truncating, appending, the
// open modes, the write locks, the fast-seek link map, and what an open file
// keeps across syncs and remounts.
#include "fat_helpers.h"

namespace {

// A FAT12 volume of 4-sector (2 KiB) clusters.
struct Small : Volume {
    // With four sectors to a cluster, a sector boundary (512) and a cluster boundary (2048) are
    // different cases and can be tested apart.
    Small() : Volume(2000, FM_FAT | FM_SFD, 2048) {}
};

TEST(FatFile, DataAcrossSectorAndClusterBoundaries) {
    const size_t sizes[] = {0, 1, 511, 512, 513, 2047, 2048, 2049, 4096 + 7, 3 * 2048 + 1000};
    for (size_t n : sizes) {
        // A new volume for each size keeps the count of free clusters independent of the sizes
        // before it.
        Small v;
        ASSERT_EQ(v.mounted, FR_OK);
        const DWORD before = free_clusters(v.get());
        const std::string data = pattern(n, unsigned(n));
        ASSERT_EQ(write_file(v.get(), "/f.bin", data), FR_OK) << n;
        // The size is rounded up to whole clusters: 2048 bytes take 1, 2049 take 2, and an empty
        // file takes none.
        EXPECT_EQ(before - free_clusters(v.get()), (n + 2047) / 2048) << n;
        ASSERT_EQ(remount(v), FR_OK);
        EXPECT_EQ(read_all(v.get(), "/f.bin"), data) << n;
    }
}

TEST(FatFile, WritesInPiecesAndReadsAtRandomPositions) {
    Small v;
    const std::string data = pattern(20000, 3);
    FIL f;
    ASSERT_EQ(f_open(v.get(), &f, "/p.bin", FA_READ | FA_WRITE | FA_CREATE_NEW), FR_OK);
    UINT bw, br;
    for (size_t at = 0; at < data.size();) { // odd piece sizes cross every kind of boundary
        // The piece grows with the position and wraps at 1777: sizes 1, 2, 4, 8 and so on up to
        // 1024, which ends at 2047, then 271. The min cuts the last piece to what is left.
        const UINT n = UINT(std::min<size_t>(data.size() - at, 1 + at % 1777));
        ASSERT_EQ(f_write(&f, data.data() + at, n, &bw), FR_OK);
        ASSERT_EQ(bw, n);
        at += n;
    }
    EXPECT_EQ(f_size(&f), 20000u);
    EXPECT_TRUE(f_eof(&f));
    // Longer than a cluster, so a full read crosses at least one cluster boundary wherever it
    // starts.
    char buf[3000];
    // The jumps go forwards and backwards, and to both sides of a boundary. At 19999 one byte is
    // left; at 20000 the read succeeds with 0 bytes.
    const FSIZE_t spots[] = {0, 19999, 2048, 2047, 10000, 511, 512, 4096, 12345, 0, 20000};
    for (FSIZE_t at : spots) {
        ASSERT_EQ(f_lseek(&f, at), FR_OK);
        EXPECT_EQ(f_tell(&f), at);
        ASSERT_EQ(f_read(&f, buf, sizeof buf, &br), FR_OK);
        EXPECT_EQ(br, std::min<size_t>(sizeof buf, 20000 - at)) << at;
        EXPECT_EQ(std::string(buf, br), data.substr(at, br)) << at;
    }
    // Overwrite in the middle, across a cluster boundary.
    ASSERT_EQ(f_lseek(&f, 2040), FR_OK);
    ASSERT_EQ(f_write(&f, "0123456789abcdef", 16, &bw), FR_OK);
    EXPECT_EQ(f_size(&f), 20000u);
    ASSERT_EQ(f_close(&f), FR_OK);
    std::string want = data;
    want.replace(2040, 16, "0123456789abcdef");
    EXPECT_EQ(read_all(v.get(), "/p.bin"), want);
}

TEST(FatFile, SeekPastTheEndGrowsWithZerosOnlyWhenWriting) {
    Small v;
    ASSERT_EQ(write_file(v.get(), "/g.bin", std::string(100, 'a')), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(v.get(), &f, "/g.bin", FA_READ), FR_OK);
    EXPECT_EQ(f_lseek(&f, 5000), FR_OK);
    EXPECT_EQ(f_tell(&f), 100u); // read-only: stays inside the file
    f_close(&f);
    // Fill the free space with old data first, so that zeros are not luck.
    ASSERT_EQ(write_file(v.get(), "/junk", std::string(30000, 'J')), FR_OK);
    ASSERT_EQ(f_unlink(v.get(), "/junk"), FR_OK);
    // The file owns one cluster here, and reaching 9000 needs five. The zeros must cover the new
    // clusters and also the unused rest of the first one, from byte 100 on.
    ASSERT_EQ(f_open(v.get(), &f, "/g.bin", FA_WRITE), FR_OK);
    EXPECT_EQ(f_lseek(&f, 9000), FR_OK);
    EXPECT_EQ(f_tell(&f), 9000u);
    EXPECT_EQ(f_size(&f), 9000u);
    UINT bw;
    EXPECT_EQ(f_write(&f, "end", 3, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(read_all(v.get(), "/g.bin"), std::string(100, 'a') + std::string(8900, '\0') + "end");
}

TEST(FatFile, TruncateFreesClusters) {
    Small v;
    const DWORD empty = free_clusters(v.get());
    const std::string data = pattern(10000);
    ASSERT_EQ(write_file(v.get(), "/t.bin", data), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(v.get(), &f, "/t.bin", FA_READ | FA_WRITE), FR_OK);
    // f_truncate cuts at the current position. 4097 is one byte into the third cluster, so three
    // of the five clusters stay.
    ASSERT_EQ(f_lseek(&f, 4097), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    EXPECT_EQ(f_size(&f), 4097u);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(empty - free_clusters(v.get()), 3u);
    EXPECT_EQ(read_all(v.get(), "/t.bin"), data.substr(0, 4097));
    // A fresh open starts at position 0, so this truncate removes the whole content but keeps the
    // entry.
    ASSERT_EQ(f_open(v.get(), &f, "/t.bin", FA_WRITE), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK); // at 0: no cluster left
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(free_clusters(v.get()), empty);
    EXPECT_EQ(first_cluster(v.get(), "/t.bin"), 0u);
    ASSERT_EQ(f_open(v.get(), &f, "/t.bin", FA_READ), FR_OK);
    EXPECT_EQ(f_truncate(&f), FR_DENIED); // not open for writing
    f_close(&f);
}

TEST(FatFile, AppendKeepsBothWritesAfterTheOldContent) {
    Small v;
    ASSERT_EQ(write_file(v.get(), "/a.txt", "old."), FR_OK);
    ASSERT_EQ(write_file(v.get(), "/a.txt", "one.", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    // 8 old bytes and 3000 new ones make 3008, so this append runs past the end of the file's
    // first cluster.
    ASSERT_EQ(write_file(v.get(), "/a.txt", std::string(3000, 'x'), FA_WRITE | FA_OPEN_APPEND), FR_OK);
    // Appending to a name that does not exist creates the file.
    ASSERT_EQ(write_file(v.get(), "/new.txt", "made", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    EXPECT_EQ(read_all(v.get(), "/a.txt"), "old.one." + std::string(3000, 'x'));
    EXPECT_EQ(read_all(v.get(), "/new.txt"), "made");
}

TEST(FatFile, OpenModes) {
    struct Case {
        const char *path;
        BYTE mode;
        FRESULT want;
    } cases[] = {
        {"/missing", FA_READ, FR_NO_FILE},
        {"/missing", FA_WRITE, FR_NO_FILE},
        {"/nodir/x", FA_WRITE | FA_CREATE_ALWAYS, FR_NO_PATH},
        {"/f.txt/x", FA_READ, FR_NO_PATH}, // a file on the way
        {"/f.txt", FA_WRITE | FA_CREATE_NEW, FR_EXIST},
        {"/d", FA_READ, FR_NO_FILE}, // a directory
        {"/d", FA_WRITE | FA_CREATE_ALWAYS, FR_DENIED},
        {"/d", FA_WRITE | FA_CREATE_NEW, FR_EXIST},
        {"/", FA_READ, FR_INVALID_NAME},
        {"/d/..", FA_READ, FR_INVALID_NAME},
        {"/ro.txt", FA_WRITE, FR_DENIED}, // read-only attribute
        {"/ro.txt", FA_READ | FA_CREATE_ALWAYS, FR_DENIED},
        {"/ro.txt", FA_READ, FR_OK},
        {"/f.txt", FA_READ | FA_OPEN_ALWAYS, FR_OK},
        {"/made.txt", FA_WRITE | FA_CREATE_NEW, FR_OK},
        {"F.TXT", FA_READ, FR_OK},
    };
    Small v;
    ASSERT_EQ(write_file(v.get(), "/f.txt", "f"), FR_OK);
    ASSERT_EQ(write_file(v.get(), "/ro.txt", "r"), FR_OK);
    ASSERT_EQ(f_mkdir(v.get(), "/d"), FR_OK);
    const uint64_t ro = entry_byte(v.get(), "/ro.txt");
    // Byte 11 of a directory entry holds the attributes. The bit is set directly on the disk, so
    // the remount below is needed for the engine to read the entry again.
    v.disk.poke(ro + 11, uint8_t(v.disk.peek(ro + 11) | AM_RDO));
    ASSERT_EQ(remount(v), FR_OK);
    for (const Case &c : cases) {
        FIL f;
        EXPECT_EQ(f_open(v.get(), &f, c.path, c.mode), c.want) << c.path << " mode " << int(c.mode);
        // f is not initialised before the open, so a refused open must itself leave the handle in
        // a state that f_close rejects.
        EXPECT_EQ(f_close(&f), c.want == FR_OK ? FR_OK : FR_INVALID_OBJECT); // a failed open leaves nothing open
    }
    // The refused FA_CREATE_ALWAYS must not have emptied the read-only file.
    EXPECT_EQ(read_all(v.get(), "/ro.txt"), "r");
    FIL f;
    UINT n;
    char c;
    // The access rights belong to the handle, not the file: the same /f.txt refuses a write
    // through one handle and a read through the other.
    ASSERT_EQ(f_open(v.get(), &f, "/f.txt", FA_READ), FR_OK);
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_DENIED);
    f_close(&f);
    ASSERT_EQ(f_open(v.get(), &f, "/f.txt", FA_WRITE), FR_OK);
    EXPECT_EQ(f_read(&f, &c, 1, &n), FR_DENIED);
    f_close(&f);
}

TEST(FatFile, AFileOpenForWritingIsLocked) {
    Small v;
    ASSERT_EQ(write_file(v.get(), "/w.txt", "data"), FR_OK);
    FIL w, r, again;
    ASSERT_EQ(f_open(v.get(), &w, "/w.txt", FA_WRITE), FR_OK);
    // The lock follows the file and not the spelling of its name.
    EXPECT_EQ(f_open(v.get(), &again, "/W.TXT", FA_WRITE), FR_LOCKED);
    EXPECT_EQ(f_open(v.get(), &again, "/w.txt", FA_READ | FA_CREATE_ALWAYS), FR_LOCKED); // would truncate it
    EXPECT_EQ(f_unlink(v.get(), "/w.txt"), FR_LOCKED);
    EXPECT_EQ(f_rename(v.get(), "/w.txt", "/v.txt"), FR_LOCKED);
    EXPECT_EQ(f_open(v.get(), &r, "/w.txt", FA_READ), FR_OK); // readers are allowed
    f_close(&r);
    ASSERT_EQ(f_close(&w), FR_OK);
    // The same rename that was refused above works once the writer is closed.
    EXPECT_EQ(f_rename(v.get(), "/w.txt", "/v.txt"), FR_OK);
    // The table of writers has FF_WRITE_LOCKS places.
    std::vector<FIL> files(FF_WRITE_LOCKS + 1);
    for (size_t i = 0; i < files.size(); i++) {
        const std::string name = "/n" + std::to_string(i);
        EXPECT_EQ(f_open(v.get(), &files[i], name.c_str(), FA_WRITE | FA_CREATE_NEW),
                  i < FF_WRITE_LOCKS ? FR_OK : FR_TOO_MANY_OPEN_FILES);
    }
    for (FIL &f : files) f_close(&f);
    // FA_CREATE_NEW needs /n8 to be absent, which ties this line to FF_WRITE_LOCKS being at most
    // 8. At exactly 8, /n8 is the name refused above, and that refusal must not have left an entry
    // behind.
    EXPECT_EQ(f_open(v.get(), &files[0], "/n8", FA_WRITE | FA_CREATE_NEW), FR_OK);
    f_close(&files[0]);
}

TEST(FatFile, FastSeekLinkMap) {
    Small v;
    // Two files written in turns: each gets a fragmented chain.
    FIL a, b;
    ASSERT_EQ(f_open(v.get(), &a, "/a.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    ASSERT_EQ(f_open(v.get(), &b, "/b.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    const std::string data = pattern(2048 * 6, 5), other(2048, 'b');
    UINT bw;
    // Each turn writes one whole cluster to each file, so the clusters of a.bin are separated by
    // those of b.bin.
    for (int i = 0; i < 6; i++) {
        ASSERT_EQ(f_write(&a, data.data() + i * 2048, 2048, &bw), FR_OK);
        ASSERT_EQ(f_write(&b, other.data(), 2048, &bw), FR_OK);
    }
    f_close(&a);
    f_close(&b);
    FIL f;
    ASSERT_EQ(f_open(v.get(), &f, "/a.bin", FA_READ), FR_OK);
    // The first element tells the engine how many elements the table has.
    DWORD small[2] = {2, 0};
    f.cltbl = small;
    EXPECT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    // A table that is too short gets the needed length in its first element: one for the length,
    // two for each run and one to end the list, here 14.
    EXPECT_EQ(small[0], 1u + 2 * 6 + 1); // six runs of one cluster
    EXPECT_EQ(f.cltbl, nullptr);         // the short table is not used
    std::vector<DWORD> map(small[0]);
    map[0] = DWORD(map.size());
    f.cltbl = map.data();
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
    // Taken after the map is built, since building it has to read the FAT.
    const unsigned reads = v.disk.reads;
    char buf[100];
    UINT br;
    for (FSIZE_t at : {10000u, 3u, 2048u * 6 - 1, 6000u, 2048u * 6, 99999u}) {
        ASSERT_EQ(f_lseek(&f, at), FR_OK);
        EXPECT_EQ(f_tell(&f), std::min<FSIZE_t>(at, 2048 * 6));
        ASSERT_EQ(f_read(&f, buf, sizeof buf, &br), FR_OK);
        // The min keeps substr from throwing for 99999, where the seek stopped at the end and br
        // is 0.
        EXPECT_EQ(std::string(buf, br), data.substr(std::min<size_t>(at, data.size()), br)) << at;
    }
    // Each read of up to 100 bytes stays inside one sector, for example 10000 to 10099 in the
    // sector from 9728 to 10239. Six steps therefore need at most six reads.
    EXPECT_LE(v.disk.reads - reads, 6u); // data sectors only: no FAT reads
    f_close(&f);
}

TEST(FatFile, SyncWritesTheEntryAndRemountInvalidatesHandles) {
    Small v;
    FIL f;
    UINT bw;
    ASSERT_EQ(f_open(v.get(), &f, "/s.txt", FA_WRITE | FA_CREATE_NEW), FR_OK);
    ASSERT_EQ(f_write(&f, "synced", 6, &bw), FR_OK);
    // The file stays open, so what the second record finds below was written by the sync and not
    // by a close.
    ASSERT_EQ(f_sync(&f), FR_OK);
    EXPECT_GT(v.disk.syncs, 0u);
    // A second volume record over the same disk sees the synced file.
    auto other = std::make_unique<FATFS>();
    other->drv = &v.disk;
    ASSERT_EQ(f_mount(other.get()), FR_OK);
    EXPECT_EQ(read_all(other.get(), "/s.txt"), "synced");
    // This calls f_mount on the same record and not remount(), which would reset the record first.
    ASSERT_EQ(f_mount(v.get()), FR_OK); // a new mount: old handles are refused
    EXPECT_EQ(f_write(&f, "x", 1, &bw), FR_INVALID_OBJECT);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
}

} // namespace
