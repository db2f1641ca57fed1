// lib/zephyr/gpio_api.cpp: the GPIO calls, dispatched through the port
// device's driver interface; the pin-level calls are built on the port-level
// ones, as on the RTOS.
#include <zephyr/drivers/gpio.h>

#include "py/errno.h"

namespace {

// Each port-level call fetches the driver table from the device and forwards to one of its
// entries, answering -OM_ENOSYS when the table or the entry is missing. Raw pin calls turn a pin
// number into a one-bit mask and go through the port calls. The logical calls, gpio_pin_get and
// gpio_pin_set, add an XOR with the pin's active-low bit, which gpio_pin_configure records in a
// small table shared between ports. A pin has to be configured before its logical level means
// anything; until then it counts as active high.
const gpio_driver_api *api_of(const device *port) { return static_cast<const gpio_driver_api *>(port->api); }

// Logical inversion per pin, from the last configuration.
struct pin_inversion {
    const device *port;
    gpio_port_pins_t active_low;
};
pin_inversion inversions[16];

// Slots fill from the front and are not given back, so a known port is met before the first empty
// slot. An unknown port claims that slot even on a mere lookup; once 16 other ports hold the
// table, the result is null.
gpio_port_pins_t *inversion_of(const device *port) {
    for (pin_inversion &i : inversions) {
        if (i.port == port || i.port == nullptr) {
            i.port = port;
            return &i.active_low;
        }
    }
    return nullptr;
}

bool inverted(const device *port, gpio_pin_t pin) {
    gpio_port_pins_t *inv = inversion_of(port);
    return inv != nullptr && (*inv & (1u << pin)) != 0;
}

}  // namespace

int gpio_pin_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags) {
    const gpio_driver_api *api = api_of(port);
    // The pin limit keeps the 1u << pin shifts below within 32 bits.
    if (api == nullptr || api->pin_configure == nullptr || pin >= 32) {
        return -OM_EINVAL;
    }
    gpio_port_pins_t *inv = inversion_of(port);
    if (inv != nullptr) {
        *inv = (flags & GPIO_ACTIVE_LOW) ? (*inv | (1u << pin)) : (*inv & ~(1u << pin));
    }
    // A logical initial level of an active-low pin is the opposite raw level.
    if ((flags & GPIO_OUTPUT_INIT_LOGICAL) && (flags & GPIO_ACTIVE_LOW) &&
        (flags & (GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH))) {
        // Flipping both bits swaps the one that is set: a logical INIT_LOW on an active-low pin
        // reaches the driver as INIT_HIGH.
        flags ^= GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH;
    }
    return api->pin_configure(port, pin, flags & ~GPIO_OUTPUT_INIT_LOGICAL);
}

int gpio_port_get_raw(const device *port, gpio_port_value_t *value) {
    const gpio_driver_api *api = api_of(port);
    return api != nullptr && api->port_get_raw != nullptr ? api->port_get_raw(port, value) : -OM_ENOSYS;
}

int gpio_port_set_masked_raw(const device *port, gpio_port_pins_t mask, gpio_port_value_t value) {
    const gpio_driver_api *api = api_of(port);
    return api != nullptr && api->port_set_masked_raw != nullptr ? api->port_set_masked_raw(port, mask, value)
                                                                  : -OM_ENOSYS;
}

int gpio_port_set_bits_raw(const device *port, gpio_port_pins_t pins) {
    const gpio_driver_api *api = api_of(port);
    return api != nullptr && api->port_set_bits_raw != nullptr ? api->port_set_bits_raw(port, pins) : -OM_ENOSYS;
}

int gpio_port_clear_bits_raw(const device *port, gpio_port_pins_t pins) {
    const gpio_driver_api *api = api_of(port);
    return api != nullptr && api->port_clear_bits_raw != nullptr ? api->port_clear_bits_raw(port, pins)
                                                                  : -OM_ENOSYS;
}

int gpio_port_toggle_bits(const device *port, gpio_port_pins_t pins) {
    const gpio_driver_api *api = api_of(port);
    return api != nullptr && api->port_toggle_bits != nullptr ? api->port_toggle_bits(port, pins) : -OM_ENOSYS;
}

int gpio_pin_get_raw(const device *port, gpio_pin_t pin) {
    gpio_port_value_t value;
    int err = gpio_port_get_raw(port, &value);
    // value holds a reading only on success, so the error is tested first. With value 0x24, pin 5
    // gives 1 and pin 4 gives 0.
    return err < 0 ? err : static_cast<int>((value >> pin) & 1u);
}

int gpio_pin_set_raw(const device *port, gpio_pin_t pin, int value) {
    // Any nonzero value becomes the pin's own bit: pin 3 with value 7 sends mask 0x8 and value
    // 0x8.
    return gpio_port_set_masked_raw(port, 1u << pin, value != 0 ? 1u << pin : 0);
}

int gpio_pin_toggle(const device *port, gpio_pin_t pin) { return gpio_port_toggle_bits(port, 1u << pin); }

int gpio_pin_get(const device *port, gpio_pin_t pin) {
    int raw = gpio_pin_get_raw(port, pin);
    // A negative error passes through untouched, because an XOR with 1 would turn it into a
    // different error code.
    return raw < 0 ? raw : raw ^ (inverted(port, pin) ? 1 : 0);
}

int gpio_pin_set(const device *port, gpio_pin_t pin, int value) {
    // The comparison reduces value to one bit before the XOR: 5 on an active-low pin gives 1 ^ 1,
    // so the raw line goes low.
    return gpio_pin_set_raw(port, pin, (value != 0) ^ inverted(port, pin));
}

int gpio_pin_configure_dt(const gpio_dt_spec *spec, gpio_flags_t extra_flags) {
    // dt_flags may carry GPIO_ACTIVE_LOW. Passing it on here is what lets the two calls below
    // invert, since they consult the recorded table and not the spec's flags.
    return gpio_pin_configure(spec->port, spec->pin, spec->dt_flags | extra_flags);
}

int gpio_pin_set_dt(const gpio_dt_spec *spec, int value) { return gpio_pin_set(spec->port, spec->pin, value); }

int gpio_pin_get_dt(const gpio_dt_spec *spec) { return gpio_pin_get(spec->port, spec->pin); }

int gpio_add_callback(const device *port, gpio_callback *cb) {
    const gpio_driver_api *api = api_of(port);
    return api != nullptr && api->manage_callback != nullptr ? api->manage_callback(port, cb, true) : -OM_ENOSYS;
}

int gpio_remove_callback(const device *port, gpio_callback *cb) {
    const gpio_driver_api *api = api_of(port);
    return api != nullptr && api->manage_callback != nullptr ? api->manage_callback(port, cb, false) : -OM_ENOSYS;
}

int gpio_pin_interrupt_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags) {
    const gpio_driver_api *api = api_of(port);
    return api != nullptr && api->pin_interrupt_configure != nullptr ? api->pin_interrupt_configure(port, pin, flags)
                                                                      : -OM_ENOSYS;
}
