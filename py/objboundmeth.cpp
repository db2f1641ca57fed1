// py/objboundmeth.cpp: bound methods (a function with its self) and checked
// functions (a native method taken from its class, which checks the type of
// its first argument).
#include "py/objfun.h"
#include "py/print.h"
#include "py/runtime.h"

// Calling a bound method puts the stored self ahead of the caller's arguments, while a checked
// function passes its arguments on unchanged once the first has the right type. Printing,
// attribute loads, hashing and comparison of a bound method all work from its stored pair,
// function and self. Hash and equality must keep using the same two words, so that equal bound
// methods hash alike.
static om_obj_t bound_meth_call(om_obj_t self_in, size_t n_args, size_t n_kw, const om_obj_t *args) {
    auto *self = om_obj_to_ptr<om_obj_bound_meth_t>(self_in);
    return om_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static void bound_meth_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    auto *self = om_obj_to_ptr<om_obj_bound_meth_t>(self_in);
    om_printf(print, "<bound_method %p ", self_in);
    om_obj_print_helper(print, self->self, PRINT_REPR);
    om_print_str(print, ".");
    om_obj_print_helper(print, self->meth, PRINT_REPR);
    om_print_str(print, ">");
}

static void bound_meth_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    // Only a request that arrives with dest[0] empty is a lookup; any other returns with dest
    // untouched, so nothing is written through to the function.
    if (dest[0] != OM_NO_OBJ) {
        return;
    }
    // Attributes of a bound method are those of its function.
    om_load_method_maybe(om_obj_to_ptr<om_obj_bound_meth_t>(self_in)->meth, attr, dest);
}

static om_obj_t bound_meth_unary_op(om_unary_op_t op, om_obj_t self_in) {
    auto *self = om_obj_to_ptr<om_obj_bound_meth_t>(self_in);
    if (op == OM_UNARY_OP_HASH) {
        // The xor mixes both words, and the shift makes room for a low bit that is always set:
        // words 0x1000 and 0x2008 give 0x3008, then 0x6011.
        return om_obj_from_word(((om_obj_word(self->meth) ^ om_obj_word(self->self)) << 1) | 1);
    }
    return OM_NO_OBJ;
}

static om_obj_t bound_meth_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in) {
    if (op != OM_BINARY_OP_EQUAL || !om_obj_is_type(rhs_in, om_obj_get_type(lhs_in))) {
        return OM_NO_OBJ;
    }
    auto *lhs = om_obj_to_ptr<om_obj_bound_meth_t>(lhs_in);
    auto *rhs = om_obj_to_ptr<om_obj_bound_meth_t>(rhs_in);
    // Both parts are compared by identity, since each bind allocates a new record; methods bound
    // to two equal but distinct objects differ.
    return om_obj_new_bool(lhs->meth == rhs->meth && lhs->self == rhs->self);
}

OM_DEFINE_TYPE(om_type_bound_meth, OM_QSTR_bound_method, 0, om_slot_print(bound_meth_print),
               om_slot_call(bound_meth_call), om_slot_attr(bound_meth_attr), om_slot_unary_op(bound_meth_unary_op),
               om_slot_binary_op(bound_meth_binary_op));

om_obj_t om_obj_new_bound_meth(om_obj_t meth, om_obj_t self) {
    auto *o = om_obj_malloc<om_obj_bound_meth_t>(&om_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return o;
}

struct om_obj_checked_fun_t {
    om_obj_base_t base;
    const om_obj_type_t *type;
    om_obj_t fun;
};

static om_obj_t checked_fun_call(om_obj_t self_in, size_t n_args, size_t n_kw, const om_obj_t *args) {
    auto *self = om_obj_to_ptr<om_obj_checked_fun_t>(self_in);
    // The match is exact, with no walk up to parent types: True is refused where int is required.
    // With no positional arguments, args[0] is not read and the call goes on to the wrapped
    // function.
    if (n_args > 0 && om_obj_get_type(args[0]) != self->type) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), OM_QSTR_self,
                                static_cast<qstr>(self->type->name), om_obj_get_type_qstr(args[0]));
    }
    return om_call_function_n_kw(self->fun, n_args, n_kw, args);
}

OM_DEFINE_TYPE(om_type_checked_fun, OM_QSTR_function, OM_TYPE_FLAG_METHOD_BINDS, om_slot_call(checked_fun_call));
