// shared-bindings/lumarc_bus_device/i2c_device/I2CDevice.h:
// lumarc_bus_device.i2c_device.I2CDevice.
#pragma once

#include "shared-module/lumarc_bus_device/I2CDevice.h"

// Makes the I2C device type object available to other sources.
extern const om_obj_type_t lumarc_bus_device_i2cdevice_type;
