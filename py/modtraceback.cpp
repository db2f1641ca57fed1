// py/modtraceback.cpp: the traceback module: print_exception and
// format_exception, both over the printer of uncaught exceptions, so that
// their text is exactly what an uncaught exception prints (line ends
// included: the header and named entries end in CR LF, the rest in LF).
// The arguments follow Python's: (exc, /, value, tb, limit, [file,] chain),
// where value and tb are given together or not at all; a limit of None shows
// every entry, 0 none, n > 0 the n outermost and -n the n innermost.
#include "py/builtin.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// A traceback with no entries, for tb=None.
constinit const om_obj_traceback_t no_entries = {{&om_type_traceback}, 0, 0, nullptr};

constexpr om_arg_val_t ABSENT = {.u_rom_obj = om_rom_obj_t(static_cast<uintptr_t>(0))};

// print_exception's arguments; format_exception takes the same without file.
enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain, ARG_NUM };
constinit const om_arg_t print_args[ARG_NUM] = {
    {OM_QSTR_exc, OM_ARG_REQUIRED | OM_ARG_OBJ, ABSENT},
    {OM_QSTR_value, OM_ARG_OBJ, ABSENT},
    {OM_QSTR_tb, OM_ARG_OBJ, ABSENT},
    {OM_QSTR_limit, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    {OM_QSTR_file, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    {OM_QSTR_chain, OM_ARG_BOOL, {.u_bool = true}},
};
enum { FARG_exc, FARG_value, FARG_tb, FARG_limit, FARG_chain, FARG_NUM };
constinit const om_arg_t format_args[FARG_NUM] = {
    print_args[ARG_exc], print_args[ARG_value], print_args[ARG_tb], print_args[ARG_limit], print_args[ARG_chain],
};

// More entries than any traceback holds (its word counts are 16 bits), so a
// limit beyond it, however large, means the same as it.
constexpr om_int_t LIMIT_MAX = 0x10000;

int limit_value(om_obj_t limit) {
    if (om_obj_is_type(limit, &om_type_int)) {
        om_obj_t bound = om_obj_new_small_int(LIMIT_MAX);
        if (om_obj_is_true(om_binary_op(OM_BINARY_OP_MORE, limit, bound))) {
            return LIMIT_MAX;
        }
        if (om_obj_is_true(om_binary_op(OM_BINARY_OP_LESS, limit, om_obj_new_small_int(-LIMIT_MAX)))) {
            return -LIMIT_MAX;
        }
    }
    return static_cast<int>(om_obj_get_int(limit));
}

// The exception to print and how, from the arguments both functions share.
om_obj_t parse_request(om_obj_t exc, om_obj_t value, om_obj_t tb, om_obj_t limit, bool chain,
                       om_exception_print_opts_t *opts) {
    opts->traceback = nullptr;
    if ((value == OM_NO_OBJ) != (tb == OM_NO_OBJ)) {
        om_raise_ValueError(OM_ERROR_TEXT("Both or neither of value and tb must be given"));
    }
    if (value != OM_NO_OBJ) {
        exc = value;  // the first argument then only names the type
        if (tb == OM_NONE) {
            opts->traceback = &no_entries;
        } else if (om_obj_is_type(tb, &om_type_traceback)) {
            opts->traceback = om_obj_to_ptr<om_obj_traceback_t>(tb);
        } else {
            om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q or %q, not %q"), OM_QSTR_tb,
                                    OM_QSTR_traceback, OM_QSTR_None, om_obj_get_type_qstr(tb));
        }
    }
    if (!om_obj_is_exception_instance(exc)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("Exception expected for value, %s found"), om_obj_get_type_str(exc));
    }
    opts->limit = limit == OM_NONE ? 0 : limit_value(limit);
    opts->entries = limit == OM_NONE || opts->limit != 0;
    opts->chain = chain;
    return exc;
}

// A print sink over any object with a write method, as print(file=...) uses.
struct object_print_t {
    om_obj_t write[3];
};

void object_print_strn(void *data, const char *str, size_t len) {
    auto *p = static_cast<object_print_t *>(data);
    p->write[2] = om_obj_new_str(str, len);
    om_call_method_n_kw(1, 0, p->write);
}

// print_exception(exc, /, value, tb, limit=None, file=None, chain=True): to
// the console unless a file is given.
om_obj_t traceback_print_exception(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    om_arg_val_t args[ARG_NUM];
    om_arg_parse_all(n_args, pos_args, kw_args, ARG_NUM, print_args, args);
    om_exception_print_opts_t opts;
    om_obj_t exc = parse_request(args[ARG_exc].u_obj, args[ARG_value].u_obj, args[ARG_tb].u_obj,
                                 args[ARG_limit].u_obj, args[ARG_chain].u_bool, &opts);
    if (args[ARG_file].u_obj == OM_NONE) {
        om_obj_print_exception_opts(&om_plat_print, exc, &opts);
        return OM_NONE;
    }
    object_print_t sink;
    om_load_method(args[ARG_file].u_obj, OM_QSTR_write, sink.write);
    const om_print_t print = {&sink, object_print_strn};
    om_obj_print_exception_opts(&print, exc, &opts);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t traceback_print_exception_obj = om_fun_kw(1, traceback_print_exception);

// format_exception(exc, /, value, tb, limit=None, chain=True): the text
// print_exception would print, as a list of lines that keep their ends.
om_obj_t traceback_format_exception(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    om_arg_val_t args[FARG_NUM];
    om_arg_parse_all(n_args, pos_args, kw_args, FARG_NUM, format_args, args);
    om_exception_print_opts_t opts;
    om_obj_t exc = parse_request(args[FARG_exc].u_obj, args[FARG_value].u_obj, args[FARG_tb].u_obj,
                                 args[FARG_limit].u_obj, args[FARG_chain].u_bool, &opts);
    vstr_t text;
    om_print_t print;
    vstr_init_print(&text, 64, &print);
    om_obj_print_exception_opts(&print, exc, &opts);
    om_obj_t lines = om_obj_new_list(0, nullptr);
    size_t start = 0;
    for (size_t i = 0; i < text.len; i++) {
        if (text.buf[i] == '\n' || i + 1 == text.len) {
            om_obj_list_append(lines, om_obj_new_str(text.buf + start, i + 1 - start));
            start = i + 1;
        }
    }
    vstr_clear(&text);
    return lines;
}
constinit const om_obj_fun_builtin_var_t traceback_format_exception_obj = om_fun_kw(1, traceback_format_exception);

constinit const om_rom_map_elem_t traceback_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_traceback)},
    {om_rom_qstr(OM_QSTR_format_exception), om_rom_ptr(&traceback_format_exception_obj)},
    {om_rom_qstr(OM_QSTR_print_exception), om_rom_ptr(&traceback_print_exception_obj)},
};
constinit const om_obj_dict_t traceback_globals = om_rom_dict(traceback_globals_table);

}  // namespace

extern const om_obj_module_t om_module_traceback;
constinit const om_obj_module_t om_module_traceback = om_rom_module(&traceback_globals);
