// tests/unit/irq_lock_isr.cpp: the interrupt lock of the kernel stand-in. A
// timer's expiry handler (interrupt context, on the system timer thread) and
// the main thread both do a slow read-modify-write of one counter; with the
// lock held around the main thread's side, no update may be lost. Also:
// nested masking keeps handlers out until the outermost unlock, a masked
// section waits for a running handler, and k_is_in_isr is true only inside.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include <zephyr/kernel.h>
#include <zephyr/sim/irq.h>

#include "ports/zephyr/common_hal_mcu.h"

namespace {

// Read, wait, write: a window that a handler would land in without the lock.
void slow_increment(volatile uint32_t *counter) {
    uint32_t v = *counter;
    for (int spin = 0; spin < 200; spin++) {
        asm volatile("" ::: "memory");
    }
    *counter = v + 1;
}

struct race {
    volatile uint32_t shared = 0;
    std::atomic<uint32_t> handler_runs{0};
    std::atomic<bool> handler_saw_isr{true};
};
race the_race;

void racing_handler(k_timer *) {
    if (!k_is_in_isr()) {
        the_race.handler_saw_isr = false;
    }
    slow_increment(&the_race.shared);
    the_race.handler_runs++;
}

struct masking {
    const char *name;
    void (*mask)();
    void (*unmask)();
};

// irq_lock's keys, innermost last.
thread_local unsigned int keys[4];
thread_local int key_depth = 0;
const masking MASKINGS[] = {
    {"irq_lock", [] { keys[key_depth++] = irq_lock(); }, [] { irq_unlock(keys[--key_depth]); }},
    {"common_hal_mcu", common_hal_mcu_disable_interrupts, common_hal_mcu_enable_interrupts},
};

TEST(IrqLockIsr, MaskedSectionsExcludeATickHandler) {
    static k_timer timer;
    for (const masking &m : MASKINGS) {
        the_race.shared = 0;
        the_race.handler_runs = 0;
        k_timer_init(&timer, racing_handler, nullptr);
        k_timer_start(&timer, K_TICKS(1), K_TICKS(1));
        // Race until both sides have done plenty (a loaded host may be slow
        // to schedule the timer thread).
        uint32_t main_updates = 0;
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((main_updates < 20000 || the_race.handler_runs < 200) && std::chrono::steady_clock::now() < give_up) {
            m.mask();
            slow_increment(&the_race.shared);
            m.unmask();
            main_updates++;
        }
        k_timer_stop(&timer);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a late expiry finishes
        EXPECT_GE(the_race.handler_runs.load(), 200u) << m.name;
        EXPECT_EQ(the_race.shared, main_updates + the_race.handler_runs.load()) << m.name;
        EXPECT_TRUE(the_race.handler_saw_isr.load()) << m.name;
        EXPECT_FALSE(k_is_in_isr());
    }
}

void count_run(void *arg) { static_cast<std::atomic<int> *>(arg)->fetch_add(1); }

TEST(IrqLockIsr, NestedMaskHoldsHandlersUntilTheOutermostUnlock) {
    for (const masking &m : MASKINGS) {
        std::atomic<int> runs{0};
        m.mask();
        m.mask();
        std::thread irq([&] { sim_irq_run(count_run, &runs); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(runs.load(), 0) << m.name;
        m.unmask();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(runs.load(), 0) << m.name << ": ran after the inner unmask";
        m.unmask();
        irq.join();
        EXPECT_EQ(runs.load(), 1) << m.name;
    }
}

struct slow_handler_state {
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
};

void slow_handler(void *arg) {
    auto *s = static_cast<slow_handler_state *>(arg);
    s->started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s->finished = true;
}

TEST(IrqLockIsr, MaskingWaitsForARunningHandler) {
    slow_handler_state s;
    std::thread irq([&] { sim_irq_run(slow_handler, &s); });
    while (!s.started) {
        std::this_thread::yield();
    }
    unsigned int k = irq_lock();
    EXPECT_TRUE(s.finished.load());
    irq_unlock(k);
    irq.join();
}

void note_isr(void *arg) { *static_cast<bool *>(arg) = k_is_in_isr(); }

TEST(IrqLockIsr, InIsrOnlyInsideHandlers) {
    bool inside = false;
    EXPECT_FALSE(k_is_in_isr());
    sim_irq_run(note_isr, &inside);
    EXPECT_TRUE(inside);
    EXPECT_FALSE(k_is_in_isr());
    std::thread other([] { EXPECT_FALSE(k_is_in_isr()); });
    other.join();
}

}  // namespace
