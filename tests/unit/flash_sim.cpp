// tests/unit/flash_sim.cpp: the simulated OSPI NOR flash as the drive's
// flash layer sees it: page layout, NOR programming (bits only cleared),
// page erase and its bounds, per-page counters, fault injection, strict mode,
// the image file (created erased, extended, written through at once) and the
// flash map (no partition covers the OSPI device).
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <zephyr/drivers/flash.h>
#include <zephyr/sim/flash_sim.h>
#include <zephyr/storage/flash_map.h>

#include "py/errno.h"
#include "tests/unit/rtos_console_capture.h"

namespace {

// The tests drive one simulated device that outlives each of them, so the fixture attaches a new
// image file in its own temporary directory, and teardown moves the device back to memory and
// clears faults and strict mode before deleting the file. Results are checked in two ways: through
// the flash calls, and by reading the image file directly to see what reached it. The flash map
// tests at the end do without the fixture; one lists the partitions, the other builds an area by
// hand over the memory-backed device.
const device *ospi() { return DEVICE_DT_GET(DT_NODELABEL(s28hl512t)); }

class FlashSim : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/tavelo-flash-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/flash.img";
        attach();
    }
    void TearDown() override {
        std::string error;
        sim_flash_attach_memory(ospi(), &error);  // lets go of the file
        sim_flash_clear_faults(ospi());
        sim_flash_set_strict(ospi(), false);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    // Counters are reset after attaching, so a test counts only its own operations. Tests also
    // call this midway to open the image again; a failed assertion here returns from this helper,
    // not from the calling test.
    void attach() {
        std::string error;
        ASSERT_TRUE(sim_flash_attach_file(ospi(), path_.c_str(), &error)) << error;
        sim_flash_reset_counters(ospi());
    }
    // The image file's bytes, read past the device.
    std::vector<uint8_t> file_bytes(off_t at, size_t n) const {
        std::vector<uint8_t> out(n);
        // This descriptor is separate from the one the device uses. If the open fails, pread
        // returns -1 and the length check reports it.
        int fd = open(path_.c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, out.data(), n, at), static_cast<ssize_t>(n));
        close(fd);
        return out;
    }
    std::string dir_;
    std::string path_;
};

// One expected page: its index, its first byte and its length, from which the test also derives
// the last byte.
struct page_case {
    uint32_t index;
    off_t start;
    size_t size;
};

// The cases sit on both sides of each change of page size. Pages 0 to 31 fill the first 128 KiB,
// page 32 fills the next 128 KiB, and from 256 KiB on the pages are 256 KiB each. That leaves 255
// large pages up to 0x4000000, so the count is 32 + 1 + 255 = 288.
constexpr page_case PAGES[] = {
    {0, 0, 4096},
    {31, 31 * 4096, 4096},
    {32, 128 * 1024, 128 * 1024},
    {33, 256 * 1024, 256 * 1024},
    {287, 0x4000000 - 256 * 1024, 256 * 1024},
};

TEST_F(FlashSim, PageLayoutOfTheOspiFlash) {
    EXPECT_EQ(flash_get_page_count(ospi()), 288u);
    EXPECT_EQ(flash_get_parameters(ospi())->erase_value, 0xFF);
    for (const page_case &c : PAGES) {
        flash_pages_info info;
        ASSERT_EQ(flash_get_page_info_by_idx(ospi(), c.index, &info), 0);
        EXPECT_EQ(info.start_offset, c.start) << c.index;
        EXPECT_EQ(info.size, c.size) << c.index;
        // Looking up the last byte of a page must still give that page: offset 131071 belongs to
        // page 31, while 131072 starts page 32.
        ASSERT_EQ(flash_get_page_info_by_offs(ospi(), c.start + static_cast<off_t>(c.size) - 1, &info), 0);
        EXPECT_EQ(info.index, c.index);
    }
    flash_pages_info info;
    // Index 288 and offset 0x4000000 are each one past the last valid value.
    EXPECT_EQ(flash_get_page_info_by_idx(ospi(), 288, &info), -OM_EINVAL);
    EXPECT_EQ(flash_get_page_info_by_offs(ospi(), 0x4000000, &info), -OM_EINVAL);
    uint64_t size = 0;
    ASSERT_EQ(flash_get_size(ospi(), &size), 0);
    EXPECT_EQ(size, SIM_OSPI_FLASH_SIZE);
}

TEST_F(FlashSim, NewImageIsErasedAndFullSize) {
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), SIM_OSPI_FLASH_SIZE);
    // The samples are the start of the device, the start of the 128 KiB page and the last 16
    // bytes.
    for (off_t at : {off_t{0}, off_t{0x20000}, off_t{0x4000000 - 16}}) {
        EXPECT_EQ(file_bytes(at, 16), std::vector<uint8_t>(16, 0xFF)) << at;
    }
}

TEST_F(FlashSim, ProgrammingOnlyClearsBits) {
    // Each pair is the byte written and the byte then read back. The order matters, because every
    // step starts from what the last one left: 0xFF & 0xF0 = 0xF0, then & 0x3C = 0x30, then & 0xFF
    // leaves 0x30, then & 0x00 = 0.
    const uint8_t steps[][2] = {{0xF0, 0xF0}, {0x3C, 0x30}, {0xFF, 0x30}, {0x00, 0x00}};
    for (const auto &s : steps) {
        ASSERT_EQ(flash_write(ospi(), 100, &s[0], 1), 0);
        uint8_t got = 0;
        ASSERT_EQ(flash_read(ospi(), 100, &got, 1), 0);
        EXPECT_EQ(got, s[1]) << "after writing " << int(s[0]);
    }
}

TEST_F(FlashSim, EraseWorksOnWholePagesOnly) {
    // Zeros in pages 0 and 1 make an erase visible. They also show that the refused erases below
    // changed nothing in page 0, which must still read as zeros at the end.
    std::vector<uint8_t> zeros(8192, 0);
    ASSERT_EQ(flash_write(ospi(), 0, zeros.data(), zeros.size()), 0);
    EXPECT_EQ(flash_erase(ospi(), 100, 4096), -OM_EINVAL);   // not at a page start
    EXPECT_EQ(flash_erase(ospi(), 0, 100), -OM_EINVAL);      // not to a page end
    // The start is a valid page start, so only the length can cause the refusal.
    EXPECT_EQ(flash_erase(ospi(), 0x4000000 - 256 * 1024, 512 * 1024), -OM_EINVAL);  // past the end
    ASSERT_EQ(flash_erase(ospi(), 4096, 4096), 0);
    std::vector<uint8_t> back(8192);
    ASSERT_EQ(flash_read(ospi(), 0, back.data(), back.size()), 0);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 4096), std::vector<uint8_t>(4096, 0));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 4096, back.end()), std::vector<uint8_t>(4096, 0xFF));
    // One call across the 4 KiB pages into the 128 KiB page.
    EXPECT_EQ(flash_erase(ospi(), 31 * 4096, 4096 + 128 * 1024), 0);
    EXPECT_EQ(flash_read(ospi(), 0x4000000, back.data(), 1), -OM_EINVAL);
    // The first byte is the last one on the device and the second lies past it, so the end of the
    // range has to be checked, not just its start.
    EXPECT_EQ(flash_write(ospi(), 0x4000000 - 1, back.data(), 2), -OM_EINVAL);
}

TEST_F(FlashSim, CountersPerPageTouched) {
    uint8_t buf[8] = {};
    // Bytes 4092 to 4099 put four bytes in each page, and the one call counts as a read of both.
    ASSERT_EQ(flash_read(ospi(), 4096 - 4, buf, 8), 0);  // pages 0 and 1
    ASSERT_EQ(flash_write(ospi(), 8192, buf, 8), 0);     // page 2
    ASSERT_EQ(flash_erase(ospi(), 8192, 4096), 0);
    ASSERT_EQ(flash_erase(ospi(), 8192, 4096), 0);
    struct expect {
        uint32_t page, reads, programs, erases;
    };
    // Page 2 shows that erasing an already erased page still counts, and page 3 is a control that
    // nothing touched.
    for (const expect &e : {expect{0, 1, 0, 0}, expect{1, 1, 0, 0}, expect{2, 0, 1, 2}, expect{3, 0, 0, 0}}) {
        sim_flash_counters c = sim_flash_page_counters(ospi(), e.page);
        EXPECT_EQ(c.reads, e.reads) << e.page;
        EXPECT_EQ(c.programs, e.programs) << e.page;
        EXPECT_EQ(c.erases, e.erases) << e.page;
    }
    sim_flash_reset_counters(ospi());
    EXPECT_EQ(sim_flash_page_counters(ospi(), 2).erases, 0u);
}

TEST_F(FlashSim, InjectedFaultFailsTheNthOperationAndChangesNothing) {
    uint8_t zero = 0;
    uint8_t got = 0;
    // Counting starts at 1 from the moment the fault is set. The first write passes, the second
    // fails and the third passes again, so the fault fires once and needs no clearing.
    sim_flash_fail_nth(ospi(), sim_flash_op::program, 2, -OM_EIO);
    EXPECT_EQ(flash_write(ospi(), 0, &zero, 1), 0);
    EXPECT_EQ(flash_write(ospi(), 1, &zero, 1), -OM_EIO);
    EXPECT_EQ(flash_write(ospi(), 2, &zero, 1), 0);
    flash_read(ospi(), 1, &got, 1);
    EXPECT_EQ(got, 0xFF);

    sim_flash_fail_nth(ospi(), sim_flash_op::erase, 1, -OM_ETIMEDOUT);
    // Byte 0 was programmed to zero above, so reading 0x00 afterwards proves that the failed erase
    // left the page alone.
    EXPECT_EQ(flash_erase(ospi(), 0, 4096), -OM_ETIMEDOUT);
    flash_read(ospi(), 0, &got, 1);
    EXPECT_EQ(got, 0x00);

    sim_flash_fail_nth(ospi(), sim_flash_op::read, 1, -OM_EIO);
    EXPECT_EQ(flash_read(ospi(), 0, &got, 1), -OM_EIO);
    EXPECT_EQ(flash_read(ospi(), 0, &got, 1), 0);
    // An erase that fails by injection is not counted.
    EXPECT_EQ(sim_flash_page_counters(ospi(), 0).erases, 0u);
}

TEST_F(FlashSim, StrictModeReportsProgrammingOverData) {
    sim_flash_set_strict(ospi(), true);
    // The capture is in place before the second write, whose warning it has to hold.
    rtos_console_capture console;
    uint8_t a = 0x5A;
    ASSERT_EQ(flash_write(ospi(), 10, &a, 1), 0);
    EXPECT_EQ(sim_flash_strict_violations(ospi()), 0u);
    uint8_t b = 0x0F;
    // The write still returns 0: strict mode counts and reports programming over data but does not
    // refuse it.
    ASSERT_EQ(flash_write(ospi(), 10, &b, 1), 0);
    EXPECT_EQ(sim_flash_strict_violations(ospi()), 1u);
    EXPECT_NE(console.text().find("non-erased"), std::string::npos);
    uint8_t got = 0;
    flash_read(ospi(), 10, &got, 1);
    EXPECT_EQ(got, 0x0A);  // still NOR: 0x5A & 0x0F
}

TEST_F(FlashSim, ImageFileSeesEveryProgramAndEraseAtOnce) {
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(flash_write(ospi(), 0x20000 + 512, data, 4), 0);
    // File offsets equal device offsets, so the same number serves for both. The file is read
    // without any sync or detach in between.
    EXPECT_EQ(file_bytes(0x20000 + 512, 4), std::vector<uint8_t>(data, data + 4));
    ASSERT_EQ(flash_erase(ospi(), 0x20000, 128 * 1024), 0);
    EXPECT_EQ(file_bytes(0x20000 + 512, 4), std::vector<uint8_t>(4, 0xFF));
    // Reattaching finds the same contents.
    ASSERT_EQ(flash_write(ospi(), 7, data, 1), 0);
    attach();
    uint8_t got = 0;
    flash_read(ospi(), 7, &got, 1);
    EXPECT_EQ(got, 1);
}

TEST_F(FlashSim, ShortImageIsExtendedErasedLongOneRefused) {
    std::string error;
    // The device lets go of the image before the test rewrites it, because fopen with "wb" cuts
    // the file to zero length.
    sim_flash_attach_memory(ospi(), &error);
    FILE *f = fopen(path_.c_str(), "wb");
    std::vector<uint8_t> start(1000, 0x11);
    fwrite(start.data(), 1, start.size(), f);
    fclose(f);
    attach();
    uint8_t got[2] = {};
    // Offsets 999 and 1000 straddle the old end of the file: the last byte kept and the first one
    // added.
    flash_read(ospi(), 999, got, 2);
    EXPECT_EQ(got[0], 0x11);
    EXPECT_EQ(got[1], 0xFF);

    sim_flash_attach_memory(ospi(), &error);
    // Here truncate lengthens the file, to one byte more than the device holds.
    ASSERT_EQ(truncate(path_.c_str(), SIM_OSPI_FLASH_SIZE + 1), 0);
    EXPECT_FALSE(sim_flash_attach_file(ospi(), path_.c_str(), &error));
    EXPECT_NE(error.find("larger"), std::string::npos) << error;
    // A path that is a directory must fail as well, with an error text that stays on one line.
    EXPECT_FALSE(sim_flash_attach_file(ospi(), dir_.c_str(), &error));
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST_F(FlashSim, SecondUserOfAnImageIsRefused) {
    int fd = open(path_.c_str(), O_RDWR);
    std::string error;
    sim_flash_attach_memory(ospi(), &error);
    // A flock lock belongs to the open file description, so this second open conflicts with the
    // device's even within one process. The lock can be taken only after the device has moved to
    // memory, and the attach below then finds it held.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(sim_flash_attach_file(ospi(), path_.c_str(), &error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    close(fd);
}

// The callback gets its target through the user pointer, which must be a vector of area pointers.
void collect_area(const flash_area *fa, void *user) {
    static_cast<std::vector<const flash_area *> *>(user)->push_back(fa);
}

TEST(FlashMap, PartitionsCoverTheCodeFlashButNotTheOspiFlash) {
    std::vector<const flash_area *> areas;
    flash_area_foreach(collect_area, &areas);
    ASSERT_FALSE(areas.empty());
    for (const flash_area *fa : areas) {
        EXPECT_EQ(flash_area_get_device(fa), DEVICE_DT_GET(DT_NODELABEL(flash_hp)));
    }
    flash_sector sectors[64];
    // The count goes in as the room in the array and comes out as the number of sectors found.
    // With room for only 4 of the 28 the call fails below, so the count has to be set again before
    // each kind of call.
    uint32_t count = 64;
    ASSERT_EQ(flash_area_get_sectors(FIXED_PARTITION_ID(slot0_partition), &count, sectors), 0);
    EXPECT_EQ(count, 28u);
    EXPECT_EQ(sectors[0].fs_off, 0);
    EXPECT_EQ(sectors[0].fs_size, 32u * 1024);
    count = 4;
    EXPECT_EQ(flash_area_get_sectors(FIXED_PARTITION_ID(slot0_partition), &count, sectors), -OM_ENOMEM);
    EXPECT_EQ(flash_area_get_sectors(99, &count, sectors), -OM_ENOENT);
}

TEST(FlashMap, AreaOfOnesOwnOverTheOspiFlash) {
    std::string error;
    ASSERT_TRUE(sim_flash_attach_memory(ospi(), &error));
    // The area starts at device offset 0 and spans 128 KiB, so area offset 512 is also device
    // offset 512, which the direct read below relies on.
    const flash_area drive{0, 0, 0, 0, 128 * 1024, ospi()};
    const uint8_t data[2] = {0xAB, 0xCD};
    ASSERT_EQ(flash_area_write(&drive, 512, data, 2), 0);
    uint8_t got[2] = {};
    ASSERT_EQ(flash_read(ospi(), 512, got, 2), 0);
    EXPECT_EQ(got[0], 0xAB);
    EXPECT_EQ(flash_area_erase(&drive, 0, 4096), 0);
    // Both bytes lie on the device, but the second is past the end of the area, so it is the
    // area's own bound that refuses the read.
    EXPECT_EQ(flash_area_read(&drive, 128 * 1024 - 1, got, 2), -OM_EINVAL);
    EXPECT_EQ(flash_area_erased_val(&drive), 0xFF);
    EXPECT_EQ(device_get_binding("s28hl512t"), ospi());
    EXPECT_TRUE(device_is_ready(ospi()));
    EXPECT_EQ(device_get_binding("nonesuch"), nullptr);
}

}  // namespace
