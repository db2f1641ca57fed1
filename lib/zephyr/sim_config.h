// lib/zephyr/sim_config.h: the simulated board's configuration, as the
// simulator's command line sets it (lib/zephyr/boot) and the stand-in's
// devices and the harness read it. Unit tests see the defaults.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <zephyr/sim/bus_sim.h>
#include <zephyr/sim/harness.h>
#include <zephyr/sim/uart_sim.h>

struct sim_setting {
    std::string key;
    std::string value;
};

struct sim_config {
    std::string flash_path;          // empty: in-memory image
    bool run_once = false;
    std::string run_once_name;
    std::string run_once_code;
    sim_uart_host console = sim_uart_host::stdio;
    sim_display_kind display = sim_display_kind::none;
    std::string display_png;
    std::vector<sim_setting> settings;  // in command-line order
    std::string log_path;            // empty: stderr
    std::string gpio_trace_path;     // empty: no pin trace
    std::string gpio_control_path;   // empty: no pin control socket
    // The far ends of the hardware UARTs (--uart3, --uart9).
    sim_serial_host uart3 = sim_serial_host::none;
    std::string uart3_path;
    sim_serial_host uart9 = sim_serial_host::none;
    std::string uart9_path;
    bool gc_stress = false;
    bool report_memory = false;
    std::string usb_socket_path;     // empty: no USB host
    uint8_t power_on_safe_mode = 0;  // a safe-mode reason the port reports at power-on
    // The chip's device id; 16 bytes on the RA8D1.
    std::vector<uint8_t> uid{0x52, 0x41, 0x38, 0x44, 0x31, 0x54, 0x41, 0x56,
                             0x45, 0x4c, 0x4f, 0x53, 0x49, 0x4d, 0x30, 0x31};
};

sim_config &sim_config_state();

enum sim_reboot_request : uint32_t { SIM_REBOOT_NONE = 0, SIM_REBOOT_WARM = 1, SIM_REBOOT_COLD = 2 };

// State shared between the power supply (the parent process) and the
// firmware it runs, in a page mapped shared before the first start.
struct sim_supply_page {
    std::atomic<uint32_t> reboot_request;  // a sim_reboot_request
    uint32_t boot_count;                   // starts since power-on, 0 first
    uint32_t noinit[SIM_NOINIT_WORDS];
};

// Null when the firmware runs without a power supply (unit tests).
sim_supply_page *sim_supply();
void sim_supply_attach(sim_supply_page *page);

// sys_reboot in a process without a power supply ends it with this status.
constexpr int SIM_EXIT_REBOOT_UNSUPPLIED = 75;
