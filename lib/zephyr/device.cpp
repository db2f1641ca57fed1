// lib/zephyr/device.cpp: the board's device list, for device_get_binding.
#include <cstring>

#include <zephyr/device.h>

namespace {

// Finds a device by comparing its name with each entry of a fixed table of device records;
// readiness is left to an optional check in the record itself.
const device *const all_devices[] = {
    DEVICE_DT_GET(DT_NODELABEL(s28hl512t)),
    DEVICE_DT_GET(DT_NODELABEL(flash_hp)),
    DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0)),
    DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1)),
    DEVICE_DT_GET(DT_NODELABEL(iic1)),
    DEVICE_DT_GET(DT_NODELABEL(spi1)),
    DEVICE_DT_GET(DT_NODELABEL(uart3)),
    DEVICE_DT_GET(DT_NODELABEL(uart9)),
    DEVICE_DT_GET(DT_NODELABEL(zephyr_udc0)),
    DEVICE_DT_GET(DT_CHOSEN(zephyr_display)),
};

}  // namespace

const device *device_get_binding(const char *name) {
    for (const device *dev : all_devices) {
        if (name != nullptr && strcmp(dev->name, name) == 0) {
            return dev;
        }
    }
    return nullptr;
}

bool device_is_ready(const device *dev) {
    // A record without an is_ready hook counts as ready, while null does not, so a failed lookup's
    // result can be passed straight in.
    return dev != nullptr && (dev->is_ready == nullptr || dev->is_ready(dev));
}
