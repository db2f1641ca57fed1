// tests/unit/port_raw_ticks.cpp: the port's raw clock and its idle deadline:
// the tick arithmetic at chosen uptimes, the earliest-request rule, the reset
// to "forever" after each idle period, wake-ups before and during an idle
// period, and long requests that would wrap in 32-bit arithmetic.
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include <zephyr/kernel.h>
#include <zephyr/sim/test_hooks.h>

#include "ports/zephyr/port.h"

namespace {

struct raw_case {
    int64_t uptime;  // RTOS ticks, 1/10000 s
    uint64_t raw;
    uint8_t sub;
};

constexpr raw_case RAW_CASES[] = {
    {0, 0, 0},
    {5, 0, 16},              // 5 * 32768 / 10000 = 16 subticks
    {3, 0, 9},               // 9.83 subticks truncate
    {10000, 1024, 0},        // one second
    {10001, 1024, 3},
    {9999, 1023, 28},        // 32764.7 subticks
    {36000000000LL, 3686400000ULL, 0},  // 1000 hours: past 32 bits of raw ticks
};

TEST(PortRawTicks, TicksAndSubticksAtUptime) {
    for (const raw_case &c : RAW_CASES) {
        sim_clock_freeze(c.uptime);
        uint8_t sub = 0xAA;
        EXPECT_EQ(port_get_raw_ticks(&sub), c.raw) << "uptime " << c.uptime;
        EXPECT_EQ(sub, c.sub) << "uptime " << c.uptime;
        EXPECT_EQ(port_get_raw_ticks(nullptr), c.raw);
    }
    sim_clock_thaw();
}

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

class PortIdle : public ::testing::Test {
protected:
    void SetUp() override {
        port_init();
        // Whatever an earlier test left: end one idle period at once, so the
        // state is "no deadline, no pending wake-up".
        port_wake_main_task();
        port_idle_until_interrupt();
    }

    // Wakes the main task from another thread after `ms`.
    static std::thread waker(int ms) {
        return std::thread([ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            port_wake_main_task();
        });
    }
};

TEST_F(PortIdle, EarliestOfTwoRequestsEndsTheIdlePeriod) {
    port_interrupt_after_ticks(100);
    port_interrupt_after_ticks(50);  // ~48.8 ms
    auto start = clock_type::now();
    port_idle_until_interrupt();
    double first = ms_since(start);
    EXPECT_GE(first, 45.0);
    EXPECT_LT(first, 90.0);

    // The next period starts without a deadline: a new, later request counts.
    port_interrupt_after_ticks(100);  // ~97.7 ms
    start = clock_type::now();
    port_idle_until_interrupt();
    double second = ms_since(start);
    EXPECT_GE(second, 93.0);
    EXPECT_LT(second, 160.0);
}

TEST_F(PortIdle, ZeroTicksEndsTheNextPeriodAtOnce) {
    port_interrupt_after_ticks(0);
    auto start = clock_type::now();
    port_idle_until_interrupt();
    EXPECT_LT(ms_since(start), 10.0);
}

TEST_F(PortIdle, WithoutDeadlineOnlyAWakeUpEndsThePeriod) {
    std::thread t = waker(60);
    auto start = clock_type::now();
    port_idle_until_interrupt();
    double waited = ms_since(start);
    t.join();
    EXPECT_GE(waited, 55.0);
}

TEST_F(PortIdle, WakeUpEndsAPeriodEarly) {
    port_interrupt_after_ticks(10240);  // 10 s
    std::thread t = waker(20);
    auto start = clock_type::now();
    port_idle_until_interrupt();
    t.join();
    EXPECT_LT(ms_since(start), 1000.0);
}

TEST_F(PortIdle, WakeUpBeforeThePeriodIsNotLost) {
    port_wake_main_task();
    port_interrupt_after_ticks(10240);
    auto start = clock_type::now();
    port_idle_until_interrupt();
    EXPECT_LT(ms_since(start), 100.0);
    // It was consumed: the next period waits again.
    port_interrupt_after_ticks(30);
    start = clock_type::now();
    port_idle_until_interrupt();
    EXPECT_GE(ms_since(start), 25.0);
}

TEST_F(PortIdle, LongRequestDoesNotWrapIntoAShortOne) {
    // 429,497 raw ticks (~7 min): 429497 * 10000 wraps 32 bits to 2704, which
    // would make a deadline of 0.2 ms.
    port_interrupt_after_ticks(429497);
    std::thread t = waker(80);
    auto start = clock_type::now();
    port_idle_until_interrupt();
    t.join();
    EXPECT_GE(ms_since(start), 75.0);
}

TEST(PortTick, TimerRunsAtOneMillisecondOnlyWhileEnabled) {
    port_init();
    EXPECT_EQ(k_thread_priority_get(k_current_get()), 14);
    sim_timer_info before[8];
    size_t running_before = sim_timers_running(before, 8);
    port_enable_tick();
    sim_timer_info timers[8];
    size_t n = sim_timers_running(timers, 8);
    ASSERT_EQ(n, running_before + 1);
    const sim_timer_info *tick = nullptr;
    for (size_t i = 0; i < n; i++) {
        if (timers[i].period == 10) {
            tick = &timers[i];
        }
    }
    ASSERT_NE(tick, nullptr);
    k_timer_status_get(tick->timer);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    uint32_t expiries = k_timer_status_get(tick->timer);
    EXPECT_GE(expiries, 70u);
    EXPECT_LE(expiries, 130u);
    port_disable_tick();
    EXPECT_EQ(sim_timers_running(timers, 8), running_before);
}

TEST(PortStack, BoundsEncloseTheCallersFrame) {
    int local = 0;
    uintptr_t here = reinterpret_cast<uintptr_t>(&local);
    EXPECT_LT(reinterpret_cast<uintptr_t>(port_stack_get_limit()), here);
    EXPECT_GT(reinterpret_cast<uintptr_t>(port_stack_get_top()), here);
}

}  // namespace
