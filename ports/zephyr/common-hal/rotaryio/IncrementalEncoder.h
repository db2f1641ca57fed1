// ports/zephyr/common-hal/rotaryio/IncrementalEncoder.h: a quadrature
// encoder on two GPIO pins. Both pins interrupt on every edge; the handler
// (interrupt context) feeds the pins' state to the software decoder of
// shared-module/rotaryio, which keeps the position.
// Invariants: `pin_a` is null exactly when the encoder is deinitialised, and
// then neither callback is registered; `state`, `sub_count` and `position`
// change in the handler, so the thread changes them with interrupts masked.
#pragma once

#include <cstdint>

#include <zephyr/drivers/gpio.h>

#include "ports/zephyr/common-hal/microcontroller/Pin.h"

struct rotaryio_incrementalencoder_obj_t;

// A GPIO callback record that knows its encoder.
struct incrementalencoder_callback_t {
    gpio_callback cb;
    rotaryio_incrementalencoder_obj_t *encoder;
};

struct rotaryio_incrementalencoder_obj_t {
    om_obj_base_t base;
    const mcu_pin_obj_t *pin_a;
    const mcu_pin_obj_t *pin_b;
    incrementalencoder_callback_t callback_a;
    incrementalencoder_callback_t callback_b;
    volatile uint8_t state;     // last pin state, (A << 1) | B
    volatile int8_t sub_count;  // transitions since the last whole step
    int8_t divisor;             // transitions per step, 1..127
    volatile om_int_t position;
};

// 0, or the negative RTOS error that stopped it (the encoder is then
// deinitialised).
int common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                     const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b);
void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self);
bool common_hal_rotaryio_incrementalencoder_deinited(const rotaryio_incrementalencoder_obj_t *self);
om_int_t common_hal_rotaryio_incrementalencoder_get_position(const rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self, om_int_t position);
int8_t common_hal_rotaryio_incrementalencoder_get_divisor(const rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, int8_t divisor);
