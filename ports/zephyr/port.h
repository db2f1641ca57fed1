// ports/zephyr/port.h: the port services the portable firmware calls: entry,
// ticks and the raw clock, sleeping, the port heap (memory that outlives an
// interpreter run), interrupt masking, reset and processor information.
// A raw tick is 1/1024 s; a subtick is 1/32 of a raw tick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "supervisor/safe_mode.h"

safe_mode_t port_init();
void reset_port();
void port_boot_info();
void port_serial_early_init();
void port_start_background_tick();
void port_finish_background_tick();
void port_background_tick();
void port_background_task();
void port_enable_tick();
void port_disable_tick();

uint64_t port_get_raw_ticks(uint8_t *subticks);
void port_interrupt_after_ticks(uint32_t ticks);
void port_idle_until_interrupt();
void port_wake_main_task();

uint32_t *port_stack_get_limit();
uint32_t *port_stack_get_top();

void port_heap_init();
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
void *port_realloc(void *ptr, size_t size, bool dma_capable);
size_t port_heap_get_largest_free_size();
// The most bytes of port-heap blocks ever in use at once (a measuring aid).
size_t port_heap_peak_bytes();

void port_set_saved_word(uint32_t word);
uint32_t port_get_saved_word();
bool port_boot_button_pressed();

[[noreturn]] void reset_cpu();
void port_gc_collect();

// The portable code of a run that the simulator asks for in place of the
// normal run sequence (one program, then exit): its name, text and length in
// bytes. Always false on the board.
bool port_run_once_request(const char **filename, const char **code, size_t *code_len);
[[noreturn]] void port_run_once_exit(int status);

// A setting given to the simulator on its command line, as the value text of
// a settings.toml line, or null. Always null on the board.
const char *port_setting_override(const char *key);
// True when every heap allocation should first collect (a test aid).
bool port_gc_stress_requested();
