// shared-bindings/busio/I2C.h: busio.I2C, the Python face of the I2C core.
#pragma once

#include "ports/zephyr/common-hal/busio/I2C.h"

extern const om_obj_type_t busio_i2c_type;
