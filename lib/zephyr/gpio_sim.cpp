// lib/zephyr/gpio_sim.cpp: the RA8D1's I/O ports P0 to PB, 16 pins each, as
// simulated GPIO port devices. An output pin reads back the level it drives;
// an input reads what sim_gpio_drive_input set, or its pull resistor's level;
// a disconnected pin reads 0. Every change of what a pin does is written to
// the trace (zephyr/sim/gpio_sim.h) with the time since boot.
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <unistd.h>

#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>
#include <zephyr/sim/gpio_sim.h>

#include "py/errno.h"

namespace {

constexpr unsigned PINS_PER_PORT = 16;

enum class pin_mode : uint8_t { disconnected, input, output };

struct sim_port {
    char letter;  // '0'..'9', 'A', 'B'
    std::mutex lock;
    pin_mode mode[PINS_PER_PORT] = {};
    uint32_t out = 0;       // levels driven by outputs
    uint32_t external = 0;  // levels driven onto inputs from outside
    uint32_t pull_up = 0;
};

int trace_fd = -1;
std::mutex trace_lock;

sim_port *port_of(const device *dev) { return static_cast<sim_port *>(dev->data); }

void trace(const sim_port *p, unsigned pin, const char *event) {
    std::lock_guard<std::mutex> guard(trace_lock);
    if (trace_fd < 0) {
        return;
    }
    int64_t t = k_uptime_ticks();
    char line[64];
    int n = snprintf(line, sizeof line, "%" PRId64 ".%04" PRId64 " P%c_%02u %s\n", t / 10000, t % 10000, p->letter,
                     pin, event);
    (void)!write(trace_fd, line, static_cast<size_t>(n));
}

void trace_output(const sim_port *p, unsigned pin, bool level) { trace(p, pin, level ? "output 1" : "output 0"); }

int api_pin_configure(const device *dev, gpio_pin_t pin, gpio_flags_t flags) {
    sim_port *p = port_of(dev);
    if (pin >= PINS_PER_PORT || ((flags & GPIO_INPUT) && (flags & GPIO_OUTPUT)) ||
        ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN))) {
        return -OM_EINVAL;
    }
    std::lock_guard<std::mutex> guard(p->lock);
    uint32_t bit = 1u << pin;
    p->pull_up = (flags & GPIO_PULL_UP) ? (p->pull_up | bit) : (p->pull_up & ~bit);
    if (flags & GPIO_OUTPUT) {
        if (flags & GPIO_OUTPUT_INIT_HIGH) {
            p->out |= bit;
        } else if (flags & GPIO_OUTPUT_INIT_LOW) {
            p->out &= ~bit;
        }
        p->mode[pin] = pin_mode::output;
        trace_output(p, pin, (p->out & bit) != 0);
    } else if (flags & GPIO_INPUT) {
        p->mode[pin] = pin_mode::input;
        trace(p, pin, "input");
    } else {
        p->mode[pin] = pin_mode::disconnected;
        trace(p, pin, "disconnected");
    }
    return 0;
}

int api_port_get_raw(const device *dev, gpio_port_value_t *value) {
    sim_port *p = port_of(dev);
    std::lock_guard<std::mutex> guard(p->lock);
    uint32_t v = 0;
    for (unsigned pin = 0; pin < PINS_PER_PORT; pin++) {
        uint32_t bit = 1u << pin;
        switch (p->mode[pin]) {
        case pin_mode::output:
            v |= p->out & bit;
            break;
        case pin_mode::input:
            v |= (p->external | p->pull_up) & bit;
            break;
        case pin_mode::disconnected:
            break;
        }
    }
    *value = v;
    return 0;
}

// Applies new output levels; traces the outputs whose level changed.
void set_levels(sim_port *p, uint32_t mask, uint32_t value) {
    uint32_t old = p->out;
    p->out = (p->out & ~mask) | (value & mask);
    for (unsigned pin = 0; pin < PINS_PER_PORT; pin++) {
        uint32_t bit = 1u << pin;
        if (((old ^ p->out) & bit) && p->mode[pin] == pin_mode::output) {
            trace_output(p, pin, (p->out & bit) != 0);
        }
    }
}

int api_port_set_masked_raw(const device *dev, gpio_port_pins_t mask, gpio_port_value_t value) {
    sim_port *p = port_of(dev);
    std::lock_guard<std::mutex> guard(p->lock);
    set_levels(p, mask & ((1u << PINS_PER_PORT) - 1), value);
    return 0;
}

int api_port_toggle_bits(const device *dev, gpio_port_pins_t pins) {
    sim_port *p = port_of(dev);
    std::lock_guard<std::mutex> guard(p->lock);
    set_levels(p, pins & ((1u << PINS_PER_PORT) - 1), ~p->out);
    return 0;
}

const gpio_driver_api sim_gpio_api = {api_pin_configure, api_port_get_raw, api_port_set_masked_raw,
                                      api_port_toggle_bits};

sim_port ports[12];

sim_port *init_port(unsigned index) {
    ports[index].letter = static_cast<char>(index < 10 ? '0' + index : 'A' + index - 10);
    return &ports[index];
}

}  // namespace

#define SIM_GPIO_PORT(label, index) \
    extern const device DEVICE_DT_NAME_GET(DT_NODELABEL(label)) = {#label, &sim_gpio_api, init_port(index), nullptr}

SIM_GPIO_PORT(ioport0, 0);
SIM_GPIO_PORT(ioport1, 1);
SIM_GPIO_PORT(ioport2, 2);
SIM_GPIO_PORT(ioport3, 3);
SIM_GPIO_PORT(ioport4, 4);
SIM_GPIO_PORT(ioport5, 5);
SIM_GPIO_PORT(ioport6, 6);
SIM_GPIO_PORT(ioport7, 7);
SIM_GPIO_PORT(ioport8, 8);
SIM_GPIO_PORT(ioport9, 9);
SIM_GPIO_PORT(ioporta, 10);
SIM_GPIO_PORT(ioportb, 11);

void sim_gpio_trace_to(int fd) {
    std::lock_guard<std::mutex> guard(trace_lock);
    trace_fd = fd;
}

void sim_gpio_drive_input(const device *dev, unsigned pin, int level) {
    sim_port *p = port_of(dev);
    std::lock_guard<std::mutex> guard(p->lock);
    uint32_t bit = 1u << pin;
    p->external = level ? (p->external | bit) : (p->external & ~bit);
}
