// shared-module/usb_cdc/usb_cdc.h: the USB serial functions: the console and
// the data channel, each a UART core object over a CDC-ACM device with a
// 128-byte receive buffer on the port heap. Which functions USB offers is
// recorded by usb_cdc.enable()/disable() (before USB starts, in boot.py) and
// applied once per power-up when USB starts.
// Invariants: a serial object exists only for a function that was enabled
// when USB started and whose buffer could be allocated; it lives until
// power-off and is never torn down with the interpreter.
#pragma once

#include "ports/zephyr/common-hal/busio/UART.h"

extern const om_obj_type_t usb_cdc_serial_type;

// Restores the defaults: console on, data off.
void usb_cdc_set_defaults();
bool common_hal_usb_cdc_enable(bool console, bool data);
bool common_hal_usb_cdc_disable();
bool usb_cdc_console_enabled();
bool usb_cdc_data_enabled();

// Builds the serial objects of the enabled functions (once per power-up).
void usb_cdc_init();
// The objects, or null when the function is not offered.
busio_uart_obj_t *usb_cdc_serial_get_console();
busio_uart_obj_t *usb_cdc_serial_get_data();

// Sets the module's `console` and `data` attributes (null: None).
void usb_cdc_module_set_serials(busio_uart_obj_t *console, busio_uart_obj_t *data);
