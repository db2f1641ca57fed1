// lib/zephyr/display_api.cpp: the display calls, dispatched through the
// device's driver interface (-ENOSYS for a call the driver lacks).
#include <cstring>

#include <zephyr/drivers/display.h>

#include "py/errno.h"

namespace {

// Each call fetches the driver's function table from the device record, checks that the table and
// the wanted entry exist, and forwards its arguments unchanged. A null device takes the same path
// as a driver without the call. This layer keeps no state, so any required order of calls comes
// from the driver.
const display_driver_api *api_of(const device *dev) {
    return dev != nullptr ? static_cast<const display_driver_api *>(dev->api) : nullptr;
}

}  // namespace

int display_write(const device *dev, uint16_t x, uint16_t y, const display_buffer_descriptor *desc,
                  const void *buf) {
    const display_driver_api *api = api_of(dev);
    return api != nullptr && api->write != nullptr ? api->write(dev, x, y, desc, buf) : -OM_ENOSYS;
}

void display_get_capabilities(const device *dev, display_capabilities *caps) {
    const display_driver_api *api = api_of(dev);
    if (api != nullptr && api->get_capabilities != nullptr) {
        api->get_capabilities(dev, caps);
    } else {
        // There is no return value to carry an error, so a missing driver shows up as all-zero
        // capabilities instead of leaving the caller's struct unset.
        memset(caps, 0, sizeof *caps);
    }
}

int display_set_pixel_format(const device *dev, display_pixel_format format) {
    const display_driver_api *api = api_of(dev);
    return api != nullptr && api->set_pixel_format != nullptr ? api->set_pixel_format(dev, format) : -OM_ENOSYS;
}

int display_blanking_on(const device *dev) {
    const display_driver_api *api = api_of(dev);
    return api != nullptr && api->blanking_on != nullptr ? api->blanking_on(dev) : -OM_ENOSYS;
}

int display_blanking_off(const device *dev) {
    const display_driver_api *api = api_of(dev);
    return api != nullptr && api->blanking_off != nullptr ? api->blanking_off(dev) : -OM_ENOSYS;
}
