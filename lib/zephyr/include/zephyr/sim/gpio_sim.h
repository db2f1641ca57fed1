// zephyr/sim/gpio_sim.h: the simulated I/O ports seen from outside the
// firmware: what drives an input, and the trace of pin changes.
// Trace lines (one per change, in order): "<seconds since boot> <pin> <event>"
// with the time to 0.1 ms, the pin as P<port>_<pin> (e.g. P6_00), and the
// event "output 0", "output 1" (the pin drives that level, also when it is
// configured as an output), "input" or "disconnected".
#pragma once

#include <zephyr/device.h>

// Writes the trace to `fd` (-1: no trace). The descriptor stays the caller's.
void sim_gpio_trace_to(int fd);
// The level an external circuit puts on an input pin (default 0).
void sim_gpio_drive_input(const device *port, unsigned pin, int level);
