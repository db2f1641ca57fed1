// tests/unit/drive_flash_layer.cpp: the internal drive's flash layer over the
// simulated OSPI flash: geometry and bounds, erased blocks programmed in
// place, the page cache (a burst costs one erase), row flags, write-back
// failures that keep the data, scratch mode when the port heap has no room
// for a cache, and writers on two threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <zephyr/drivers/flash.h>
#include <zephyr/sim/flash_sim.h>

#include "interp_fixture.h"
#include "ports/zephyr/internal_flash.h"
#include "ports/zephyr/port.h"

namespace {

constexpr uint32_t BS = 512;
constexpr uint32_t BLOCKS_PER_PAGE = 8;
constexpr uint32_t SCRATCH_PAGE = 31;

const device *ospi() { return DEVICE_DT_GET(DT_NODELABEL(s28hl512t)); }

std::vector<uint8_t> pattern(uint8_t seed) {
    std::vector<uint8_t> v(BS);
    for (size_t i = 0; i < BS; i++) {
        v[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return v;
}

// The interpreter fixture brings the port heap up (once per process).
class FlashLayer : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        std::string error;
        ASSERT_TRUE(sim_flash_attach_memory(ospi(), &error)) << error;
        supervisor_flash_init();
        sim_flash_reset_counters(ospi());
    }
    void TearDown() override {
        sim_flash_clear_faults(ospi());
        EXPECT_TRUE(supervisor_flash_release_cache());
        sim_flash_set_strict(ospi(), false);
        InterpTest::TearDown();
    }

    static bool write(uint32_t block, const std::vector<uint8_t> &data) {
        return supervisor_flash_write_blocks(data.data(), block, 1) == 0;
    }
    static std::vector<uint8_t> read(uint32_t block) {
        std::vector<uint8_t> out(BS);
        EXPECT_EQ(supervisor_flash_read_blocks(out.data(), block, 1), 0);
        return out;
    }
    // What the flash itself holds, past the cache.
    static std::vector<uint8_t> on_flash(uint32_t block) {
        std::vector<uint8_t> out(BS);
        EXPECT_EQ(flash_read(ospi(), block * BS, out.data(), BS), 0);
        return out;
    }
    static sim_flash_counters page(uint32_t p) { return sim_flash_page_counters(ospi(), p); }
    // Gives every block of page `p` data (programmed in place: the flash is blank).
    static void fill_page(uint32_t p, uint8_t seed) {
        for (uint32_t r = 0; r < BLOCKS_PER_PAGE; r++) {
            ASSERT_TRUE(write(p * BLOCKS_PER_PAGE + r, pattern(static_cast<uint8_t>(seed + r))));
        }
        ASSERT_FALSE(supervisor_flash_has_pending_writes());
        sim_flash_reset_counters(ospi());
    }
};

TEST_F(FlashLayer, DriveIsTheUniformRegionBeforeTheScratchPage) {
    EXPECT_EQ(supervisor_flash_get_block_size(), BS);
    EXPECT_EQ(supervisor_flash_get_block_count(), 31 * BLOCKS_PER_PAGE);
    std::vector<uint8_t> buf(2 * BS);
    struct range_t {
        uint32_t block, n;
    };
    // Past the end, running into the end, and wrapping around 32 bits.
    for (range_t r : {range_t{248, 1}, range_t{247, 2}, range_t{0xffffffffu, 2}}) {
        EXPECT_NE(supervisor_flash_read_blocks(buf.data(), r.block, r.n), 0) << r.block;
        EXPECT_NE(supervisor_flash_write_blocks(buf.data(), r.block, r.n), 0) << r.block;
    }
    for (uint32_t p = SCRATCH_PAGE; p < 32; p++) {
        EXPECT_EQ(page(p).programs, 0u);
    }
}

TEST_F(FlashLayer, ErasedBlockOutsideTheCachedPageIsProgrammedAtOnce) {
    fill_page(2, 0x10);
    ASSERT_TRUE(write(16, pattern(0xa0)));  // page 2 is not blank: cached
    ASSERT_TRUE(supervisor_flash_has_pending_writes());
    ASSERT_TRUE(write(40, pattern(0xb0)));  // page 5 is blank
    EXPECT_EQ(on_flash(40), pattern(0xb0));
    EXPECT_EQ(page(5).erases, 0u);
    EXPECT_EQ(page(5).programs, 1u);
    // The cached page is still only in RAM.
    EXPECT_EQ(on_flash(16), pattern(0x10));
    EXPECT_EQ(read(16), pattern(0xa0));
}

TEST_F(FlashLayer, ABurstWithinOnePageCostsOneErase) {
    fill_page(3, 0x20);
    for (uint32_t r = 0; r < BLOCKS_PER_PAGE; r++) {
        ASSERT_TRUE(write(24 + r, pattern(static_cast<uint8_t>(0x80 + r))));
    }
    ASSERT_TRUE(write(26, pattern(0x77)));
    EXPECT_EQ(read(26), pattern(0x77));
    EXPECT_EQ(on_flash(26), pattern(0x22));
    EXPECT_EQ(page(3).erases, 0u);
    ASSERT_TRUE(port_internal_flash_flush());
    EXPECT_EQ(page(3).erases, 1u);
    EXPECT_EQ(page(3).programs, BLOCKS_PER_PAGE);
    EXPECT_EQ(on_flash(26), pattern(0x77));
    EXPECT_EQ(on_flash(31), pattern(0x87));
    EXPECT_FALSE(supervisor_flash_has_pending_writes());
}

TEST_F(FlashLayer, ChangingPageWritesThePreviousOneBack) {
    fill_page(2, 0x10);
    fill_page(3, 0x20);
    ASSERT_TRUE(write(17, pattern(0x01)));
    ASSERT_TRUE(write(25, pattern(0x02)));
    EXPECT_EQ(on_flash(17), pattern(0x01));
    EXPECT_EQ(page(2).erases, 1u);
    EXPECT_EQ(on_flash(25), pattern(0x21));
    EXPECT_TRUE(supervisor_flash_has_pending_writes());
}

// A row that read back blank at a write-back and is written afterwards must
// be programmed at the next one: its flags are replaced, not added to.
TEST_F(FlashLayer, RowFoundBlankIsProgrammedWhenWrittenLater) {
    ASSERT_TRUE(write(32, pattern(0x30)));
    ASSERT_TRUE(write(32, pattern(0x31)));  // now cached, rows 33.. still blank
    ASSERT_TRUE(port_internal_flash_flush());
    ASSERT_TRUE(write(33, pattern(0x32)));
    ASSERT_TRUE(port_internal_flash_flush());
    EXPECT_EQ(on_flash(32), pattern(0x31));
    EXPECT_EQ(on_flash(33), pattern(0x32));
}

struct failure_case_t {
    const char *name;
    sim_flash_op op;
    uint32_t nth;
};

class FlashLayerFailure : public FlashLayer, public ::testing::WithParamInterface<failure_case_t> {};

// Whatever flash operation of a write-back fails, the write-back says so,
// the new data stays readable and pending, and the next one completes it.
TEST_P(FlashLayerFailure, WriteBackFailureKeepsTheData) {
    fill_page(6, 0x60);
    ASSERT_TRUE(write(48, pattern(0xc0)));
    sim_flash_fail_nth(ospi(), GetParam().op, GetParam().nth, -5);
    EXPECT_FALSE(port_internal_flash_flush());
    EXPECT_TRUE(supervisor_flash_has_pending_writes());
    sim_flash_fail_nth(ospi(), GetParam().op, GetParam().nth, -5);
    EXPECT_FALSE(supervisor_flash_release_cache());  // the cache is kept, not freed
    EXPECT_EQ(read(48), pattern(0xc0));
    EXPECT_EQ(read(49), pattern(0x61));
    sim_flash_clear_faults(ospi());
    EXPECT_TRUE(port_internal_flash_flush());
    EXPECT_FALSE(supervisor_flash_has_pending_writes());
    EXPECT_EQ(on_flash(48), pattern(0xc0));
    EXPECT_EQ(on_flash(49), pattern(0x61));
}

// The first program of a write-back marks its journal slot; the eight rows
// and the slot's header follow, so the twelfth is the page's second row,
// after the page was erased.
INSTANTIATE_TEST_SUITE_P(Cases, FlashLayerFailure,
                         ::testing::Values(failure_case_t{"read", sim_flash_op::read, 1},
                                           failure_case_t{"erase", sim_flash_op::erase, 1},
                                           failure_case_t{"journal", sim_flash_op::program, 1},
                                           failure_case_t{"after_erase", sim_flash_op::program, 12}),
                         [](const auto &info) { return std::string(info.param.name); });

// Takes the port heap until even a small block is refused; gives it back on destruction.
struct heap_exhauster_t {
    std::vector<void *> blocks;
    heap_exhauster_t() {
        for (size_t size = 32u << 20; size >= 16; size /= 2) {
            while (void *p = port_malloc(size, false)) {
                blocks.push_back(p);
            }
        }
    }
    ~heap_exhauster_t() {
        for (void *p : blocks) {
            port_free(p);
        }
    }
};

TEST_F(FlashLayer, ScratchModeProgramsEachScratchRowOnce) {
    fill_page(7, 0x70);
    sim_flash_set_strict(ospi(), true);
    {
        heap_exhauster_t exhaust;
        ASSERT_TRUE(write(56, pattern(0xd0)));
        ASSERT_TRUE(write(56, pattern(0xd1)));  // the same row again
        ASSERT_TRUE(write(57, pattern(0xd2)));
        EXPECT_EQ(read(56), pattern(0xd1));
        EXPECT_EQ(read(57), pattern(0xd2));
        EXPECT_EQ(read(58), pattern(0x72));
        EXPECT_GE(page(SCRATCH_PAGE).erases, 1u);
        ASSERT_TRUE(supervisor_flash_release_cache());
    }
    EXPECT_EQ(on_flash(56), pattern(0xd1));
    EXPECT_EQ(on_flash(57), pattern(0xd2));
    EXPECT_EQ(on_flash(58), pattern(0x72));
    EXPECT_EQ(sim_flash_strict_violations(ospi()), 0u);
}

TEST_F(FlashLayer, WritersOnTwoThreadsKeepTheirData) {
    fill_page(8, 0x80);
    fill_page(9, 0x90);
    auto writer = [](uint32_t first, uint8_t seed) {
        for (int round = 0; round < 200; round++) {
            for (uint32_t r = 0; r < BLOCKS_PER_PAGE; r++) {
                write(first + r, pattern(static_cast<uint8_t>(seed + round + r)));
            }
        }
    };
    std::thread usb(writer, 64, 0x10);
    writer(72, 0x40);
    usb.join();
    for (uint32_t r = 0; r < BLOCKS_PER_PAGE; r++) {
        EXPECT_EQ(read(64 + r), pattern(static_cast<uint8_t>(0x10 + 199 + r)));
        EXPECT_EQ(read(72 + r), pattern(static_cast<uint8_t>(0x40 + 199 + r)));
    }
}

}  // namespace
