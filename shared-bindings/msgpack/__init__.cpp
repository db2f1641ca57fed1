// shared-bindings/msgpack/__init__.cpp: the msgpack module: pack, unpack and
// ExtType. The hooks must be functions (plain, closures or bound methods).
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/msgpack/ExtType.h"
#include "shared-module/msgpack/__init__.h"

namespace {

// Parses the arguments of pack and unpack, checks the optional hook and passes everything to the
// shared-module implementation, which works on the stream. Both use is_function, which compares
// the name of the object's type and not a type pointer, so different function types that share one
// of the three names all pass. An object whose type has another name is refused as a hook, even if
// it can be called.
bool is_function(om_obj_t o) {
    qstr name = om_obj_get_type_qstr(o);
    return name == OM_QSTR_function || name == OM_QSTR_closure || name == OM_QSTR_bound_method;
}

om_obj_t msgpack_pack(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    // These constants index both allowed and vals, so their order must match the rows of the
    // table.
    enum { ARG_obj, ARG_stream, ARG_default };
    static const om_arg_t allowed[] = {
        {OM_QSTR_obj, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_stream, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_default, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t vals[3];
    om_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    om_obj_t default_fn = vals[ARG_default].u_obj;
    // None means no hook and skips the check. Checking here makes a bad hook fail before packing
    // starts, so nothing has been written to the stream yet.
    if (default_fn != OM_NONE && !is_function(default_fn)) {
        om_raise_ValueError(OM_ERROR_TEXT("default is not a function"));
    }
    common_hal_msgpack_pack(vals[ARG_obj].u_obj, vals[ARG_stream].u_obj, default_fn);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t msgpack_pack_obj = om_fun_kw(2, msgpack_pack);

// ext_hook and use_list can be given only by keyword. With neither, the implementation receives
// None and true.
om_obj_t msgpack_unpack(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    enum { ARG_stream, ARG_ext_hook, ARG_use_list };
    static const om_arg_t allowed[] = {
        {OM_QSTR_stream, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_ext_hook, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_use_list, OM_ARG_BOOL | OM_ARG_KW_ONLY, {.u_bool = true}},
    };
    om_arg_val_t vals[3];
    om_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    om_obj_t ext_hook = vals[ARG_ext_hook].u_obj;
    if (ext_hook != OM_NONE && !is_function(ext_hook)) {
        om_raise_ValueError(OM_ERROR_TEXT("ext_hook is not a function"));
    }
    return common_hal_msgpack_unpack(vals[ARG_stream].u_obj, ext_hook, vals[ARG_use_list].u_bool);
}
constinit const om_obj_fun_builtin_var_t msgpack_unpack_obj = om_fun_kw(1, msgpack_unpack);

constinit const om_rom_map_elem_t msgpack_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_msgpack)},
    {om_rom_qstr(OM_QSTR_ExtType), om_rom_ptr(&mod_msgpack_exttype_type)},
    {om_rom_qstr(OM_QSTR_pack), om_rom_ptr(&msgpack_pack_obj)},
    {om_rom_qstr(OM_QSTR_unpack), om_rom_ptr(&msgpack_unpack_obj)},
};
constinit const om_obj_dict_t msgpack_module_globals = om_rom_dict(msgpack_module_globals_table);

}  // namespace

// The extern declaration gives the const module object external linkage, so the definition below
// can be used from other sources.
extern const om_obj_module_t om_module_msgpack;
constinit const om_obj_module_t om_module_msgpack = om_rom_module(&msgpack_module_globals);
