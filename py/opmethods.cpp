// py/opmethods.cpp: operators and protocols of user-class instances mapped
// onto special methods: unary and binary operators, subscripts, iteration,
// calls and buffers. Each handler looks its method up through the class with
// the slot it serves; OM_MARKER_OBJ from that lookup means a native base
// implements the operation, which is then applied to the native sub-object.
// An answer of OM_NO_OBJ means "not supported" and lets the generic code
// fall back (plain form of an in-place operator, reflected operator, ...).
// Also the shared method objects __getitem__, __setitem__, __delitem__ and
// __contains__ that native types put into their dictionaries.
#include "py/objtype.h"
#include "py/runtime.h"

static void lookup_special(om_obj_t self_in, qstr name, om_type_slot_kind_t slot, om_obj_t *dest) {
    om_class_lookup_t lookup = {self_in, name, slot, false, dest};
    om_obj_class_lookup(&lookup, om_obj_get_type(self_in));
}

// The native sub-object, refusing the placeholder.
static om_obj_t native_sub(om_obj_t self_in) {
    om_obj_t sub = om_obj_to_ptr<om_obj_instance_t>(self_in)->subobj[0];
    om_obj_assert_native_inited(sub);
    return sub;
}

// Calls a found method with the given arguments after its self, if any.
static om_obj_t call_method(om_obj_t *method, size_t n_args, const om_obj_t *args) {
    om_obj_t call[4] = {method[0], method[1], n_args > 0 ? args[0] : OM_NO_OBJ, n_args > 1 ? args[1] : OM_NO_OBJ};
    return om_call_method_n_kw(n_args, 0, call);
}

// ---- Unary operators ---------------------------------------------------------------

static bool is_integer(om_obj_t o) {
    return om_obj_is_small_int(o) || om_obj_is_bool(o) || om_obj_is_type(o, &om_type_int);
}

// Checks and converts what the special method of op returned.
static om_obj_t unary_result(om_unary_op_t op, om_obj_t result) {
    switch (op) {
        case OM_UNARY_OP_HASH:
            return om_obj_new_small_int(om_obj_get_int_truncated(result));
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(om_obj_is_true(result));
        case OM_UNARY_OP_LEN: {
            om_int_t len = om_obj_get_int(result);
            if (len < 0) {
                om_raise_ValueError(OM_ERROR_TEXT("__len__() should return >= 0"));
            }
            return om_obj_new_small_int(len);
        }
        case OM_UNARY_OP_INT_MAYBE:
            if (!is_integer(result)) {
                om_raise_TypeError(nullptr);
            }
            return result;
        case OM_UNARY_OP_FLOAT_MAYBE:
            if (!om_obj_is_float(result)) {
                om_raise_TypeError(nullptr);
            }
            return result;
        case OM_UNARY_OP_COMPLEX_MAYBE:
            if (!om_obj_is_type(result, &om_type_complex)) {
                om_raise_TypeError(nullptr);
            }
            return result;
        default:
            return result;
    }
}

// No __hash__: hashed by address, unless the class defines __eq__ (then
// equal objects could hash differently, so it is unhashable).
static om_obj_t default_hash(om_obj_t self_in) {
    const om_obj_type_t *found_in;
    if (om_obj_class_find(om_obj_get_type(self_in), OM_QSTR___eq__, &found_in) != OM_NO_OBJ) {
        return OM_NO_OBJ;
    }
    return om_obj_from_word((om_obj_word(self_in) << 1) | 1);
}

om_obj_t om_obj_instance_unary_op(om_unary_op_t op, om_obj_t self_in) {
    qstr name = om_unary_op_method_name[op];
    if (name == OM_QSTRnull) {
        return OM_NO_OBJ;
    }
    om_obj_t method[2];
    lookup_special(self_in, name, OM_SLOT_UNARY_OP, method);
    if (method[0] == OM_MARKER_OBJ) {
        om_obj_t sub = native_sub(self_in);
        return op == OM_UNARY_OP_LEN ? om_obj_len_maybe(sub) : om_unary_op(op, sub);
    }
    if (method[0] == OM_NO_OBJ) {
        return op == OM_UNARY_OP_HASH ? default_hash(self_in) : OM_NO_OBJ;
    }
    if (method[0] == OM_NONE && op == OM_UNARY_OP_HASH) {
        return OM_NO_OBJ;  // __hash__ = None: unhashable
    }
    return unary_result(op, call_method(method, 0, nullptr));
}

// ---- Binary operators --------------------------------------------------------------

static bool is_inplace(om_binary_op_t op) {
    return op >= OM_BINARY_OP_INPLACE_OR && op <= OM_BINARY_OP_INPLACE_POWER;
}

static bool is_reflected(om_binary_op_t op) {
    return op >= OM_BINARY_OP_REVERSE_OR && op <= OM_BINARY_OP_REVERSE_POWER;
}

// The native base's operator on the sub-object. An operand that is another
// instance over the same native type takes part by its own sub-object; a
// reflected operator is computed as the plain one with the operands swapped;
// an in-place operator that answers the sub-object answers the instance.
static om_obj_t native_binary_op(om_binary_op_t op, om_obj_t self_in, om_obj_t other) {
    om_obj_t sub = native_sub(self_in);
    om_obj_t other_sub = om_obj_cast_to_native_base(other, om_obj_get_type(sub));
    if (other_sub != nullptr && !om_obj_is_native_placeholder(other_sub)) {
        other = other_sub;
    }
    if (is_reflected(op)) {
        return om_binary_op(static_cast<om_binary_op_t>(op - (OM_BINARY_OP_REVERSE_OR - OM_BINARY_OP_OR)), other,
                            sub);
    }
    om_obj_t result = om_binary_op(op, sub, other);
    return is_inplace(op) && result == sub ? self_in : result;
}

om_obj_t om_obj_instance_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in) {
    qstr name = om_binary_op_method_name[op];
    if (name == OM_QSTRnull) {
        return OM_NO_OBJ;
    }
    om_obj_t method[2];
    lookup_special(lhs_in, name, OM_SLOT_BINARY_OP, method);
    if (method[0] == OM_MARKER_OBJ) {
        return native_binary_op(op, lhs_in, rhs_in);
    }
    if (method[0] == OM_NO_OBJ) {
        return OM_NO_OBJ;
    }
    om_obj_t result = call_method(method, 1, &rhs_in);
    if (result == OM_CONST_NOTIMPLEMENTED) {
        return OM_NO_OBJ;
    }
    return op == OM_BINARY_OP_CONTAINS ? om_obj_new_bool(om_obj_is_true(result)) : result;
}

// ---- Subscripts, iteration, calls, buffers ------------------------------------------------

om_obj_t om_obj_instance_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    qstr name = value == OM_MARKER_OBJ ? OM_QSTR___getitem__ : value == OM_NO_OBJ ? OM_QSTR___delitem__
                                                                                    : OM_QSTR___setitem__;
    om_obj_t method[2];
    lookup_special(self_in, name, OM_SLOT_SUBSCR, method);
    if (method[0] == OM_MARKER_OBJ) {
        om_obj_t sub = native_sub(self_in);
        om_subscr_fun_t subscr = om_type_subscr(om_obj_get_type(sub));
        return subscr == nullptr ? OM_NO_OBJ : subscr(sub, index, value);
    }
    if (method[0] == OM_NO_OBJ) {
        return OM_NO_OBJ;
    }
    if (value == OM_MARKER_OBJ) {
        return call_method(method, 1, &index);
    }
    om_obj_t args[2] = {index, value};
    call_method(method, value == OM_NO_OBJ ? 1 : 2, args);
    return OM_NONE;
}

om_obj_t om_obj_instance_getiter(om_obj_t self_in, om_obj_iter_buf_t *iter_buf) {
    om_obj_t method[2];
    lookup_special(self_in, OM_QSTR___iter__, OM_SLOT_ITER, method);
    if (method[0] == OM_MARKER_OBJ) {
        return om_getiter(native_sub(self_in), iter_buf);
    }
    if (method[0] == OM_NO_OBJ) {
        return OM_NO_OBJ;  // om_getiter tries __getitem__ next
    }
    return call_method(method, 0, nullptr);
}

om_obj_t om_obj_instance_call(om_obj_t self_in, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_obj_t method[2];
    lookup_special(self_in, OM_QSTR___call__, OM_SLOT_CALL, method);
    if (method[0] == OM_MARKER_OBJ) {
        return om_call_function_n_kw(native_sub(self_in), n_args, n_kw, args);
    }
    if (method[0] == OM_NO_OBJ) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("'%q' object isn't callable"), om_obj_get_type_qstr(self_in));
    }
    if (method[1] == OM_NO_OBJ) {
        return om_call_function_n_kw(method[0], n_args, n_kw, args);
    }
    return om_call_method_self_n_kw(method[0], method[1], n_args, n_kw, args);
}

bool om_obj_instance_is_callable(om_obj_t self_in) {
    om_obj_t method[2];
    lookup_special(self_in, OM_QSTR___call__, OM_SLOT_CALL, method);
    if (method[0] == OM_MARKER_OBJ) {
        return om_obj_is_callable(native_sub(self_in));
    }
    return method[0] != OM_NO_OBJ;
}

int om_obj_instance_get_buffer(om_obj_t self_in, om_buffer_info_t *bufinfo, unsigned flags) {
    const om_obj_type_t *native_base = nullptr;
    if (om_type_count_native_bases(om_obj_get_type(self_in), &native_base) == 0) {
        return 1;
    }
    return om_get_buffer(native_sub(self_in), bufinfo, flags & OM_BUFFER_RW) ? 0 : 1;
}

// ---- Shared method objects of native types ---------------------------------------------

static om_obj_t op_getitem(om_obj_t self_in, om_obj_t index) { return om_obj_subscr(self_in, index, OM_MARKER_OBJ); }
constinit const om_obj_fun_builtin_fixed_t om_op_getitem_obj = om_fun_2(op_getitem);

static om_obj_t op_setitem(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    return om_obj_subscr(self_in, index, value);
}
constinit const om_obj_fun_builtin_fixed_t om_op_setitem_obj = om_fun_3(op_setitem);

static om_obj_t op_delitem(om_obj_t self_in, om_obj_t index) { return om_obj_subscr(self_in, index, OM_NO_OBJ); }
constinit const om_obj_fun_builtin_fixed_t om_op_delitem_obj = om_fun_2(op_delitem);

static om_obj_t op_contains(om_obj_t self_in, om_obj_t item) {
    return om_binary_op(OM_BINARY_OP_CONTAINS, self_in, item);
}
constinit const om_obj_fun_builtin_fixed_t om_op_contains_obj = om_fun_2(op_contains);
