// zephyr/sim/harness.h: what the simulator's command line asks of the
// firmware. Simulator only: firmware code includes it under CONFIG_ARCH_POSIX
// and nowhere else. On the board none of this exists: there is no run-once
// request, no setting override, and the display is the real panel.
//
// Every string returned lives, unchanged, until the process ends.
#pragma once

#include <cstddef>
#include <cstdint>

// --exec FILE / -c CODE: run one program and exit. True when asked; then
// *code is the program's text (NUL-terminated, as read from FILE, or CODE
// itself), *code_len its length in bytes (a compiled module holds NULs), and
// *filename the name to report it under (FILE as given, or "<string>" for
// -c). Without --exec/-c the pointers are set to null and the length to 0.
bool sim_run_once_get(const char **filename, const char **code, size_t *code_len);
// Ends the simulator with `status` (0..255) as its exit status; no reboot
// follows. Only meaningful after a run-once request.
[[noreturn]] void sim_run_once_exit(int status);

// --set KEY=VALUE: the text after "=" of the last --set for `key`
// (case-sensitive), to be parsed exactly as the value part of a
// settings.toml line "KEY = VALUE", so a string needs its quotes
// (--set 'QUELLO_TERMINAL_FONT="/f.bin"'). Null when the key was not set.
// Overrides take precedence over settings.toml.
const char *sim_setting_lookup(const char *key);

// --safe-mode REASON: the safe-mode reason the port reports at the first
// start after power-on (as after a brownout or a watchdog reset); 0 at every
// other start and without the option.
uint8_t sim_power_on_safe_mode();

// --gc-stress: the collected heap should collect before every allocation.
bool sim_gc_stress_get();

// --report-memory: at the end of a run-once program, writes the peak bytes of
// the board's heap that were in use to stderr; nothing without the option.
void sim_memory_report(size_t peak_port_heap_bytes);

// --display: where the board's LCD goes.
enum class sim_display_kind : uint8_t {
    none,    // not shown anywhere (the panel still exists)
    png,     // written to a PNG file, sim_display_png_path()
    window,  // shown in a window on the host
};
sim_display_kind sim_display_get();
// The PNG file for sim_display_kind::png, else null.
const char *sim_display_png_path();

// The board's no-init RAM: SIM_NOINIT_WORDS words that keep their contents
// across a warm reset (sys_reboot(SYS_REBOOT_WARM), the reset button) and are
// zero after power-on and a cold reboot.
constexpr size_t SIM_NOINIT_WORDS = 4;
volatile uint32_t *sim_noinit_words();
