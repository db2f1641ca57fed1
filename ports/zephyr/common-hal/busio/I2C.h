// ports/zephyr/common-hal/busio/I2C.h: the I2C core over an RTOS I2C
// controller. Addresses are 7-bit; every operation is one bus transaction
// and returns 0 or a negative error number (-EOPNOTSUPP, -EBUSY or -EIO).
// The bus lock is an RTOS mutex, recursive for its owner; since all users run
// on the interpreter thread, the mutex alone cannot tell a Python program's
// lock from a display refresh's, so the core also counts the levels taken
// (`lock_depth`): unlock gives back one level, and the bus is free for
// another user only at depth 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/kernel.h>

#include "py/obj.h"

struct device;

struct busio_i2c_obj_t {
    om_obj_base_t base;
    const device *i2c_device;
    k_mutex mutex;
    uint8_t lock_depth;  // try_lock levels held; has_lock is depth > 0
};

void common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const device *dev);
// The board's buses are never taken apart: these do nothing.
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self);
void common_hal_busio_i2c_never_reset(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_deinited(const busio_i2c_obj_t *self);

bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(const busio_i2c_obj_t *self);
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);
// No lock is held and so another user (a display refresh) may take the bus.
bool common_hal_busio_i2c_bus_free(const busio_i2c_obj_t *self);
// Gives back every level still held (the end of a run).
void common_hal_busio_i2c_release_all(busio_i2c_obj_t *self);

bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t addr);
// An empty write still addresses the device; an empty read sends nothing.
int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len);
int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len);
// The write (possibly empty), then the read after a repeated start.
int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *out_data, size_t out_len,
                                    uint8_t *in_data, size_t in_len);
