// ports/zephyr/usb.cpp: the board as a USB device: a composite of the
// CDC-ACM serial functions (the console and, when enabled, the data
// channel) and a mass-storage function serving the internal drive. The
// device is built once per power-up, after boot.py, so that boot.py's
// usb_cdc settings decide which functions exist; it comes onto the bus when
// bus power is detected and leaves it when power goes.
// Every step is reported on the RTOS console; a failure leaves USB (partly)
// unavailable and the rest of the firmware runs on.
#include <zephyr/device.h>
#include <zephyr/logging/log.h>
#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/printk.h>
#include <zephyr/usb/class/usbd_msc.h>
#include <zephyr/usb/usbd.h>

#include "ports/zephyr/usb_disk.h"
#include "shared-module/usb_cdc/usb_cdc.h"
#include "supervisor/workflow.h"

LOG_MODULE_REGISTER(usb);

namespace {

constexpr uint8_t CONFIG_ATTRIBUTES = 0x80;  // bus powered, no remote wake-up
constexpr uint8_t CONFIG_MAX_POWER = 100;    // 200 mA
// Miscellaneous class, common class, interface association: a composite device.
constexpr uint8_t CODE_TRIPLE[] = {0xEF, 0x02, 0x01};

USBD_DEVICE_DEFINE(main_usbd, DEVICE_DT_GET(DT_NODELABEL(zephyr_udc0)), CONFIG_TAVELO_USB_VID,
                   CONFIG_TAVELO_USB_PID);
USBD_DESC_LANG_DEFINE(main_lang);
USBD_DESC_MANUFACTURER_DEFINE(main_manufacturer, "Renesas Electronics Corporation");
USBD_DESC_PRODUCT_DEFINE(main_product, "RA8D1 Evaluation Kit");
USBD_CONFIGURATION_DEFINE(main_hs_config, CONFIG_ATTRIBUTES, CONFIG_MAX_POWER, nullptr);
USBD_CONFIGURATION_DEFINE(main_fs_config, CONFIG_ATTRIBUTES, CONFIG_MAX_POWER, nullptr);
USBD_DEFINE_MSC_LUN(quello, "QUELLO", "Tavelo", "QUELLO drive", "1.0");

struct usb_state_t {
    bool started;
};
usb_state_t usb;

bool add_descriptors() {
    struct step_t {
        usbd_desc_node *node;
        const char *failure;
    };
    const step_t steps[] = {
        {&main_lang, "Failed to initialize language descriptor (%d)"},
        {&main_manufacturer, "Failed to initialize manufacturer descriptor (%d)"},
        {&main_product, "Failed to initialize product descriptor (%d)"},
    };
    for (const step_t &step : steps) {
        int err = usbd_add_descriptor(&main_usbd, step.node);
        if (err != 0) {
            LOG_ERR(step.failure, err);
            return false;
        }
    }
    return true;
}

// Adds one speed's configuration with the enabled functions.
bool configure_speed(usbd_speed speed, usbd_config_node *config, const char *config_failure) {
    if (usbd_add_configuration(&main_usbd, speed, config) != 0) {
        LOG_ERR("%s", config_failure);
        return false;
    }
    const char *serials[] = {usb_cdc_console_enabled() ? "cdc_acm_0" : nullptr,
                             usb_cdc_data_enabled() ? "cdc_acm_1" : nullptr};
    for (const char *name : serials) {
        int err = name != nullptr ? usbd_register_class(&main_usbd, name, speed, 1) : 0;
        if (err != 0) {
            printk("Failed to add register classes %d\n", err);
            return false;
        }
    }
    int err = usbd_register_class(&main_usbd, "msc_0", speed, 1);
    if (err != 0) {
        printk("Failed to add register MSC class %d\n", err);
        return false;
    }
    usbd_device_set_code_triple(&main_usbd, speed, CODE_TRIPLE[0], CODE_TRIPLE[1], CODE_TRIPLE[2]);
    return true;
}

void _msg_cb(usbd_context *const ctx, const usbd_msg *const msg) {
    if (!usbd_can_detect_vbus(ctx)) {
        return;
    }
    if (msg->type == USBD_MSG_VBUS_READY && usbd_enable(ctx) != 0) {
        LOG_ERR("Failed to enable device support");
    } else if (msg->type == USBD_MSG_VBUS_REMOVED && usbd_disable(ctx) != 0) {
        LOG_ERR("Failed to disable device support");
    }
}

}  // namespace

void usb_init() {
    if (usb.started) {
        return;
    }
    usb.started = true;
    printk("USB: string descriptors\n");
    if (!add_descriptors()) {
        return;
    }
    printk("USB: serial functions\n");
    usb_cdc_init();
    printk("USB: disk QUELLO\n");
    int err = disk_access_register(&quello_disk);
    if (err != 0) {
        printk("Failed to register disk access %d\n", err);
        return;
    }
    if (usbd_caps_speed(&main_usbd) == USBD_SPEED_HS) {
        printk("USB: high-speed configuration\n");
        if (!configure_speed(USBD_SPEED_HS, &main_hs_config, "Failed to add High-Speed configuration")) {
            return;
        }
    }
    printk("USB: full-speed configuration\n");
    if (!configure_speed(USBD_SPEED_FS, &main_fs_config, "Failed to add Full-Speed configuration")) {
        return;
    }
    usbd_self_powered(&main_usbd, false);
    if (usbd_msg_register_cb(&main_usbd, _msg_cb) != 0) {
        LOG_ERR("Failed to register message callback");
        return;
    }
    printk("USB: device support\n");
    if (usbd_init(&main_usbd) != 0) {
        LOG_ERR("Failed to initialize device support");
        return;
    }
    if (!usbd_can_detect_vbus(&main_usbd)) {
        if (usbd_enable(&main_usbd) != 0) {
            LOG_ERR("Failed to enable device support");
        }
        return;
    }
    printk("USB: waiting for bus power\n");
}

void usb_set_defaults() { usb_cdc_set_defaults(); }
void usb_setup_with_vm() {}
void usb_disconnect() {}
bool usb_connected() { return false; }
