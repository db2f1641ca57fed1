// supervisor/serial.h: the console multiplexer: output goes to every console
// channel (the USB serial console and the display terminal), input comes from
// the USB serial console.
#pragma once

#include <cstddef>
#include <cstdint>

#include "supervisor/translate.h"

struct vstr_t;

void serial_early_init();
void serial_init();
bool serial_connected();
uint32_t serial_bytes_available();
char serial_read();
uint32_t serial_write_substring(const char *text, uint32_t length);
void serial_write(const char *text);
void serial_write_compressed(om_rom_error_text_t compressed);
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// The interpreter's standard streams.
void om_hal_stdout_tx_strn(const char *str, size_t len);
void om_hal_stdout_tx_str(const char *str);
void om_hal_stdout_tx_strn_cooked(const char *str, size_t len);
int om_hal_stdin_rx_chr();
uintptr_t om_hal_stdio_poll(uintptr_t poll_flags);
void om_hal_set_interrupt_char(int c);
// The byte that raises KeyboardInterrupt when received, or -1 (none).
int om_hal_get_interrupt_char();
bool om_hal_is_interrupted();

// While set, console output is also captured here (for boot_out.txt).
extern vstr_t *boot_output;
