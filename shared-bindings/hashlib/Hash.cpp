// shared-bindings/hashlib/Hash.cpp: the hashlib.Hash type: update(data),
// digest() and the digest_size property.
#include "shared-bindings/hashlib/Hash.h"

#include "py/objdict.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// Gives Python the methods of a hash object that already exists: update feeds any readable buffer
// to the native state, and digest returns the result as bytes. The digest size is answered by the
// attribute handler, not by a property.
hashlib_hash_obj_t *hash_of(om_obj_t self) { return om_obj_to_ptr<hashlib_hash_obj_t>(self); }

om_obj_t hash_update(om_obj_t self, om_obj_t data) {
    om_buffer_info_t bufinfo;
    om_get_buffer_raise(data, &bufinfo, OM_BUFFER_READ);
    common_hal_hashlib_hash_update(hash_of(self), static_cast<const uint8_t *>(bufinfo.buf), bufinfo.len);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t hash_update_obj = om_fun_2(hash_update);

om_obj_t hash_digest(om_obj_t self) {
    // Large enough for both kinds: SHA-1 fills 20 bytes and SHA-256 all 32. Only digest_size bytes
    // are copied into the result.
    uint8_t out[32];
    common_hal_hashlib_hash_digest(hash_of(self), out);
    return om_obj_new_bytes(out, common_hal_hashlib_hash_get_digest_size(hash_of(self)));
}
constinit const om_obj_fun_builtin_fixed_t hash_digest_obj = om_fun_1(hash_digest);

// Handles reads only, recognised by an empty dest[0]. For a write or delete, dest is left as it
// was, so digest_size cannot be changed.
void hash_attr(om_obj_t self, qstr attr, om_obj_t *dest) {
    if (dest[0] == OM_NO_OBJ && attr == OM_QSTR_digest_size) {
        dest[0] = om_obj_new_small_int(static_cast<om_int_t>(common_hal_hashlib_hash_get_digest_size(hash_of(self))));
    } else if (dest[0] == OM_NO_OBJ) {
        dest[1] = OM_MARKER_OBJ;  // go on to the methods
    }
}

constinit const om_rom_map_elem_t hash_locals_table[] = {
    {om_rom_qstr(OM_QSTR_digest), om_rom_ptr(&hash_digest_obj)},
    {om_rom_qstr(OM_QSTR_update), om_rom_ptr(&hash_update_obj)},
};
constinit const om_obj_dict_t hash_locals = om_rom_dict(hash_locals_table);

}  // namespace

OM_DEFINE_TYPE(hashlib_hash_type, OM_QSTR_Hash, 0, om_slot_attr(hash_attr), om_slot_locals_dict(&hash_locals));
