// py/modbuiltins.cpp: the builtins module: the last scope of every name
// lookup. Its dictionary is a fixed table, searched in order.
#include "extmod/vfs.h"
#include "py/builtin.h"
#include "py/map.h"
#include "py/objfun.h"
#include "shared/readline.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// Implements the built-in functions as small static functions, each wrapped in a constant function
// object that also fixes how many arguments a call may pass. Much of the work is handed to the
// runtime's generic operations for attributes, iteration, printing and operators, so a type's own
// behaviour decides the result. Two conventions run through the code: OM_NO_OBJ stands for the end
// of an iteration or an attribute that was not found, and errors leave as raised exceptions, not
// as return values. The table at the end ties the names to these objects and to types and
// functions defined elsewhere, and the module object is built from it.
extern const om_obj_type_t om_type_property;
extern const om_obj_type_t om_type_staticmethod;
extern const om_obj_type_t om_type_classmethod;
extern const om_obj_type_t om_type_enumerate;
extern const om_obj_type_t om_type_filter;
extern const om_obj_type_t om_type_map;
extern const om_obj_type_t om_type_reversed;
extern const om_obj_type_t om_type_zip;

// The iterator signals its end with OM_NO_OBJ, which must not reach Python code, so it becomes a
// StopIteration here. The exception takes its value from stop_iteration_arg in the thread state,
// which is read straight after the iterator call, before other code can run and change it.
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

// Collects the printed form in a growable buffer of 16 bytes to start with, by using the buffer as
// a print sink, then turns the buffer into the result string.
static om_obj_t builtin_repr(om_obj_t o) {
    vstr_t vstr;
    om_print_t print;
    vstr_init_print(&vstr, 16, &print);
    om_obj_print_helper(&print, o, PRINT_REPR);
    // The printed pieces can come from any object's printing code, so the bytes are checked as a
    // whole before they become a str, which must hold valid UTF-8.
    if (!utf8_check(reinterpret_cast<const uint8_t *>(vstr.buf), vstr.len)) {
        om_raise_type_arg(&om_type_UnicodeError, OM_NO_OBJ);
    }
    return om_obj_new_str_from_vstr(&vstr);
}
static constinit const om_obj_fun_builtin_fixed_t builtin_repr_obj = om_fun_1(builtin_repr);

static om_obj_t builtin_chr(om_obj_t o) {
    om_int_t c = om_obj_get_int(o);
    // The check is made on the signed value, before the cast to unichar: -1 would otherwise turn
    // into a large unsigned code point.
    if (c < 0 || c > static_cast<om_int_t>(OM_UNICHAR_MAX)) {
        om_raise_ValueError(OM_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    // Four bytes is the longest UTF-8 sequence, needed from U+10000 up. The number really used
    // comes back in n: chr(0x20AC) fills E2 82 AC and n is 3.
    uint8_t buf[4];
    size_t n = utf8_encode(static_cast<unichar>(c), buf);
    return om_obj_new_str_via_qstr(reinterpret_cast<const char *>(buf), n);
}
static constinit const om_obj_fun_builtin_fixed_t builtin_chr_obj = om_fun_1(builtin_chr);

// Accepts a str of one character or a bytes-like value of one byte; the length is counted in the
// unit that fits the argument.
static om_obj_t builtin_ord(om_obj_t o) {
    size_t len;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(om_obj_str_get_data(o, &len));
    // The byte length is not enough for a str: U+00E9 is stored as the two bytes C3 A9 but counts
    // as one character and gives 233, while a bytes object with the same two bytes has length 2
    // and is refused.
    size_t chars = om_obj_is_str(o) ? utf8_charlen(data, len) : len;
    if (chars != 1) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("ord() expected a character, but string of length %d found"),
                                static_cast<int>(chars));
    }
    // Reading data here relies on the length test above, which guarantees one whole character or
    // one byte.
    return om_obj_new_small_int(static_cast<om_int_t>(om_obj_is_str(o) ? utf8_get_char(data) : data[0]));
}
static constinit const om_obj_fun_builtin_fixed_t builtin_ord_obj = om_fun_1(builtin_ord);

// A print sink that writes through a stream object's write method.
struct object_print_t {
    // Laid out as om_call_method_n_kw expects: om_load_method fills the first two slots with the
    // method and its self, and the third is the argument, replaced for each piece of text.
    om_obj_t write[3];
};

// Print sink callback: wraps the piece in a new string object and passes it to the stream's write.
// One print() therefore leads to several write calls, as values, separators and the ending arrive
// separately.
static void object_print_strn(void *data, const char *str, size_t len) {
    auto *p = static_cast<object_print_t *>(data);
    p->write[2] = om_obj_new_str(str, len);
    om_call_method_n_kw(1, 0, p->write);
}

// The positional arguments are the values to print, and everything else comes by keyword. The
// output goes to standard output unless file names another object, in which case a temporary print
// sink around its write method is used.
static om_obj_t builtin_print(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    // These indices must stay in the order of the rows in allowed, because the parsed values are
    // read from args by them.
    enum { ARG_sep, ARG_end, ARG_flush, ARG_file };
    static const om_arg_t allowed[] = {
        {OM_QSTR_sep, OM_ARG_KW_ONLY | OM_ARG_OBJ, {.u_rom_obj = om_rom_qstr(OM_QSTR__space_)}},
        {OM_QSTR_end, OM_ARG_KW_ONLY | OM_ARG_OBJ, {.u_rom_obj = om_rom_qstr(OM_QSTR__0x0a_)}},
        {OM_QSTR_flush, OM_ARG_KW_ONLY | OM_ARG_BOOL, {.u_bool = false}},
        {OM_QSTR_file, OM_ARG_KW_ONLY | OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[4];
    // Zero positional arguments are passed on purpose: the values to print must not be matched
    // against the table, which describes keywords only.
    om_arg_parse_all(0, nullptr, kw_args, 4, allowed, args);
    // Both structures live on the stack and file_print keeps a pointer to stream_print, so they
    // are declared at function level to outlast every print call below.
    object_print_t stream_print;
    om_print_t file_print;
    const om_print_t *print = &om_sys_stdout_print;
    if (args[ARG_file].u_obj != OM_NONE) {
        // The write method is looked up once, before any output, and reused for each piece.
        om_load_method(args[ARG_file].u_obj, OM_QSTR_write, stream_print.write);
        file_print = {&stream_print, object_print_strn};
        print = &file_print;
    }
    size_t sep_len = 0;
    size_t end_len = 0;
    // None selects the default separator, as in Python. The length is then set by hand below,
    // since om_obj_str_get_data, which otherwise fills it in, is not called; end is treated the
    // same way.
    const char *sep = args[ARG_sep].u_obj == OM_NONE ? " " : om_obj_str_get_data(args[ARG_sep].u_obj, &sep_len);
    if (args[ARG_sep].u_obj == OM_NONE) {
        sep_len = 1;
    }
    const char *end = args[ARG_end].u_obj == OM_NONE ? "\n" : om_obj_str_get_data(args[ARG_end].u_obj, &end_len);
    if (args[ARG_end].u_obj == OM_NONE) {
        end_len = 1;
    }
    // The separator goes before every value except the first, so print(1, 2) emits 1, the
    // separator, 2 and then the ending, and print() emits the ending alone.
    for (size_t i = 0; i < n_args; i++) {
        if (i > 0) {
            om_print_strn(print, sep, sep_len, 0, 0, 0);
        }
        om_obj_print_helper(print, pos_args[i], PRINT_STR);
    }
    om_print_strn(print, end, end_len, 0, 0, 0);
    // Flushing applies only to an explicit file; for standard output the flag has no effect here.
    // The _maybe lookup leaves OM_NO_OBJ in the first slot when the object has no flush, and such
    // a stream is accepted without an error.
    if (args[ARG_flush].u_bool && args[ARG_file].u_obj != OM_NONE) {
        om_obj_t flush[2];
        om_load_method_maybe(args[ARG_file].u_obj, OM_QSTR_flush, flush);
        if (flush[0] != OM_NO_OBJ) {
            om_call_method_n_kw(0, 0, flush);
        }
    }
    return OM_NONE;
}
static constinit const om_obj_fun_builtin_var_t builtin_print_obj = om_fun_kw(0, builtin_print);

// Prints the value of each expression statement typed at the REPL.
static om_obj_t builtin___repl_print__(om_obj_t o) {
    // None prints nothing and also leaves the stored last value as it was, so a statement such as
    // a call to print() does not overwrite it.
    if (o != OM_NONE) {
        om_obj_print_helper(&om_sys_stdout_print, o, PRINT_REPR);
        om_print_str(&om_sys_stdout_print, "\n");
        // The value is kept as the attribute _ of the builtins module, where name lookup finds it
        // unless a nearer scope defines the same name. Storing comes after printing, so a value
        // whose repr raises does not replace the previous one.
        om_obj_t builtins = om_obj_from_ptr(&om_module_builtins);
        om_store_attr(builtins, OM_QSTR__, o);
    }
    return OM_NONE;
}
static constinit const om_obj_fun_builtin_fixed_t builtin___repl_print___obj = om_fun_1(builtin___repl_print__);

static om_obj_t builtin_hash(om_obj_t o) { return om_unary_op(OM_UNARY_OP_HASH, o); }
static constinit const om_obj_fun_builtin_fixed_t builtin_hash_obj = om_fun_1(builtin_hash);

// Passes no iterator buffer, unlike the loops below: the iterator is returned to the caller and so
// must not live in this function's stack frame.
static om_obj_t builtin_iter(om_obj_t o) { return om_getiter(o, nullptr); }
static constinit const om_obj_fun_builtin_fixed_t builtin_iter_obj = om_fun_1(builtin_iter);

// ---- Functions over objects ---------------------------------------------------------

static om_obj_t builtin_abs(om_obj_t x) { return om_unary_op(OM_UNARY_OP_ABS, x); }
static constinit const om_obj_fun_builtin_fixed_t builtin_abs_obj = om_fun_1(builtin_abs);

// Stops at the first false item, leaving the rest of the iterator unread; an empty iterable gives
// True.
static om_obj_t builtin_all(om_obj_t iterable) {
    // Stack space offered to om_getiter for the iterator. It is valid only until this function
    // returns, so the iterator must not be stored or handed out.
    om_obj_iter_buf_t iter_buf;
    om_obj_t it = om_getiter(iterable, &iter_buf);
    for (om_obj_t item; (item = om_iternext(it)) != OM_NO_OBJ;) {
        if (!om_obj_is_true(item)) {
            return OM_FALSE;
        }
    }
    return OM_TRUE;
}
static constinit const om_obj_fun_builtin_fixed_t builtin_all_obj = om_fun_1(builtin_all);

// The mirror of all(): stops at the first true item, and an empty iterable gives False.
static om_obj_t builtin_any(om_obj_t iterable) {
    om_obj_iter_buf_t iter_buf;
    om_obj_t it = om_getiter(iterable, &iter_buf);
    for (om_obj_t item; (item = om_iternext(it)) != OM_NO_OBJ;) {
        if (om_obj_is_true(item)) {
            return OM_TRUE;
        }
    }
    return OM_FALSE;
}
static constinit const om_obj_fun_builtin_fixed_t builtin_any_obj = om_fun_1(builtin_any);

// bin, oct and hex format through str: "{:#b}".format(x), "%#o" % x, "%#x" % x.
static om_obj_t builtin_bin(om_obj_t x) {
    // Slots 0 and 1 receive the format method and the string it is bound to, and slot 2 is its one
    // argument. bin goes through format because Python's % operator has no binary conversion.
    om_obj_t args[3];
    om_load_method(om_obj_new_qstr(OM_QSTR__brace_open__colon__hash_b_brace_close_), OM_QSTR_format, args);
    args[2] = x;
    return om_call_method_n_kw(1, 0, args);
}
static constinit const om_obj_fun_builtin_fixed_t builtin_bin_obj = om_fun_1(builtin_bin);

static om_obj_t builtin_oct(om_obj_t x) {
    return om_binary_op(OM_BINARY_OP_MODULO, om_obj_new_qstr(OM_QSTR__percent__hash_o), x);
}
static constinit const om_obj_fun_builtin_fixed_t builtin_oct_obj = om_fun_1(builtin_oct);

static om_obj_t builtin_hex(om_obj_t x) {
    return om_binary_op(OM_BINARY_OP_MODULO, om_obj_new_qstr(OM_QSTR__percent__hash_x), x);
}
static constinit const om_obj_fun_builtin_fixed_t builtin_hex_obj = om_fun_1(builtin_hex);

static om_obj_t builtin_callable(om_obj_t x) { return om_obj_new_bool(om_obj_is_callable(x)); }
static constinit const om_obj_fun_builtin_fixed_t builtin_callable_obj = om_fun_1(builtin_callable);

// One binary operation yields the pair, so the operand types compute quotient and remainder
// together.
static om_obj_t builtin_divmod(om_obj_t a, om_obj_t b) { return om_binary_op(OM_BINARY_OP_DIVMOD, a, b); }
static constinit const om_obj_fun_builtin_fixed_t builtin_divmod_obj = om_fun_2(builtin_divmod);

static om_obj_t builtin_id(om_obj_t x) { return om_obj_id(x); }
static constinit const om_obj_fun_builtin_fixed_t builtin_id_obj = om_fun_1(builtin_id);

// The function object admits three arguments only so that the modular form gets a clear
// NotImplementedError instead of a complaint about the argument count.
static om_obj_t builtin_pow(size_t n_args, const om_obj_t *args) {
    if (n_args == 3) {
        om_raise_msg(&om_type_NotImplementedError, OM_ERROR_TEXT("3-arg pow() not supported"));
    }
    return om_binary_op(OM_BINARY_OP_POWER, args[0], args[1]);
}
static constinit const om_obj_fun_builtin_var_t builtin_pow_obj = om_fun_var(2, 3, builtin_pow);

// Adds from left to right, with the running total as the left operand: sum([1, 2, 3], 10) goes 10,
// 11, 13, 16. An empty iterable returns the start value itself.
static om_obj_t builtin_sum(size_t n_args, const om_obj_t *args) {
    om_obj_t total = n_args == 2 ? args[1] : om_obj_new_small_int(0);
    om_obj_iter_buf_t iter_buf;
    om_obj_t it = om_getiter(args[0], &iter_buf);
    for (om_obj_t item; (item = om_iternext(it)) != OM_NO_OBJ;) {
        // Uses the plain addition, not the in-place one, so a mutable start value such as a list
        // is not extended by the call.
        total = om_binary_op(OM_BINARY_OP_ADD, total, item);
    }
    return total;
}
static constinit const om_obj_fun_builtin_var_t builtin_sum_obj = om_fun_var(1, 2, builtin_sum);

// max and min: the first best candidate wins among equal keys, and each key is
// computed once.
static om_obj_t min_max(size_t n_args, const om_obj_t *args, om_map_t *kwargs, om_binary_op_t better) {
    // Each lookup gives null when the keyword is absent. A key of None is the same as no key,
    // whereas default is judged by its presence, so that default=None can be a real answer.
    om_map_elem_t *key_elem = om_map_lookup(kwargs, om_obj_new_qstr(OM_QSTR_key), OM_MAP_LOOKUP);
    om_map_elem_t *default_elem = om_map_lookup(kwargs, om_obj_new_qstr(OM_QSTR_default), OM_MAP_LOOKUP);
    om_obj_t key_fn = key_elem != nullptr ? key_elem->value : OM_NONE;
    // OM_NO_OBJ marks that no candidate has been seen yet; None would not do, since it can be an
    // item.
    om_obj_t best = OM_NO_OBJ;
    om_obj_t best_key = OM_NO_OBJ;
    // Takes one candidate and keeps it if it is the first or strictly better than the best so far.
    // In max(3, -3, key=abs) both keys are 3, 3 > 3 is false, and so 3 stays. The best key is kept
    // beside the item so that the key function is not called for it again.
    auto consider = [&](om_obj_t item) {
        om_obj_t k = key_fn == OM_NONE ? item : om_call_function_1(key_fn, item);
        if (best == OM_NO_OBJ || om_obj_is_true(om_binary_op(better, k, best_key))) {
            best = item;
            best_key = k;
        }
    };
    // A single positional argument is an iterable of candidates; with two or more, the arguments
    // are themselves the candidates.
    if (n_args == 1) {
        om_obj_iter_buf_t iter_buf;
        om_obj_t it = om_getiter(args[0], &iter_buf);
        for (om_obj_t item; (item = om_iternext(it)) != OM_NO_OBJ;) {
            consider(item);
        }
        // Only an iterable that yielded nothing leaves best unset, and only then does default
        // matter.
        if (best == OM_NO_OBJ) {
            if (default_elem == nullptr) {
                om_raise_ValueError(OM_ERROR_TEXT("arg is an empty sequence"));
            }
            return default_elem->value;
        }
        return best;
    }
    // At least two arguments are present here, as the function objects require one and the case of
    // one has returned, so best is always set by the loop.
    for (size_t i = 0; i < n_args; i++) {
        consider(args[i]);
    }
    return best;
}

// Differs from min only in the comparison: a later item must be strictly greater to replace the
// best.
static om_obj_t builtin_max(size_t n_args, const om_obj_t *args, om_map_t *kwargs) {
    return min_max(n_args, args, kwargs, OM_BINARY_OP_MORE);
}
static constinit const om_obj_fun_builtin_var_t builtin_max_obj = om_fun_kw(1, builtin_max);

static om_obj_t builtin_min(size_t n_args, const om_obj_t *args, om_map_t *kwargs) {
    return min_max(n_args, args, kwargs, OM_BINARY_OP_LESS);
}
static constinit const om_obj_fun_builtin_var_t builtin_min_obj = om_fun_kw(1, builtin_min);

// ---- Attributes and name spaces -------------------------------------------------------

static om_obj_t builtin_getattr(size_t n_args, const om_obj_t *args) {
    qstr attr = om_obj_str_get_qstr(args[1]);
    // After a lookup, slot 0 holds the value or method, and slot 1 holds self if it is a method to
    // be bound, or else OM_NO_OBJ.
    om_obj_t dest[2];
    // With a default, the protected lookup reports a missing attribute through dest, and the
    // default is returned. Without one, om_load_method is left to raise the error.
    if (n_args == 3) {
        om_load_method_protected(args[0], attr, dest, false);
        if (dest[0] == OM_NO_OBJ) {
            return args[2];
        }
    } else {
        om_load_method(args[0], attr, dest);
    }
    // A method and its self are joined into one object, so the result can be stored and called
    // later; a plain value is returned unchanged.
    return dest[1] == OM_NO_OBJ ? dest[0] : om_obj_new_bound_meth(dest[0], dest[1]);
}
static constinit const om_obj_fun_builtin_var_t builtin_getattr_obj = om_fun_var(2, 3, builtin_getattr);

static om_obj_t builtin_setattr(om_obj_t obj, om_obj_t name, om_obj_t value) {
    om_store_attr(obj, om_obj_str_get_qstr(name), value);
    return OM_NONE;
}
static constinit const om_obj_fun_builtin_fixed_t builtin_setattr_obj = om_fun_3(builtin_setattr);

// Deletion has no call of its own: storing OM_NO_OBJ as the value means that the attribute is to
// be removed.
static om_obj_t builtin_delattr(om_obj_t obj, om_obj_t name) {
    om_store_attr(obj, om_obj_str_get_qstr(name), OM_NO_OBJ);
    return OM_NONE;
}
static constinit const om_obj_fun_builtin_fixed_t builtin_delattr_obj = om_fun_2(builtin_delattr);

// Uses the same protected lookup as getattr with a default, so the two agree on whether an
// attribute exists. The value found is thrown away.
static om_obj_t builtin_hasattr(om_obj_t obj, om_obj_t name) {
    om_obj_t dest[2];
    om_load_method_protected(obj, om_obj_str_get_qstr(name), dest, false);
    return om_obj_new_bool(dest[0] != OM_NO_OBJ);
}
static constinit const om_obj_fun_builtin_fixed_t builtin_hasattr_obj = om_fun_2(builtin_hasattr);

// Returns the dictionary in use, not a copy, so changes made through it are changes to the global
// names themselves.
static om_obj_t builtin_globals() { return OM_STATE_THREAD(dict_globals); }
static constinit const om_obj_fun_builtin_fixed_t builtin_globals_obj = om_fun_0(builtin_globals);

// Also the dictionary in use, the same one whose keys dir() lists when called without an argument.
static om_obj_t builtin_locals() { return OM_STATE_THREAD(dict_locals); }
static constinit const om_obj_fun_builtin_fixed_t builtin_locals_obj = om_fun_0(builtin_locals);

// dir(): the current local names in table order. dir(obj): every interned
// name under which obj has an attribute, in interning order, unless obj
// answers __dir__ itself.
static om_obj_t builtin_dir(size_t n_args, const om_obj_t *args) {
    om_obj_t list = om_obj_new_list(0, nullptr);
    if (n_args == 0) {
        om_map_t *map = &OM_STATE_THREAD(dict_locals)->map;
        // Walks all allocated slots, not just as many as there are entries, because free slots can
        // lie between filled ones.
        for (size_t i = 0; i < map->alloc; i++) {
            if (om_map_slot_is_filled(map, i)) {
                om_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    om_obj_t dest[2];
    om_load_method_protected(args[0], OM_QSTR___dir__, dest, true);
    // Both slots must be filled, meaning that __dir__ was found as a method with a self to call it
    // on. If it comes without one, a call with no arguments would lack self, so the scan below is
    // used instead.
    if (dest[0] != OM_NO_OBJ && dest[1] != OM_NO_OBJ) {
        return om_call_method_n_kw(0, 0, dest);
    }
    // Pools of interned names form a chain, and the newest one knows how many names came before
    // it. With total_prev_len 500 and len 20 there are 520 names, and the last id is 519.
    const qstr_pool_t *newest = OM_STATE_VM(last_pool);
    size_t n_qstr = newest->total_prev_len + newest->len;
    // Tries every interned name from id 2 on, so the time depends on how many names the whole
    // program has interned, not on the size of the object. The bound was taken before the loop:
    // names interned during it are not visited.
    for (qstr q = 2; q < n_qstr; q++) {
        om_load_method_protected(args[0], q, dest, true);
        if (dest[0] != OM_NO_OBJ) {
            om_obj_list_append(list, om_obj_new_qstr(q));
        }
    }
    return list;
}
static constinit const om_obj_fun_builtin_var_t builtin_dir_obj = om_fun_var(0, 1, builtin_dir);

// ---- Console ----------------------------------------------------------------------------

static om_obj_t builtin_input(size_t n_args, const om_obj_t *args) {
    if (n_args == 1) {
        // The prompt is printed in its str form, so it may be any object and not only a string.
        om_obj_print_helper(&om_sys_stdout_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    // The editor answers Ctrl-C (3) or Ctrl-D (4) when the line ended with one.
    int ret = readline(&line, "");
    // Ctrl-C raises whatever was typed before it, and the partial line is dropped.
    if (ret == 3) {
        om_raise_type_arg(&om_type_KeyboardInterrupt, OM_NO_OBJ);
    }
    // Ctrl-D means end of input only on an empty line. If ab was typed first, the condition fails
    // and input() returns ab.
    if (ret == 4 && line.len == 0) {
        om_raise_type_arg(&om_type_EOFError, OM_NO_OBJ);
    }
    return om_obj_new_str_from_vstr(&line);
}
static constinit const om_obj_fun_builtin_var_t builtin_input_obj = om_fun_var(0, 1, builtin_input);

// Maps names to objects in read-only data built at compile time. Defining a function object above
// does not make it visible to Python; it also needs a row here. As the search runs in order, the
// earlier of two rows with the same name is the one found.
static constinit const om_rom_map_elem_t builtins_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_builtins)},
    {om_rom_qstr(OM_QSTR___build_class__), om_rom_ptr(&om_builtin___build_class___obj)},
    {om_rom_qstr(OM_QSTR___import__), om_rom_ptr(&om_builtin___import___obj)},
    {om_rom_qstr(OM_QSTR___repl_print__), om_rom_ptr(&builtin___repl_print___obj)},
    // Types.
    {om_rom_qstr(OM_QSTR_bool), om_rom_ptr(&om_type_bool)},
    {om_rom_qstr(OM_QSTR_bytes), om_rom_ptr(&om_type_bytes)},
    {om_rom_qstr(OM_QSTR_bytearray), om_rom_ptr(&om_type_bytearray)},
    {om_rom_qstr(OM_QSTR_complex), om_rom_ptr(&om_type_complex)},
    {om_rom_qstr(OM_QSTR_dict), om_rom_ptr(&om_type_dict)},
    {om_rom_qstr(OM_QSTR_enumerate), om_rom_ptr(&om_type_enumerate)},
    {om_rom_qstr(OM_QSTR_filter), om_rom_ptr(&om_type_filter)},
    {om_rom_qstr(OM_QSTR_float), om_rom_ptr(&om_type_float)},
    {om_rom_qstr(OM_QSTR_frozenset), om_rom_ptr(&om_type_frozenset)},
    {om_rom_qstr(OM_QSTR_int), om_rom_ptr(&om_type_int)},
    {om_rom_qstr(OM_QSTR_list), om_rom_ptr(&om_type_list)},
    {om_rom_qstr(OM_QSTR_map), om_rom_ptr(&om_type_map)},
    {om_rom_qstr(OM_QSTR_memoryview), om_rom_ptr(&om_type_memoryview)},
    {om_rom_qstr(OM_QSTR_object), om_rom_ptr(&om_type_object)},
    {om_rom_qstr(OM_QSTR_property), om_rom_ptr(&om_type_property)},
    {om_rom_qstr(OM_QSTR_range), om_rom_ptr(&om_type_range)},
    {om_rom_qstr(OM_QSTR_reversed), om_rom_ptr(&om_type_reversed)},
    {om_rom_qstr(OM_QSTR_set), om_rom_ptr(&om_type_set)},
    {om_rom_qstr(OM_QSTR_slice), om_rom_ptr(&om_type_slice)},
    {om_rom_qstr(OM_QSTR_str), om_rom_ptr(&om_type_str)},
    {om_rom_qstr(OM_QSTR_super), om_rom_ptr(&om_type_super)},
    {om_rom_qstr(OM_QSTR_tuple), om_rom_ptr(&om_type_tuple)},
    {om_rom_qstr(OM_QSTR_type), om_rom_ptr(&om_type_type)},
    {om_rom_qstr(OM_QSTR_zip), om_rom_ptr(&om_type_zip)},
    {om_rom_qstr(OM_QSTR_classmethod), om_rom_ptr(&om_type_classmethod)},
    {om_rom_qstr(OM_QSTR_staticmethod), om_rom_ptr(&om_type_staticmethod)},
    // Constants.
    {om_rom_qstr(OM_QSTR_Ellipsis), om_rom_ptr(&om_const_ellipsis_obj)},
    {om_rom_qstr(OM_QSTR_NotImplemented), om_rom_ptr(&om_const_notimplemented_obj)},
    // Functions.
    {om_rom_qstr(OM_QSTR_abs), om_rom_ptr(&builtin_abs_obj)},
    {om_rom_qstr(OM_QSTR_all), om_rom_ptr(&builtin_all_obj)},
    {om_rom_qstr(OM_QSTR_any), om_rom_ptr(&builtin_any_obj)},
    {om_rom_qstr(OM_QSTR_bin), om_rom_ptr(&builtin_bin_obj)},
    {om_rom_qstr(OM_QSTR_callable), om_rom_ptr(&builtin_callable_obj)},
    {om_rom_qstr(OM_QSTR_compile), om_rom_ptr(&om_builtin_compile_obj)},
    {om_rom_qstr(OM_QSTR_chr), om_rom_ptr(&builtin_chr_obj)},
    {om_rom_qstr(OM_QSTR_delattr), om_rom_ptr(&builtin_delattr_obj)},
    {om_rom_qstr(OM_QSTR_dir), om_rom_ptr(&builtin_dir_obj)},
    {om_rom_qstr(OM_QSTR_divmod), om_rom_ptr(&builtin_divmod_obj)},
    {om_rom_qstr(OM_QSTR_eval), om_rom_ptr(&om_builtin_eval_obj)},
    {om_rom_qstr(OM_QSTR_exec), om_rom_ptr(&om_builtin_exec_obj)},
    {om_rom_qstr(OM_QSTR_getattr), om_rom_ptr(&builtin_getattr_obj)},
    {om_rom_qstr(OM_QSTR_setattr), om_rom_ptr(&builtin_setattr_obj)},
    {om_rom_qstr(OM_QSTR_globals), om_rom_ptr(&builtin_globals_obj)},
    {om_rom_qstr(OM_QSTR_hasattr), om_rom_ptr(&builtin_hasattr_obj)},
    {om_rom_qstr(OM_QSTR_hash), om_rom_ptr(&builtin_hash_obj)},
    {om_rom_qstr(OM_QSTR_help), om_rom_ptr(&om_builtin_help_obj)},
    {om_rom_qstr(OM_QSTR_hex), om_rom_ptr(&builtin_hex_obj)},
    {om_rom_qstr(OM_QSTR_id), om_rom_ptr(&builtin_id_obj)},
    {om_rom_qstr(OM_QSTR_input), om_rom_ptr(&builtin_input_obj)},
    {om_rom_qstr(OM_QSTR_isinstance), om_rom_ptr(&om_builtin_isinstance_obj)},
    {om_rom_qstr(OM_QSTR_issubclass), om_rom_ptr(&om_builtin_issubclass_obj)},
    {om_rom_qstr(OM_QSTR_iter), om_rom_ptr(&builtin_iter_obj)},
    {om_rom_qstr(OM_QSTR_len), om_rom_ptr(&builtin_len_obj)},
    {om_rom_qstr(OM_QSTR_locals), om_rom_ptr(&builtin_locals_obj)},
    {om_rom_qstr(OM_QSTR_max), om_rom_ptr(&builtin_max_obj)},
    {om_rom_qstr(OM_QSTR_min), om_rom_ptr(&builtin_min_obj)},
    {om_rom_qstr(OM_QSTR_next), om_rom_ptr(&om_builtin_next_obj)},
    {om_rom_qstr(OM_QSTR_oct), om_rom_ptr(&builtin_oct_obj)},
    {om_rom_qstr(OM_QSTR_open), om_rom_ptr(&om_builtin_open_obj)},
    {om_rom_qstr(OM_QSTR_ord), om_rom_ptr(&builtin_ord_obj)},
    {om_rom_qstr(OM_QSTR_pow), om_rom_ptr(&builtin_pow_obj)},
    {om_rom_qstr(OM_QSTR_print), om_rom_ptr(&builtin_print_obj)},
    {om_rom_qstr(OM_QSTR_repr), om_rom_ptr(&builtin_repr_obj)},
    {om_rom_qstr(OM_QSTR_round), om_rom_ptr(&om_builtin_round_obj)},
    {om_rom_qstr(OM_QSTR_sorted), om_rom_ptr(&om_builtin_sorted_obj)},
    {om_rom_qstr(OM_QSTR_sum), om_rom_ptr(&builtin_sum_obj)},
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
    // The port's additions, listed a second time; the first entries are found.
    {om_rom_qstr(OM_QSTR_help), om_rom_ptr(&om_builtin_help_obj)},
    {om_rom_qstr(OM_QSTR_input), om_rom_ptr(&builtin_input_obj)},
};

// Wraps the table as a dictionary object, so that the ordinary dictionary and lookup code can read
// it without a copy on the heap.
constinit const om_obj_dict_t om_module_builtins_globals = om_rom_dict(builtins_table);
// The module object itself; the REPL printing function above takes its address to store the last
// value.
constinit const om_obj_module_t om_module_builtins = om_rom_module(&om_module_builtins_globals);
