// ports/zephyr/common-hal/busio/SPI.h: the SPI core over an RTOS SPI
// controller, in controller mode, most significant bit first. Chips are
// selected by their drivers through GPIO pins.
// Two configuration records take turns: a change of settings is written into
// the record not in force, which then becomes active, because the RTOS's
// drivers recognise a new configuration by the record's address.
// Transfers are asynchronous: while one runs the background callbacks run,
// and the buffers stay the transfer's until the driver has signalled its
// end, even when a KeyboardInterrupt ends the wait's purpose.
// The lock counts levels as the I2C core's does; `transfer_in_flight` is set
// from the start of a transfer to its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/drivers/spi.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_spi_obj_t {
    om_obj_base_t base;
    const device *spi_device;
    k_mutex mutex;
    uint8_t lock_depth;
    bool transfer_in_flight;
    spi_config config[2];
    uint8_t active_config;  // 0 or 1: the record in force
    k_poll_signal signal;
};

void common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const device *dev);
void common_hal_busio_spi_deinit(busio_spi_obj_t *self);
void common_hal_busio_spi_never_reset(busio_spi_obj_t *self);
bool common_hal_busio_spi_deinited(const busio_spi_obj_t *self);

bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self);
bool common_hal_busio_spi_has_lock(const busio_spi_obj_t *self);
void common_hal_busio_spi_unlock(busio_spi_obj_t *self);
// Tries for the lock until `timeout_ms` pass or a KeyboardInterrupt is
// pending, running the background callbacks between tries.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms);
// No lock held and no transfer running: another user may take the bus.
bool common_hal_busio_spi_bus_free(const busio_spi_obj_t *self);
void common_hal_busio_spi_release_all(busio_spi_obj_t *self);

// Always true; `bits` is 8 or 9 and polarity and phase 0 or 1 (checked by
// the caller).
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits);
uint32_t common_hal_busio_spi_get_frequency(const busio_spi_obj_t *self);

// True on success. An empty transfer succeeds without touching the bus.
bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len);
// Sends `write_value`'s low byte for every byte read (the idle level when 0).
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value);
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in, size_t len);
