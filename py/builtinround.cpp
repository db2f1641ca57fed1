// py/builtinround.cpp: the built-in round(x[, n]). Integers round in integer
// arithmetic (through the generic operators, so small and heap integers
// alike), half to even; anything else as a float (py/objfloat).
#include "py/builtin.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/runtime.h"

// x rounded to a multiple of 10^-n (n < 0), ties to the even multiple.
static om_obj_t round_integer(om_obj_t x, om_int_t n) {
    om_obj_t m = om_binary_op(OM_BINARY_OP_POWER, om_obj_new_small_int(10), om_obj_new_int(-n));
    om_obj_t half = om_binary_op(OM_BINARY_OP_FLOOR_DIVIDE, m, om_obj_new_small_int(2));
    om_obj_t r = om_binary_op(OM_BINARY_OP_MODULO, x, m);  // 0 <= r < m
    om_obj_t down = om_binary_op(OM_BINARY_OP_SUBTRACT, x, r);
    if (om_binary_op(OM_BINARY_OP_MORE, half, r) == OM_TRUE) {
        return down;
    }
    if (om_obj_equal(r, half)) {
        om_obj_t q = om_binary_op(OM_BINARY_OP_FLOOR_DIVIDE, x, m);
        if (om_obj_equal(om_binary_op(OM_BINARY_OP_AND, q, om_obj_new_small_int(1)), om_obj_new_small_int(0))) {
            return down;
        }
    }
    return om_binary_op(OM_BINARY_OP_ADD, down, m);
}

static om_obj_t builtin_round(size_t n_args, const om_obj_t *args) {
    om_obj_t x = args[0];
    bool has_digits = n_args == 2 && args[1] != OM_NONE;
    if (om_obj_is_small_int(x) || om_obj_is_type(x, &om_type_int)) {
        if (!has_digits) {
            return x;
        }
        om_int_t n = om_obj_get_int(args[1]);
        return n >= 0 ? x : round_integer(x, n);
    }
    om_float_t value = om_obj_get_float(x);
    if (!has_digits) {
        return om_obj_float_round(value);
    }
    return om_obj_float_round_digits(value, om_obj_get_int(args[1]));
}

constinit const om_obj_fun_builtin_var_t om_builtin_round_obj = om_fun_var(1, 2, builtin_round);
