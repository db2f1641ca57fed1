// ports/zephyr/common-hal/microcontroller/Pin.cpp: the pin table and the
// record of the pins the supervisor holds.
// Invariant: every pin object is an element of mcu_pin_table, so its index
// (its address minus the table's) names it.
#include "ports/zephyr/common-hal/microcontroller/Pin.h"

namespace {

// Indexed by slot, not by port number: slot 2 is ioport4. The order must match
// MCU_PIN_PORT_NUMBERS, since mcu_pin_find takes a slot from that array and uses it in the table
// built from this one.
constexpr const device *PORT_DEVICES[MCU_PIN_PORT_COUNT] = {
    DEVICE_DT_GET(DT_NODELABEL(ioport0)), DEVICE_DT_GET(DT_NODELABEL(ioport1)), DEVICE_DT_GET(DT_NODELABEL(ioport4)),
    DEVICE_DT_GET(DT_NODELABEL(ioport5)), DEVICE_DT_GET(DT_NODELABEL(ioport6)), DEVICE_DT_GET(DT_NODELABEL(ioport7)),
    DEVICE_DT_GET(DT_NODELABEL(ioport9)), DEVICE_DT_GET(DT_NODELABEL(ioporta)), DEVICE_DT_GET(DT_NODELABEL(ioportb)),
};

constexpr mcu_pin_table_t make_table() {
    mcu_pin_table_t t{};
    for (size_t slot = 0; slot < MCU_PIN_PORT_COUNT; slot++) {
        for (size_t n = 0; n < MCU_PINS_PER_PORT; n++) {
            t.pins[mcu_pin_index(slot, n)] = {{&mcu_pin_type}, PORT_DEVICES[slot], static_cast<gpio_pin_t>(n)};
        }
    }
    return t;
}

// One bit per pin of the table: held by the supervisor.
struct pin_claims_t {
    // Sixteen bits for each port, so MCU_PINS_PER_PORT can't exceed 16 without widening this type
    // and the casts below.
    uint16_t supervisor[MCU_PIN_PORT_COUNT];
};
// Static storage starts as zeros, so no pin is held until the supervisor claims one.
pin_claims_t pin_claims;

// Pointer subtraction is defined only within one array, so a copy of a pin object must not be
// passed in.
size_t index_of(const mcu_pin_obj_t *pin) { return static_cast<size_t>(pin - mcu_pin_table.pins); }

}  // namespace

// Built at compile time, so the table is ready before any start-up code or static constructor
// runs.
constinit const mcu_pin_table_t mcu_pin_table = make_table();

const mcu_pin_obj_t *mcu_pin_find(unsigned port_number, unsigned number) {
    if (number >= MCU_PINS_PER_PORT) {
        return nullptr;
    }
    for (size_t slot = 0; slot < MCU_PIN_PORT_COUNT; slot++) {
        // Port numbers have gaps, so the slot is searched for; an unknown port ends in null, as
        // does a pin number out of range.
        if (MCU_PIN_PORT_NUMBERS[slot] == port_number) {
            return &mcu_pin_table.pins[mcu_pin_index(slot, number)];
        }
    }
    return nullptr;
}

unsigned mcu_pin_port_number(const mcu_pin_obj_t *pin) { return MCU_PIN_PORT_NUMBERS[index_of(pin) / MCU_PINS_PER_PORT]; }

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) {
    size_t i = index_of(pin);
    return (pin_claims.supervisor[i / MCU_PINS_PER_PORT] & (1u << (i % MCU_PINS_PER_PORT))) == 0;
}

void common_hal_mcu_pin_claim_for_supervisor(const mcu_pin_obj_t *pin) {
    size_t i = index_of(pin);
    // Claims are bits, not counts: claiming twice changes nothing, and one release frees the pin.
    pin_claims.supervisor[i / MCU_PINS_PER_PORT] |= static_cast<uint16_t>(1u << (i % MCU_PINS_PER_PORT));
}

void common_hal_mcu_pin_release_from_supervisor(const mcu_pin_obj_t *pin) {
    size_t i = index_of(pin);
    pin_claims.supervisor[i / MCU_PINS_PER_PORT] &= static_cast<uint16_t>(~(1u << (i % MCU_PINS_PER_PORT)));
}
