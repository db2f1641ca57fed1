// ports/zephyr/common-hal/busio/I2C.cpp: I2C transactions as RTOS message
// lists, and the RTOS's answers mapped to the error numbers Python sees.
#include "ports/zephyr/common-hal/busio/I2C.h"

#include <zephyr/drivers/i2c.h>

#include "py/errno.h"

namespace {

// "Not supported" becomes EOPNOTSUPP, "busy" stays; anything else is EIO.
int map_error(int err) {
    if (err == 0) {
        return 0;
    }
    if (err == -OM_ENOTSUP) {
        return -OM_EOPNOTSUPP;
    }
    if (err == -OM_EBUSY) {
        return -OM_EBUSY;
    }
    return -OM_EIO;
}

// Sends the n messages as one transfer. Neither this nor its callers look at lock_depth, so
// holding the lock is the caller's duty.
int run(busio_i2c_obj_t *self, i2c_msg *msgs, uint8_t n, uint16_t addr) {
    return map_error(i2c_transfer(self->i2c_device, msgs, n, addr));
}

}  // namespace

// Resets the mutex and the count together, so it must not run again while a lock is held; the
// board code's made flag ensures that.
void common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const device *dev) {
    self->i2c_device = dev;
    k_mutex_init(&self->mutex);
    self->lock_depth = 0;
}

void common_hal_busio_i2c_deinit(busio_i2c_obj_t *) {}
void common_hal_busio_i2c_never_reset(busio_i2c_obj_t *) {}
bool common_hal_busio_i2c_deinited(const busio_i2c_obj_t *) { return false; }

bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    // The count is tested first, so a full counter never leaves the mutex taken but uncounted. A
    // Zephyr mutex can be taken again by its owner: two successful calls give depth 2 and need two
    // unlocks. K_NO_WAIT makes a bus held by another thread return false at once.
    if (self->lock_depth == UINT8_MAX || k_mutex_lock(&self->mutex, K_NO_WAIT) != 0) {
        return false;
    }
    self->lock_depth++;
    return true;
}

bool common_hal_busio_i2c_has_lock(const busio_i2c_obj_t *self) { return self->lock_depth > 0; }

void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    if (self->lock_depth == 0) {
        return;  // nothing held: an unlock too many changes nothing
    }
    // Lowered while the mutex is still held, before another thread can take it and raise the
    // count.
    self->lock_depth--;
    k_mutex_unlock(&self->mutex);
}

bool common_hal_busio_i2c_bus_free(const busio_i2c_obj_t *self) { return self->lock_depth == 0; }

// Undoes nested locks one at a time, so depth 3 takes three passes. Zephyr lets only the owning
// thread unlock, so this belongs on the thread that took them.
void common_hal_busio_i2c_release_all(busio_i2c_obj_t *self) {
    while (self->lock_depth > 0) {
        common_hal_busio_i2c_unlock(self);
    }
}

bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t addr) {
    // A write without data puts just the address on the bus, and success means a device
    // acknowledged it. Any error counts as no device.
    i2c_msg msg{nullptr, 0, I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(self->i2c_device, &msg, 1, addr) == 0;
}

int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len) {
    // The cast is needed because i2c_msg has one non-const buffer pointer for both directions; a
    // write only reads from it.
    i2c_msg msg{const_cast<uint8_t *>(data), static_cast<uint32_t>(len), I2C_MSG_WRITE | I2C_MSG_STOP};
    return run(self, &msg, 1, addr);
}

int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len) {
    // An empty read succeeds without touching the bus, so 0 here does not show that a device is
    // present.
    if (len == 0) {
        return 0;
    }
    i2c_msg msg{data, static_cast<uint32_t>(len), I2C_MSG_READ | I2C_MSG_STOP};
    return run(self, &msg, 1, addr);
}

int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *out_data, size_t out_len,
                                    uint8_t *in_data, size_t in_len) {
    // The first message carries no STOP and the second begins with RESTART, so the bus is not
    // given up between them. Sending a 1-byte register number and reading 6 bytes back is thus one
    // transaction.
    i2c_msg msgs[2] = {
        {const_cast<uint8_t *>(out_data), static_cast<uint32_t>(out_len), I2C_MSG_WRITE},
        {in_data, static_cast<uint32_t>(in_len), I2C_MSG_READ | I2C_MSG_RESTART | I2C_MSG_STOP},
    };
    return run(self, msgs, 2, addr);
}
