// tests/unit/drive_block_device.cpp: the internal drive as FAT and a USB host
// see it: the synthesized partition table in block 0, writes that touch block
// 0, the ioctl answers, the timed flush driven by the 1 ms supervisor tick
// (data reaches flash about a second after it was written, also when the
// writes moved on to another page, and again after a failed write-back), and
// a failed write-back reported as a failed sync.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <zephyr/drivers/flash.h>
#include <zephyr/sim/flash_sim.h>
#include <zephyr/sim/test_hooks.h>

#include "extmod/vfs_fat.h"
#include "interp_fixture.h"
#include "lib/fatfs/diskio.h"
#include "ports/zephyr/internal_flash.h"
#include "ports/zephyr/port.h"
#include "supervisor/background_callback.h"
#include "supervisor/filesystem.h"
#include "supervisor/flash.h"

namespace {

constexpr uint32_t BS = 512;
using clock_type = std::chrono::steady_clock;

const device *ospi() { return DEVICE_DT_GET(DT_NODELABEL(s28hl512t)); }

std::vector<uint8_t> pattern(uint8_t seed) {
    std::vector<uint8_t> v(BS);
    for (size_t i = 0; i < BS; i++) {
        v[i] = static_cast<uint8_t>(seed + i * 3);
    }
    return v;
}

size_t timers_running() {
    sim_timer_info info[8];
    return sim_timers_running(info, 8);
}

// The interpreter fixture brings the port heap up; the port's tick timer is
// set up once per process.
class DriveBlocks : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        static bool tick_ready = false;
        if (!tick_ready) {
            port_init();
            tick_ready = true;
        }
        std::string error;
        ASSERT_TRUE(sim_flash_attach_memory(ospi(), &error)) << error;
        supervisor_flash_init();
        sim_flash_reset_counters(ospi());
    }
    void TearDown() override {
        sim_flash_clear_faults(ospi());
        filesystem_flush();
        InterpTest::TearDown();
    }
    // Device block `block` (block 0 is the partition table).
    static int put(uint32_t block, const std::vector<uint8_t> &data) {
        return flash_write_blocks(nullptr, data.data(), block, static_cast<uint32_t>(data.size() / BS));
    }
    static std::vector<uint8_t> on_flash(uint32_t flash_block) {
        std::vector<uint8_t> out(BS);
        EXPECT_EQ(flash_read(ospi(), flash_block * BS, out.data(), BS), 0);
        return out;
    }
    // Makes flash page `p` hold data, so that later writes to it are cached.
    static void fill_page(uint32_t p) {
        for (uint32_t r = 0; r < 8; r++) {
            ASSERT_EQ(supervisor_flash_write_blocks(pattern(static_cast<uint8_t>(r)).data(), p * 8 + r, 1), 0);
        }
        ASSERT_TRUE(supervisor_flash_flush());
        sim_flash_reset_counters(ospi());
    }
    // Runs the background work, as the main thread does while it waits,
    // until flash page `p` has been erased; the seconds that took.
    static double seconds_until_erased(uint32_t p, double limit) {
        auto start = clock_type::now();
        for (;;) {
            background_callback_run_all();
            double t = std::chrono::duration<double>(clock_type::now() - start).count();
            if (sim_flash_page_counters(ospi(), p).erases > 0 || t > limit) {
                return t;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

TEST_F(DriveBlocks, BlockZeroIsAPartitionTableOverTheFlashBlocks) {
    ASSERT_EQ(supervisor_flash_write_blocks(pattern(9).data(), 0, 1), 0);
    std::vector<uint8_t> buf(2 * BS);
    ASSERT_EQ(flash_read_blocks(nullptr, buf.data(), 0, 2), 0);
    std::vector<uint8_t> mbr(BS, 0);
    const uint8_t entry[16] = {0x00, 0xff, 0xff, 0xff, 0x06, 0xff, 0xff, 0xff, 1, 0, 0, 0, 248, 0, 0, 0};
    memcpy(mbr.data() + 446, entry, sizeof(entry));
    mbr[510] = 0x55;
    mbr[511] = 0xaa;
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + BS), mbr);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + BS, buf.end()), pattern(9));
}

TEST_F(DriveBlocks, WritesToBlockZeroKeepOnlyTheRest) {
    EXPECT_EQ(put(0, pattern(1)), 0);
    for (uint32_t p = 0; p < 32; p++) {
        EXPECT_EQ(sim_flash_page_counters(ospi(), p).programs, 0u);
    }
    // A host writing the table and the boot sector in one go keeps the boot sector.
    std::vector<uint8_t> two = pattern(1);
    std::vector<uint8_t> boot = pattern(2);
    two.insert(two.end(), boot.begin(), boot.end());
    EXPECT_EQ(put(0, two), 0);
    EXPECT_EQ(on_flash(0), boot);
}

TEST_F(DriveBlocks, IoctlAnswersCountSizeAndSync) {
    struct case_t {
        uint32_t op;
        bool handled;
        int32_t out;
    };
    for (case_t c : {case_t{OM_BLOCKDEV_IOCTL_INIT, true, 0}, case_t{OM_BLOCKDEV_IOCTL_SYNC, true, 0},
                     case_t{OM_BLOCKDEV_IOCTL_BLOCK_COUNT, true, 249}, case_t{OM_BLOCKDEV_IOCTL_BLOCK_SIZE, true, 512},
                     case_t{OM_BLOCKDEV_IOCTL_BLOCK_ERASE, false, 0}}) {
        int32_t out = -99;
        EXPECT_EQ(flash_ioctl(nullptr, c.op, 0, &out), c.handled) << c.op;
        if (c.handled) {
            EXPECT_EQ(out, c.out) << c.op;
        }
    }
}

// The writes move from page 2 to page 3: page 2 goes back at once, and page
// 3, left in the cache, still reaches flash by the timer.
TEST_F(DriveBlocks, WrittenDataReachesFlashAboutASecondLater) {
    fill_page(2);
    fill_page(3);
    ASSERT_EQ(timers_running(), 0u);
    ASSERT_EQ(put(1 + 16, pattern(0x40)), 0);
    EXPECT_EQ(timers_running(), 1u);
    ASSERT_EQ(put(1 + 24, pattern(0x41)), 0);
    EXPECT_EQ(sim_flash_page_counters(ospi(), 2).erases, 1u);
    double t = seconds_until_erased(3, 3.0);
    EXPECT_GT(t, 0.8);
    EXPECT_LT(t, 1.6);
    EXPECT_EQ(on_flash(24), pattern(0x41));
    // Nothing pending: the tick is off again.
    EXPECT_FALSE(supervisor_flash_has_pending_writes());
    EXPECT_EQ(timers_running(), 0u);
}

TEST_F(DriveBlocks, FailedTimedFlushIsTriedAgain) {
    fill_page(4);
    ASSERT_EQ(put(1 + 32, pattern(0x50)), 0);
    sim_flash_fail_nth(ospi(), sim_flash_op::erase, 1, -5);
    double t = seconds_until_erased(4, 4.0);
    EXPECT_GT(t, 1.6);
    EXPECT_LT(t, 3.0);
    EXPECT_EQ(on_flash(32), pattern(0x50));
    EXPECT_EQ(timers_running(), 0u);
}

TEST_F(DriveBlocks, FailedWriteBackIsAFailedSync) {
    static fs_user_mount_t vfs;
    supervisor_flash_init_vfs(&vfs);
    fill_page(5);
    ASSERT_EQ(put(1 + 40, pattern(0x60)), 0);
    sim_flash_fail_nth(ospi(), sim_flash_op::erase, 1, -5);
    EXPECT_EQ(disk_ioctl(&vfs, CTRL_SYNC, nullptr), RES_ERROR);
    EXPECT_EQ(disk_ioctl(&vfs, CTRL_SYNC, nullptr), RES_OK);
    EXPECT_EQ(on_flash(40), pattern(0x60));
}

}  // namespace
