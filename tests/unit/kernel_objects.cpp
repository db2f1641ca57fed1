// tests/unit/kernel_objects.cpp: the kernel stand-in's objects as drivers
// rely on them: events (any/all, reset, timeouts, wake-up across threads),
// timers (one-shot, periodic, stop), recursive mutexes with timeouts, message
// queues and poll signals, and timepoints.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include <zephyr/kernel.h>

#include "py/errno.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Takes the elapsed time in fractional milliseconds, so the bounds below are not blurred by
// rounding to whole ones. The clock is monotonic, and a change of the host's wall time cannot
// upset a measurement.
double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// The thread is detached and nothing joins it, so whatever fn touches must still exist when it
// runs, even if the test has already returned. Both callers therefore act on static objects. Since
// fn is a plain function pointer, only lambdas without captures fit; arg is there for state.
void later(int ms, void (*fn)(void *), void *arg) {
    std::thread([=] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        fn(arg);
    }).detach();
}

TEST(KernelEvent, WaitAnyReturnsTheMatchingBitsPostedByAnotherThread) {
    static k_event ev;
    k_event_init(&ev);
    later(20, [](void *) { k_event_post(&ev, 0x6); }, nullptr);
    auto start = clock_type::now();
    // The post sets 0x6 and the mask is 0x3, so only the shared bit 0x2 comes back. The 15 ms
    // bound below is looser than the 20 ms delay because the clock starts after the posting thread
    // was launched.
    EXPECT_EQ(k_event_wait(&ev, 0x3, false, K_MSEC(2000)), 0x2u);
    EXPECT_GE(ms_since(start), 15.0);
    EXPECT_EQ(ev.events, 0x6u);  // waiting does not consume
}

TEST(KernelEvent, ResetDiscardsEarlierBitsAndTimeoutGivesZero) {
    k_event ev;
    k_event_init(&ev);
    k_event_post(&ev, 0x1);
    auto start = clock_type::now();
    // With reset true the 0x1 posted above is dropped before waiting, so the call runs its full 30
    // ms. The later check without reset shows that the bit is really gone, not just skipped.
    EXPECT_EQ(k_event_wait(&ev, 0x1, true, K_MSEC(30)), 0u);
    double waited = ms_since(start);
    EXPECT_GE(waited, 29.0);
    EXPECT_LT(waited, 500.0);
    EXPECT_EQ(k_event_wait(&ev, 0x1, false, K_NO_WAIT), 0u);
}

TEST(KernelEvent, SetReplacesPostAddsClearRemoves) {
    k_event ev;
    k_event_init(&ev);
    // Each call returns the bits as they were before it: 0, then 0x1, then 0x5 when set replaces
    // both with 0x2, then 0x2 when clear empties the object.
    EXPECT_EQ(k_event_post(&ev, 0x1), 0u);
    EXPECT_EQ(k_event_post(&ev, 0x4), 0x1u);
    EXPECT_EQ(k_event_set(&ev, 0x2), 0x5u);
    EXPECT_EQ(k_event_clear(&ev, 0x2), 0x2u);
    EXPECT_EQ(ev.events, 0u);
    k_event_post(&ev, 0x1);
    // Only 0x1 of the wanted 0x3 is present, and a partial match is reported as 0, not as the bits
    // found.
    EXPECT_EQ(k_event_wait_all(&ev, 0x3, false, K_NO_WAIT), 0u);
    k_event_post(&ev, 0x2);
    EXPECT_EQ(k_event_wait_all(&ev, 0x3, false, K_NO_WAIT), 0x3u);
}

TEST(KernelEvent, AbsoluteTimeoutEndsAtThatUptime) {
    k_event ev;
    k_event_init(&ev);
    int64_t target = k_uptime_ticks() + 400;  // 40 ms
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_TIMEOUT_ABS_TICKS(target)), 0u);
    EXPECT_GE(k_uptime_ticks(), target);
    auto start = clock_type::now();
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_TIMEOUT_ABS_TICKS(0)), 0u);  // long past
    EXPECT_LT(ms_since(start), 10.0);
}

// Counters are atomic because the callbacks may run on another thread than the test that reads
// them. all_in_isr starts true and is only ever lowered, so a single expiry outside interrupt
// context is remembered.
struct timer_probe {
    std::atomic<int> expiries{0};
    std::atomic<int> stops{0};
    std::atomic<bool> all_in_isr{true};
};
// Shared by the timer tests, so each one zeroes the counters it checks before starting its timer.
timer_probe probe;

void probe_expiry(k_timer *) {
    probe.expiries++;
    if (!k_is_in_isr()) {
        probe.all_in_isr = false;
    }
}
void probe_stop(k_timer *) { probe.stops++; }

TEST(KernelTimer, OneShotFiresOnceInInterruptContext) {
    static k_timer t;
    probe.expiries = 0;
    k_timer_init(&t, probe_expiry, probe_stop);
    // A period of K_NO_WAIT makes the timer one-shot; the 60 ms sleep leaves room for a wrongly
    // repeated expiry to show up.
    k_timer_start(&t, K_MSEC(10), K_NO_WAIT);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(probe.expiries.load(), 1);
    EXPECT_EQ(k_timer_status_get(&t), 1u);
    EXPECT_TRUE(probe.all_in_isr.load());
    EXPECT_EQ(k_timer_remaining_ticks(&t), 0);
}

TEST(KernelTimer, PeriodicRunsUntilStoppedAndStopCallsStopFunction) {
    static k_timer t;
    probe.expiries = 0;
    probe.stops = 0;
    k_timer_init(&t, probe_expiry, probe_stop);
    auto start = clock_type::now();
    k_timer_start(&t, K_MSEC(5), K_MSEC(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(102));
    k_timer_stop(&t);
    // The count is read before the elapsed time, so due can only err upwards. For a stop at 102
    // ms, due is 20.4 and up to 21 expiries pass; the floor of 15 allows for late ones.
    int seen = probe.expiries.load();
    double due = ms_since(start) / 5.0;  // expiries due by the stop, on a slow host too
    EXPECT_GE(seen, 15);
    EXPECT_LE(seen, due + 1);
    EXPECT_EQ(probe.stops.load(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(probe.expiries.load(), seen + 1);  // at most one already on its way
    k_timer_stop(&t);
    EXPECT_EQ(probe.stops.load(), 1);  // stopping a stopped timer calls nothing
}

TEST(KernelMutex, OwnerRelocksOthersTimeOut) {
    static k_mutex m;
    k_mutex_init(&m);
    ASSERT_EQ(k_mutex_lock(&m, K_FOREVER), 0);
    // The second lock by the owner succeeds at once and nests, which is why two unlocks succeed
    // below and the third gives -OM_EINVAL.
    ASSERT_EQ(k_mutex_lock(&m, K_NO_WAIT), 0);
    std::thread other([] {
        // Without waiting a held mutex gives -OM_EBUSY, while a wait that runs out gives
        // -OM_EAGAIN.
        EXPECT_EQ(k_mutex_lock(&m, K_NO_WAIT), -OM_EBUSY);
        auto start = clock_type::now();
        EXPECT_EQ(k_mutex_lock(&m, K_MSEC(30)), -OM_EAGAIN);
        EXPECT_GE(ms_since(start), 29.0);
        EXPECT_EQ(k_mutex_unlock(&m), -OM_EPERM);
    });
    // Joining before the unlocks keeps the mutex held during all of the other thread's checks.
    other.join();
    EXPECT_EQ(k_mutex_unlock(&m), 0);
    EXPECT_EQ(k_mutex_unlock(&m), 0);
    EXPECT_EQ(k_mutex_unlock(&m), -OM_EINVAL);
}

TEST(KernelMutex, WaiterGetsTheMutexWhenReleased) {
    static k_mutex m;
    k_mutex_init(&m);
    ASSERT_EQ(k_mutex_lock(&m, K_FOREVER), 0);
    // 1 is neither success nor a negative error code, so it marks a lock call that has not
    // returned yet.
    std::atomic<int> result{1};
    std::thread other([&] {
        result = k_mutex_lock(&m, K_MSEC(2000));
        if (result == 0) {
            // Only the owner may unlock, so the waiter has to release the mutex itself before its
            // thread ends.
            k_mutex_unlock(&m);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), 1);  // still waiting
    k_mutex_unlock(&m);
    other.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(KernelMsgq, FifoOrderFullEmptyAndPurge) {
    char buffer[3];
    k_msgq q;
    k_msgq_init(&q, buffer, 1, 3);
    for (char c : {'a', 'b', 'c'}) {
        ASSERT_EQ(k_msgq_put(&q, &c, K_NO_WAIT), 0);
    }
    char d = 'd';
    EXPECT_EQ(k_msgq_put(&q, &d, K_NO_WAIT), -OM_ENOMSG);
    EXPECT_EQ(k_msgq_num_used_get(&q), 3u);
    char got = 0;
    ASSERT_EQ(k_msgq_get(&q, &got, K_NO_WAIT), 0);
    EXPECT_EQ(got, 'a');
    // Taking 'a' freed one of the three one-byte places, so 'd' fits and comes out last, after 'b'
    // and 'c'.
    ASSERT_EQ(k_msgq_put(&q, &d, K_NO_WAIT), 0);  // wraps round the ring
    std::string order;
    while (k_msgq_get(&q, &got, K_NO_WAIT) == 0) {
        order += got;
    }
    EXPECT_EQ(order, "bcd");
    auto start = clock_type::now();
    EXPECT_EQ(k_msgq_get(&q, &got, K_MSEC(20)), -OM_EAGAIN);
    EXPECT_GE(ms_since(start), 19.0);
    k_msgq_put(&q, &d, K_NO_WAIT);
    k_msgq_purge(&q);
    EXPECT_EQ(k_msgq_num_used_get(&q), 0u);
    EXPECT_EQ(k_msgq_num_free_get(&q), 3u);
}

TEST(KernelMsgq, GetWaitsForAPutFromAnotherThread) {
    static char buffer[4];
    static k_msgq q;
    k_msgq_init(&q, buffer, 1, 4);
    // The queue and its buffer are static because the detached thread may outlive a failed wait.
    later(20, [](void *) {
        char c = 'z';
        k_msgq_put(&q, &c, K_NO_WAIT);
    }, nullptr);
    char got = 0;
    EXPECT_EQ(k_msgq_get(&q, &got, K_MSEC(2000)), 0);
    EXPECT_EQ(got, 'z');
}

TEST(KernelPollSignal, RaiseCheckReset) {
    k_poll_signal sig;
    k_poll_signal_init(&sig);
    // Starting at 9 proves that the check writes 0 for an unraised signal instead of leaving the
    // variable alone.
    unsigned int signaled = 9;
    int result = 9;
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
    k_poll_signal_raise(&sig, -OM_EIO);
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 1u);
    EXPECT_EQ(result, -OM_EIO);
    k_poll_signal_reset(&sig);
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
}

TEST(KernelTimepoint, EndsRelativeAndAbsolute) {
    EXPECT_EQ(sys_timepoint_calc(K_FOREVER).tick, UINT64_MAX);
    EXPECT_EQ(sys_timepoint_calc(K_NO_WAIT).tick, 0u);
    EXPECT_EQ(sys_timepoint_calc(K_TIMEOUT_ABS_TICKS(12345)).tick, 12345u);
    // A negative absolute tick is clamped to 0; cast straight to unsigned it would become a time
    // in the far future.
    EXPECT_EQ(sys_timepoint_calc(K_TIMEOUT_ABS_TICKS(-7)).tick, 0u);
    EXPECT_EQ(sys_timepoint_calc(K_TIMEOUT_ABS_TICKS(K_TIMEOUT_ABS_TICKS_MAX)).tick,
              static_cast<uint64_t>(K_TIMEOUT_ABS_TICKS_MAX));
    uint64_t now = static_cast<uint64_t>(k_uptime_ticks());
    uint64_t rel = sys_timepoint_calc(K_MSEC(100)).tick;
    // At 10 ticks per millisecond, 100 ms is 1000 ticks. now is read first, so the result cannot
    // be lower; the extra 500 ticks allow a slow host 50 ms between the two calls.
    EXPECT_GE(rel, now + 1000);
    EXPECT_LT(rel, now + 1000 + 500);
    EXPECT_TRUE(K_TIMEOUT_EQ(sys_timepoint_timeout({UINT64_MAX}), K_FOREVER));
    // A timepoint equal to a tick already reached counts as expired, while one 100000 ticks (10 s)
    // ahead does not.
    EXPECT_TRUE(sys_timepoint_expired({now}));
    EXPECT_FALSE(sys_timepoint_expired({now + 100000}));
}

}  // namespace
