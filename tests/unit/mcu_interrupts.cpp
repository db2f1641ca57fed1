// tests/unit/mcu_interrupts.cpp: the port's nested critical sections and
// processor services: balanced disable/enable leaves interrupts as before
// and locks the scheduler only outside interrupt context, an extra enable
// resets into safe mode (SAFE_MODE_INTERRUPT_ERROR, through the reboot), the
// 32-byte UID is padded with a diagnostic, the saved word survives only with
// its guard intact.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include <zephyr/kernel.h>
#include <zephyr/sim/harness.h>
#include <zephyr/sim/irq.h>

#include "ports/zephyr/common_hal_mcu.h"
#include "ports/zephyr/port.h"
#include "tests/unit/rtos_console_capture.h"

namespace {

void mark(void *arg) { static_cast<std::atomic<bool> *>(arg)->store(true); }

TEST(McuInterrupts, BalancedNestingRestoresAndLocksTheSchedulerOnce) {
    int sched_before = k_current_get()->sched_locked;
    common_hal_mcu_disable_interrupts();
    common_hal_mcu_disable_interrupts();
    EXPECT_EQ(k_current_get()->sched_locked, sched_before + 1);
    common_hal_mcu_enable_interrupts();
    common_hal_mcu_enable_interrupts();
    EXPECT_EQ(k_current_get()->sched_locked, sched_before);
    std::atomic<bool> ran{false};
    std::thread irq([&] { sim_irq_run(mark, &ran); });
    irq.join();
    EXPECT_TRUE(ran.load());
}

void nest_in_isr(void *arg) {
    int before = k_current_get()->sched_locked;
    common_hal_mcu_disable_interrupts();
    common_hal_mcu_disable_interrupts();
    bool untouched = k_current_get()->sched_locked == before;
    common_hal_mcu_enable_interrupts();
    common_hal_mcu_enable_interrupts();
    *static_cast<bool *>(arg) = untouched && k_current_get()->sched_locked == before;
}

TEST(McuInterrupts, InInterruptContextTheSchedulerIsLeftAlone) {
    bool ok = false;
    sim_irq_run(nest_in_isr, &ok);
    EXPECT_TRUE(ok);
}

TEST(McuInterrupts, UnbalancedEnableResetsIntoSafeMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            common_hal_mcu_disable_interrupts();
            common_hal_mcu_disable_interrupts();
            common_hal_mcu_enable_interrupts();
            common_hal_mcu_enable_interrupts();
            common_hal_mcu_enable_interrupts();
        },
        ::testing::ExitedWithCode(75), "sys_reboot\\(0\\)");
}

TEST(McuProcessor, UidIsPaddedToThirtyTwoBytes) {
    rtos_console_capture console;
    uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    memset(uid, 0xEE, sizeof uid);
    common_hal_mcu_processor_get_uid(uid);
    EXPECT_EQ(uid[0], 0x52);  // the simulator's default 16-byte id
    for (size_t i = 16; i < sizeof uid; i++) {
        EXPECT_EQ(uid[i], 0) << i;
    }
    EXPECT_EQ(console.text(), "UID shorter 16 than defined length 32\n");
}

TEST(McuProcessor, UrandomFillsTheBuffer) {
    uint8_t a[32] = {};
    uint8_t b[32] = {};
    EXPECT_TRUE(common_hal_os_urandom(a, sizeof a));
    EXPECT_TRUE(common_hal_os_urandom(b, sizeof b));
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
}

TEST(PortSavedWord, KeptWithItsGuardNoiseReadsZero) {
    port_set_saved_word(0xAD0005AF);
    EXPECT_EQ(port_get_saved_word(), 0xAD0005AFu);
    sim_noinit_words()[0] = 0xAD0004AF;  // what power-on leaves: noise
    EXPECT_EQ(port_get_saved_word(), 0u);
    port_set_saved_word(0);
    EXPECT_EQ(port_get_saved_word(), 0u);
}

}  // namespace
