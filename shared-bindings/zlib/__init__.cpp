// shared-bindings/zlib/__init__.cpp: the zlib module: decompress(data, wbits=0).
#include "shared-bindings/zlib/__init__.h"

#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

// Binds decompress for Python: it parses data and the optional wbits, obtains a readable view of
// data, and leaves the framing choice and the inflating to common_hal_zlib_decompress.
om_obj_t zlib_decompress(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    enum { ARG_data, ARG_wbits };
    static const om_arg_t allowed[] = {
        {OM_QSTR_data, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_wbits, OM_ARG_INT, {.u_int = 0}},
    };
    om_arg_val_t vals[2];
    om_arg_parse_all(n_args, args, kw_args, 2, allowed, vals);
    om_buffer_info_t bufinfo;
    // Raises for an object without a readable buffer, so the call below gets a valid pointer and
    // length.
    om_get_buffer_raise(vals[ARG_data].u_obj, &bufinfo, OM_BUFFER_READ);
    return common_hal_zlib_decompress(static_cast<const uint8_t *>(bufinfo.buf), bufinfo.len, vals[ARG_wbits].u_int);
}
// The 1 requires data positionally at least; wbits may follow by position or by keyword.
constinit const om_obj_fun_builtin_var_t zlib_decompress_obj = om_fun_kw(1, zlib_decompress);

constinit const om_rom_map_elem_t zlib_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_zlib)},
    {om_rom_qstr(OM_QSTR_decompress), om_rom_ptr(&zlib_decompress_obj)},
};
constinit const om_obj_dict_t zlib_module_globals = om_rom_dict(zlib_module_globals_table);

}  // namespace

// Declared extern first because a const definition alone would have internal linkage.
extern const om_obj_module_t om_module_zlib;
constinit const om_obj_module_t om_module_zlib = om_rom_module(&zlib_module_globals);
