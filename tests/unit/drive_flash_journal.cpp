// tests/unit/drive_flash_journal.cpp: the flash layer's write-back journal,
// on a corner of the simulated code flash (8 KiB pages, a 32 KiB journal page
// of three slots): a rewrite cut short is repeated from its slot at the next
// start, a slot cut short is not, only a page's last slot counts, and a full
// journal is erased before it takes another slot. "A restart" is a fresh
// journal record opened over the same flash.
#include <gtest/gtest.h>

#include <vector>

#include <zephyr/drivers/flash.h>
#include <zephyr/sim/flash_sim.h>

#include "ports/zephyr/flash_journal.h"

namespace {

constexpr uint32_t PAGE = 8192;
constexpr uint32_t JOURNAL_PAGE_INDEX = 8;  // the code flash's first 32 KiB page

const device *code_flash() { return DEVICE_DT_GET(DT_NODELABEL(flash_hp)); }

std::vector<uint8_t> content(uint8_t seed) {
    std::vector<uint8_t> v(PAGE);
    for (size_t i = 0; i < PAGE; i++) {
        v[i] = static_cast<uint8_t>(seed ^ (i * 13));
    }
    return v;
}

struct row_source_t {
    const std::vector<uint8_t> *data;
    uint32_t fail_at;  // the row whose read fails, or past the last
};

bool rows_of(void *ctx, uint32_t row, uint8_t *buf) {
    auto *src = static_cast<row_source_t *>(ctx);
    if (row == src->fail_at) {
        return false;
    }
    memcpy(buf, src->data->data() + row * 512, 512);
    return true;
}

class Journal : public ::testing::Test {
protected:
    flash_area data_ = {10, 0, 0, 0, 0x10000, code_flash()};
    flash_area journal_area_ = {11, 0, 0, 0x10000, 0x8000, code_flash()};
    flash_journal_t journal_{};

    void SetUp() override {
        ASSERT_EQ(flash_erase(code_flash(), 0, 0x18000), 0);
        restart();
        sim_flash_reset_counters(code_flash());
    }
    void restart() { ASSERT_TRUE(flash_journal_open(&journal_, journal_area_, PAGE, 0xff)); }

    void put_page(uint32_t page, const std::vector<uint8_t> &v) {
        ASSERT_EQ(flash_area_erase(&data_, page * PAGE, PAGE), 0);
        ASSERT_EQ(flash_area_write(&data_, page * PAGE, v.data(), PAGE), 0);
    }
    std::vector<uint8_t> page_of(uint32_t page) {
        std::vector<uint8_t> v(PAGE);
        EXPECT_EQ(flash_area_read(&data_, page * PAGE, v.data(), PAGE), 0);
        return v;
    }
    bool save(uint32_t page, const std::vector<uint8_t> &v, uint32_t *slot, uint32_t fail_at = 99) {
        row_source_t src = {&v, fail_at};
        return flash_journal_save(&journal_, page * PAGE, rows_of, &src, slot);
    }
};

TEST_F(Journal, RewriteCutShortIsRepeatedAtTheNextStart) {
    put_page(2, content(1));
    uint32_t slot;
    ASSERT_TRUE(save(2, content(2), &slot));
    // The power goes while the page is being programmed again.
    ASSERT_EQ(flash_area_erase(&data_, 2 * PAGE, PAGE), 0);
    ASSERT_EQ(flash_area_write(&data_, 2 * PAGE, content(2).data(), 1024), 0);
    restart();
    flash_journal_replay(&journal_, &data_);
    EXPECT_EQ(page_of(2), content(2));
    // Done now: another start leaves the page alone.
    sim_flash_reset_counters(code_flash());
    restart();
    flash_journal_replay(&journal_, &data_);
    EXPECT_EQ(sim_flash_page_counters(code_flash(), 2).erases, 0u);
}

TEST_F(Journal, SlotCutShortIsNotReplayed) {
    put_page(3, content(3));
    uint32_t slot;
    ASSERT_FALSE(save(3, content(4), &slot, 4));
    restart();
    sim_flash_reset_counters(code_flash());
    flash_journal_replay(&journal_, &data_);
    EXPECT_EQ(sim_flash_page_counters(code_flash(), 3).erases, 0u);
    EXPECT_EQ(page_of(3), content(3));
    // The damaged slot is skipped, not written into again.
    uint32_t next;
    ASSERT_TRUE(save(3, content(5), &next));
    EXPECT_EQ(next, slot + 1);
}

TEST_F(Journal, OnlyThePagesLastSlotCounts) {
    uint32_t stale, fresh, other;
    ASSERT_TRUE(save(4, content(6), &stale));  // a write-back that failed before its page was rewritten
    ASSERT_TRUE(save(4, content(7), &fresh));
    put_page(4, content(7));
    ASSERT_TRUE(flash_journal_done(&journal_, fresh));
    ASSERT_TRUE(save(5, content(8), &other));  // cut short after its erase
    ASSERT_EQ(flash_area_erase(&data_, 5 * PAGE, PAGE), 0);
    restart();
    flash_journal_replay(&journal_, &data_);
    EXPECT_EQ(page_of(4), content(7));
    EXPECT_EQ(page_of(5), content(8));
}

TEST_F(Journal, FullJournalIsErasedBeforeTheNextSlot) {
    uint32_t slot = 0;
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(save(1, content(static_cast<uint8_t>(i)), &slot));
        ASSERT_TRUE(flash_journal_done(&journal_, slot));
    }
    EXPECT_EQ(sim_flash_page_counters(code_flash(), JOURNAL_PAGE_INDEX).erases, 0u);
    ASSERT_TRUE(save(1, content(9), &slot));
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(sim_flash_page_counters(code_flash(), JOURNAL_PAGE_INDEX).erases, 1u);
    // A restart finds the one slot in use and replays it, the power having
    // gone before its page was rewritten.
    restart();
    EXPECT_EQ(journal_.next, 1u);
    flash_journal_replay(&journal_, &data_);
    EXPECT_EQ(page_of(1), content(9));
}

}  // namespace
