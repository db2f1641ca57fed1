// shared-bindings/lumarc_bus_device/spi_device/SPIDevice.h:
// lumarc_bus_device.spi_device.SPIDevice.
#pragma once

#include "shared-module/lumarc_bus_device/SPIDevice.h"

// Makes the SPI device type object available to other sources.
extern const om_obj_type_t lumarc_bus_device_spidevice_type;
