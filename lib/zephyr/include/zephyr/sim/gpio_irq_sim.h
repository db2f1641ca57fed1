// zephyr/sim/gpio_irq_sim.h: pin interrupts of the simulated I/O ports, and
// the simulated chips that watch pins (a chip-select line, for instance).
// The port driver calls sim_gpio_lines_changed after every change that can
// move a line level (a configuration, an output latch, the outside circuit);
// this compares each pin with the level last seen and
//   - runs, as an interrupt (sim_irq_run), every registered callback whose
//     mask holds a pin with an enabled interrupt for that edge;
//   - calls every watcher of a pin that changed, on the changing thread.
// Invariant: a callback runs only while it is registered and its pin's
// interrupt is enabled; registering, removing and configuring take the
// interrupt lock, so a handler never runs beside (or after) its removal.
#pragma once

#include <functional>

#include <zephyr/drivers/gpio.h>

// The driver operations behind gpio_pin_interrupt_configure and
// gpio_add_callback / gpio_remove_callback of the simulated ports.
int sim_gpio_irq_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags);
int sim_gpio_irq_manage(const device *port, gpio_callback *cb, bool set);

// Looks for edges on `port` since the last call.
void sim_gpio_lines_changed(const device *port);

// Calls `on_change(level)` after each change of the pin's line level, until
// sim_gpio_unwatch with the returned id. Host code only (simulated chips).
int sim_gpio_watch(const device *port, unsigned pin, std::function<void(int level)> on_change);
void sim_gpio_unwatch(int id);
