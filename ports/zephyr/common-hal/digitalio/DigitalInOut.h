// ports/zephyr/common-hal/digitalio/DigitalInOut.h: a digital input or
// output on one pin, over the RTOS GPIO driver of the pin's port. Pins are
// always active-high here. The operations trust their arguments; the
// argument layer (shared-bindings/digitalio) checks them and raises.
// Invariants: `pin` is null exactly when the object is deinitialised;
// `value` is the level last written while an output; `drive_mode` and `pull`
// are what the pin was last successfully configured with.
#pragma once

#include "ports/zephyr/common-hal/microcontroller/Pin.h"
#include "shared-bindings/digitalio/Direction.h"
#include "shared-bindings/digitalio/DriveMode.h"
#include "shared-bindings/digitalio/Pull.h"

struct digitalio_digitalinout_obj_t {
    om_obj_base_t base;
    const mcu_pin_obj_t *pin;
    digitalio_direction_t direction;
    bool value;
    digitalio_drive_mode_t drive_mode;
    digitalio_pull_t pull;
};

enum digitalinout_result_t : uint8_t {
    DIGITALINOUT_OK = 0,
    DIGITALINOUT_PIN_BUSY = 1,
    DIGITALINOUT_INVALID_PULL = 2,
};

// Takes the pin as an input without pull. The object stays usable (its pin
// set) even when the hardware could not be configured.
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin);
bool common_hal_digitalio_digitalinout_deinited(const digitalio_digitalinout_obj_t *self);
// Lets the pin go; its hardware configuration stays as it was.
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull);
// The pin starts driving `value` the moment it becomes an output.
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode);
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(const digitalio_digitalinout_obj_t *self);

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
// As an output the level last written; as an input the pin's level.
bool common_hal_digitalio_digitalinout_get_value(const digitalio_digitalinout_obj_t *self);

digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode);
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(const digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull);
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(const digitalio_digitalinout_obj_t *self);
