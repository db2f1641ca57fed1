// shared-bindings/digitalio/Pull.cpp: the Pull enumeration and its mapping to
// and from Python objects.
#include "shared-bindings/digitalio/Pull.h"

#include "py/objdict.h"
#include "py/runtime.h"

// Defines the two pull members as constant objects and converts between them and digitalio_pull_t.
// The absence of a resistor has no member object: PULL_NONE and Python's None stand for each
// other, so both conversions treat that case apart.
constinit const tv_enum_obj_t digitalio_pull_up_obj = tv_enum_member(&digitalio_pull_type, PULL_UP, OM_QSTR_UP);
constinit const tv_enum_obj_t digitalio_pull_down_obj = tv_enum_member(&digitalio_pull_type, PULL_DOWN, OM_QSTR_DOWN);

namespace {
constinit const om_rom_map_elem_t pull_locals_table[] = {
    {om_rom_qstr(OM_QSTR_UP), om_rom_ptr(&digitalio_pull_up_obj)},
    {om_rom_qstr(OM_QSTR_DOWN), om_rom_ptr(&digitalio_pull_down_obj)},
};
constinit const om_obj_dict_t pull_locals = om_rom_dict(pull_locals_table);
}  // namespace

OM_DEFINE_TYPE(digitalio_pull_type, OM_QSTR_Pull, 0, om_slot_print(tv_enum_print<OM_QSTR_digitalio>),
               om_slot_locals_dict(&pull_locals));

om_obj_t digitalio_pull_to_obj(digitalio_pull_t pull) {
    switch (pull) {
    case PULL_UP:
        return om_obj_from_ptr(&digitalio_pull_up_obj);
    case PULL_DOWN:
        return om_obj_from_ptr(&digitalio_pull_down_obj);
    case PULL_NONE:
        break;
    }
    // PULL_NONE comes here through its break, as would a value outside the enumeration.
    return OM_NONE;
}

// Compares addresses rather than values, which suffices because each member exists just once, as a
// constant object above.
digitalio_pull_t digitalio_pull_from_obj(om_obj_t obj) {
    if (obj == om_obj_from_ptr(&digitalio_pull_up_obj)) {
        return PULL_UP;
    }
    if (obj == om_obj_from_ptr(&digitalio_pull_down_obj)) {
        return PULL_DOWN;
    }
    if (obj != OM_NONE) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q or %q, not %q"), OM_QSTR_pull, OM_QSTR_Pull,
                                OM_QSTR_None, om_obj_get_type_qstr(obj));
    }
    return PULL_NONE;
}
