// shared-module/time/time.h: the clocks and the sleep behind the time
// module: the supervisor's millisecond clock, the port's raw clock in
// nanoseconds, and a delay that runs background work and ends early when
// an exception (KeyboardInterrupt, a reload) becomes pending.
#pragma once

#include <cstdint>

uint64_t common_hal_time_monotonic_ms();
// Nanoseconds from the raw clock: 1/1024 s ticks and 1/32 subticks.
uint64_t common_hal_time_monotonic_ns();
// Sleeps for `ms`; false when it stopped early for a pending exception.
bool common_hal_time_delay_ms(uint64_t ms);
