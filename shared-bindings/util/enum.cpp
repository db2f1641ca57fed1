// shared-bindings/util/enum.cpp: printing enumeration members and finding
// the member of a value.
#include "shared-bindings/util/enum.h"

#include "py/objdict.h"

// Links enumeration members with plain integers by way of their type: tv_enum_find scans the
// type's locals dict for a value, tv_enum_value_of checks the type and reads the value back, and
// printing takes the type's name from the member's base.
void tv_enum_print_in_module(const om_print_t *print, qstr module, om_obj_t self) {
    auto *member = om_obj_to_ptr<tv_enum_obj_t>(self);
    om_printf(print, "%q.%q.%q", module, static_cast<qstr>(member->base.type->name), static_cast<qstr>(member->name));
}

om_obj_t tv_enum_find(const om_obj_type_t *type, int value) {
    const om_obj_dict_t *locals = om_type_locals_dict(type);
    if (locals == nullptr) {
        return OM_NONE;
    }
    for (size_t i = 0; i < locals->map.used; i++) {
        om_obj_t v = locals->map.table[i].value;
        // The type test comes first because a dict entry of another type has no tv_enum_obj_t
        // value to read.
        if (om_obj_is_type(v, type) && om_obj_to_ptr<tv_enum_obj_t>(v)->value == value) {
            return v;
        }
    }
    return OM_NONE;
}

bool tv_enum_value_of(om_obj_t obj, const om_obj_type_t *type, int *value) {
    if (!om_obj_is_type(obj, type)) {
        // *value is left untouched here.
        return false;
    }
    *value = om_obj_to_ptr<tv_enum_obj_t>(obj)->value;
    return true;
}
