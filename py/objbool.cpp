// py/objbool.cpp: bool. False and True are immediate words; their operators
// work on the small ints 0 and 1, so True + True is 2.
#include "py/print.h"
#include "py/runtime.h"

static om_obj_t bool_as_int(om_obj_t o) { return om_obj_new_small_int(o == OM_TRUE ? 1 : 0); }

static void bool_print(const om_print_t *print, om_obj_t self, om_print_kind_t kind) {
    bool value = self == OM_TRUE;
    if (kind == PRINT_JSON) {
        om_print_str(print, value ? "true" : "false");
    } else {
        om_print_str(print, value ? "True" : "False");
    }
}

static om_obj_t bool_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 0, 1, false);
    return n_args == 0 ? OM_FALSE : om_obj_new_bool(om_obj_is_true(args[0]));
}

static om_obj_t bool_unary_op(om_unary_op_t op, om_obj_t o) {
    if (op == OM_UNARY_OP_LEN) {
        return OM_NO_OBJ;
    }
    return om_unary_op(op, bool_as_int(o));
}

static om_obj_t bool_binary_op(om_binary_op_t op, om_obj_t lhs, om_obj_t rhs) {
    return om_binary_op(op, bool_as_int(lhs), rhs);
}

// int is the parent, so that True is an instance of int.
OM_DEFINE_TYPE(om_type_bool, OM_QSTR_bool, OM_TYPE_FLAG_EQ_ANY_TYPE | OM_TYPE_FLAG_JSON,
               om_slot_make_new(bool_make_new), om_slot_print(bool_print), om_slot_unary_op(bool_unary_op),
               om_slot_binary_op(bool_binary_op), om_slot_parent(&om_type_int));
