// extmod/modjson.cpp: the json module: dump, dumps, load and loads, their
// arguments and the module table. The work is in extmod/json_dump.cpp and
// extmod/json_load.cpp.
#include "extmod/json.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Turns the Python arguments of each json function into what the writer and the reader take. The
// two writing functions peel off their positional arguments and give the rest to parse_separators,
// whose result json_dump uses for the whole walk; dumps gathers the text in memory, while dump
// sends it to the stream piece by piece. The reading functions differ in their input: loads needs
// an object with a buffer, load hands its source on as it is.
enum { ARG_separators };
constexpr om_arg_t SEPARATOR_ARGS[] = {
    {OM_QSTR_separators, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
};

// The separators given as a 2-sequence of strings, or the defaults.
json_separators_t separators_arg(om_obj_t given) {
    if (given == OM_NONE) {
        return json_default_separators;
    }
    om_obj_t *pair;
    om_obj_get_array_fixed_n(given, 2, &pair);
    json_separators_t seps;
    if (!om_obj_is_str(pair[0]) || !om_obj_is_str(pair[1])) {
        om_raise_TypeError(OM_ERROR_TEXT("separators must be two strings"));
    }
    // These are pointers with lengths, so the result must not outlive the two strings it was made
    // from.
    seps.item = om_obj_str_get_data(pair[0], &seps.item_len);
    seps.key = om_obj_str_get_data(pair[1], &seps.key_len);
    return seps;
}

json_separators_t parse_separators(size_t n_pos, const om_obj_t *pos, om_map_t *kw_args) {
    om_arg_val_t vals[1];
    // The one entry is keyword-only, so a surplus positional argument raises here instead of being
    // taken as separators.
    om_arg_parse_all(n_pos, pos, kw_args, 1, SEPARATOR_ARGS, vals);
    return separators_arg(vals[ARG_separators].u_obj);
}

om_obj_t json_dumps_fn(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    // Cannot wrap below zero: the function object demands at least one positional argument.
    json_separators_t seps = parse_separators(n_args - 1, args + 1, kw_args);
    vstr_t vstr;
    om_print_t print;
    vstr_init_print(&vstr, 8, &print);
    json_dump(&print, args[0], &seps);
    return om_obj_new_str_from_vstr(&vstr);
}
constinit const om_obj_fun_builtin_var_t json_dumps_obj = om_fun_kw(1, json_dumps_fn);

om_obj_t json_dump_fn(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    json_separators_t seps = parse_separators(n_args - 2, args + 2, kw_args);
    // Called for its check alone: an object that cannot be written to raises before any text is
    // produced.
    om_get_stream_raise(args[1], OM_STREAM_OP_WRITE);
    om_print_t print = {args[1], om_stream_write_adaptor};
    json_dump(&print, args[0], &seps);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t json_dump_obj = om_fun_kw(2, json_dump_fn);

om_obj_t json_loads_fn(om_obj_t text) {
    om_buffer_info_t bufinfo;
    // Raises for an object that offers no readable buffer.
    om_get_buffer_raise(text, &bufinfo, OM_BUFFER_READ);
    return json_load_buffer(static_cast<const uint8_t *>(bufinfo.buf), bufinfo.len, json_end_t::whole_input);
}
constinit const om_obj_fun_builtin_fixed_t json_loads_obj = om_fun_1(json_loads_fn);

om_obj_t json_load_fn(om_obj_t source) { return json_load_stream(source); }
constinit const om_obj_fun_builtin_fixed_t json_load_obj = om_fun_1(json_load_fn);

constinit const om_rom_map_elem_t json_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_json)},
    {om_rom_qstr(OM_QSTR_dump), om_rom_ptr(&json_dump_obj)},
    {om_rom_qstr(OM_QSTR_dumps), om_rom_ptr(&json_dumps_obj)},
    {om_rom_qstr(OM_QSTR_load), om_rom_ptr(&json_load_obj)},
    {om_rom_qstr(OM_QSTR_loads), om_rom_ptr(&json_loads_obj)},
};
constinit const om_obj_dict_t json_module_globals = om_rom_dict(json_module_globals_table);

}  // namespace

// A const object has internal linkage in C++ by default; this declaration makes the definition
// below visible to other source files.
extern const om_obj_module_t om_module_json;
constinit const om_obj_module_t om_module_json = om_rom_module(&json_module_globals);
