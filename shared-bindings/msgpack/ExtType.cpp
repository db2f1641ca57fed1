// shared-bindings/msgpack/ExtType.cpp: msgpack.ExtType(code, data), with the
// readable and writable properties code (0 to 127) and data (not checked:
// packing needs a readable buffer).
#include "shared-bindings/msgpack/ExtType.h"

#include "py/print.h"
#include "py/runtime.h"

namespace {

// Implements a mutable pair of an integer code and an object of any type. The constructor and the
// attribute setter both hold the code to 0 to CODE_MAX, while mod_msgpack_exttype_new stores
// whatever code it is given. An object made through that function can therefore show a script a
// negative code that the script could not assign back.
constexpr om_int_t CODE_MAX = 127;

mod_msgpack_extype_obj_t *ext_of(om_obj_t self) { return om_obj_to_ptr<mod_msgpack_extype_obj_t>(self); }

// The type argument is ignored: the object is always created as mod_msgpack_exttype_type.
om_obj_t exttype_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_code, ARG_data };
    static const om_arg_t allowed[] = {
        {OM_QSTR_code, OM_ARG_INT | OM_ARG_REQUIRED, {.u_int = 0}},
        {OM_QSTR_data, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t vals[2];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    om_int_t code = om_arg_validate_int_range(vals[ARG_code].u_int, 0, CODE_MAX, OM_QSTR_code);
    return mod_msgpack_exttype_new(code, vals[ARG_data].u_obj);
}

void exttype_print(const om_print_t *print, om_obj_t self, om_print_kind_t) {
    om_printf(print, "ExtType(code=%d, data=", static_cast<int>(ext_of(self)->code));
    om_obj_print_helper(print, ext_of(self)->data, PRINT_REPR);
    om_print_str(print, ")");
}

// Serves reads, writes and deletes through dest. An empty dest[0] asks for a read; otherwise
// dest[1] holds the new value, or is empty for a delete. Other attribute names leave dest
// untouched.
void exttype_attr(om_obj_t self, qstr attr, om_obj_t *dest) {
    if (attr != OM_QSTR_code && attr != OM_QSTR_data) {
        return;
    }
    if (dest[0] == OM_NO_OBJ) {
        dest[0] = attr == OM_QSTR_code ? om_obj_new_small_int(ext_of(self)->code) : ext_of(self)->data;
        return;
    }
    if (dest[1] == OM_NO_OBJ) {
        return;  // no deleting
    }
    if (attr == OM_QSTR_code) {
        om_int_t code = om_obj_get_int(dest[1]);
        if (code < 0 || code > CODE_MAX) {
            // Raised before the store, so a refused assignment such as code = 128 keeps the old
            // value.
            om_raise_AttributeError(OM_ERROR_TEXT("code outside range 0~127"));
        }
        ext_of(self)->code = code;
    } else {
        ext_of(self)->data = dest[1];
    }
    // Clearing dest[0] reports that the store was done; the delete path above returns without
    // clearing it.
    dest[0] = OM_NO_OBJ;
}

}  // namespace

OM_DEFINE_TYPE(mod_msgpack_exttype_type, OM_QSTR_ExtType, 0, om_slot_make_new(exttype_make_new),
               om_slot_print(exttype_print), om_slot_attr(exttype_attr));

om_obj_t mod_msgpack_exttype_new(om_int_t code, om_obj_t data) {
    auto *self = om_obj_malloc<mod_msgpack_extype_obj_t>(&mod_msgpack_exttype_type);
    self->code = code;
    self->data = data;
    return om_obj_from_ptr(self);
}
