// ports/zephyr/common-hal/busio/UART.h: the UART core over an RTOS UART
// device in interrupt mode. The receive interrupt moves bytes into a message
// queue of one-byte messages over a caller-supplied buffer, and turns the
// interrupt character into a pending KeyboardInterrupt. The USB serial
// functions (the console and usb_cdc) are objects of this core.
// Invariants: `rx_paused` is set only by the receive interrupt, when a byte
// found the queue full, and cleared by a read that returned data; `rx_held`
// is set only for a holding UART whose queue is full, and while it is set the
// receive interrupt is off and the bytes wait in the driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/kernel.h>

#include "py/obj.h"

struct device;

struct busio_uart_obj_t {
    om_obj_base_t base;
    const device *uart_device;
    k_msgq msgq;
    k_timeout_t timeout;
    k_timeout_t write_timeout;
    volatile bool rx_paused;
    // USB serial functions can make the host wait (the device stops taking
    // packets), so while no interrupt character is armed a full queue holds
    // further bytes in the driver instead of losing them.
    bool hold_when_full;
    volatile bool rx_held;
    bool deinited;
};

// Sets up `self` over `dev`; the queue spans `receiver_buffer`. The caller
// has set the object's type.
void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const device *dev,
                                                 uint8_t *receiver_buffer, size_t receiver_buffer_size);
void common_hal_busio_uart_deinit(busio_uart_obj_t *self);
bool common_hal_busio_uart_deinited(const busio_uart_obj_t *self);

// Reads up to `len` bytes, each waiting at most the read timeout. A wait runs
// the background callbacks and ends early, with what was read, when an
// exception becomes pending (Ctrl-C, a reload), so no read blocks for ever.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len);
// Hands every byte to the driver's polled output; answers `len`.
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);

// Timeouts in seconds; a negative value means forever, and forever reads back
// as a negative value.
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, float seconds);
float common_hal_busio_uart_get_timeout(const busio_uart_obj_t *self);
void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, float seconds);
float common_hal_busio_uart_get_write_timeout(const busio_uart_obj_t *self);

// Arms every holding UART for a new interrupt character: bytes held in a
// driver are looked at again (an armed character must never wait behind a
// full queue).
void common_hal_busio_uart_interrupt_char_changed(busio_uart_obj_t *self);
