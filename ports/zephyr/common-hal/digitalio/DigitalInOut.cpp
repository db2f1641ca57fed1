// ports/zephyr/common-hal/digitalio/DigitalInOut.cpp: DigitalInOut on the
// RTOS GPIO driver. Configuring a pin as an output always gives the driver
// the initial level, so the pin never drives its old latch for a moment
// (a chip select that glitched low would start a transfer).
#include "ports/zephyr/common-hal/digitalio/DigitalInOut.h"

#include <zephyr/sys/printk.h>

namespace {

// The pin's mask within its port's word: pin 5 gives 0x20.
gpio_port_pins_t bit_of(const digitalio_digitalinout_obj_t *self) { return 1u << self->pin->number; }

int configure(const digitalio_digitalinout_obj_t *self, gpio_flags_t flags) {
    // No GPIO_ACTIVE_LOW: configuring clears the pin's active-low bit.
    return gpio_pin_configure(self->pin->port, self->pin->number, flags);
}

gpio_flags_t pull_flags(digitalio_pull_t pull) {
    switch (pull) {
    case PULL_UP:
        return GPIO_PULL_UP;
    case PULL_DOWN:
        return GPIO_PULL_DOWN;
    case PULL_NONE:
        break;
    }
    return 0;
}

// The initial level travels in the same flags as the output request, so the driver applies both in
// one call. With open drain a high level releases the line instead of driving it.
int configure_output(const digitalio_digitalinout_obj_t *self, digitalio_drive_mode_t drive_mode, bool level) {
    gpio_flags_t flags = GPIO_OUTPUT | (level ? GPIO_OUTPUT_INIT_HIGH : GPIO_OUTPUT_INIT_LOW);
    if (drive_mode == DRIVE_MODE_OPEN_DRAIN) {
        flags |= GPIO_OPEN_DRAIN;
    }
    return configure(self, flags);
}

}  // namespace

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    claim_pin(pin);
    // All fields are filled in before the hardware is tried, because both failure returns below
    // leave an object that counts as live and that deinit can still release.
    self->pin = pin;
    self->value = false;
    self->drive_mode = DRIVE_MODE_PUSH_PULL;
    self->pull = PULL_NONE;
    self->direction = DIRECTION_INPUT;
    if (!device_is_ready(pin->port)) {
        printk("Port device not ready\n");
        return DIGITALINOUT_PIN_BUSY;
    }
    if (configure(self, GPIO_INPUT) != 0) {
        return DIGITALINOUT_PIN_BUSY;
    }
    return DIGITALINOUT_OK;
}

bool common_hal_digitalio_digitalinout_deinited(const digitalio_digitalinout_obj_t *self) {
    return self->pin == nullptr;
}

void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    if (self->pin != nullptr) {
        // The pin is released while the pointer to it still exists. Clearing it afterwards marks
        // the object deinitialised, so a second call does nothing.
        reset_pin(self->pin);
        self->pin = nullptr;
    }
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    // From here on get_value samples the pin instead of answering with the remembered level;
    // set_pull does the actual reconfiguration as an input.
    self->direction = DIRECTION_INPUT;
    common_hal_digitalio_digitalinout_set_pull(self, pull);
    return DIGITALINOUT_OK;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    self->direction = DIRECTION_OUTPUT;
    int err = configure_output(self, drive_mode, value);
    if (err == 0) {
        self->drive_mode = drive_mode;
    } else {
        printk("Failed to set drive mode %d\n", err);
    }
    // The configuration above already asked for this level. The call is still needed because it
    // records `value`, which get_value answers for outputs and set_drive_mode uses as its initial
    // level.
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(const digitalio_digitalinout_obj_t *self) {
    return self->direction;
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    // The raw calls deal in physical levels, and the mask has a single bit, so the port's other
    // pins keep their levels.
    int err = value ? gpio_port_set_bits_raw(self->pin->port, bit_of(self))
                    : gpio_port_clear_bits_raw(self->pin->port, bit_of(self));
    if (err != 0) {
        printk("Failed to set value %d\n", err);
    }
    self->value = value;
}

bool common_hal_digitalio_digitalinout_get_value(const digitalio_digitalinout_obj_t *self) {
    // An output is not sampled. An open-drain pin written true therefore reads true even while
    // another device pulls the line low.
    if (self->direction == DIRECTION_OUTPUT) {
        return self->value;
    }
    gpio_port_value_t levels;
    // The whole port is read at once and this pin's bit picked out: levels of 0x0021 make pin 5
    // (mask 0x20) true and pin 1 (mask 0x02) false. A failed read answers false.
    if (gpio_port_get_raw(self->pin->port, &levels) != 0) {
        return false;
    }
    return (levels & bit_of(self)) != 0;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode) {
    // Passing the remembered level keeps the pin steady across the change of mode. This makes the
    // pin an output but leaves `direction` alone, so the object must already be an output.
    int err = configure_output(self, drive_mode, self->value);
    if (err != 0) {
        printk("Failed to set drive mode %d\n", err);
        return DIGITALINOUT_PIN_BUSY;
    }
    self->drive_mode = drive_mode;
    return DIGITALINOUT_OK;
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(const digitalio_digitalinout_obj_t *self) {
    return self->drive_mode;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    // This configures the pin as an input, so on an output it would stop the driving while
    // `direction` still said output. On failure `pull` keeps its former value.
    if (configure(self, GPIO_INPUT | pull_flags(pull)) != 0) {
        return DIGITALINOUT_INVALID_PULL;
    }
    self->pull = pull;
    return DIGITALINOUT_OK;
}

digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(const digitalio_digitalinout_obj_t *self) {
    return self->pull;
}
