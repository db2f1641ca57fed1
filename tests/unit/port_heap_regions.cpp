// tests/unit/port_heap_regions.cpp: the port heap over the simulated board's
// RAM: region set-up (the C library's arena in internal SRAM is skipped, the
// SDRAM after the frame buffers becomes the TLSF pool), allocation inside the
// SDRAM, the fallback to the C library when TLSF is exhausted, and that each
// block goes back to the allocator that made it.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <zephyr/sim/board_memory.h>

#include "ports/zephyr/port.h"
#include "tests/unit/rtos_console_capture.h"

namespace {

bool in(const void *p, const uint8_t *begin, const uint8_t *end) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return b >= begin && b < end;
}

bool in_sdram_pool(const void *p) {
    const sim_board_ram &ram = sim_board_ram_get();
    return in(p, ram.sdram_static_end, ram.sdram_end);
}

bool in_libc_arena(const void *p) {
    const sim_board_ram &ram = sim_board_ram_get();
    return in(p, ram.sram_static_end, ram.kernel_ram_end);
}

class PortHeap : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rtos_console_capture console;
        port_heap_init();
        init_messages = new std::string(console.text());
    }
    static std::string *init_messages;
};
std::string *PortHeap::init_messages = nullptr;

TEST(PortHeapBeforeInit, LargestFreeWithoutPoolsIs64KiB) {
    // Only meaningful in a process where the heap was never set up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(port_heap_get_largest_free_size() == 65536 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(PortHeap, SkipsTheLibcArenaAndPoolsTheSdram) {
    const sim_board_ram &ram = sim_board_ram_get();
    EXPECT_EQ(ram.sdram_end - ram.sdram_static_end, 65469184);
    char expected[160];
    snprintf(expected, sizeof expected,
             "Skipping region because Zephyr malloc is within bounds\n"
             "Init heap at %p - %p with size 65469184\n",
             static_cast<void *>(ram.sdram_static_end), static_cast<void *>(ram.sdram_end));
    EXPECT_EQ(*init_messages, expected);
}

TEST_F(PortHeap, BlocksComeFromTheSdramAndKeepTheirContentsOverRealloc) {
    auto *p = static_cast<uint8_t *>(port_malloc(1000, false));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(in_sdram_pool(p));
    for (int i = 0; i < 1000; i++) {
        p[i] = static_cast<uint8_t>(i);
    }
    auto *q = static_cast<uint8_t *>(port_realloc(p, 100000, false));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(in_sdram_pool(q));
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(q[i], static_cast<uint8_t>(i));
    }
    port_free(q);
    port_free(nullptr);
    void *r = port_realloc(nullptr, 64, false);
    EXPECT_TRUE(in_sdram_pool(r));
    port_free(r);
}

TEST_F(PortHeap, ExhaustedSdramFallsBackToTheLibcArena) {
    size_t largest = port_heap_get_largest_free_size();
    EXPECT_GT(largest, 60u * 1024 * 1024);
    EXPECT_LE(largest, 65469184u);
    std::vector<void *> taken;
    for (size_t chunk = largest; chunk >= 4096;) {
        void *p = port_malloc(chunk, false);
        if (p == nullptr || !in_sdram_pool(p)) {
            port_free(p);
            chunk /= 2;
            continue;
        }
        taken.push_back(p);
    }
    EXPECT_LT(port_heap_get_largest_free_size(), 8192u);

    void *fallback = port_malloc(16384, false);
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(in_libc_arena(fallback));
    void *grown = port_realloc(fallback, 32768, false);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(in_libc_arena(grown));
    port_free(grown);
    // Freed to the C library: its first-fit arena hands the block out again.
    void *again = sim_libc_malloc(32768);
    EXPECT_EQ(again, grown);
    sim_libc_free(again);

    // The arena is bounded: the fallback can run out too.
    EXPECT_EQ(port_malloc(SIM_SRAM_SIZE, false), nullptr);

    for (void *p : taken) {
        port_free(p);
    }
    EXPECT_EQ(port_heap_get_largest_free_size(), largest);
}

}  // namespace
