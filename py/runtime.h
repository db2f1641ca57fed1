// py/runtime.h: the generic operations the interpreter and all native code
// call (names, attributes, operators, calls, iteration, imports), the raise
// helpers, and interpreter start-up. Every om_raise_* helper builds the
// exception and jumps to the innermost handler; none returns.
#pragma once

#include <cstdarg>

#include "py/map.h"
#include "py/objexcept.h"
#include "py/state.h"
#include "supervisor/translate.h"

// ---- Exception types ----------------------------------------------------------
extern const om_obj_type_t om_type_BaseException;
// The types are const objects, and in C++ a namespace-scope const has internal linkage unless it
// is declared extern. The file that defines one must therefore see this declaration, or repeat
// extern, or other files fail to link against it.
extern const om_obj_type_t om_type_ArithmeticError;
extern const om_obj_type_t om_type_AssertionError;
extern const om_obj_type_t om_type_AttributeError;
extern const om_obj_type_t om_type_EOFError;
extern const om_obj_type_t om_type_Exception;
extern const om_obj_type_t om_type_GeneratorExit;
extern const om_obj_type_t om_type_ImportError;
extern const om_obj_type_t om_type_IndentationError;
extern const om_obj_type_t om_type_IndexError;
extern const om_obj_type_t om_type_KeyboardInterrupt;
extern const om_obj_type_t om_type_ReloadException;
extern const om_obj_type_t om_type_KeyError;
extern const om_obj_type_t om_type_LookupError;
extern const om_obj_type_t om_type_MemoryError;
extern const om_obj_type_t om_type_NameError;
extern const om_obj_type_t om_type_NotImplementedError;
extern const om_obj_type_t om_type_OSError;
extern const om_obj_type_t om_type_TimeoutError;
extern const om_obj_type_t om_type_ConnectionError;
extern const om_obj_type_t om_type_BrokenPipeError;
extern const om_obj_type_t om_type_OverflowError;
extern const om_obj_type_t om_type_RuntimeError;
extern const om_obj_type_t om_type_StopAsyncIteration;
extern const om_obj_type_t om_type_StopIteration;
extern const om_obj_type_t om_type_SyntaxError;
extern const om_obj_type_t om_type_SystemExit;
extern const om_obj_type_t om_type_TypeError;
extern const om_obj_type_t om_type_UnicodeError;
extern const om_obj_type_t om_type_ValueError;
extern const om_obj_type_t om_type_ZeroDivisionError;
extern const om_obj_type_t om_type_Warning;
extern const om_obj_type_t om_type_FutureWarning;
extern const om_obj_type_t om_type_traceback;

// One shared const object, so code that reaches it through a pointer must never write to it.
extern const om_obj_traceback_t om_const_empty_traceback_obj;

// ---- Exception objects --------------------------------------------------------
om_obj_t om_obj_exception_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const om_obj_t *args);
om_obj_t om_obj_new_exception(const om_obj_type_t *type);
om_obj_t om_obj_new_exception_args(const om_obj_type_t *type, size_t n_args, const om_obj_t *args);
om_obj_t om_obj_new_exception_arg1(const om_obj_type_t *type, om_obj_t arg);
om_obj_t om_obj_new_exception_msg(const om_obj_type_t *type, om_rom_error_text_t msg);
// The arguments after fmt pass through C varargs, which carry no type information. Each one must
// have the type its conversion in fmt expects, after the usual promotions: a size_t passed where
// an int is expected is undefined behaviour.
om_obj_t om_obj_new_exception_msg_varg(const om_obj_type_t *type, om_rom_error_text_t fmt, ...);
// Takes an already started va_list, so variadic wrappers can forward their arguments. The caller
// still owns the list: it calls va_end itself and does not read further arguments from it after
// this call.
om_obj_t om_obj_new_exception_msg_vlist(const om_obj_type_t *type, om_rom_error_text_t fmt, va_list args);
// Fills in an exception object supplied by the caller and returns nothing, unlike the
// om_obj_new_exception family, which hands back an object.
void om_obj_exception_initialize0(om_obj_exception_t *exc, const om_obj_type_t *type);
void om_obj_exception_clear_traceback(om_obj_t self_in);
void om_obj_exception_add_traceback(om_obj_t self_in, qstr file, size_t line, qstr block);
// Both results come back through the pointers: the count in n and the array in values.
void om_obj_exception_get_traceback(om_obj_t self_in, size_t *n, size_t **values);
bool om_obj_is_exception_type(om_obj_t self_in);
bool om_obj_is_exception_instance(om_obj_t self_in);
bool om_obj_is_native_exception_instance(om_obj_t self_in);
bool om_obj_exception_match(om_obj_t exc, const om_obj_type_t *exc_type);
om_obj_t om_obj_exception_get_value(om_obj_t self_in);
om_obj_exception_t *om_obj_exception_get_native(om_obj_t self_in);
void om_obj_print_exception(const om_print_t *print, om_obj_t exc);
void om_obj_print_exception_with_limit(const om_print_t *print, om_obj_t exc, int limit);

// ---- Raising ------------------------------------------------------------------
OM_NORETURN void om_raise_msg(const om_obj_type_t *exc_type, om_rom_error_text_t msg);
// Control leaves by a jump, so no statement after the call runs. Anything the caller must release
// or restore has to be dealt with before raising, or in a handler further out.
OM_NORETURN void om_raise_msg_varg(const om_obj_type_t *exc_type, om_rom_error_text_t fmt, ...);
OM_NORETURN void om_raise_msg_vlist(const om_obj_type_t *exc_type, om_rom_error_text_t fmt, va_list args);
// For text held as a plain C string, which the other message helpers do not accept because they
// take om_rom_error_text_t.
OM_NORETURN void om_raise_msg_str(const om_obj_type_t *exc_type, const char *msg);
OM_NORETURN void om_raise_ValueError(om_rom_error_text_t msg);
OM_NORETURN void om_raise_TypeError(om_rom_error_text_t msg);
OM_NORETURN void om_raise_AttributeError(om_rom_error_text_t msg);
OM_NORETURN void om_raise_RuntimeError(om_rom_error_text_t msg);
OM_NORETURN void om_raise_IndexError(om_rom_error_text_t msg);
OM_NORETURN void om_raise_NotImplementedError(om_rom_error_text_t msg);
OM_NORETURN void om_raise_OSError_msg(om_rom_error_text_t msg);
OM_NORETURN void om_raise_ValueError_varg(om_rom_error_text_t fmt, ...);
OM_NORETURN void om_raise_TypeError_varg(om_rom_error_text_t fmt, ...);
OM_NORETURN void om_raise_RuntimeError_varg(om_rom_error_text_t fmt, ...);
OM_NORETURN void om_raise_IndexError_varg(om_rom_error_text_t fmt, ...);
OM_NORETURN void om_raise_NotImplementedError_varg(om_rom_error_text_t fmt, ...);
OM_NORETURN void om_raise_OverflowError_varg(om_rom_error_text_t fmt, ...);
// Raises with an arbitrary object as the argument instead of message text.
OM_NORETURN void om_raise_type_arg(const om_obj_type_t *exc_type, om_obj_t arg);
// The trailing underscore is needed because errno is a macro in the C library; a parameter with
// the plain name would be expanded by the preprocessor.
OM_NORETURN void om_raise_OSError(int errno_);
OM_NORETURN void om_raise_OSError_errno_str(int errno_, om_obj_t str);
OM_NORETURN void om_raise_StopIteration(om_obj_t arg);
OM_NORETURN void om_raise_TypeError_int_conversion(om_const_obj_t arg);
OM_NORETURN void om_raise_ZeroDivisionError();
OM_NORETURN void om_raise_recursion_depth();
OM_NORETURN void om_sys_exit(om_obj_t code);

// ---- Start-up and pending work ----------------------------------------------------
void om_init();
void om_deinit();

// The values are separate modes, not bit flags: 2 shares no bit with 1, so compare with == instead
// of masking. C++ does not convert an int or bool to this enum implicitly, so callers have to name
// a mode.
enum om_handle_pending_behaviour_t {
    OM_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    OM_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    OM_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};
void om_handle_pending_internal(om_handle_pending_behaviour_t behaviour);
void om_sched_keyboard_interrupt();

// Native-stack depth check: raises when the stack is nearly used up.
void om_stack_ctrl_init();
void om_stack_set_top(void *top);
// The limit is an amount of stack, whereas om_stack_set_top takes an address.
void om_stack_set_limit(size_t limit);
size_t om_stack_usage();
void om_cstack_check();

// The Python stack: frames of bytecode calls, freed last-in first-out.
void om_pystack_init(void *start, void *end);
void *om_pystack_alloc(size_t n_bytes);
// No size is passed, so ptr has to be a pointer that om_pystack_alloc returned. If block A was
// allocated before block B, B must be freed first.
void om_pystack_free(void *ptr);
size_t om_pystack_usage();

// ---- Names, attributes, operators, calls ----------------------------------------
om_obj_t om_load_name(qstr qst);
om_obj_t om_load_global(qstr qst);
void om_store_name(qstr qst, om_obj_t obj);
void om_store_global(qstr qst, om_obj_t obj);
void om_delete_name(qstr qst);
void om_delete_global(qstr qst);
om_obj_t om_load_build_class();

// The result is written through dest. Its length is not passed, so the callee cannot check that
// the caller's array is large enough.
void om_load_method_maybe(om_obj_t base, qstr attr, om_obj_t *dest);
void om_load_method(om_obj_t base, qstr attr, om_obj_t *dest);
void om_load_method_protected(om_obj_t obj, qstr attr, om_obj_t *dest, bool catch_all_exc);
om_obj_t om_load_attr(om_obj_t base, qstr attr);
void om_store_attr(om_obj_t base, qstr attr, om_obj_t val);
void om_convert_member_lookup(om_obj_t self, const om_obj_type_t *type, om_obj_t member, om_obj_t *dest);

// One args array serves both counts and its length is not passed, so n_args and n_kw must agree
// with what the array really holds.
om_obj_t om_call_function_n_kw(om_obj_t fun_in, size_t n_args, size_t n_kw, const om_obj_t *args);
om_obj_t om_call_function_0(om_obj_t fun);
om_obj_t om_call_function_1(om_obj_t fun, om_obj_t arg);
om_obj_t om_call_function_2(om_obj_t fun, om_obj_t arg1, om_obj_t arg2);
// There is no parameter for the callable, so it has to travel inside args along with the
// arguments. An array built for om_call_function_n_kw therefore cannot be passed here unchanged.
om_obj_t om_call_method_n_kw(size_t n_args, size_t n_kw, const om_obj_t *args);
om_obj_t om_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const om_obj_t *args);
om_obj_t om_call_function_1_protected(om_obj_t fun, om_obj_t arg);
// Takes the method and self separately, so the caller need not build an array that has them in
// front of the arguments.
om_obj_t om_call_method_self_n_kw(om_obj_t meth, om_obj_t self, size_t n_args, size_t n_kw,
                                  const om_obj_t *args);

// The caller provides items with room for num objects.
void om_unpack_sequence(om_obj_t seq, size_t num, om_obj_t *items);
void om_unpack_ex(om_obj_t seq, size_t num, om_obj_t *items);
om_obj_t om_make_raise_obj(om_obj_t o);

om_obj_t om_import_name(qstr name, om_obj_t fromlist, om_obj_t level);
om_obj_t om_import_from(om_obj_t module, qstr name);
void om_import_all(om_obj_t module);

// Parses, compiles and runs the source of `lex` (an om_parse_input_kind_t) in
// the given name spaces; the previous ones come back even when it raises.
struct om_lexer_t;
// input_kind is a plain int, so this header need not declare om_parse_input_kind_t. The compiler
// will accept any integer here, so callers must take care to pass a real enumerator.
om_obj_t om_parse_compile_execute(om_lexer_t *lex, int input_kind, om_obj_dict_t *globals, om_obj_dict_t *locals);

// ---- Native function arguments ----------------------------------------------------
constexpr unsigned OM_ARG_BOOL = 1;
// The kinds are consecutive numbers, not bits: OM_ARG_OBJ (3) equals OM_ARG_BOOL | OM_ARG_INT.
// Compare the masked value with ==, since testing single bits would mistake an object for a bool
// or an int.
constexpr unsigned OM_ARG_INT = 2;
constexpr unsigned OM_ARG_OBJ = 3;
// The kind sits in the low byte and the modifiers start above it, so they combine freely. For
// example OM_ARG_REQUIRED | OM_ARG_INT is 0x102, and masking with 0xff gives back 2.
constexpr unsigned OM_ARG_KIND_MASK = 0xff;
constexpr unsigned OM_ARG_REQUIRED = 0x100;
constexpr unsigned OM_ARG_KW_ONLY = 0x200;

// The union carries no tag; the kind in om_arg_t::flags tells which member is meant. A brace
// initialiser without a member name sets u_bool, the first member, so other kinds must name
// theirs, as in {.u_int = 5}.
union om_arg_val_t {
    bool u_bool;
    om_int_t u_int;
    om_obj_t u_obj;
    om_rom_obj_t u_rom_obj;
};

// Describes one accepted argument. Both 16-bit fields limit their contents: qst can hold
// identifiers up to 65535, and a new flag must fit below 0x10000.
struct om_arg_t {
    uint16_t qst;
    uint16_t flags;
    om_arg_val_t defval;
};

void om_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
// The first two counts describe the actual call and the next two are the limits. All four are
// size_t, so swapping them compiles silently. The limits and takes_kw are packed into one 32-bit
// word, the form om_arg_check_num_sig expects.
inline void om_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max,
                             bool takes_kw) {
    om_arg_check_num_sig(n_args, n_kw, om_fun_sig(n_args_min, n_args_max, takes_kw));
}
// out_vals has no length of its own, so the caller supplies n_allowed slots. Here keywords arrive
// as a map, while om_arg_parse_all_kw_array takes positional and keyword arguments in a single
// array.
void om_arg_parse_all(size_t n_pos, const om_obj_t *pos, om_map_t *kws, size_t n_allowed,
                      const om_arg_t *allowed, om_arg_val_t *out_vals);
void om_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const om_obj_t *args, size_t n_allowed,
                               const om_arg_t *allowed, om_arg_val_t *out_vals);
OM_NORETURN void om_arg_error_invalid(qstr arg_name);
OM_NORETURN void om_arg_error_unimpl_kw();
// The validators return a value, so a check can stand inside an assignment or another call.
om_int_t om_arg_validate_int_min(om_int_t i, om_int_t min, qstr arg_name);
om_int_t om_arg_validate_int_range(om_int_t i, om_int_t min, om_int_t max, qstr arg_name);
om_int_t om_arg_validate_length_min(om_int_t length, om_int_t min, qstr arg_name);
om_int_t om_arg_validate_length(om_int_t length, om_int_t required_length, qstr arg_name);
om_int_t om_arg_validate_index_range(om_int_t index, om_int_t min, om_int_t max, qstr arg_name);
om_obj_t om_arg_validate_type(om_obj_t obj, const om_obj_type_t *type, qstr arg_name);
om_obj_t om_arg_validate_type_or_none(om_obj_t obj, const om_obj_type_t *type, qstr arg_name);
om_int_t om_arg_validate_type_int(om_obj_t obj, qstr arg_name);
om_float_t om_arg_validate_type_float(om_obj_t obj, qstr arg_name);
// Unlike om_arg_validate_type_float, this one takes a fallback value for a null float_in, which
// suits optional arguments.
om_float_t om_arg_validate_obj_float_non_negative(om_obj_t float_in, om_float_t default_for_null,
                                                  qstr arg_name);
