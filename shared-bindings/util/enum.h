// shared-bindings/util/enum.h: enumerations of the hardware modules
// (digitalio.Direction, microcontroller.ResetReason, ...). A member is a fixed
// object of its enumeration's type holding a small integer value and its
// name; members are compared by identity and print as "module.Type.MEMBER".
// Invariant: an enumeration's members are the tv_enum_obj_t entries of its
// type's locals dict, each of that type, with distinct values.
#pragma once

#include "py/obj.h"
#include "py/print.h"

struct tv_enum_obj_t {
    om_obj_base_t base;
    int16_t value;
    uint16_t name;
};

constexpr tv_enum_obj_t tv_enum_member(const om_obj_type_t *type, int value, qstr name) {
    return {{type}, static_cast<int16_t>(value), static_cast<uint16_t>(name)};
}

// "module.Type.MEMBER" for a member of an enumeration of `module`.
void tv_enum_print_in_module(const om_print_t *print, qstr module, om_obj_t self);

// The print slot of an enumeration type of module `Module`.
template <qstr Module> void tv_enum_print(const om_print_t *print, om_obj_t self, om_print_kind_t) {
    tv_enum_print_in_module(print, Module, self);
}

// The member of `type` with `value` (the first in its table), or None.
om_obj_t tv_enum_find(const om_obj_type_t *type, int value);
// True when `obj` is a member of `type`; then *value is its value.
bool tv_enum_value_of(om_obj_t obj, const om_obj_type_t *type, int *value);
