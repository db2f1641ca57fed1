// py/objsingleton.cpp: the nameless singleton type of Ellipsis and NotImplemented.
#include "py/print.h"
#include "py/runtime.h"

// Prints a singleton by the name stored in the object, so one type with one print function serves
// both constants, which differ only in that name.
static void singleton_print(const om_print_t *print, om_obj_t self, om_print_kind_t) {
    om_printf(print, "%q", om_obj_to_ptr<om_obj_singleton_t>(self)->name);
}

OM_DEFINE_TYPE(om_type_singleton, OM_QSTRnull, 0, om_slot_print(singleton_print));

constinit const om_obj_singleton_t om_const_ellipsis_obj = {{&om_type_singleton}, OM_QSTR_Ellipsis};
constinit const om_obj_singleton_t om_const_notimplemented_obj = {{&om_type_singleton}, OM_QSTR_NotImplemented};
