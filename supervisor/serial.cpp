// supervisor/serial.cpp: the console multiplexer. Output goes to every
// console channel: the display terminal (when there is one) and the USB
// serial console; input comes only from the USB serial console, whose UART
// core turns the interrupt character into a pending KeyboardInterrupt.
// Also the interpreter's standard-stream hooks and the boot.py capture.
// Invariant: `usb_console` is null until serial_init() and then the console
// function's serial object for the rest of the power-up (or null for ever
// when that function is off).
#include "supervisor/serial.h"

#include <cstring>
#include <initializer_list>

#include "ports/zephyr/port.h"
#include "py/misc.h"
#include "py/print.h"
#include "py/runtime.h"
#include "shared-module/usb_cdc/usb_cdc.h"
#include "supervisor/background_callback.h"
#include "supervisor/display.h"

vstr_t *boot_output;

namespace {

// boot_out.txt holds at most this much, the truncation note included.
constexpr size_t BOOT_OUTPUT_SIZE = 512;

struct serial_state_t {
    busio_uart_obj_t *usb_console;
    volatile int interrupt_char;
    bool console_write_disabled;
    bool display_write_disabled;
    bool early_inited;
};
serial_state_t serial = {nullptr, -1, false, false, false};

}  // namespace

void serial_early_init() {
    if (serial.early_inited) {
        return;
    }
    serial.early_inited = true;
    port_serial_early_init();
}

void serial_init() { serial.usb_console = usb_cdc_serial_get_console(); }

bool serial_connected() {
    if (supervisor_terminal_started()) {
        return true;
    }
    return serial.usb_console != nullptr && !common_hal_busio_uart_deinited(serial.usb_console);
}

uint32_t serial_bytes_available() {
    if (serial.usb_console == nullptr) {
        return 0;
    }
    return common_hal_busio_uart_rx_characters_available(serial.usb_console);
}

char serial_read() {
    uint8_t c;
    if (serial.usb_console == nullptr || serial_bytes_available() == 0 ||
        common_hal_busio_uart_read(serial.usb_console, &c, 1) != 1) {
        return static_cast<char>(0xff);
    }
    return static_cast<char>(c);
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    uint32_t result = length;
    if (!serial.display_write_disabled) {
        result = static_cast<uint32_t>(common_hal_terminalio_terminal_write(
            &supervisor_terminal, reinterpret_cast<const uint8_t *>(text), length));
    }
    if (serial.console_write_disabled) {
        return result;
    }
    if (!usb_cdc_console_enabled()) {
        return length;
    }
    if (serial.usb_console != nullptr) {
        common_hal_busio_uart_write(serial.usb_console, reinterpret_cast<const uint8_t *>(text), length);
    }
    return result;
}

void serial_write(const char *text) { serial_write_substring(text, static_cast<uint32_t>(strlen(text))); }

void serial_write_compressed(om_rom_error_text_t compressed) { om_printf(&om_sys_stdout_print, "%S", compressed); }

bool serial_console_write_disable(bool disabled) {
    bool was = serial.console_write_disabled;
    serial.console_write_disabled = disabled;
    return was;
}

bool serial_display_write_disable(bool disabled) {
    bool was = serial.display_write_disabled;
    serial.display_write_disabled = disabled;
    return was;
}

// ---- Standard streams ---------------------------------------------------------

// Appends console output to boot_output while it is set. Output that would
// pass the limit is cut (at a character boundary) and followed by the
// truncation note and a newline, and the capture ends.
static void capture_boot_output(const char *str, size_t len) {
    if (boot_output == nullptr) {
        return;
    }
    om_rom_error_text_t note = OM_ERROR_TEXT("[truncated due to length]");
    size_t limit = BOOT_OUTPUT_SIZE - decompress_length(note);
    if (boot_output->len + len <= limit) {
        vstr_add_strn(boot_output, str, len);
        return;
    }
    size_t keep = limit - boot_output->len;
    while (keep > 0 && (static_cast<uint8_t>(str[keep]) & 0xc0) == 0x80) {
        keep--;  // do not end inside a UTF-8 sequence
    }
    vstr_add_strn(boot_output, str, keep);
    char text[32];
    vstr_add_str(boot_output, decompress(note, text));
    vstr_add_byte(boot_output, '\n');
    boot_output = nullptr;
}

void om_hal_stdout_tx_strn(const char *str, size_t len) {
    capture_boot_output(str, len);
    serial_write_substring(str, static_cast<uint32_t>(len));
}

void om_hal_stdout_tx_str(const char *str) { om_hal_stdout_tx_strn(str, strlen(str)); }

void om_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    const char *run = str;
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '\n' && (i == 0 || str[i - 1] != '\r')) {
            om_hal_stdout_tx_strn(run, static_cast<size_t>(str + i - run));
            om_hal_stdout_tx_strn("\r\n", 2);
            run = str + i + 1;
        }
    }
    om_hal_stdout_tx_strn(run, static_cast<size_t>(str + len - run));
}

// Waits for a console byte. Between looks it runs the background callbacks,
// raises a pending exception, and sleeps until an interrupt (a received
// byte wakes the main thread), so a waiting console does not spin.
int om_hal_stdin_rx_chr() {
    for (;;) {
        background_callback_run_all();
        om_handle_pending_internal(OM_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        if (serial_bytes_available() > 0) {
            return static_cast<uint8_t>(serial_read());
        }
        port_idle_until_interrupt();
    }
}

uintptr_t om_hal_stdio_poll(uintptr_t poll_flags) {
    return (poll_flags & 1) && serial_bytes_available() > 0 ? 1 : 0;
}

void om_hal_set_interrupt_char(int c) {
    serial.interrupt_char = c;
    // Bytes a serial function holds back while no character is armed must
    // now be looked at, or an interrupt could wait behind a full queue.
    for (busio_uart_obj_t *uart : {usb_cdc_serial_get_console(), usb_cdc_serial_get_data()}) {
        if (uart != nullptr) {
            common_hal_busio_uart_interrupt_char_changed(uart);
        }
    }
}

int om_hal_get_interrupt_char() { return serial.interrupt_char; }

bool om_hal_is_interrupted() { return OM_STATE_THREAD(om_pending_exception) != OM_NO_OBJ; }

// ---- The platform printer --------------------------------------------------------

static void plat_print_strn(void *, const char *str, size_t len) { om_hal_stdout_tx_strn_cooked(str, len); }

constinit const om_print_t om_plat_print = {nullptr, plat_print_strn};
// The printer of sys.stdout: the same cooked path as sys.stdout.write.
constinit const om_print_t om_sys_stdout_print = {nullptr, plat_print_strn};
