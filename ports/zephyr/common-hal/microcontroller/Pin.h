// ports/zephyr/common-hal/microcontroller/Pin.h: the board's pins as
// constant records (`microcontroller.Pin` objects), and which of them the
// supervisor holds.
// The RA8D1 on this board has 144 pins on nine I/O ports of 16 pins each:
// ports 0, 1, 4, 5, 6, 7, 9, A and B. P<port>_<nn> is pin nn of that port.
// Pins are never claimed by Python objects nor reset between runs: a pin is
// free unless the supervisor itself drives it at that moment (the status LED
// while it shows a pattern, which happens only between runs).
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/drivers/gpio.h>

#include "py/obj.h"

struct mcu_pin_obj_t {
    om_obj_base_t base;
    const device *port;
    gpio_pin_t number;
};

extern const om_obj_type_t mcu_pin_type;

constexpr size_t MCU_PIN_PORT_COUNT = 9;
constexpr size_t MCU_PINS_PER_PORT = 16;
constexpr size_t MCU_PIN_COUNT = MCU_PIN_PORT_COUNT * MCU_PINS_PER_PORT;

// The ports in table order, by their number in the chip's register map.
constexpr uint8_t MCU_PIN_PORT_NUMBERS[MCU_PIN_PORT_COUNT] = {0, 1, 4, 5, 6, 7, 9, 10, 11};

// Every pin, port by port in the order above, pin 0 to 15 within a port.
struct mcu_pin_table_t {
    mcu_pin_obj_t pins[MCU_PIN_COUNT];
};
extern const mcu_pin_table_t mcu_pin_table;

// The index in the table of pin `number` of the port at `slot` in the order
// above, for tables that name pins at compile time.
constexpr size_t mcu_pin_index(size_t slot, size_t number) { return slot * MCU_PINS_PER_PORT + number; }

// The pin `number` of the port with register-map number `port_number` (0..11),
// or null when the board has no such pin.
const mcu_pin_obj_t *mcu_pin_find(unsigned port_number, unsigned number);
// The register-map number of the pin's port (P4_12 -> 4, PA_01 -> 10).
unsigned mcu_pin_port_number(const mcu_pin_obj_t *pin);

// False while the supervisor holds the pin.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
// The supervisor takes a pin it drives itself, and gives it back.
void common_hal_mcu_pin_claim_for_supervisor(const mcu_pin_obj_t *pin);
void common_hal_mcu_pin_release_from_supervisor(const mcu_pin_obj_t *pin);

// Claiming for a Python object and resetting do nothing on this board: a pin
// keeps whatever configuration it was last given.
inline void claim_pin(const mcu_pin_obj_t *) {}
inline void reset_pin(const mcu_pin_obj_t *) {}
inline void common_hal_reset_pin(const mcu_pin_obj_t *) {}
inline void common_hal_never_reset_pin(const mcu_pin_obj_t *) {}
