// supervisor/reload.h: reload requests and the debounced auto-reload.
#pragma once

#include <cstdint>

enum supervisor_run_reason_t : uint8_t {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
};

enum : uint32_t {
    AUTORELOAD_SUSPEND_REPL = 0x1,
    AUTORELOAD_SUSPEND_BLE = 0x2,
    AUTORELOAD_SUSPEND_USB = 0x4,
    AUTORELOAD_SUSPEND_WEB = 0x8,
};

void supervisor_set_run_reason(supervisor_run_reason_t reason);
supervisor_run_reason_t supervisor_get_run_reason();
void reload_initiate(supervisor_run_reason_t run_reason);
void autoreload_trigger();
bool autoreload_ready();
// Milliseconds until autoreload_ready() turns true if nothing changes: 0
// when it is true now; UINT32_MAX while no trigger is pending or a reload is
// suspended (the wait phase then sleeps until woken).
uint32_t autoreload_ms_until_ready();
bool autoreload_pending();
void autoreload_reset();
void autoreload_enable();
void autoreload_disable();
bool autoreload_is_enabled();
void autoreload_suspend(uint32_t suspend_reason);
void autoreload_resume(uint32_t suspend_reason);
