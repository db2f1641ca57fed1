// shared-bindings/busio/SPI.h: busio.SPI, the Python face of the SPI core.
#pragma once

#include "ports/zephyr/common-hal/busio/SPI.h"

extern const om_obj_type_t busio_spi_type;
