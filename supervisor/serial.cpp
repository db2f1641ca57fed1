// supervisor/serial.cpp: the console multiplexer. Output goes to every console
// channel; input comes from the USB serial console, whose receive interrupt
// fills a ring buffer and turns the interrupt character into a pending
// KeyboardInterrupt.
#include "supervisor/serial.h"

#include <cstring>

#include <zephyr/device.h>
#include <zephyr/drivers/uart.h>

#include "ports/zephyr/common_hal_mcu.h"
#include "ports/zephyr/port.h"
#include "py/misc.h"
#include "py/print.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"

vstr_t *boot_output;

namespace {

constexpr size_t RX_BUFFER_SIZE = 128;
// Room left for "[truncated due to length]\n" at the end of boot_out.txt.
constexpr size_t BOOT_OUTPUT_LIMIT = 512 - 26;

struct console_t {
    const device *uart;
    uint8_t *rx_buf;
    volatile size_t rx_head;  // written by the receive interrupt
    volatile size_t rx_tail;  // written by the main thread
    volatile int interrupt_char;
    bool console_write_disabled;
    bool display_write_disabled;
    bool early_inited;
};
console_t console = {nullptr, nullptr, 0, 0, -1, false, false, false};

size_t rx_count() { return (console.rx_head - console.rx_tail) % (RX_BUFFER_SIZE + 1); }

void rx_push(uint8_t c) {
    size_t next = (console.rx_head + 1) % (RX_BUFFER_SIZE + 1);
    if (next == console.rx_tail) {
        return;  // full: the byte is dropped
    }
    console.rx_buf[console.rx_head] = c;
    console.rx_head = next;
}

void uart_callback(const device *dev, void *) {
    uart_irq_update(dev);
    while (uart_irq_rx_ready(dev)) {
        uint8_t c;
        if (uart_fifo_read(dev, &c, 1) != 1) {
            break;
        }
        if (console.interrupt_char >= 0 && c == console.interrupt_char) {
            console.rx_tail = console.rx_head;
            om_sched_keyboard_interrupt();
            port_wake_main_task();
            continue;
        }
        rx_push(c);
        port_wake_main_task();
    }
}

}  // namespace

void serial_early_init() {
    if (console.early_inited) {
        return;
    }
    console.early_inited = true;
    port_serial_early_init();
}

void serial_init() {
    if (console.uart != nullptr) {
        return;
    }
    const device *dev = DEVICE_DT_GET(DT_CHOSEN(zephyr_console));
    if (!device_is_ready(dev)) {
        return;
    }
    console.rx_buf = static_cast<uint8_t *>(port_malloc(RX_BUFFER_SIZE + 1, false));
    if (console.rx_buf == nullptr) {
        return;
    }
    console.rx_head = 0;
    console.rx_tail = 0;
    uart_irq_callback_user_data_set(dev, uart_callback, nullptr);
    console.uart = dev;
    uart_irq_rx_enable(dev);
}

bool serial_connected() { return console.uart != nullptr; }

uint32_t serial_bytes_available() { return console.uart != nullptr ? static_cast<uint32_t>(rx_count()) : 0; }

char serial_read() {
    if (console.uart == nullptr || rx_count() == 0) {
        return static_cast<char>(0xff);
    }
    common_hal_mcu_disable_interrupts();
    char c = static_cast<char>(console.rx_buf[console.rx_tail]);
    console.rx_tail = (console.rx_tail + 1) % (RX_BUFFER_SIZE + 1);
    common_hal_mcu_enable_interrupts();
    return c;
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    if (console.console_write_disabled || console.uart == nullptr) {
        return length;
    }
    for (uint32_t i = 0; i < length; i++) {
        uart_poll_out(console.uart, static_cast<unsigned char>(text[i]));
    }
    return length;
}

void serial_write(const char *text) { serial_write_substring(text, static_cast<uint32_t>(strlen(text))); }

void serial_write_compressed(om_rom_error_text_t compressed) { om_printf(&om_sys_stdout_print, "%S", compressed); }

bool serial_console_write_disable(bool disabled) {
    bool was = console.console_write_disabled;
    console.console_write_disabled = disabled;
    return was;
}

bool serial_display_write_disable(bool disabled) {
    bool was = console.display_write_disabled;
    console.display_write_disabled = disabled;
    return was;
}

// ---- Standard streams ---------------------------------------------------------

static void capture_boot_output(const char *str, size_t len) {
    if (boot_output == nullptr) {
        return;
    }
    if (boot_output->len + len <= BOOT_OUTPUT_LIMIT) {
        vstr_add_strn(boot_output, str, len);
        return;
    }
    vstr_add_strn(boot_output, str, BOOT_OUTPUT_LIMIT - boot_output->len);
    char note[32];
    decompress(OM_ERROR_TEXT("[truncated due to length]"), note);
    vstr_add_str(boot_output, note);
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
            om_hal_stdout_tx_strn(run, str + i - run);
            om_hal_stdout_tx_strn("\r\n", 2);
            run = str + i + 1;
        }
    }
    om_hal_stdout_tx_strn(run, str + len - run);
}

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

void om_hal_set_interrupt_char(int c) { console.interrupt_char = c; }

bool om_hal_is_interrupted() { return OM_STATE_THREAD(om_pending_exception) != OM_NO_OBJ; }

// ---- The platform printer --------------------------------------------------------

static void plat_print_strn(void *, const char *str, size_t len) { om_hal_stdout_tx_strn_cooked(str, len); }

constinit const om_print_t om_plat_print = {nullptr, plat_print_strn};
// Until sys.stdout exists as a stream object, its printer is the console's.
constinit const om_print_t om_sys_stdout_print = {nullptr, plat_print_strn};
