// zephyr/sim/uart_sim.h: the host side of the simulated CDC-ACM UARTs.
// Bytes read from `in_fd` arrive as receive interrupts; bytes the firmware
// sends are written to `out_fd`. DTR: a stdio host is always connected; a pty
// host is connected while some process has the pty's terminal side open; a
// device with no host is never connected and drops what is sent.
#pragma once

#include <zephyr/device.h>

enum class sim_uart_host : unsigned char { none, stdio, pty };

// Attaches `dev` to the host descriptors (for a pty both are the master) and
// starts its interrupt thread.
void sim_uart_attach(const device *dev, sim_uart_host kind, int in_fd, int out_fd);
