// py/objfun.cpp: native (built-in) functions of fixed arity 0..3 and of
// variable arity with an optional keyword map.
#include "py/runtime.h"

// Calls native functions through the function pointer kept in the function object. Each handler
// checks the argument counts before it touches args, so a fixed-arity target receives exactly the
// values it takes and no keywords. The variable-arity handler checks against a packed signature
// instead, whose low bit also picks the target's calling form. The type objects share one name and
// one set of flags and differ in their handler.
static om_obj_t fun_builtin_0_call(om_obj_t self_in, size_t n_args, size_t n_kw, const om_obj_t *) {
    om_arg_check_num(n_args, n_kw, 0, 0, false);
    return om_obj_to_ptr<om_obj_fun_builtin_fixed_t>(self_in)->fun._0();
}

static om_obj_t fun_builtin_1_call(om_obj_t self_in, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 1, 1, false);
    return om_obj_to_ptr<om_obj_fun_builtin_fixed_t>(self_in)->fun._1(args[0]);
}

static om_obj_t fun_builtin_2_call(om_obj_t self_in, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 2, 2, false);
    return om_obj_to_ptr<om_obj_fun_builtin_fixed_t>(self_in)->fun._2(args[0], args[1]);
}

static om_obj_t fun_builtin_3_call(om_obj_t self_in, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 3, 3, false);
    return om_obj_to_ptr<om_obj_fun_builtin_fixed_t>(self_in)->fun._3(args[0], args[1], args[2]);
}

static om_obj_t fun_builtin_var_call(om_obj_t self_in, size_t n_args, size_t n_kw, const om_obj_t *args) {
    auto *self = om_obj_to_ptr<om_obj_fun_builtin_var_t>(self_in);
    om_arg_check_num_sig(n_args, n_kw, self->sig);
    if (self->sig & 1) {
        // The keyword pairs after the positional values, viewed as a map in place.
        om_map_t kw_args;
        // n_kw counts pairs: with n_args = 2 and n_kw = 1, args[2] is the key and args[3] the
        // value. The map borrows the caller's array, so it must not outlive this call.
        om_map_init_fixed_table(&kw_args, n_kw, args + n_args);
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

constexpr uint16_t FUN_BUILTIN_FLAGS = OM_TYPE_FLAG_METHOD_BINDS | OM_TYPE_FLAG_NATIVE_FUN;

OM_DEFINE_TYPE(om_type_fun_builtin_0, OM_QSTR_function, FUN_BUILTIN_FLAGS, om_slot_call(fun_builtin_0_call));
OM_DEFINE_TYPE(om_type_fun_builtin_1, OM_QSTR_function, FUN_BUILTIN_FLAGS, om_slot_call(fun_builtin_1_call));
OM_DEFINE_TYPE(om_type_fun_builtin_2, OM_QSTR_function, FUN_BUILTIN_FLAGS, om_slot_call(fun_builtin_2_call));
OM_DEFINE_TYPE(om_type_fun_builtin_3, OM_QSTR_function, FUN_BUILTIN_FLAGS, om_slot_call(fun_builtin_3_call));
OM_DEFINE_TYPE(om_type_fun_builtin_var, OM_QSTR_function, FUN_BUILTIN_FLAGS, om_slot_call(fun_builtin_var_call));
