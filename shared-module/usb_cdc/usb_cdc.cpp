// shared-module/usb_cdc/usb_cdc.cpp: the USB serial functions' switches and
// their static serial objects.
#include "shared-module/usb_cdc/usb_cdc.h"

#include <zephyr/device.h>

#include "ports/zephyr/port.h"

namespace {

constexpr size_t RECEIVE_BUFFER_SIZE = 128;

// The two enabled flags are requests and the two pointers are what usb_cdc_init made of them.
// Flags changed after that no longer affect the pointers.
struct usb_cdc_state_t {
    bool console_is_enabled;
    bool data_is_enabled;
    bool inited;
    busio_uart_obj_t *console;
    busio_uart_obj_t *data;
};
usb_cdc_state_t cdc = {true, false, false, nullptr, nullptr};

busio_uart_obj_t console_obj;
busio_uart_obj_t data_obj;

// Null when the device is missing or the buffer cannot be had.
busio_uart_obj_t *make_serial(busio_uart_obj_t *self, const device *dev) {
    // Testing the device before allocating means that a missing one costs no heap.
    if (!device_is_ready(dev)) {
        return nullptr;
    }
    auto *buffer = static_cast<uint8_t *>(port_malloc(RECEIVE_BUFFER_SIZE, false));
    if (buffer == nullptr) {
        return nullptr;
    }
    self->base.type = &usb_cdc_serial_type;
    // USB can make the host wait, so the editor's input is never lost.
    self->hold_when_full = true;
    common_hal_busio_uart_construct_from_device(self, dev, buffer, RECEIVE_BUFFER_SIZE);
    return self;
}

}  // namespace

void usb_cdc_set_defaults() {
    cdc.console_is_enabled = true;
    cdc.data_is_enabled = false;
}

// This only records the choice and cannot fail, so the answer is always true. A call after
// usb_cdc_init changes what the enabled queries report but neither creates nor removes a serial
// object.
bool common_hal_usb_cdc_enable(bool console, bool data) {
    cdc.console_is_enabled = console;
    cdc.data_is_enabled = data;
    return true;
}

bool common_hal_usb_cdc_disable() { return common_hal_usb_cdc_enable(false, false); }

bool usb_cdc_console_enabled() { return cdc.console_is_enabled; }
bool usb_cdc_data_enabled() { return cdc.data_is_enabled; }

void usb_cdc_init() {
    if (cdc.inited) {
        return;
    }
    // Set before the objects are built, so a function whose make_serial fails is not tried again
    // and its pointer stays null.
    cdc.inited = true;
    if (cdc.console_is_enabled) {
        cdc.console = make_serial(&console_obj, DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0)));
    }
    if (cdc.data_is_enabled) {
        cdc.data = make_serial(&data_obj, DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1)));
    }
    // Called even when both pointers are null, so the module's attributes are set in every case.
    usb_cdc_module_set_serials(cdc.console, cdc.data);
}

// Null before usb_cdc_init too, so an enabled console does not imply an object here.
busio_uart_obj_t *usb_cdc_serial_get_console() { return cdc.console; }
busio_uart_obj_t *usb_cdc_serial_get_data() { return cdc.data; }
