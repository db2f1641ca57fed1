// shared-bindings/supervisor/Runtime.cpp: supervisor.runtime, the one
// object of type Runtime: why the current run started, the console's
// state, auto-reload, the status LED's brightness and the primary display,
// as properties.
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/reload.h"
#include "supervisor/serial.h"
#include "supervisor/status_led.h"
#include "supervisor/workflow.h"

namespace {

// Serves the attributes of one constant object that holds no state of its own, forwarding reads
// and writes to the supervisor's functions apart from a few fixed answers. runtime_attr is the
// type's attribute slot: it tells reads from writes by the contents of dest and calls load or
// store. An attribute that neither of them knows leaves dest untouched, and that is how the lookup
// learns it was not handled.
void load(qstr attr, om_obj_t *dest) {
    switch (attr) {
    case OM_QSTR_run_reason:
        dest[0] = supervisor_run_reason_obj(supervisor_get_run_reason());
        return;
    case OM_QSTR_serial_connected:
        dest[0] = om_obj_new_bool(serial_connected());
        return;
    case OM_QSTR_serial_bytes_available:
        dest[0] = om_obj_new_int_from_uint(serial_bytes_available());
        return;
    case OM_QSTR_usb_connected:
        dest[0] = om_obj_new_bool(usb_connected());
        return;
    case OM_QSTR_safe_mode_reason:
        // The raise does not return, so control cannot run on into the autoreload case.
        om_raise_NotImplementedError(nullptr);
    case OM_QSTR_autoreload:
        dest[0] = om_obj_new_bool(autoreload_is_enabled());
        return;
    case OM_QSTR_ble_workflow:
        dest[0] = OM_FALSE;
        return;
    case OM_QSTR_rgb_status_brightness:
        dest[0] = om_obj_new_small_int(get_status_brightness());
        return;
    case OM_QSTR_display:
        dest[0] = common_hal_displayio_get_primary_display();
        return;
    default:
        return;
    }
}

// True when `attr` is a property that can be set (and was).
bool store(qstr attr, om_obj_t value) {
    switch (attr) {
    case OM_QSTR_autoreload:
        if (om_obj_is_true(value)) {
            autoreload_enable();
        } else {
            autoreload_disable();
        }
        return true;
    case OM_QSTR_ble_workflow:
        om_raise_NotImplementedError(nullptr);
    case OM_QSTR_rgb_status_brightness:
        // The range check must precede the cast: 256 would become 0 as a uint8_t, whereas here it
        // raises an error.
        set_status_brightness(static_cast<uint8_t>(
            om_arg_validate_int_range(om_obj_get_int(value), 0, 255, OM_QSTR_brightness)));
        return true;
    case OM_QSTR_display:
        common_hal_displayio_set_primary_display(value);
        return true;
    default:
        return false;
    }
}

// An empty dest[0] asks for a read. Otherwise dest[1] holds the value to assign, or is empty for a
// delete. Clearing dest[0] reports that an assignment was accepted, so deletes and unknown names
// fall through without that signal.
void runtime_attr(om_obj_t, qstr attr, om_obj_t *dest) {
    if (dest[0] == OM_NO_OBJ) {
        load(attr, dest);
    } else if (dest[1] != OM_NO_OBJ && store(attr, dest[1])) {
        dest[0] = OM_NO_OBJ;
    }
}

}  // namespace

OM_DEFINE_TYPE(supervisor_runtime_type, OM_QSTR_Runtime, 0, om_slot_attr(runtime_attr));

constinit const om_obj_base_t supervisor_runtime_obj = {&supervisor_runtime_type};
