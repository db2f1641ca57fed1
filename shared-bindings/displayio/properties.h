// shared-bindings/displayio/properties.h: read-only properties for the
// display types' dictionaries, and the argument helpers their bindings share.
// A type whose dictionary holds such properties sets
// OM_TYPE_FLAG_HAS_ACCESSORS; the getter and setter receive the native
// object (for a subclass instance, its native part).
#pragma once

#include "py/obj.h"
#include "py/objtype.h"

// The layout of om_obj_property_t with compile-time words.
struct displayio_rom_property_t {
    om_obj_base_t base;
    om_rom_obj_t proxy[3];  // getter, setter, deleter
};
static_assert(sizeof(displayio_rom_property_t) == sizeof(om_obj_property_t));

constexpr displayio_rom_property_t om_rom_property_get(const void *getter) {
    return {{&om_type_property}, {om_rom_ptr(getter), OM_ROM_NONE, OM_ROM_NONE}};
}
constexpr displayio_rom_property_t om_rom_property_getset(const void *getter, const void *setter) {
    return {{&om_type_property}, {om_rom_ptr(getter), om_rom_ptr(setter), OM_ROM_NONE}};
}

// An int argument within [min, max] ("%q must be %d-%d" otherwise).
om_int_t displayio_arg_int_range(om_obj_t value, om_int_t min, om_int_t max, qstr name);
// An index within [min, max] (IndexError "%q must be %d-%d" otherwise).
om_int_t displayio_index_range(om_int_t index, om_int_t min, om_int_t max, qstr name);
// A coordinate: an int of 16 bits.
int16_t displayio_arg_coord(om_obj_t value, qstr name);
// Whether o is a bytearray (by its type's name, so that this layer does not
// depend on where the type is defined).
bool displayio_is_bytearray(om_obj_t o);
// The native object of `type` in obj (obj itself or a subclass instance's
// native part); ValueError "Must be a %q subclass." when obj has none.
om_obj_t displayio_native_or_raise(om_obj_t obj, const om_obj_type_t *type);
