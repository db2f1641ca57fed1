// shared-bindings/hashlib/__init__.cpp: the hashlib module: new(name, data=None)
// for "sha1" and "sha256", named exactly so.
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/hashlib/Hash.h"

namespace {

// Creates hash objects by algorithm name. The name is matched first, then a native object is
// allocated and initialised, and any initial data is fed in before the object is returned, so
// new(name, data) gives the same state as new(name) followed by update(data).
om_obj_t hashlib_new(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    enum { ARG_name, ARG_data };
    static const om_arg_t allowed[] = {
        {OM_QSTR_name, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_data, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t vals[2];
    om_arg_parse_all(n_args, args, kw_args, 2, allowed, vals);
    om_obj_t name_obj = vals[ARG_name].u_obj;
    if (!om_obj_is_str(name_obj)) {
        om_raise_str_implicit_conversion(name_obj, OM_QSTR_str);
    }
    // Names are compared as interned strings without interning the argument.
    size_t len;
    const char *data = om_obj_str_get_data(name_obj, &len);
    // Both supported names are interned at build time, so a lookup is enough to find them. An
    // unknown string matches neither and does not add to the intern pool. Case matters: "SHA256"
    // is refused.
    qstr name = qstr_find_strn(data, len);
    uint8_t kind;
    if (name == OM_QSTR_sha1) {
        kind = HASHLIB_SHA1;
    } else if (name == OM_QSTR_sha256) {
        kind = HASHLIB_SHA256;
    } else {
        om_raise_ValueError(OM_ERROR_TEXT("Unsupported hash algorithm"));
    }
    auto *self = om_obj_malloc<hashlib_hash_obj_t>(&hashlib_hash_type);
    common_hal_hashlib_hash_init(self, kind);
    // None means no data, while an empty buffer is accepted and adds zero bytes. An object without
    // a readable buffer raises here, and the new hash is left to the collector.
    if (vals[ARG_data].u_obj != OM_NONE) {
        om_buffer_info_t bufinfo;
        om_get_buffer_raise(vals[ARG_data].u_obj, &bufinfo, OM_BUFFER_READ);
        common_hal_hashlib_hash_update(self, static_cast<const uint8_t *>(bufinfo.buf), bufinfo.len);
    }
    return om_obj_from_ptr(self);
}
constinit const om_obj_fun_builtin_var_t hashlib_new_obj = om_fun_kw(1, hashlib_new);

constinit const om_rom_map_elem_t hashlib_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_hashlib)},
    {om_rom_qstr(OM_QSTR_new), om_rom_ptr(&hashlib_new_obj)},
};
constinit const om_obj_dict_t hashlib_module_globals = om_rom_dict(hashlib_module_globals_table);

}  // namespace

// Gives the const definition below external linkage, which C++ would otherwise make internal to
// this source file.
extern const om_obj_module_t om_module_hashlib;
constinit const om_obj_module_t om_module_hashlib = om_rom_module(&hashlib_module_globals);
