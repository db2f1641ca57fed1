// lib/zephyr/boot/sim_boot.h: the simulator process's start-up pieces: the
// command line, the host terminal, and the power supply that runs the
// firmware as a child process.
#pragma once

#include <string>

#include "lib/zephyr/sim_config.h"

// Exit status for a bad command line or an unusable file.
constexpr int SIM_EXIT_USAGE = 2;

enum class parse_result { run, help, error };

// Fills `config` from the command line; on error, a one-line reason.
parse_result sim_parse_options(int argc, char **argv, sim_config *config, std::string *error);
void sim_print_usage();

// The host end of the console. For stdio, puts a terminal on stdin into raw
// mode (restored by host_console_restore); for pty, creates the pseudo-
// terminal and reports its path on stderr. False with a reason on failure.
struct host_console {
    int in_fd = -1;
    int out_fd = -1;
    std::string pty_path;
};
bool host_console_open(sim_uart_host kind, host_console *console, std::string *error);
void host_console_restore();

// The USB host's socket: listens on `path` (a socket left there before is
// replaced; any other file is an error) and reports it on stderr. The
// listening descriptor outlives every firmware process.
bool host_usb_open(const std::string &path, int *listen_fd, std::string *error);
// Removes the socket (on every way out of the simulator).
void host_usb_remove();

// Holds the signals the supply handles (the reset button, the stop signals)
// until it waits for them, so that one sent as soon as the console is
// announced is not lost or fatal. Called before the console opens.
void power_supply_hold_signals();

// Runs the firmware in child processes until it ends without asking for a
// reboot, then ends this process the way the last child ended. Returns only
// in the child, which then goes on to start the firmware.
void power_supply_run();
