// py/objnone.cpp: the NoneType type; None itself is the immediate word 0x0e.
#include "py/print.h"
#include "py/runtime.h"

static void none_print(const om_print_t *print, om_obj_t, om_print_kind_t kind) {
    om_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

OM_DEFINE_TYPE(om_type_NoneType, OM_QSTR_NoneType, OM_TYPE_FLAG_JSON, om_slot_print(none_print));
