// shared-module/time/time.cpp: the time module's clocks and sleep.
#include "shared-module/time/time.h"

#include "ports/zephyr/port.h"
#include "py/runtime.h"
#include "supervisor/tick.h"

namespace {
// The supervisor's delay takes 32-bit milliseconds; longer sleeps go in steps.
constexpr uint64_t DELAY_STEP_MS = 0x7fffffff;
}  // namespace

uint64_t common_hal_time_monotonic_ms() { return supervisor_ticks_ms64(); }

uint64_t common_hal_time_monotonic_ns() {
    uint8_t subticks;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    // 1e9 / 1024 = 976562.5 ns per tick; 1e9 / 32768 = 30517.6 ns per subtick.
    return ticks * 976562 + ticks / 2 + static_cast<uint64_t>(subticks) * 30518;
}

bool common_hal_time_delay_ms(uint64_t ms) {
    while (ms > 0) {
        uint64_t step = ms < DELAY_STEP_MS ? ms : DELAY_STEP_MS;
        om_hal_delay_ms(static_cast<uint32_t>(step));
        if (OM_STATE_THREAD(om_pending_exception) != OM_NO_OBJ) {
            return false;
        }
        ms -= step;
    }
    return true;
}
