// shared-bindings/supervisor/StatusBar.cpp: supervisor.status_bar, the one
// object of type Status_Bar: whether the run state is shown in the serial
// terminal's title (console) and on the display terminal (display).
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/status_bar.h"

namespace {

void status_bar_attr(om_obj_t, qstr attr, om_obj_t *dest) {
    if (attr != OM_QSTR_console && attr != OM_QSTR_display) {
        return;
    }
    bool console = attr == OM_QSTR_console;
    if (dest[0] == OM_NO_OBJ) {
        dest[0] = om_obj_new_bool(console ? shared_module_supervisor_status_bar_get_console()
                                          : shared_module_supervisor_status_bar_get_display());
    } else if (dest[1] != OM_NO_OBJ) {
        bool enabled = om_obj_is_true(dest[1]);
        if (console) {
            shared_module_supervisor_status_bar_set_console(enabled);
        } else {
            shared_module_supervisor_status_bar_set_display(enabled);
        }
        dest[0] = OM_NO_OBJ;
    }
}

}  // namespace

OM_DEFINE_TYPE(supervisor_status_bar_type, OM_QSTR_Status_Bar, 0, om_slot_attr(status_bar_attr));

constinit const om_obj_base_t supervisor_status_bar_obj = {&supervisor_status_bar_type};
