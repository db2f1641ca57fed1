// shared-module/lumarc_bus_device/I2CDevice.h: a chip at one address on an
// I2C bus. The bus is any object with the methods try_lock, unlock, probe,
// writeto, readfrom_into and writeto_then_readfrom, looked up by name at
// each call (a busio.I2C on this board).
#pragma once

#include <cstdint>

#include "py/obj.h"

struct lumarc_bus_device_i2cdevice_obj_t {
    om_obj_base_t base;
    om_obj_t i2c;
    uint8_t device_address;
};

void common_hal_lumarc_bus_device_i2cdevice_construct(lumarc_bus_device_i2cdevice_obj_t *self, om_obj_t i2c,
                                                      uint8_t device_address);
// Tries the bus's lock until it is had, running background work between
// tries; gives up without it when a KeyboardInterrupt is pending.
void common_hal_lumarc_bus_device_i2cdevice_lock(lumarc_bus_device_i2cdevice_obj_t *self);
void common_hal_lumarc_bus_device_i2cdevice_unlock(lumarc_bus_device_i2cdevice_obj_t *self);
// ValueError "No I2C device at address: 0x.." when nothing answers.
void common_hal_lumarc_bus_device_i2cdevice_probe_for_device(lumarc_bus_device_i2cdevice_obj_t *self);
