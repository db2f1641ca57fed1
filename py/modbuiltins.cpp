// py/modbuiltins.cpp: the builtins module: the last scope of every name
// lookup. Its dictionary is a fixed table, searched in order.
#include "py/builtin.h"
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

static constinit const om_rom_map_elem_t builtins_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_builtins)},
    // Types.
    {om_rom_qstr(OM_QSTR_bool), om_rom_ptr(&om_type_bool)},
    {om_rom_qstr(OM_QSTR_bytes), om_rom_ptr(&om_type_bytes)},
    {om_rom_qstr(OM_QSTR_dict), om_rom_ptr(&om_type_dict)},
    {om_rom_qstr(OM_QSTR_float), om_rom_ptr(&om_type_float)},
    {om_rom_qstr(OM_QSTR_int), om_rom_ptr(&om_type_int)},
    {om_rom_qstr(OM_QSTR_list), om_rom_ptr(&om_type_list)},
    {om_rom_qstr(OM_QSTR_object), om_rom_ptr(&om_type_object)},
    {om_rom_qstr(OM_QSTR_property), om_rom_ptr(&om_type_property)},
    {om_rom_qstr(OM_QSTR_str), om_rom_ptr(&om_type_str)},
    {om_rom_qstr(OM_QSTR_tuple), om_rom_ptr(&om_type_tuple)},
    {om_rom_qstr(OM_QSTR_type), om_rom_ptr(&om_type_type)},
    {om_rom_qstr(OM_QSTR_classmethod), om_rom_ptr(&om_type_classmethod)},
    {om_rom_qstr(OM_QSTR_staticmethod), om_rom_ptr(&om_type_staticmethod)},
    // Constants.
    {om_rom_qstr(OM_QSTR_Ellipsis), om_rom_ptr(&om_const_ellipsis_obj)},
    {om_rom_qstr(OM_QSTR_NotImplemented), om_rom_ptr(&om_const_notimplemented_obj)},
    // Functions.
    {om_rom_qstr(OM_QSTR_next), om_rom_ptr(&om_builtin_next_obj)},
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
