// lib/zephyr/boot/sim_start.cpp: the simulator process's start, before
// main(). The C library calls init_array functions with argc and argv; this
// one sets up the simulated board from the command line, hands control to
// the power supply, and returns in each firmware child, where main() then
// runs on the process's main thread, the RTOS main thread.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "lib/zephyr/boot/sim_boot.h"
#include "lib/zephyr/kernel_thread.h"
#include "lib/zephyr/kernel_wait.h"
#include <zephyr/device.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/sim/board_memory.h>
#include <zephyr/sim/flash_sim.h>
#include <zephyr/sim/bus_sim.h>
#include <zephyr/sim/fatal_sim.h>
#include <zephyr/sim/gpio_sim.h>
#include <zephyr/sim/lcd_sim.h>
#include <zephyr/sim/test_hooks.h>
#include <zephyr/sim/uart_sim.h>
#include <zephyr/sim/usb_sim.h>
#include <zephyr/sys/printk.h>
#include <zephyr/sys/reboot.h>

// The address sanitizer's defaults for the simulator: the collector scans the
// native stack conservatively, so locals must live on the real stack.
extern "C" const char *__asan_default_options() { return "detect_stack_use_after_return=0:detect_leaks=0"; }

namespace {

// The main thread's stack on the board; sanitizer builds need room for their
// larger frames.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t MAIN_STACK_SIZE = 4 * CONFIG_MAIN_STACK_SIZE;
#else
constexpr size_t MAIN_STACK_SIZE = CONFIG_MAIN_STACK_SIZE;
#endif

[[noreturn]] void die(const std::string &why) {
    fprintf(stderr, "tavelo-sim: %s\n", why.c_str());
    host_console_restore();
    host_usb_remove();
    _exit(SIM_EXIT_USAGE);
}

void open_log(const sim_config &config) {
    if (config.log_path.empty()) {
        return;
    }
    int fd = open(config.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        die("cannot open log file " + config.log_path + ": " + strerror(errno));
    }
    sim_rtos_console_set_fd(fd);
}

// The pin trace covers every start since power-on, in one file.
void open_gpio_trace(const sim_config &config) {
    if (config.gpio_trace_path.empty()) {
        return;
    }
    int fd = open(config.gpio_trace_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        die("cannot open pin trace file " + config.gpio_trace_path + ": " + strerror(errno));
    }
    sim_gpio_trace_to(fd);
}

// The pin control socket is made here, before the first firmware process,
// so that its path stays the same across warm resets; each firmware process
// serves it (sim_gpio_control_start).
int open_gpio_control(const sim_config &config) {
    if (config.gpio_control_path.empty()) {
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (config.gpio_control_path.size() >= sizeof addr.sun_path) {
        die("pin control socket path too long: " + config.gpio_control_path);
    }
    memcpy(addr.sun_path, config.gpio_control_path.c_str(), config.gpio_control_path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(addr.sun_path);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        die("cannot listen on pin control socket " + config.gpio_control_path + ": " + strerror(errno));
    }
    return fd;
}

// The hardware UARTs' far ends, made before the power supply starts the
// firmware so that a pty or socket lasts through resets.
void attach_serial(const sim_config &config) {
    std::string error;
    if (!sim_serial_attach(DEVICE_DT_GET(DT_NODELABEL(uart3)), config.uart3, config.uart3_path, &error) ||
        !sim_serial_attach(DEVICE_DT_GET(DT_NODELABEL(uart9)), config.uart9, config.uart9_path, &error)) {
        die(error);
    }
}

void attach_flash(const sim_config &config) {
    std::string error;
    const device *ospi = DEVICE_DT_GET(DT_NODELABEL(s28hl512t));
    bool ok = config.flash_path.empty() ? sim_flash_attach_memory(ospi, &error)
                                        : sim_flash_attach_file(ospi, config.flash_path.c_str(), &error);
    if (!ok) {
        die(error);
    }
}

// Test hook, for the simulator's own tests (TAVELO_SIM_TEST_RESETS=N), run
// before the firmware: each start waits (up to 10 s each) for a terminal to
// connect and for one byte on the console, writes "boot K key XX\r\n" there
// (K the start's number since power-on, XX the byte in hex), then warm-resets
// while K < N. The byte 'E' ends the start with exit status 42 instead.
void test_resets() {
    const char *n = getenv("TAVELO_SIM_TEST_RESETS");
    sim_supply_page *supply = sim_supply();
    if (n == nullptr || supply == nullptr) {
        return;
    }
    const device *console = DEVICE_DT_GET(DT_CHOSEN(zephyr_console));
    uint32_t dtr = 0;
    for (int i = 0; i < 1000 && (uart_line_ctrl_get(console, UART_LINE_CTRL_DTR, &dtr) != 0 || dtr == 0); i++) {
        k_msleep(10);
    }
    unsigned char key = 0;
    for (int i = 0; i < 1000 && uart_poll_in(console, &key) != 0; i++) {
        k_msleep(10);
    }
    char line[32];
    int len = snprintf(line, sizeof line, "boot %u key %02x\r\n", supply->boot_count, key);
    for (int i = 0; i < len; i++) {
        uart_poll_out(console, static_cast<unsigned char>(line[i]));
    }
    if (key == 'E') {
        _exit(42);
    }
    if (supply->boot_count < static_cast<uint32_t>(atoi(n))) {
        printk("tavelo-sim: test reset after boot %u\n", supply->boot_count);
        sys_reboot(SYS_REBOOT_WARM);
    }
}

void sim_start(int argc, char **argv, char **) {
    int here = 0;
    sim_config &config = sim_config_state();
    std::string error;
    switch (sim_parse_options(argc, argv, &config, &error)) {
    case parse_result::help:
        sim_print_usage();
        fflush(stdout);
        _exit(0);
    case parse_result::error:
        die(error);
    case parse_result::run:
        break;
    }
    open_log(config);
    open_gpio_trace(config);
    int gpio_control = open_gpio_control(config);
    sim_gpio_share_external();
    attach_flash(config);
    sim_board_ram_get();  // claim the board's addresses before anything else takes them
    if (config.display == sim_display_kind::window) {
        // Only Debian's default installation is assumed: no window system to draw in.
        fprintf(stderr, "tavelo-sim: no window system available; the display is not shown\n");
        config.display = sim_display_kind::none;
    }
    if (config.display == sim_display_kind::png) {
        sim_lcd_share_with_children();
    }
    power_supply_hold_signals();
    host_console console;
    if (!host_console_open(config.console, &console, &error)) {
        die(error);
    }
    attach_serial(config);
    int usb_listen_fd = -1;
    if (!config.usb_socket_path.empty() && !host_usb_open(config.usb_socket_path, &usb_listen_fd, &error)) {
        die(error);
    }
    power_supply_run();

    // In the firmware child: the board powers up now.
    z_clock_reset_boot();
    z_thread_adopt_main(reinterpret_cast<uintptr_t>(&here), MAIN_STACK_SIZE);
    sim_fatal_signals_install();
    sim_uart_attach(DEVICE_DT_GET(DT_CHOSEN(zephyr_console)), config.console, console.in_fd, console.out_fd);
    if (gpio_control >= 0) {
        sim_gpio_control_start(gpio_control);
    }
    sim_serial_start(DEVICE_DT_GET(DT_NODELABEL(uart3)));
    sim_serial_start(DEVICE_DT_GET(DT_NODELABEL(uart9)));
    if (usb_listen_fd >= 0) {
        sim_usb_host_attach(usb_listen_fd);
    }
    test_resets();
}

__attribute__((section(".init_array"), used)) void (*const sim_start_entry)(int, char **, char **) = sim_start;

}  // namespace
