// zephyr/sim/gpio_sim.h: the simulated I/O ports seen from outside the
// firmware: the circuit that drives inputs, what each pin does, the trace of
// pin changes and the control socket through which tests drive pins.
//
// A pin's line level: what the pin itself drives (a push-pull output its
// latch; an open-drain output low when its latch is 0, nothing when 1); else
// what the outside circuit drives; else its pull resistor; else 0 (a floating
// pin reads low here). The outside circuit's drives outlast a warm reset (it
// is not part of the chip) once sim_gpio_share_external() has run.
//
// What a pin does, as the trace and the control socket describe it: "output
// L" (push-pull, driving L), "open-drain L" (L = 0: pulling low, 1: let go),
// "input", "disconnected", followed by " pull-up" or " pull-down" while a pull
// resistor is on.
//
// Trace lines (one per change, in order): "<seconds since boot> <pin> <event>"
// with the time to the microsecond, the pin as P<port>_<pin> (e.g. P6_00),
// and the event either what the pin now does (when its configuration or its
// output latch changes) or what the outside circuit now does: "driven 0",
// "driven 1" or "released".
#pragma once

#include <string>

#include <zephyr/device.h>

// Writes the trace to `fd` (-1: no trace). The descriptor stays the caller's.
void sim_gpio_trace_to(int fd);

// The outside circuit drives the pin to `level` (0 or 1), or lets it go.
void sim_gpio_drive_input(const device *port, unsigned pin, int level);
void sim_gpio_release_input(const device *port, unsigned pin);

// Faults of the port's driver, for tests: while `err` (a negative error
// number) is set, every driver call on the port returns it and changes
// nothing; 0 ends the fault. A port set not ready fails device_is_ready.
void sim_gpio_fail(const device *port, int err);
void sim_gpio_set_ready(const device *port, bool ready);

// The pin's line level (0 or 1) and what it does, in the words above.
struct sim_pin_view {
    int level;
    std::string what;
};
sim_pin_view sim_gpio_view(const device *port, unsigned pin);

// The port device and pin number of a name P<port>_<pin> (port 0-9, A, B in
// either case; pin 0-15 in one or two digits). False for any other name.
bool sim_gpio_pin_by_name(const std::string &name, const device **port, unsigned *pin);

// Keeps the outside circuit's drives in memory shared with later firmware
// processes, so that they survive a warm reset. Call once, before the power
// supply starts the first one.
void sim_gpio_share_external();

// The control socket (--gpio-control). Commands, one per line, each answered
// by one line once it has taken effect:
//   drive PIN 0|1   the outside circuit drives PIN    -> "ok"
//   release PIN     the outside circuit lets PIN go   -> "ok"
//   read PIN        -> "ok LEVEL WHAT" (line level, what the pin does)
// Anything else is answered "error REASON". PIN is a name as above.
// Answers one command line (without its line end).
std::string sim_gpio_control_command(const std::string &line);
// Serves commands from the connected stream `fd` until it closes; closes it.
void sim_gpio_control_serve(int fd);
// Serves every connection made to the listening socket `listen_fd`, each on
// its own host thread, from a thread started here.
void sim_gpio_control_start(int listen_fd);
