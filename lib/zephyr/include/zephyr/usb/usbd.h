// zephyr/usb/usbd.h: the RTOS's USB device stack (the "device_next" stack):
// one device context per controller, its string descriptors, a
// configuration per speed, the class instances registered in each, and the
// stack's messages to the application (bus power, resets, errors).
//
// The class instances are the board's: "cdc_acm_0" and "cdc_acm_1" (the
// CDC-ACM UARTs cdc_acm_uart0/1) and "msc_0" (mass storage over the LUNs
// defined with USBD_DEFINE_MSC_LUN, usb/class/usbd_msc.h).
//
// Records are plain and owned by the caller; define them with the macros
// below. Calls answer 0 or a negative errno. Descriptors, configurations
// and classes are added before usbd_init; the device is visible to the host
// only while enabled.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/device.h>

enum usbd_speed : uint8_t {
    USBD_SPEED_FS = 0,
    USBD_SPEED_HS = 1,
};

enum usbd_str_desc_utype : uint8_t {
    USBD_DUT_STRING_LANG,
    USBD_DUT_STRING_MANUFACTURER,
    USBD_DUT_STRING_PRODUCT,
    USBD_DUT_STRING_SERIAL_NUMBER,
    USBD_DUT_STRING_CONFIG,
    USBD_DUT_STRING_INTERFACE,
};

// A string descriptor: the language list (langid) or a text.
struct usbd_desc_node {
    usbd_str_desc_utype utype;
    const char *text;
    uint16_t langid;
};

// bmAttributes bits of a configuration.
constexpr uint8_t USB_SCD_RESERVED = 0x80;  // always set
constexpr uint8_t USB_SCD_SELF_POWERED = 0x40;
constexpr uint8_t USB_SCD_REMOTE_WAKEUP = 0x20;

struct usbd_config_node {
    uint8_t attrib;     // bmAttributes
    uint8_t max_power;  // in units of 2 mA
    usbd_desc_node *desc;  // configuration string, may be null
};

enum usbd_msg_type : uint8_t {
    USBD_MSG_VBUS_READY = 0,
    USBD_MSG_VBUS_REMOVED = 1,
    USBD_MSG_RESUME = 2,
    USBD_MSG_SUSPEND = 3,
    USBD_MSG_RESET = 4,
    USBD_MSG_UDC_ERROR = 5,
    USBD_MSG_STACK_ERROR = 6,
};

struct usbd_msg {
    usbd_msg_type type;
    int status;
};

struct usbd_context;
typedef void (*usbd_msg_cb_t)(usbd_context *const ctx, const usbd_msg *const msg);

constexpr size_t USBD_MAX_DESCRIPTORS = 8;
constexpr size_t USBD_MAX_CLASSES = 4;

// One speed's configuration and what is registered in it.
struct usbd_speed_setup {
    usbd_config_node *config;  // null until added
    const char *classes[USBD_MAX_CLASSES];
    uint8_t n_classes;
    uint8_t code_triple[3];    // bDeviceClass, bDeviceSubClass, bDeviceProtocol
};

struct usbd_context {
    const char *name;
    const device *dev;  // the controller
    uint16_t vid;
    uint16_t pid;
    // Kept by the stack.
    usbd_desc_node *descriptors[USBD_MAX_DESCRIPTORS];
    uint8_t n_descriptors;
    usbd_speed_setup speeds[2];
    bool self_powered;
    usbd_msg_cb_t msg_cb;
    bool initialized;
    bool enabled;
};

#define USBD_DEVICE_DEFINE(device_name, udc_dev, vid, pid) \
    usbd_context device_name{#device_name, udc_dev, vid, pid, {}, 0, {}, false, nullptr, false, false}
#define USBD_DESC_LANG_DEFINE(name) usbd_desc_node name{USBD_DUT_STRING_LANG, nullptr, 0x0409}
#define USBD_DESC_MANUFACTURER_DEFINE(name, string) usbd_desc_node name{USBD_DUT_STRING_MANUFACTURER, string, 0}
#define USBD_DESC_PRODUCT_DEFINE(name, string) usbd_desc_node name{USBD_DUT_STRING_PRODUCT, string, 0}
#define USBD_DESC_SERIAL_NUMBER_DEFINE(name) usbd_desc_node name{USBD_DUT_STRING_SERIAL_NUMBER, nullptr, 0}
#define USBD_DESC_CONFIG_DEFINE(name, string) usbd_desc_node name{USBD_DUT_STRING_CONFIG, string, 0}
#define USBD_CONFIGURATION_DEFINE(name, attrib, power, desc_nd) usbd_config_node name{attrib, power, desc_nd}

// -EBUSY after usbd_init; -EALREADY for a descriptor of a kind already added.
int usbd_add_descriptor(usbd_context *uds_ctx, usbd_desc_node *desc_nd);
// One configuration per speed, number 1. -ENOTSUP for a speed the
// controller lacks, -EALREADY when the speed has one.
int usbd_add_configuration(usbd_context *uds_ctx, usbd_speed speed, usbd_config_node *cfg_nd);
// -ENODEV for a class instance the board does not have or a configuration
// not added, -EALREADY when registered already at that speed.
int usbd_register_class(usbd_context *uds_ctx, const char *name, usbd_speed speed, uint8_t cfg);
int usbd_device_set_code_triple(usbd_context *uds_ctx, usbd_speed speed, uint8_t base_class, uint8_t subclass,
                                uint8_t protocol);
int usbd_self_powered(usbd_context *uds_ctx, bool status);
int usbd_msg_register_cb(usbd_context *uds_ctx, usbd_msg_cb_t cb);
// Prepares the controller; from now on the stack delivers messages (on its
// own thread), first USBD_MSG_VBUS_READY when bus power is present and the
// controller can detect it. -EALREADY when initialised; -EINVAL without a
// full-speed configuration.
int usbd_init(usbd_context *uds_ctx);
// Connects the device to the bus (the host sees it); -EPERM before
// usbd_init, -EALREADY when enabled.
int usbd_enable(usbd_context *uds_ctx);
int usbd_disable(usbd_context *uds_ctx);
bool usbd_can_detect_vbus(usbd_context *uds_ctx);
// The fastest speed the controller supports.
usbd_speed usbd_caps_speed(usbd_context *uds_ctx);
