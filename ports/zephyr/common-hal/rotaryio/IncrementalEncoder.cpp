// ports/zephyr/common-hal/rotaryio/IncrementalEncoder.cpp: the encoder's
// pins as inputs with pull-ups, interrupting on both edges, over the RTOS
// GPIO driver.
#include "ports/zephyr/common-hal/rotaryio/IncrementalEncoder.h"

#include "ports/zephyr/common_hal_mcu.h"
#include "py/errno.h"
#include "shared-module/rotaryio/IncrementalEncoder.h"

namespace {

// Interrupt context.
void incrementalencoder_gpio_callback(const device *, gpio_callback *cb, gpio_port_pins_t) {
    // The cast holds because `cb` is the first member of `incrementalencoder_callback_t`, so the
    // record the driver passes has the same address as the whole struct.
    rotaryio_incrementalencoder_obj_t *self = reinterpret_cast<incrementalencoder_callback_t *>(cb)->encoder;
    if (self->pin_a == nullptr) {
        return;
    }
    // Both levels are read afresh whichever pin fired, with A as bit 1 and B as bit 0: A high and
    // B low give 2.
    int a = gpio_pin_get(self->pin_a->port, self->pin_a->number);
    int b = gpio_pin_get(self->pin_b->port, self->pin_b->number);
    // A negative result is a driver error; that sample is dropped and the decoder keeps its last
    // state.
    if (a >= 0 && b >= 0) {
        shared_module_softencoder_state_update(self, static_cast<uint8_t>((a << 1) | b));
    }
}

// A driver without pin interrupts answers "not supported" (-ENOSYS).
int setup_pin(const mcu_pin_obj_t *pin, incrementalencoder_callback_t *cb, rotaryio_incrementalencoder_obj_t *self) {
    int err = gpio_pin_configure(pin->port, pin->number, GPIO_INPUT | GPIO_PULL_UP);
    if (err != 0) {
        return err;
    }
    gpio_init_callback(&cb->cb, incrementalencoder_gpio_callback, 1u << pin->number);
    // The handler reaches the encoder through this pointer, and deinit takes a non-null value as
    // the mark of a callback to remove.
    cb->encoder = self;
    return gpio_add_callback(pin->port, &cb->cb);
}

}  // namespace

int common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                     const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b) {
    // The pins are stored before anything can fail, because deinit works from them and returns at
    // once when `pin_a` is null.
    self->pin_a = pin_a;
    self->pin_b = pin_b;
    // One full quadrature cycle has four transitions, so by default a cycle moves the position by
    // one step.
    self->divisor = 4;
    self->callback_a.encoder = nullptr;
    self->callback_b.encoder = nullptr;
    if (!device_is_ready(pin_a->port) || !device_is_ready(pin_b->port)) {
        common_hal_rotaryio_incrementalencoder_deinit(self);
        return -OM_ENODEV;
    }
    int err = setup_pin(pin_a, &self->callback_a, self);
    if (err == 0) {
        err = setup_pin(pin_b, &self->callback_b, self);
    }
    if (err == 0) {
        // Edges are enabled only once both callbacks are in place. Each step runs only while `err`
        // is 0, so the first error is the one returned.
        err = gpio_pin_interrupt_configure(pin_a->port, pin_a->number, GPIO_INT_EDGE_BOTH);
    }
    if (err == 0) {
        err = gpio_pin_interrupt_configure(pin_b->port, pin_b->number, GPIO_INT_EDGE_BOTH);
    }
    if (err != 0) {
        common_hal_rotaryio_incrementalencoder_deinit(self);
        return err;
    }
    // Masking keeps the handler from running between the reading of the pins and the storing of
    // the starting state.
    common_hal_mcu_disable_interrupts();
    int a = gpio_pin_get(pin_a->port, pin_a->number);
    int b = gpio_pin_get(pin_b->port, pin_b->number);
    // A failed read counts as low here, whereas the handler drops the sample.
    shared_module_softencoder_state_init(self, static_cast<uint8_t>(((a > 0) << 1) | (b > 0)));
    common_hal_mcu_enable_interrupts();
    claim_pin(pin_a);
    claim_pin(pin_b);
    return 0;
}

void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self) {
    if (self->pin_a == nullptr) {
        return;
    }
    // The edges go off while the pin pointers are still valid; they are cleared last, which also
    // makes a second deinit return at the top.
    gpio_pin_interrupt_configure(self->pin_a->port, self->pin_a->number, GPIO_INT_DISABLE);
    gpio_pin_interrupt_configure(self->pin_b->port, self->pin_b->number, GPIO_INT_DISABLE);
    // Only callbacks that were added are removed (a failed construction may
    // stop half-way).
    if (self->callback_a.encoder != nullptr) {
        gpio_remove_callback(self->pin_a->port, &self->callback_a.cb);
    }
    if (self->callback_b.encoder != nullptr) {
        gpio_remove_callback(self->pin_b->port, &self->callback_b.cb);
    }
    reset_pin(self->pin_a);
    reset_pin(self->pin_b);
    self->pin_a = nullptr;
    self->pin_b = nullptr;
}

bool common_hal_rotaryio_incrementalencoder_deinited(const rotaryio_incrementalencoder_obj_t *self) {
    return self->pin_a == nullptr;
}

om_int_t common_hal_rotaryio_incrementalencoder_get_position(const rotaryio_incrementalencoder_obj_t *self) {
    return self->position;
}

void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self, om_int_t position) {
    common_hal_mcu_disable_interrupts();
    self->position = position;
    common_hal_mcu_enable_interrupts();
}

int8_t common_hal_rotaryio_incrementalencoder_get_divisor(const rotaryio_incrementalencoder_obj_t *self) {
    return self->divisor;
}

void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, int8_t divisor) {
    common_hal_mcu_disable_interrupts();
    self->divisor = divisor;
    // Transitions counted towards the old divisor are dropped: with 3 of 4 counted, a change to 2
    // starts again from 0. Masking keeps the handler from pairing the new divisor with the old
    // count.
    self->sub_count = 0;
    common_hal_mcu_enable_interrupts();
}
