// py/modbuiltins.cpp: the builtins module: the last scope of every name
// lookup. Its dictionary is a fixed table, searched in order.
#include "py/builtin.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

extern const om_obj_type_t om_type_property;
extern const om_obj_type_t om_type_staticmethod;
extern const om_obj_type_t om_type_classmethod;

static om_obj_t builtin_next(om_obj_t it) {
    om_obj_t value = om_iternext_allow_raise(it);
    if (value == OM_NO_OBJ) {
        om_raise_StopIteration(OM_STATE_THREAD(stop_iteration_arg));
    }
    return value;
}
constinit const om_obj_fun_builtin_fixed_t om_builtin_next_obj = om_fun_1(builtin_next);

static om_obj_t builtin_len(om_obj_t o) { return om_obj_len(o); }
static constinit const om_obj_fun_builtin_fixed_t builtin_len_obj = om_fun_1(builtin_len);

static om_obj_t builtin_repr(om_obj_t o) {
    vstr_t vstr;
    om_print_t print;
    vstr_init_print(&vstr, 16, &print);
    om_obj_print_helper(&print, o, PRINT_REPR);
    if (!utf8_check(reinterpret_cast<const uint8_t *>(vstr.buf), vstr.len)) {
        om_raise_type_arg(&om_type_UnicodeError, OM_NO_OBJ);
    }
    return om_obj_new_str_from_vstr(&vstr);
}
static constinit const om_obj_fun_builtin_fixed_t builtin_repr_obj = om_fun_1(builtin_repr);

static om_obj_t builtin_chr(om_obj_t o) {
    om_int_t c = om_obj_get_int(o);
    if (c < 0 || c > static_cast<om_int_t>(OM_UNICHAR_MAX)) {
        om_raise_ValueError(OM_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    uint8_t buf[4];
    size_t n = utf8_encode(static_cast<unichar>(c), buf);
    return om_obj_new_str_via_qstr(reinterpret_cast<const char *>(buf), n);
}
static constinit const om_obj_fun_builtin_fixed_t builtin_chr_obj = om_fun_1(builtin_chr);

static om_obj_t builtin_ord(om_obj_t o) {
    size_t len;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(om_obj_str_get_data(o, &len));
    size_t chars = om_obj_is_str(o) ? utf8_charlen(data, len) : len;
    if (chars != 1) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("ord() expected a character, but string of length %d found"),
                                static_cast<int>(chars));
    }
    return om_obj_new_small_int(static_cast<om_int_t>(om_obj_is_str(o) ? utf8_get_char(data) : data[0]));
}
static constinit const om_obj_fun_builtin_fixed_t builtin_ord_obj = om_fun_1(builtin_ord);

// A print sink that writes through a stream object's write method.
struct object_print_t {
    om_obj_t write[3];
};

static void object_print_strn(void *data, const char *str, size_t len) {
    auto *p = static_cast<object_print_t *>(data);
    p->write[2] = om_obj_new_str(str, len);
    om_call_method_n_kw(1, 0, p->write);
}

static om_obj_t builtin_print(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_sep, ARG_end, ARG_file };
    static const om_arg_t allowed[] = {
        {OM_QSTR_sep, OM_ARG_KW_ONLY | OM_ARG_OBJ, {.u_rom_obj = om_rom_qstr(OM_QSTR__space_)}},
        {OM_QSTR_end, OM_ARG_KW_ONLY | OM_ARG_OBJ, {.u_rom_obj = om_rom_qstr(OM_QSTR__0x0a_)}},
        {OM_QSTR_file, OM_ARG_KW_ONLY | OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[3];
    om_arg_parse_all(0, nullptr, kw_args, 3, allowed, args);
    object_print_t stream_print;
    om_print_t file_print;
    const om_print_t *print = &om_sys_stdout_print;
    if (args[ARG_file].u_obj != OM_NONE) {
        om_load_method(args[ARG_file].u_obj, OM_QSTR_write, stream_print.write);
        file_print = {&stream_print, object_print_strn};
        print = &file_print;
    }
    size_t sep_len = 0;
    size_t end_len = 0;
    const char *sep = args[ARG_sep].u_obj == OM_NONE ? " " : om_obj_str_get_data(args[ARG_sep].u_obj, &sep_len);
    if (args[ARG_sep].u_obj == OM_NONE) {
        sep_len = 1;
    }
    const char *end = args[ARG_end].u_obj == OM_NONE ? "\n" : om_obj_str_get_data(args[ARG_end].u_obj, &end_len);
    if (args[ARG_end].u_obj == OM_NONE) {
        end_len = 1;
    }
    for (size_t i = 0; i < n_args; i++) {
        if (i > 0) {
            om_print_strn(print, sep, sep_len, 0, 0, 0);
        }
        om_obj_print_helper(print, pos_args[i], PRINT_STR);
    }
    om_print_strn(print, end, end_len, 0, 0, 0);
    return OM_NONE;
}
static constinit const om_obj_fun_builtin_var_t builtin_print_obj = om_fun_kw(0, builtin_print);

// Prints the value of each expression statement typed at the REPL.
static om_obj_t builtin___repl_print__(om_obj_t o) {
    if (o != OM_NONE) {
        om_obj_print_helper(&om_sys_stdout_print, o, PRINT_REPR);
        om_print_str(&om_sys_stdout_print, "\n");
        om_obj_t builtins = om_obj_from_ptr(&om_module_builtins);
        om_store_attr(builtins, OM_QSTR__, o);
    }
    return OM_NONE;
}
static constinit const om_obj_fun_builtin_fixed_t builtin___repl_print___obj = om_fun_1(builtin___repl_print__);

static om_obj_t builtin_hash(om_obj_t o) { return om_unary_op(OM_UNARY_OP_HASH, o); }
static constinit const om_obj_fun_builtin_fixed_t builtin_hash_obj = om_fun_1(builtin_hash);

static om_obj_t builtin_iter(om_obj_t o) { return om_getiter(o, nullptr); }
static constinit const om_obj_fun_builtin_fixed_t builtin_iter_obj = om_fun_1(builtin_iter);

static constinit const om_rom_map_elem_t builtins_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_builtins)},
    {om_rom_qstr(OM_QSTR___build_class__), om_rom_ptr(&om_builtin___build_class___obj)},
    {om_rom_qstr(OM_QSTR___import__), om_rom_ptr(&om_builtin___import___obj)},
    {om_rom_qstr(OM_QSTR___repl_print__), om_rom_ptr(&builtin___repl_print___obj)},
    // Types.
    {om_rom_qstr(OM_QSTR_bool), om_rom_ptr(&om_type_bool)},
    {om_rom_qstr(OM_QSTR_bytes), om_rom_ptr(&om_type_bytes)},
    {om_rom_qstr(OM_QSTR_complex), om_rom_ptr(&om_type_complex)},
    {om_rom_qstr(OM_QSTR_dict), om_rom_ptr(&om_type_dict)},
    {om_rom_qstr(OM_QSTR_float), om_rom_ptr(&om_type_float)},
    {om_rom_qstr(OM_QSTR_frozenset), om_rom_ptr(&om_type_frozenset)},
    {om_rom_qstr(OM_QSTR_int), om_rom_ptr(&om_type_int)},
    {om_rom_qstr(OM_QSTR_list), om_rom_ptr(&om_type_list)},
    {om_rom_qstr(OM_QSTR_object), om_rom_ptr(&om_type_object)},
    {om_rom_qstr(OM_QSTR_property), om_rom_ptr(&om_type_property)},
    {om_rom_qstr(OM_QSTR_range), om_rom_ptr(&om_type_range)},
    {om_rom_qstr(OM_QSTR_set), om_rom_ptr(&om_type_set)},
    {om_rom_qstr(OM_QSTR_slice), om_rom_ptr(&om_type_slice)},
    {om_rom_qstr(OM_QSTR_str), om_rom_ptr(&om_type_str)},
    {om_rom_qstr(OM_QSTR_tuple), om_rom_ptr(&om_type_tuple)},
    {om_rom_qstr(OM_QSTR_type), om_rom_ptr(&om_type_type)},
    {om_rom_qstr(OM_QSTR_classmethod), om_rom_ptr(&om_type_classmethod)},
    {om_rom_qstr(OM_QSTR_staticmethod), om_rom_ptr(&om_type_staticmethod)},
    // Constants.
    {om_rom_qstr(OM_QSTR_Ellipsis), om_rom_ptr(&om_const_ellipsis_obj)},
    {om_rom_qstr(OM_QSTR_NotImplemented), om_rom_ptr(&om_const_notimplemented_obj)},
    // Functions.
    {om_rom_qstr(OM_QSTR_chr), om_rom_ptr(&builtin_chr_obj)},
    {om_rom_qstr(OM_QSTR_hash), om_rom_ptr(&builtin_hash_obj)},
    {om_rom_qstr(OM_QSTR_iter), om_rom_ptr(&builtin_iter_obj)},
    {om_rom_qstr(OM_QSTR_len), om_rom_ptr(&builtin_len_obj)},
    {om_rom_qstr(OM_QSTR_next), om_rom_ptr(&om_builtin_next_obj)},
    {om_rom_qstr(OM_QSTR_ord), om_rom_ptr(&builtin_ord_obj)},
    {om_rom_qstr(OM_QSTR_print), om_rom_ptr(&builtin_print_obj)},
    {om_rom_qstr(OM_QSTR_repr), om_rom_ptr(&builtin_repr_obj)},
    {om_rom_qstr(OM_QSTR_round), om_rom_ptr(&om_builtin_round_obj)},
    {om_rom_qstr(OM_QSTR_sorted), om_rom_ptr(&om_builtin_sorted_obj)},
    // Exceptions.
    {om_rom_qstr(OM_QSTR_BaseException), om_rom_ptr(&om_type_BaseException)},
    {om_rom_qstr(OM_QSTR_ArithmeticError), om_rom_ptr(&om_type_ArithmeticError)},
    {om_rom_qstr(OM_QSTR_AssertionError), om_rom_ptr(&om_type_AssertionError)},
    {om_rom_qstr(OM_QSTR_AttributeError), om_rom_ptr(&om_type_AttributeError)},
    {om_rom_qstr(OM_QSTR_EOFError), om_rom_ptr(&om_type_EOFError)},
    {om_rom_qstr(OM_QSTR_Exception), om_rom_ptr(&om_type_Exception)},
    {om_rom_qstr(OM_QSTR_GeneratorExit), om_rom_ptr(&om_type_GeneratorExit)},
    {om_rom_qstr(OM_QSTR_ImportError), om_rom_ptr(&om_type_ImportError)},
    {om_rom_qstr(OM_QSTR_IndentationError), om_rom_ptr(&om_type_IndentationError)},
    {om_rom_qstr(OM_QSTR_IndexError), om_rom_ptr(&om_type_IndexError)},
    {om_rom_qstr(OM_QSTR_KeyboardInterrupt), om_rom_ptr(&om_type_KeyboardInterrupt)},
    {om_rom_qstr(OM_QSTR_ReloadException), om_rom_ptr(&om_type_ReloadException)},
    {om_rom_qstr(OM_QSTR_KeyError), om_rom_ptr(&om_type_KeyError)},
    {om_rom_qstr(OM_QSTR_LookupError), om_rom_ptr(&om_type_LookupError)},
    {om_rom_qstr(OM_QSTR_MemoryError), om_rom_ptr(&om_type_MemoryError)},
    {om_rom_qstr(OM_QSTR_NameError), om_rom_ptr(&om_type_NameError)},
    {om_rom_qstr(OM_QSTR_NotImplementedError), om_rom_ptr(&om_type_NotImplementedError)},
    {om_rom_qstr(OM_QSTR_OSError), om_rom_ptr(&om_type_OSError)},
    {om_rom_qstr(OM_QSTR_TimeoutError), om_rom_ptr(&om_type_TimeoutError)},
    {om_rom_qstr(OM_QSTR_ConnectionError), om_rom_ptr(&om_type_ConnectionError)},
    {om_rom_qstr(OM_QSTR_BrokenPipeError), om_rom_ptr(&om_type_BrokenPipeError)},
    {om_rom_qstr(OM_QSTR_OverflowError), om_rom_ptr(&om_type_OverflowError)},
    {om_rom_qstr(OM_QSTR_RuntimeError), om_rom_ptr(&om_type_RuntimeError)},
    {om_rom_qstr(OM_QSTR_StopAsyncIteration), om_rom_ptr(&om_type_StopAsyncIteration)},
    {om_rom_qstr(OM_QSTR_StopIteration), om_rom_ptr(&om_type_StopIteration)},
    {om_rom_qstr(OM_QSTR_SyntaxError), om_rom_ptr(&om_type_SyntaxError)},
    {om_rom_qstr(OM_QSTR_SystemExit), om_rom_ptr(&om_type_SystemExit)},
    {om_rom_qstr(OM_QSTR_TypeError), om_rom_ptr(&om_type_TypeError)},
    {om_rom_qstr(OM_QSTR_UnicodeError), om_rom_ptr(&om_type_UnicodeError)},
    {om_rom_qstr(OM_QSTR_ValueError), om_rom_ptr(&om_type_ValueError)},
    {om_rom_qstr(OM_QSTR_ZeroDivisionError), om_rom_ptr(&om_type_ZeroDivisionError)},
    {om_rom_qstr(OM_QSTR_Warning), om_rom_ptr(&om_type_Warning)},
    {om_rom_qstr(OM_QSTR_FutureWarning), om_rom_ptr(&om_type_FutureWarning)},
};

constinit const om_obj_dict_t om_module_builtins_globals = om_rom_dict(builtins_table);
constinit const om_obj_module_t om_module_builtins = om_rom_module(&om_module_builtins_globals);
