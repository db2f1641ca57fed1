// ports/zephyr/port.cpp: the port's remaining services: the hooks that do
// nothing on this board, the main thread's stack bounds, the saved word,
// reset, and the simulator's run-once request.
// The saved word lives in no-init RAM, guarded by a check word, so it
// survives a warm reset (a safe-mode request then takes effect instead of
// the board resetting into the same fault again) and reads as 0 after
// power-on, when that RAM holds noise.
#include <zephyr/kernel.h>
#include <zephyr/sys/reboot.h>

#include "ports/zephyr/boards/renesas_ek_ra8d1/board_buses.h"
#include "ports/zephyr/port.h"

#if defined(CONFIG_ARCH_POSIX)
#include <zephyr/sim/harness.h>
#endif

namespace {

constexpr uint32_t SAVED_WORD_CHECK = 0x5A17C0DEu;

#if defined(CONFIG_ARCH_POSIX)
volatile uint32_t *noinit_words() { return sim_noinit_words(); }
#else
// Not cleared by the start-up code.
__attribute__((section(".noinit"))) volatile uint32_t noinit_area[2];
volatile uint32_t *noinit_words() { return noinit_area; }
#endif

}  // namespace

// After every run: the bus locks a program left held go back.
void reset_port() { board_buses_reset(); }
void port_boot_info() {}
void port_serial_early_init() {}
bool port_boot_button_pressed() { return false; }
// No port-owned collected-heap roots on this board.
void port_gc_collect() {}

uint32_t *port_stack_get_limit() {
    return reinterpret_cast<uint32_t *>(k_current_get()->stack_info.start);
}

uint32_t *port_stack_get_top() {
    const _thread_stack_info &info = k_current_get()->stack_info;
    return reinterpret_cast<uint32_t *>(info.start + info.size - info.delta);
}

void port_set_saved_word(uint32_t word) {
    volatile uint32_t *w = noinit_words();
    w[0] = word;
    w[1] = word ^ SAVED_WORD_CHECK;
}

uint32_t port_get_saved_word() {
    volatile uint32_t *w = noinit_words();
    uint32_t word = w[0];
    return w[1] == (word ^ SAVED_WORD_CHECK) ? word : 0;
}

void reset_cpu() { sys_reboot(SYS_REBOOT_WARM); }

bool port_run_once_request(const char **filename, const char **code, size_t *code_len) {
#if defined(CONFIG_ARCH_POSIX)
    return sim_run_once_get(filename, code, code_len);
#else
    *filename = nullptr;
    *code = nullptr;
    *code_len = 0;
    return false;
#endif
}

void port_run_once_exit(int status) {
#if defined(CONFIG_ARCH_POSIX)
    sim_memory_report(port_heap_peak_bytes());
    sim_run_once_exit(status);
#else
    (void)status;
    reset_cpu();
#endif
}

bool port_gc_stress_requested() {
#if defined(CONFIG_ARCH_POSIX)
    return sim_gc_stress_get();
#else
    return false;
#endif
}

const char *port_setting_override(const char *key) {
#if defined(CONFIG_ARCH_POSIX)
    return sim_setting_lookup(key);
#else
    (void)key;
    return nullptr;
#endif
}
