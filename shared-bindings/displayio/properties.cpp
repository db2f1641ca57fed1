// shared-bindings/displayio/properties.cpp: argument helpers of the display
// bindings.
#include "shared-bindings/displayio/properties.h"

#include "py/runtime.h"

// Checks and converts arguments for the display bindings, raising a Python exception instead of
// returning an error code. Limits are inclusive at both ends, and a bad index gives IndexError
// where a bad argument goes through the general range validator.
om_int_t displayio_arg_int_range(om_obj_t value, om_int_t min, om_int_t max, qstr name) {
    return om_arg_validate_int_range(om_obj_get_int(value), min, max, name);
}

om_int_t displayio_index_range(om_int_t index, om_int_t min, om_int_t max, qstr name) {
    if (index < min || index > max) {
        om_raise_IndexError_varg(OM_ERROR_TEXT("%q must be %d-%d"), name, static_cast<int>(min), static_cast<int>(max));
    }
    return index;
}

int16_t displayio_arg_coord(om_obj_t value, qstr name) {
    // The range check comes first so that the cast loses nothing: 32767 passes, while 40000 raises
    // instead of wrapping to -25536.
    return static_cast<int16_t>(displayio_arg_int_range(value, INT16_MIN, INT16_MAX, name));
}

om_obj_t displayio_native_or_raise(om_obj_t obj, const om_obj_type_t *type) {
    om_obj_t native = om_obj_cast_to_native_base(obj, type);
    if (native == nullptr) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("Must be a %q subclass."), static_cast<qstr>(type->name));
    }
    om_obj_assert_native_inited(native);
    return native;
}

// A Python subclass of bytearray has a type name of its own, so it does not count.
bool displayio_is_bytearray(om_obj_t o) { return om_obj_get_type(o)->name == OM_QSTR_bytearray; }
