/*
 * Formats and mounts a tiny FAT12 volume, then writes a file, reads it in other case and lists it.
 */
#include "fat_helpers.h"
TEST(Smoke, Basic) {
    Volume v(248);
    ASSERT_EQ(v.mkfs, FR_OK);
    ASSERT_EQ(v.mounted, FR_OK);
    EXPECT_EQ(v->fs_type, FS_FAT12);
    EXPECT_EQ(write_file(v.get(), "hello.txt", "Hello"), FR_OK);
    EXPECT_EQ(read_all(v.get(), "HELLO.TXT"), "Hello");
    auto l = list_dir(v.get(), "/");
    EXPECT_EQ(l.size(), 1u);
    EXPECT_EQ(l["hello.txt"], 5);
}
