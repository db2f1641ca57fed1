// zephyr/device.h: driver instances. Every device of the board is a static
// record that names its driver interface (`api`, null when the device has no
// driver) and its driver data; the drivers' call wrappers dispatch through it.
#pragma once

#include <zephyr/devicetree.h>

struct device {
    const char *name;
    const void *api;
    void *data;
    bool (*is_ready)(const device *dev);
};

// The device of a devicetree node: DEVICE_DT_GET(DT_NODELABEL(label)) or
// DEVICE_DT_GET(DT_CHOSEN(prop)).
#define DEVICE_DT_NAME_GET(node_id) DT_CAT(__device_, node_id)
#define DEVICE_DT_GET(node_id) (&DEVICE_DT_NAME_GET(node_id))
#define DEVICE_DT_DECLARE(node_id) extern const device DEVICE_DT_NAME_GET(node_id)

// Null when no device has that name.
const device *device_get_binding(const char *name);
bool device_is_ready(const device *dev);

DEVICE_DT_DECLARE(DT_N_S_ospi0_S_s28hl512t);
DEVICE_DT_DECLARE(DT_N_S_flash_hp);
DEVICE_DT_DECLARE(DT_N_S_usbd_S_cdc_acm_uart0);
DEVICE_DT_DECLARE(DT_N_S_usbd_S_cdc_acm_uart1);
DEVICE_DT_DECLARE(DT_N_S_usbhs);
DEVICE_DT_DECLARE(DT_N_S_soc_S_ioport0);
DEVICE_DT_DECLARE(DT_N_S_soc_S_ioport1);
DEVICE_DT_DECLARE(DT_N_S_soc_S_ioport2);
DEVICE_DT_DECLARE(DT_N_S_soc_S_ioport3);
DEVICE_DT_DECLARE(DT_N_S_soc_S_ioport4);
DEVICE_DT_DECLARE(DT_N_S_soc_S_ioport5);
DEVICE_DT_DECLARE(DT_N_S_soc_S_ioport6);
DEVICE_DT_DECLARE(DT_N_S_soc_S_ioport7);
DEVICE_DT_DECLARE(DT_N_S_soc_S_ioport8);
DEVICE_DT_DECLARE(DT_N_S_soc_S_ioport9);
DEVICE_DT_DECLARE(DT_N_S_soc_S_ioporta);
DEVICE_DT_DECLARE(DT_N_S_soc_S_ioportb);
DEVICE_DT_DECLARE(DT_N_S_soc_S_iic1);
DEVICE_DT_DECLARE(DT_N_S_soc_S_spi1);
DEVICE_DT_DECLARE(DT_N_S_soc_S_sci3_S_uart3);
DEVICE_DT_DECLARE(DT_N_S_soc_S_sci9_S_uart9);
DEVICE_DT_DECLARE(DT_N_S_soc_S_display_controller_40342000);
