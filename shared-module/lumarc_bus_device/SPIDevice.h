// shared-module/lumarc_bus_device/SPIDevice.h: a chip on an SPI bus with its
// own settings and chip-select line. The bus is any object with the methods
// try_lock, unlock, configure and write (a busio.SPI on this board); the
// chip select is a digitalio.DigitalInOut, driven directly.
#pragma once

#include <cstdint>

#include "ports/zephyr/common-hal/digitalio/DigitalInOut.h"
#include "py/obj.h"

struct lumarc_bus_device_spidevice_obj_t {
    om_obj_base_t base;
    om_obj_t spi;
    uint32_t baudrate;
    uint8_t polarity;
    uint8_t phase;
    uint8_t extra_clocks;
    digitalio_digitalinout_obj_t *chip_select;  // null: none
    bool cs_active_value;
};

// Drives a given chip select high at once (deselected for an active-low
// chip; for an active-high one it stays selected until the first exit).
void common_hal_lumarc_bus_device_spidevice_construct(lumarc_bus_device_spidevice_obj_t *self, om_obj_t spi,
                                                      digitalio_digitalinout_obj_t *cs, bool cs_active_value,
                                                      uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                                      uint8_t extra_clocks);
// Locks the bus (raising a pending KeyboardInterrupt while waiting),
// configures it, selects the chip; returns the bus object.
om_obj_t common_hal_lumarc_bus_device_spidevice_enter(lumarc_bus_device_spidevice_obj_t *self);
// Deselects the chip, clocks the extra clocks with it deselected, unlocks.
void common_hal_lumarc_bus_device_spidevice_exit(lumarc_bus_device_spidevice_obj_t *self);
