// zephyr/drivers/gpio.h: general-purpose I/O ports. A port device has up to
// 32 pins, each configured as a disconnected pin, an input or an output
// (push-pull, or open-drain: driving low or letting go), with an optional
// pull resistor and, for outputs, an initial level. Raw levels are the
// electrical ones; the logical calls invert them for GPIO_ACTIVE_LOW pins.
#pragma once

#include <cstdint>

#include <zephyr/device.h>

typedef uint8_t gpio_pin_t;
typedef uint32_t gpio_flags_t;
typedef uint16_t gpio_dt_flags_t;
typedef uint32_t gpio_port_pins_t;
typedef uint32_t gpio_port_value_t;

constexpr gpio_flags_t GPIO_ACTIVE_LOW = 1u << 0;
// An output that drives only one level; with GPIO_LINE_OPEN_DRAIN that level
// is low (open drain), without it high (open source).
constexpr gpio_flags_t GPIO_SINGLE_ENDED = 1u << 1;
constexpr gpio_flags_t GPIO_LINE_OPEN_DRAIN = 1u << 2;
constexpr gpio_flags_t GPIO_OPEN_DRAIN = GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_DRAIN;
constexpr gpio_flags_t GPIO_OPEN_SOURCE = GPIO_SINGLE_ENDED;
constexpr gpio_flags_t GPIO_PULL_UP = 1u << 4;
constexpr gpio_flags_t GPIO_PULL_DOWN = 1u << 5;
constexpr gpio_flags_t GPIO_INPUT = 1u << 16;
constexpr gpio_flags_t GPIO_OUTPUT = 1u << 17;
constexpr gpio_flags_t GPIO_OUTPUT_INIT_LOW = 1u << 18;
constexpr gpio_flags_t GPIO_OUTPUT_INIT_HIGH = 1u << 19;
constexpr gpio_flags_t GPIO_OUTPUT_INIT_LOGICAL = 1u << 20;
constexpr gpio_flags_t GPIO_DISCONNECTED = 0;
constexpr gpio_flags_t GPIO_OUTPUT_LOW = GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW;
constexpr gpio_flags_t GPIO_OUTPUT_HIGH = GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH;
constexpr gpio_flags_t GPIO_OUTPUT_INACTIVE = GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_LOGICAL;
constexpr gpio_flags_t GPIO_OUTPUT_ACTIVE = GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH | GPIO_OUTPUT_INIT_LOGICAL;

// Pin interrupts: gpio_pin_interrupt_configure takes one of these.
constexpr gpio_flags_t GPIO_INT_DISABLE = 1u << 21;
constexpr gpio_flags_t GPIO_INT_ENABLE = 1u << 22;
constexpr gpio_flags_t GPIO_INT_LEVELS_LOGICAL = 1u << 23;
constexpr gpio_flags_t GPIO_INT_EDGE = 1u << 24;
constexpr gpio_flags_t GPIO_INT_LOW_0 = 1u << 25;
constexpr gpio_flags_t GPIO_INT_HIGH_1 = 1u << 26;
constexpr gpio_flags_t GPIO_INT_EDGE_RISING = GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_HIGH_1;
constexpr gpio_flags_t GPIO_INT_EDGE_FALLING = GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0;
constexpr gpio_flags_t GPIO_INT_EDGE_BOTH = GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0 | GPIO_INT_HIGH_1;

// A handler for pin interrupts of one port: runs in interrupt context with
// the pins (of its mask) whose interrupt fired.
struct gpio_callback;
typedef void (*gpio_callback_handler_t)(const device *port, gpio_callback *cb, gpio_port_pins_t pins);
struct gpio_callback {
    gpio_callback *next;  // the driver's list
    gpio_callback_handler_t handler;
    gpio_port_pins_t pin_mask;
};

// A pin as the hardware description names it.
struct gpio_dt_spec {
    const device *port;
    gpio_pin_t pin;
    gpio_dt_flags_t dt_flags;
};

// The driver interface behind a GPIO port's `api`.
struct gpio_driver_api {
    int (*pin_configure)(const device *port, gpio_pin_t pin, gpio_flags_t flags);
    int (*port_get_raw)(const device *port, gpio_port_value_t *value);
    int (*port_set_masked_raw)(const device *port, gpio_port_pins_t mask, gpio_port_value_t value);
    int (*port_set_bits_raw)(const device *port, gpio_port_pins_t pins);
    int (*port_clear_bits_raw)(const device *port, gpio_port_pins_t pins);
    int (*port_toggle_bits)(const device *port, gpio_port_pins_t pins);
    int (*pin_interrupt_configure)(const device *port, gpio_pin_t pin, gpio_flags_t flags);
    int (*manage_callback)(const device *port, gpio_callback *cb, bool set);
};

// 0, or -EINVAL for a pin the port lacks or a flag set it cannot take (input
// and output at once, both pulls, single-ended without output), -ENOTSUP for
// an open-source output, which these ports cannot make.
int gpio_pin_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags);
int gpio_port_get_raw(const device *port, gpio_port_value_t *value);
int gpio_port_set_masked_raw(const device *port, gpio_port_pins_t mask, gpio_port_value_t value);
int gpio_port_set_bits_raw(const device *port, gpio_port_pins_t pins);
int gpio_port_clear_bits_raw(const device *port, gpio_port_pins_t pins);
int gpio_port_toggle_bits(const device *port, gpio_port_pins_t pins);
// 0 or 1 (the pin's level), or a negative error number.
int gpio_pin_get_raw(const device *port, gpio_pin_t pin);
int gpio_pin_set_raw(const device *port, gpio_pin_t pin, int value);
int gpio_pin_toggle(const device *port, gpio_pin_t pin);
// The logical forms, honouring GPIO_ACTIVE_LOW from the pin's configuration.
int gpio_pin_get(const device *port, gpio_pin_t pin);
int gpio_pin_set(const device *port, gpio_pin_t pin, int value);

int gpio_pin_configure_dt(const gpio_dt_spec *spec, gpio_flags_t extra_flags);
int gpio_pin_set_dt(const gpio_dt_spec *spec, int value);
int gpio_pin_get_dt(const gpio_dt_spec *spec);

inline void gpio_init_callback(gpio_callback *cb, gpio_callback_handler_t handler, gpio_port_pins_t pin_mask) {
    cb->next = nullptr;
    cb->handler = handler;
    cb->pin_mask = pin_mask;
}
// 0, or -ENOSYS when the port's driver has no pin interrupts; removing a
// callback that is not there gives -EINVAL.
int gpio_add_callback(const device *port, gpio_callback *cb);
int gpio_remove_callback(const device *port, gpio_callback *cb);
// 0, -ENOSYS without pin interrupts, -EINVAL for a pin the port lacks.
int gpio_pin_interrupt_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags);
