// tests/unit/fat/fat_dir_test.cpp: directories and path calls: listing,
// mkdir, the rules of unlink and rename (including moving directories and
// their ".." entries), chdir and getcwd, dot components, directories that
// grow past a cluster, the full FAT12 root, stat and utime.
#include "fat_helpers.h"

namespace {

// FAT12 with one-sector clusters, like the internal drive.
struct Drive : Volume {
    // A cluster of 512 bytes holds 16 directory entries of 32 bytes, so directories here outgrow
    // their first cluster after a few files.
    Drive() : Volume(2000, FM_FAT | FM_SFD, 512) {}
};

// Names are matched without regard to case, and it makes no difference to mkdir whether the
// existing name is a file or a directory: both give FR_EXIST. The root counts as existing too,
// while a missing parent gives FR_NO_PATH.
TEST(FatDir, MkdirAndListing) {
    Drive v;
    ASSERT_EQ(f_mkdir(v.get(), "/a"), FR_OK);
    ASSERT_EQ(f_mkdir(v.get(), "/a/b"), FR_OK);
    ASSERT_EQ(write_file(v.get(), "/a/file.txt", "12345"), FR_OK);
    EXPECT_EQ(f_mkdir(v.get(), "/a"), FR_EXIST);
    EXPECT_EQ(f_mkdir(v.get(), "/A/B"), FR_EXIST);
    EXPECT_EQ(f_mkdir(v.get(), "/a/file.txt"), FR_EXIST);
    EXPECT_EQ(f_mkdir(v.get(), "/x/y"), FR_NO_PATH);
    EXPECT_EQ(f_mkdir(v.get(), "/"), FR_EXIST);
    // "." and ".." are not listed; names and sizes are.
    EXPECT_EQ(list_dir(v.get(), "/a"), (std::map<std::string, long>{{"b", -1}, {"file.txt", 5}}));
    EXPECT_EQ(list_dir(v.get(), "/a/b"), (std::map<std::string, long>{}));
    // The new directory starts with "." and ".." pointing at itself and its parent.
    FF_DIR d;
    ASSERT_EQ(f_opendir(v.get(), &d, "/a/b"), FR_OK);
    // d.sect is read before any f_readdir call, while it still names the first sector of /a/b.
    // Entries are 32 bytes long, so ".." starts at byte 32 and its second dot is byte 33.
    const uint64_t dots = uint64_t(d.sect) * 512;
    EXPECT_EQ(v.disk.peek(dots), '.');
    EXPECT_EQ(v.disk.peek(dots + 32), '.');
    EXPECT_EQ(v.disk.peek(dots + 33), '.');
    f_closedir(&d);
    // A path that ends in a file is no directory path, so it gives the same FR_NO_PATH as a name
    // that does not exist.
    EXPECT_EQ(f_opendir(v.get(), &d, "/a/file.txt"), FR_NO_PATH);
    EXPECT_EQ(f_opendir(v.get(), &d, "/nothing"), FR_NO_PATH);
    // Rewinding lists again.
    FILINFO fno;
    ASSERT_EQ(f_opendir(v.get(), &d, "/a"), FR_OK);
    int n = 0;
    while (f_readdir(&d, &fno) == FR_OK && fno.fname[0]) n++;
    // A null FILINFO asks for a rewind instead of an entry. Without it the second loop would stop
    // at once and n would stay 2.
    ASSERT_EQ(f_readdir(&d, nullptr), FR_OK);
    while (f_readdir(&d, &fno) == FR_OK && fno.fname[0]) n++;
    // Both loops add to the same n: two names ("b" and "file.txt") in two passes make 4.
    EXPECT_EQ(n, 4);
    EXPECT_EQ(f_closedir(&d), FR_OK);
    EXPECT_EQ(f_readdir(&d, &fno), FR_INVALID_OBJECT);
}

// The rows run in order on one volume and depend on each other: /full is refused while it holds x,
// accepted once x is gone, and then no longer found.
TEST(FatDir, UnlinkRules) {
    Drive v;
    // Counted before anything is made, so the comparison at the end shows that every cluster came
    // back: one for each of the three directories and four for the 2000 bytes of x.
    const DWORD empty = free_clusters(v.get());
    ASSERT_EQ(f_mkdir(v.get(), "/full"), FR_OK);
    ASSERT_EQ(write_file(v.get(), "/full/x", std::string(2000, 'x')), FR_OK);
    ASSERT_EQ(f_mkdir(v.get(), "/empty"), FR_OK);
    ASSERT_EQ(f_mkdir(v.get(), "/cwd"), FR_OK);
    ASSERT_EQ(f_chdir(v.get(), "/cwd"), FR_OK);
    struct Case {
        const char *path;
        FRESULT want;
    } cases[] = {
        {"/full", FR_DENIED},      // not empty
        {"/cwd", FR_DENIED},       // the current directory
        {"/missing", FR_NO_FILE},
        {"/nodir/x", FR_NO_PATH},
        {"/", FR_INVALID_NAME},
        {"/empty/..", FR_INVALID_NAME},
        {"/EMPTY", FR_OK},
        {"/full/x", FR_OK},
        {"/full", FR_OK},
        {"/full", FR_NO_FILE},
    };
    for (const Case &c : cases) EXPECT_EQ(f_unlink(v.get(), c.path), c.want) << c.path;
    // A current directory cannot be removed, so the test leaves it first. The relative name "cwd"
    // then resolves from the root.
    ASSERT_EQ(f_chdir(v.get(), "/"), FR_OK);
    EXPECT_EQ(f_unlink(v.get(), "cwd"), FR_OK);
    EXPECT_EQ(free_clusters(v.get()), empty);
    EXPECT_EQ(list_dir(v.get(), "/"), (std::map<std::string, long>{}));
}

// The order of the rows matters: /f.txt must first survive the refused renames, then becomes
// /F.TXT, and only under that name moves into /d2. The listings afterwards check the sum of all
// rows.
TEST(FatDir, RenameRules) {
    Drive v;
    ASSERT_EQ(f_mkdir(v.get(), "/d1"), FR_OK);
    ASSERT_EQ(f_mkdir(v.get(), "/d1/inner"), FR_OK);
    ASSERT_EQ(f_mkdir(v.get(), "/d2"), FR_OK);
    ASSERT_EQ(write_file(v.get(), "/f.txt", "file"), FR_OK);
    ASSERT_EQ(write_file(v.get(), "/g.txt", "other"), FR_OK);
    ASSERT_EQ(write_file(v.get(), "/d1/inner/deep.txt", "deep"), FR_OK);
    struct Case {
        const char *from, *to;
        FRESULT want;
    } cases[] = {
        {"/f.txt", "/g.txt", FR_EXIST},
        {"/f.txt", "/d2", FR_EXIST},
        {"/missing", "/x", FR_NO_FILE},
        {"/f.txt", "/nodir/f.txt", FR_NO_PATH},
        {"/d1", "/d1/inner/d1", FR_INVALID_NAME}, // into itself
        {"/d1", "/d1/x", FR_INVALID_NAME},
        {"/", "/x", FR_INVALID_NAME},
        {"/f.txt", "/", FR_INVALID_NAME},
        {"/f.txt", "/F.TXT", FR_OK},              // a change of case only
        {"/F.TXT", "/d2/File Moved.txt", FR_OK},
        {"/d1", "/d2/d1 moved", FR_OK},            // a directory moves with its contents
    };
    for (const Case &c : cases) EXPECT_EQ(f_rename(v.get(), c.from, c.to), c.want) << c.from << " -> " << c.to;
    EXPECT_EQ(list_dir(v.get(), "/"), (std::map<std::string, long>{{"d2", -1}, {"g.txt", 5}}));
    EXPECT_EQ(list_dir(v.get(), "/d2"), (std::map<std::string, long>{{"File Moved.txt", 4}, {"d1 moved", -1}}));
    EXPECT_EQ(read_all(v.get(), "/d2/d1 moved/inner/deep.txt"), "deep");
    // The moved directory's ".." names its new parent.
    ASSERT_EQ(f_chdir(v.get(), "/d2/d1 moved/inner"), FR_OK);
    // The first ".." leads from inner to the moved directory, the second uses the entry that the
    // move had to rewrite. If that still named the old parent, getcwd would give "/" and not
    // "/d2".
    ASSERT_EQ(f_chdir(v.get(), "../.."), FR_OK);
    char cwd[64];
    ASSERT_EQ(f_getcwd(v.get(), cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/d2");
    EXPECT_EQ(read_all(v.get(), "d1 moved/../File Moved.txt"), "file");
}

TEST(FatDir, ChdirAndGetcwd) {
    Drive v;
    ASSERT_EQ(f_mkdir(v.get(), "/lib"), FR_OK);
    ASSERT_EQ(f_mkdir(v.get(), "/lib/A Long Directory Name"), FR_OK);
    ASSERT_EQ(write_file(v.get(), "/lib/A Long Directory Name/m.py", "m"), FR_OK);
    char cwd[64];
    ASSERT_EQ(f_getcwd(v.get(), cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    ASSERT_EQ(f_chdir(v.get(), "lib"), FR_OK);
    ASSERT_EQ(f_getcwd(v.get(), cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/lib");
    ASSERT_EQ(f_chdir(v.get(), "a long directory name"), FR_OK);
    ASSERT_EQ(f_getcwd(v.get(), cwd, sizeof cwd), FR_OK);
    // The directory was entered by a lower-case name, but getcwd reports the spelling stored in
    // its entry.
    EXPECT_STREQ(cwd, "/lib/A Long Directory Name");
    EXPECT_EQ(read_all(v.get(), "m.py"), "m");
    // The path has 26 characters and a terminator, so 10 bytes cannot hold it. The call must
    // report that and not return a shortened path.
    EXPECT_EQ(f_getcwd(v.get(), cwd, 10), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(f_chdir(v.get(), "m.py"), FR_NO_PATH);
    EXPECT_EQ(f_chdir(v.get(), "missing"), FR_NO_PATH);
    ASSERT_EQ(f_getcwd(v.get(), cwd, sizeof cwd), FR_OK); // unchanged by the failures
    EXPECT_STREQ(cwd, "/lib/A Long Directory Name");
    ASSERT_EQ(f_chdir(v.get(), ".."), FR_OK);
    ASSERT_EQ(f_chdir(v.get(), "../../.."), FR_OK); // ".." of the root is the root
    ASSERT_EQ(f_getcwd(v.get(), cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    // A "." stays in the same directory, both in the middle of a path and at its end.
    ASSERT_EQ(f_chdir(v.get(), "/lib/./A Long Directory Name/."), FR_OK);
    ASSERT_EQ(f_getcwd(v.get(), cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/lib/A Long Directory Name");
}

TEST(FatDir, DirectoriesGrowAndTheFat12RootFills) {
    Drive v;
    ASSERT_EQ(f_mkdir(v.get(), "/many"), FR_OK);
    std::map<std::string, long> want;
    for (int i = 0; i < 120; i++) { // 3 entries each: many clusters of 16 entries
        const std::string name = "a rather long file name " + std::to_string(i) + ".txt";
        ASSERT_EQ(write_file(v.get(), "/many/" + name, std::to_string(i)), FR_OK) << i;
        // Each file holds its own number as text, so its size is the number of digits: 1 for file
        // 7, 3 for file 119.
        want[name] = long(std::to_string(i).size());
    }
    EXPECT_EQ(list_dir(v.get(), "/many"), want);
    ASSERT_EQ(remount(v), FR_OK);
    // The same listing again from a fresh volume record, so it can only come from what reached the
    // disk.
    EXPECT_EQ(list_dir(v.get(), "/many"), want);
    EXPECT_EQ(read_all(v.get(), "/many/a rather long file name 77.txt"), "77");
    // The FAT12 root has 128 entries and cannot grow.
    int made = 0;
    FRESULT res = FR_OK;
    // made also counts the attempt that fails: R0 to R126 fit, R127 is refused and leaves made at
    // 128, hence the "made - 1" below. The upper-case names fit the short form and take one entry
    // each. The bound of 200 ends the loop if the root never reports that it is full.
    for (; res == FR_OK && made < 200; made++) res = write_file(v.get(), "/R" + std::to_string(made), "");
    EXPECT_EQ(res, FR_DENIED);
    EXPECT_EQ(made - 1, 128 - 1); // "/many" takes one entry
    EXPECT_EQ(f_mkdir(v.get(), "/one more"), FR_DENIED);
}

TEST(FatDir, StatAndUtime) {
    Drive v;
    ASSERT_EQ(write_file(v.get(), "/Time Stamped.txt", "abc"), FR_OK);
    ASSERT_EQ(f_mkdir(v.get(), "/dir"), FR_OK);
    FILINFO fno;
    ASSERT_EQ(f_stat(v.get(), "/time stamped.TXT", &fno), FR_OK);
    EXPECT_STREQ(fno.fname, "Time Stamped.txt"); // the stored spelling, not the one asked for
    // The short name drops the space, turns to upper case, keeps six characters and adds a number:
    // "Time Stamped" becomes TIMEST~1.
    EXPECT_STREQ(fno.altname, "TIMEST~1.TXT");
    EXPECT_EQ(fno.fsize, 3u);
    EXPECT_EQ(fno.fattrib, AM_ARC);
    // The test clock holds the date in its upper 16 bits and the time in the lower 16, and it must
    // not change between the write and this check.
    EXPECT_EQ(fno.fdate, WORD(g_test_fattime >> 16));
    EXPECT_EQ(fno.ftime, WORD(g_test_fattime));
    FILINFO when{};
    // FAT dates count years from 1980 in the bits from 9 up, with the month from bit 5 and the day
    // below. Times hold hours from bit 11 and minutes from bit 5, so the next line is 12:30:00.
    when.fdate = (20 << 9) | (6 << 5) | 1; // 2000-06-01
    when.ftime = (12 << 11) | (30 << 5);
    ASSERT_EQ(f_utime(v.get(), "/Time Stamped.txt", &when), FR_OK);
    ASSERT_EQ(remount(v), FR_OK);
    ASSERT_EQ(f_stat(v.get(), "/Time Stamped.txt", &fno), FR_OK);
    EXPECT_EQ(fno.fdate, when.fdate);
    EXPECT_EQ(fno.ftime, when.ftime);
    ASSERT_EQ(f_stat(v.get(), "/dir", &fno), FR_OK);
    EXPECT_EQ(fno.fattrib, AM_DIR);
    // The root has no directory entry of its own, so there is nothing to report, and its path is
    // refused as a name.
    EXPECT_EQ(f_stat(v.get(), "/", &fno), FR_INVALID_NAME);
    EXPECT_EQ(f_stat(v.get(), "/nope", &fno), FR_NO_FILE);
    EXPECT_EQ(f_utime(v.get(), "/nope", &when), FR_NO_FILE);
}

} // namespace
