// py/runtime.cpp: interpreter start-up, pending asynchronous exceptions, name
// spaces, attribute lookup and member conversion, operator dispatch with the
// small-int fast paths, calls, iteration and unpacking.
#include <cstring>

#include "py/builtin.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/gc.h"
#include "py/objgenerator.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vm.h"
#include "ports/zephyr/common_hal_mcu.h"
#include "supervisor/background_callback.h"


// The float and complex operators with a machine-float left operand.
om_obj_t om_obj_float_binary_op(om_binary_op_t op, om_float_t lhs_val, om_obj_t rhs_in);
om_obj_t om_obj_complex_binary_op(om_binary_op_t op, om_float_t lhs_real, om_float_t lhs_imag, om_obj_t rhs_in);
extern const om_obj_type_t om_type_complex;

// Indexed by om_unary_op_t to name the operator in om_unary_op's TypeError, so the order must
// follow that enum. OM_QSTRnull marks operators without a method name.
const uint8_t om_unary_op_method_name[OM_UNARY_OP_NUM] = {
    OM_QSTR___pos__, OM_QSTR___neg__, OM_QSTR___invert__, OM_QSTRnull, OM_QSTR___bool__, OM_QSTR___len__,
    OM_QSTR___hash__, OM_QSTR___abs__, OM_QSTR___int__, OM_QSTR___float__, OM_QSTR___complex__, OM_QSTRnull,
};

// Indexed by om_binary_op_t, with the same duty to follow the enum's order. unsupported_types
// reads it for its message. The reflected names after __contains__ run in the same order as the
// plain ones from __or__ to __pow__.
const uint8_t om_binary_op_method_name[OM_BINARY_OP_NUM_RUNTIME] = {
    OM_QSTR___lt__,       OM_QSTR___gt__,       OM_QSTR___eq__,        OM_QSTR___le__,
    OM_QSTR___ge__,       OM_QSTR___ne__,       OM_QSTRnull,           OM_QSTRnull,
    OM_QSTRnull,          OM_QSTRnull,          OM_QSTRnull,           OM_QSTRnull,
    OM_QSTRnull,          OM_QSTRnull,          OM_QSTR___iadd__,      OM_QSTR___isub__,
    OM_QSTRnull,          OM_QSTRnull,          OM_QSTRnull,           OM_QSTRnull,
    OM_QSTRnull,          OM_QSTRnull,          OM_QSTR___or__,        OM_QSTR___xor__,
    OM_QSTR___and__,      OM_QSTR___lshift__,   OM_QSTR___rshift__,    OM_QSTR___add__,
    OM_QSTR___sub__,      OM_QSTR___mul__,      OM_QSTR___matmul__,    OM_QSTR___floordiv__,
    OM_QSTR___truediv__,  OM_QSTR___mod__,      OM_QSTR___pow__,       OM_QSTR___divmod__,
    OM_QSTR___contains__, OM_QSTR___ror__,      OM_QSTR___rxor__,      OM_QSTR___rand__,
    OM_QSTR___rlshift__,  OM_QSTR___rrshift__,  OM_QSTR___radd__,      OM_QSTR___rsub__,
    OM_QSTR___rmul__,     OM_QSTR___rmatmul__,  OM_QSTR___rfloordiv__, OM_QSTR___rtruediv__,
    OM_QSTR___rmod__,     OM_QSTR___rpow__,
};
static_assert(OM_QSTR___xor__ < 256 && OM_QSTR___rpow__ < 256, "operator names must fit a byte");

// ---- Start-up ---------------------------------------------------------------------

void om_init() {
    // The string pool comes first, because the steps below store interned names in the dicts and
    // lists they set up.
    qstr_init();
    OM_STATE_THREAD(om_pending_exception) = OM_NO_OBJ;
    OM_STATE_THREAD(stop_iteration_arg) = OM_NO_OBJ;
    // Both exceptions live in the VM state from the start, so making one pending takes no
    // allocation, just a pointer store.
    om_obj_exception_initialize0(&OM_STATE_VM(om_kbd_exception), &om_type_KeyboardInterrupt);
    om_obj_exception_initialize0(&OM_STATE_VM(om_reload_exception), &om_type_ReloadException);
    OM_STATE_VM(om_optimise_value) = 0;
    om_obj_dict_init(&OM_STATE_VM(om_loaded_modules_dict), 3);
    om_obj_dict_init(&OM_STATE_VM(dict_main), 1);
    om_obj_dict_store(&OM_STATE_VM(dict_main), om_obj_new_qstr(OM_QSTR___name__), om_obj_new_qstr(OM_QSTR___main__));
    // At module level locals and globals are the same dict; om_load_name relies on comparing these
    // pointers to skip a second lookup.
    OM_STATE_THREAD(dict_locals) = &OM_STATE_VM(dict_main);
    OM_STATE_THREAD(dict_globals) = &OM_STATE_VM(dict_main);
    // Null means that no built-in has been overridden; the lookups of globals, __import__ and
    // __build_class__ test for it first.
    OM_STATE_VM(om_module_builtins_override_dict) = nullptr;
    om_obj_list_init(&OM_STATE_VM(om_sys_path_obj), 0);
    om_obj_list_append(&OM_STATE_VM(om_sys_path_obj), om_obj_new_qstr(OM_QSTR_));
    OM_STATE_VM(sys_mutable)[OM_SYS_MUTABLE_PATH] = &OM_STATE_VM(om_sys_path_obj);
    om_obj_list_init(&OM_STATE_VM(om_sys_argv_obj), 0);
    OM_STATE_VM(cwd_path) = nullptr;
}

void om_deinit() {}

// ---- Pending exceptions -------------------------------------------------------------

void om_handle_pending_internal(om_handle_pending_behaviour_t behaviour) {
    // A cheap test with interrupts still on, so the usual case of nothing pending costs one load
    // and compare. An exception that arrives just after it is picked up by the next call.
    if (behaviour == OM_HANDLE_PENDING_CALLBACKS_ONLY || OM_STATE_THREAD(om_pending_exception) == OM_NO_OBJ) {
        return;
    }
    // Reading and clearing must be one step as seen from an interrupt: an exception set between
    // the two would be wiped without having been raised.
    common_hal_mcu_disable_interrupts();
    om_obj_t exc = OM_STATE_THREAD(om_pending_exception);
    OM_STATE_THREAD(om_pending_exception) = OM_NO_OBJ;
    common_hal_mcu_enable_interrupts();
    // exc is tested again because the first test ran with interrupts enabled. A behaviour other
    // than callbacks-and-exceptions ends here with the pending exception dropped.
    if (exc != OM_NO_OBJ && behaviour == OM_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
        // The preallocated instances are reused: each raise starts a fresh
        // traceback and chain (done here, on the main thread, not in the
        // interrupt that made it pending).
        om_obj_exception_clear_traceback(exc);
        nlr_raise(exc);
    }
}

// Stores a pointer and nothing more, replacing whatever was pending. The raise happens later, when
// om_handle_pending_internal runs with exceptions enabled.
void om_sched_keyboard_interrupt() { OM_STATE_THREAD(om_pending_exception) = &OM_STATE_VM(om_kbd_exception); }

// ---- Names ------------------------------------------------------------------------

om_obj_t om_load_global(qstr qst) {
    // Searches the module's globals, then the override dict, then the built-in table, so a global
    // hides an override and an override hides the built-in.
    om_obj_t key = om_obj_new_qstr(qst);
    om_map_elem_t *elem = om_map_lookup(&OM_STATE_THREAD(dict_globals)->map, key, OM_MAP_LOOKUP);
    if (elem == nullptr && OM_STATE_VM(om_module_builtins_override_dict) != nullptr) {
        elem = om_map_lookup(&OM_STATE_VM(om_module_builtins_override_dict)->map, key, OM_MAP_LOOKUP);
    }
    if (elem == nullptr) {
        // The const_cast goes with OM_MAP_LOOKUP, which adds no entry; the table is constant and
        // must not be searched with a mode that inserts.
        elem = om_map_lookup(const_cast<om_map_t *>(&om_module_builtins_globals.map), key, OM_MAP_LOOKUP);
    }
    if (elem == nullptr) {
        om_raise_msg_varg(&om_type_NameError, OM_ERROR_TEXT("name '%q' isn't defined"), qst);
    }
    return elem->value;
}

om_obj_t om_load_name(qstr qst) {
    // At module level both pointers name one dict, and looking there twice would be wasted. In a
    // class body they differ, so the locals are tried before the globals.
    if (OM_STATE_THREAD(dict_locals) != OM_STATE_THREAD(dict_globals)) {
        om_map_elem_t *elem = om_map_lookup(&OM_STATE_THREAD(dict_locals)->map, om_obj_new_qstr(qst), OM_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return om_load_global(qst);
}

void om_store_name(qstr qst, om_obj_t obj) { om_obj_dict_store(OM_STATE_THREAD(dict_locals), om_obj_new_qstr(qst), obj); }

void om_store_global(qstr qst, om_obj_t obj) {
    om_obj_dict_store(OM_STATE_THREAD(dict_globals), om_obj_new_qstr(qst), obj);
}

// OM_NO_OBJ as the value turns the subscript operation into a delete; om_delete_global does the
// same on the globals.
void om_delete_name(qstr qst) { om_obj_subscr(OM_STATE_THREAD(dict_locals), om_obj_new_qstr(qst), OM_NO_OBJ); }

void om_delete_global(qstr qst) { om_obj_subscr(OM_STATE_THREAD(dict_globals), om_obj_new_qstr(qst), OM_NO_OBJ); }

// ---- Attributes -------------------------------------------------------------------

extern const om_obj_type_t om_type_property;
extern const om_obj_type_t om_type_staticmethod;
extern const om_obj_type_t om_type_classmethod;
extern const om_obj_type_t om_type_checked_fun;

// Pairs a native method with the class it was fetched from. om_convert_member_lookup makes one
// when such a method is read through its class, with no receiver at hand.
struct om_obj_checked_fun_t {
    om_obj_base_t base;
    const om_obj_type_t *type;
    om_obj_t fun;
};

// Turns a member found in a class dict into what a load should give: dest[0] gets the value or
// function and dest[1] the receiver to pass first. Several branches write only dest[0], so the
// caller must have set dest[1] to OM_NO_OBJ beforehand. self is OM_NO_OBJ when the lookup went
// through the class.
void om_convert_member_lookup(om_obj_t self, const om_obj_type_t *type, om_obj_t member, om_obj_t *dest) {
    const om_obj_type_t *member_type = om_obj_get_type(member);
    if (member_type->flags & OM_TYPE_FLAG_METHOD_BINDS) {
        if (member_type->flags & OM_TYPE_FLAG_NATIVE_FUN) {
            if (type->flags & OM_TYPE_FLAG_USER_CLASS) {
                // A native function stored in a user-defined class is handed out unbound: dest[1]
                // is left alone, so no receiver is added to the call.
                dest[0] = member;
            } else if (self == OM_NO_OBJ && type != &om_type_object) {
                // There is no receiver to bind, so the class is kept beside the function. Members
                // of object itself skip this and go out plain, with an empty dest[1].
                auto *checked = om_obj_malloc<om_obj_checked_fun_t>(&om_type_checked_fun);
                checked->type = type;
                checked->fun = member;
                dest[0] = checked;
            } else {
                dest[0] = member;
                dest[1] = self;
            }
        } else {
            // For a function that is not native, self may be OM_NO_OBJ; dest[1] then stays empty
            // and the result is the plain function.
            dest[0] = member;
            dest[1] = self;
        }
    } else if (member_type == &om_type_staticmethod) {
        // Without a receiver in dest[1] the wrapped function gets just the arguments written in
        // the call.
        dest[0] = om_obj_to_ptr<om_obj_static_class_method_t>(member)->fun;
    } else if (member_type == &om_type_classmethod) {
        dest[0] = om_obj_to_ptr<om_obj_static_class_method_t>(member)->fun;
        // Through the class the receiver is the class looked in.
        dest[1] = self == OM_NO_OBJ ? om_obj_from_ptr(type)
                  : om_obj_is_type(self, &om_type_type) ? self
                                                        : om_obj_from_ptr(om_obj_get_type(self));
    } else if (member_type == &om_type_property && self != OM_NO_OBJ &&
               !(type->flags & OM_TYPE_FLAG_USER_CLASS)) {
        // A property is read as an array of words: word 0 is the object's base, word 1 the getter,
        // word 2 the setter and word 3 the deleter. om_store_attr counts the last two from word 1.
        om_obj_t getter = om_obj_to_ptr<om_obj_t>(member)[1];
        if (getter == OM_NONE) {
            om_raise_AttributeError(OM_ERROR_TEXT("unreadable attribute"));
        }
        // The getter runs during the load, so reading an attribute can execute Python code and
        // raise.
        dest[0] = om_call_function_1(getter, self);
    } else {
        // Plain values end here, and so does a property looked up through its class or in a user
        // class, which is passed on as the property object.
        dest[0] = member;
    }
}


// Leaves dest[0] as OM_NO_OBJ when the attribute is missing, instead of raising. A filled dest[1]
// means a method with its receiver, which lets a call go ahead without creating a bound-method
// object. Handlers and getters run on the way may still raise.
void om_load_method_maybe(om_obj_t obj, qstr attr, om_obj_t *dest) {
    dest[0] = OM_NO_OBJ;
    dest[1] = OM_NO_OBJ;
    const om_obj_type_t *type = om_obj_get_type(obj);
    if (attr == OM_QSTR___class__) {
        dest[0] = om_obj_from_ptr(type);
        return;
    }
    // Types with a native iteration function are given a __next__ here: the built-in next with the
    // object as its receiver.
    if (attr == OM_QSTR___next__ && om_type_iter_kind(type) != OM_TYPE_ITER_GETITER) {
        dest[0] = om_obj_from_ptr(&om_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    om_attr_fun_t attr_fun = om_type_attr(type);
    if (attr_fun != nullptr) {
        attr_fun(obj, attr, dest);
        // An attribute handler has the last word unless it puts OM_MARKER_OBJ in dest[1], which
        // asks for the search to go on in the type's locals dict.
        if (dest[1] != OM_MARKER_OBJ) {
            return;
        }
        // The marker must go, or it would later be taken for a receiver and passed as the first
        // argument.
        dest[1] = OM_NO_OBJ;
    }
    om_obj_dict_t *locals = om_type_locals_dict(type);
    if (locals == nullptr) {
        return;
    }
    om_map_elem_t *elem = om_map_lookup(&locals->map, om_obj_new_qstr(attr), OM_MAP_LOOKUP);
    if (elem == nullptr) {
        return;
    }
    // A property on a type not flagged as having accessors is treated as missing, and its getter
    // is not run.
    if (om_obj_is_type(elem->value, &om_type_property) && !(type->flags & OM_TYPE_FLAG_HAS_ACCESSORS)) {
        return;
    }
    om_convert_member_lookup(obj, type, elem->value, dest);
}

void om_load_method(om_obj_t base, qstr attr, om_obj_t *dest) {
    om_load_method_maybe(base, attr, dest);
    if (dest[0] != OM_NO_OBJ) {
        return;
    }
    // For a class the message gives that class's own name, which says more than the type of the
    // object, "type".
    if (om_obj_is_type(base, &om_type_type)) {
        om_raise_msg_varg(&om_type_AttributeError, OM_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                          om_obj_to_ptr<om_obj_type_t>(base)->name, attr);
    }
    om_raise_msg_varg(&om_type_AttributeError, OM_ERROR_TEXT("'%s' object has no attribute '%q'"),
                      om_obj_get_type_str(base), attr);
}

void om_load_method_protected(om_obj_t obj, qstr attr, om_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    // nlr_push returns 0 when set up and comes back non-zero when something below raises. nlr_pop
    // must run before the normal return, since the buffer lives in this stack frame.
    if (nlr_push(&nlr) == 0) {
        om_load_method_maybe(obj, attr, dest);
        nlr_pop();
        return;
    }
    // Unless the caller wants everything caught, only AttributeError counts as "missing"; other
    // exceptions travel on to the next handler.
    if (!catch_all_exc && !om_obj_exception_match(static_cast<om_obj_t>(nlr.ret_val), &om_type_AttributeError)) {
        nlr_jump(nlr.ret_val);
    }
    // The lookup may have written to dest before it raised, so both words are reset to read as
    // "not found".
    dest[0] = OM_NO_OBJ;
    dest[1] = OM_NO_OBJ;
}

om_obj_t om_obj_new_bound_meth(om_obj_t meth, om_obj_t self);

om_obj_t om_load_attr(om_obj_t base, qstr attr) {
    om_obj_t dest[2];
    om_load_method(base, attr, dest);
    // An empty dest[1] means a plain value. Otherwise function and receiver are joined in a new
    // object, which code that calls at once avoids by using om_load_method.
    if (dest[1] == OM_NO_OBJ) {
        return dest[0];
    }
    return om_obj_new_bound_meth(dest[0], dest[1]);
}

void om_store_attr(om_obj_t base, qstr attr, om_obj_t value) {
    const om_obj_type_t *type = om_obj_get_type(base);
    om_attr_fun_t attr_fun = om_type_attr(type);
    if (attr_fun != nullptr) {
        // OM_MARKER_OBJ in dest[0] tells the handler that this is a store, or a delete when value
        // is OM_NO_OBJ. The handler reports success by setting dest[0] to OM_NO_OBJ; otherwise a
        // property in the locals dict gets its chance.
        om_obj_t dest[2] = {OM_MARKER_OBJ, value};
        attr_fun(base, attr, dest);
        if (dest[0] == OM_NO_OBJ) {
            return;
        }
    }
    om_obj_dict_t *locals = om_type_locals_dict(type);
    if (locals != nullptr && base != OM_NO_OBJ) {
        om_map_elem_t *elem = om_map_lookup(&locals->map, om_obj_new_qstr(attr), OM_MAP_LOOKUP);
        if (elem != nullptr && om_obj_is_type(elem->value, &om_type_property)) {
            om_obj_t *proxy = om_obj_to_ptr<om_obj_t>(elem->value) + 1;
            // proxy[1] is the setter and proxy[2] the deleter. None in the needed place means
            // read-only or not deletable, and falls through to the AttributeError below.
            if (value != OM_NO_OBJ && proxy[1] != OM_NONE) {
                om_call_function_2(proxy[1], base, value);
                return;
            }
            if (value == OM_NO_OBJ && proxy[2] != OM_NONE) {
                om_call_function_1(proxy[2], base);
                return;
            }
        }
    }
    om_raise_msg_varg(&om_type_AttributeError, OM_ERROR_TEXT("can't set attribute '%q'"), attr);
}

// ---- Unary operators --------------------------------------------------------------

om_obj_t om_unary_op(om_unary_op_t op, om_obj_t arg) {
    // Works for every type through om_obj_is_true, so no type's own operator function is asked for
    // "not" here.
    if (op == OM_UNARY_OP_NOT) {
        return om_obj_new_bool(!om_obj_is_true(arg));
    }
    if (om_obj_is_small_int(arg)) {
        om_int_t v = om_obj_small_int_value(arg);
        switch (op) {
            case OM_UNARY_OP_BOOL:
                return om_obj_new_bool(v != 0);
            case OM_UNARY_OP_POSITIVE:
            case OM_UNARY_OP_HASH:
            case OM_UNARY_OP_INT_MAYBE:
                return arg;
            case OM_UNARY_OP_INVERT:
                // Inverting cannot leave the small range: ~(-2**30) is 2**30 - 1, the largest
                // small int.
                return om_obj_new_small_int(~v);
            case OM_UNARY_OP_NEGATIVE:
                // Goes through om_obj_new_int because negating the smallest small int, -2**30,
                // gives 2**30, one past the largest. The absolute value below has the same edge.
                return om_obj_new_int(-v);
            case OM_UNARY_OP_ABS:
                return v >= 0 ? arg : om_obj_new_int(-v);
            default:
                break;
        }
    } else if (op == OM_UNARY_OP_HASH && om_obj_is_str(arg)) {
        return om_obj_new_small_int(static_cast<om_int_t>(om_obj_str_get_hash(arg)));
    } else {
        const om_obj_type_t *type = om_obj_get_type(arg);
        om_unary_op_fun_t fun = om_type_unary_op(type);
        // Applies only when the type has no unary function. One that exists but answers OM_NO_OBJ
        // for a hash makes the object unhashable, ending in the TypeError below.
        if (op == OM_UNARY_OP_HASH && fun == nullptr) {
            // No unary operator: the object hashes by its address.
            return om_obj_from_word((om_obj_word(arg) << 1) | 1);
        }
        if (fun != nullptr) {
            om_obj_t result = fun(op, arg);
            if (result != OM_NO_OBJ) {
                return result;
            }
        }
        // An object whose type gives no answer about its truth counts as true.
        if (op == OM_UNARY_OP_BOOL) {
            return OM_TRUE;
        }
    }
    // The MAYBE operators are questions, not demands: OM_NO_OBJ tells the caller that no
    // conversion exists and leaves the error to it.
    if (op == OM_UNARY_OP_INT_MAYBE || op == OM_UNARY_OP_FLOAT_MAYBE || op == OM_UNARY_OP_COMPLEX_MAYBE) {
        return OM_NO_OBJ;
    }
    om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("unsupported type for %q: '%s'"),
                      static_cast<qstr>(om_unary_op_method_name[op]), om_obj_get_type_str(arg));
}

// ---- Binary operators -------------------------------------------------------------

// Floor division and modulo of machine ints with Python's signs.
static om_int_t floor_div(om_int_t num, om_int_t denom) {
    // C++ division rounds toward zero, so a quotient with a remainder and operands of unlike sign
    // is one too high: -7 / 2 gives -3, corrected to -4. The caller must have excluded a zero
    // denom.
    om_int_t q = num / denom;
    if ((num % denom != 0) && ((num < 0) != (denom < 0))) {
        q--;
    }
    return q;
}

static om_int_t floor_mod(om_int_t num, om_int_t denom) {
    // The remainder takes the sign of denom: -7 % 2 is -1 in C++ and becomes 1, while 7 % -2 is 1
    // and becomes -1. This fits floor_div, as -4 * 2 + 1 is -7.
    om_int_t m = num % denom;
    if (m != 0 && ((m < 0) != (denom < 0))) {
        m += denom;
    }
    return m;
}

// Makes a big-int object of the left operand, so that the general integer code does the work where
// the fast path would overflow.
static om_obj_t big_binary_op(om_binary_op_t op, om_int_t lhs, om_obj_t rhs) {
    return om_obj_int_binary_op(op, om_obj_new_int_from_ll(lhs), rhs);
}

// Both operands small ints; OM_NO_OBJ for an operator ints do not have.
static om_obj_t small_int_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in) {
    om_int_t lhs = om_obj_small_int_value(lhs_in);
    om_int_t rhs = om_obj_small_int_value(rhs_in);
    switch (op) {
        case OM_BINARY_OP_LESS:
            return om_obj_new_bool(lhs < rhs);
        case OM_BINARY_OP_MORE:
            return om_obj_new_bool(lhs > rhs);
        case OM_BINARY_OP_LESS_EQUAL:
            return om_obj_new_bool(lhs <= rhs);
        case OM_BINARY_OP_MORE_EQUAL:
            return om_obj_new_bool(lhs >= rhs);
        case OM_BINARY_OP_OR:
        case OM_BINARY_OP_INPLACE_OR:
            // Bitwise or, xor and and of two small ints stay in the small range, so no range check
            // is needed.
            return om_obj_new_small_int(lhs | rhs);
        case OM_BINARY_OP_XOR:
        case OM_BINARY_OP_INPLACE_XOR:
            return om_obj_new_small_int(lhs ^ rhs);
        case OM_BINARY_OP_AND:
        case OM_BINARY_OP_INPLACE_AND:
            return om_obj_new_small_int(lhs & rhs);
        case OM_BINARY_OP_ADD:
        case OM_BINARY_OP_INPLACE_ADD:
            // Operands lie in -2**30 to 2**30 - 1, so sums and differences fit 32 bits;
            // om_obj_new_int then deals with a result outside the small range.
            return om_obj_new_int(lhs + rhs);
        case OM_BINARY_OP_SUBTRACT:
        case OM_BINARY_OP_INPLACE_SUBTRACT:
            return om_obj_new_int(lhs - rhs);
        case OM_BINARY_OP_LSHIFT:
        case OM_BINARY_OP_INPLACE_LSHIFT:
            if (rhs < 0) {
                om_raise_ValueError(OM_ERROR_TEXT("negative shift count"));
            }
            // From 31 on even -1 leaves the small range (MIN >> 31 rounds down to -1).
            if (rhs >= 31 || lhs > (OM_SMALL_INT_MAX >> rhs) || lhs < (OM_SMALL_INT_MIN >> rhs)) {
                // Comparing against the limit shifted right avoids overflowing in the test itself.
                // For a shift of 29 the upper limit is 1: 1 << 29 stays small, while 3 << 29 goes
                // to the big-int code.
                return big_binary_op(OM_BINARY_OP_LSHIFT, lhs, rhs_in);
            }
            // The shift is done unsigned because shifting a negative value left is not defined in
            // older C++. For -1 << 3 the bits become 0xFFFFFFF8, which converts back to -8.
            return om_obj_new_small_int(static_cast<om_int_t>(static_cast<uint32_t>(lhs) << rhs));
        case OM_BINARY_OP_RSHIFT:
        case OM_BINARY_OP_INPLACE_RSHIFT:
            if (rhs < 0) {
                om_raise_ValueError(OM_ERROR_TEXT("negative shift count"));
            }
            // Shifting by the word's width or more is undefined, so the count is held at 31. That
            // gives the right limit: 5 >> 100 is 0 and -5 >> 100 is -1.
            return om_obj_new_small_int(lhs >> (rhs > 31 ? 31 : rhs));
        case OM_BINARY_OP_MULTIPLY:
        case OM_BINARY_OP_INPLACE_MULTIPLY: {
            // The product has at most 2**60 in magnitude, so 64 bits hold it and the range can be
            // checked afterwards.
            long long product = static_cast<long long>(lhs) * rhs;
            if (product >= OM_SMALL_INT_MIN && product <= OM_SMALL_INT_MAX) {
                return om_obj_new_small_int(static_cast<om_int_t>(product));
            }
            return om_obj_new_int_from_ll(product);
        }
        case OM_BINARY_OP_FLOOR_DIVIDE:
        case OM_BINARY_OP_INPLACE_FLOOR_DIVIDE:
            if (rhs == 0) {
                om_raise_ZeroDivisionError();
            }
            // -2**30 // -1 leaves the small range.
            return om_obj_new_int(floor_div(lhs, rhs));
        case OM_BINARY_OP_MODULO:
        case OM_BINARY_OP_INPLACE_MODULO:
            if (rhs == 0) {
                om_raise_ZeroDivisionError();
            }
            // The result lies between zero and rhs, so it fits a small int without a check.
            return om_obj_new_small_int(floor_mod(lhs, rhs));
        case OM_BINARY_OP_TRUE_DIVIDE:
        case OM_BINARY_OP_INPLACE_TRUE_DIVIDE:
            if (rhs == 0) {
                om_raise_ZeroDivisionError();
            }
            return om_obj_new_float(static_cast<om_float_t>(lhs) / static_cast<om_float_t>(rhs));
        case OM_BINARY_OP_POWER:
        case OM_BINARY_OP_INPLACE_POWER: {
            if (rhs < 0) {
                return om_obj_float_binary_op(OM_BINARY_OP_POWER, static_cast<om_float_t>(lhs), rhs_in);
            }
            // Powers by repeated squaring: for 3**5 the bits of 5 take result to 3, base to 9 and
            // then 81, and result to 243. Both values are checked after each product, so the next
            // one fits 64 bits. On leaving the small range the work starts over from lhs as a big
            // int.
            long long result = 1;
            long long base = lhs;
            om_int_t exp = rhs;
            while (exp > 0) {
                if (exp & 1) {
                    result *= base;
                    if (result > OM_SMALL_INT_MAX || result < OM_SMALL_INT_MIN) {
                        return big_binary_op(OM_BINARY_OP_POWER, lhs, rhs_in);
                    }
                }
                exp >>= 1;
                // No squaring after the last bit: for 40000**1 the unused square, 1600000000,
                // would pass the small range and send a small result down the slow path.
                if (exp > 0) {
                    base *= base;
                    if (base > OM_SMALL_INT_MAX || base < OM_SMALL_INT_MIN) {
                        return big_binary_op(OM_BINARY_OP_POWER, lhs, rhs_in);
                    }
                }
            }
            return om_obj_new_small_int(static_cast<om_int_t>(result));
        }
        case OM_BINARY_OP_DIVMOD: {
            if (rhs == 0) {
                om_raise_ZeroDivisionError();
            }
            // Only the quotient can leave the small range, as with -2**30 and -1, so it alone goes
            // through om_obj_new_int. For -7 and 2 the pair is (-4, 1).
            om_obj_t items[2] = {om_obj_new_int(floor_div(lhs, rhs)), om_obj_new_small_int(floor_mod(lhs, rhs))};
            return om_obj_new_tuple(2, items);
        }
        default:
            return OM_NO_OBJ;
    }
}

OM_NORETURN static void unsupported_types(om_binary_op_t op, om_obj_t lhs, om_obj_t rhs) {
    om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("unsupported types for %q: '%q', '%q'"),
                      static_cast<qstr>(om_binary_op_method_name[op]), om_obj_get_type_qstr(lhs),
                      om_obj_get_type_qstr(rhs));
}

static bool exception_match_any(om_obj_t lhs, om_obj_t rhs) {
    if (om_obj_is_exception_type(rhs)) {
        return om_obj_exception_match(lhs, om_obj_to_ptr<om_obj_type_t>(rhs));
    }
    if (om_obj_is_type(rhs, &om_type_tuple)) {
        auto *tuple = om_obj_to_ptr<om_obj_tuple_t>(rhs);
        // Items are checked as they are reached, so one that is not an exception class raises
        // TypeError only if no earlier item matched. An empty tuple matches nothing.
        for (size_t i = 0; i < tuple->len; i++) {
            om_obj_t item = tuple->items[i];
            if (!om_obj_is_exception_type(item)) {
                unsupported_types(OM_BINARY_OP_EXCEPTION_MATCH, lhs, item);
            }
            if (om_obj_exception_match(lhs, om_obj_to_ptr<om_obj_type_t>(item))) {
                return true;
            }
        }
        return false;
    }
    unsupported_types(OM_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
}

// Tries the small-int fast paths, the left type's function, the plain form of an in-place
// operator, the right type with swapped or reflected operands, and iteration for "in", in that
// order. A type function answers OM_NO_OBJ to say it does not handle the pair, and the next way is
// tried.
om_obj_t om_binary_op(om_binary_op_t op, om_obj_t lhs, om_obj_t rhs) {
    switch (op) {
        case OM_BINARY_OP_EQUAL:
        case OM_BINARY_OP_NOT_EQUAL:
            return om_obj_equal_not_equal(op, lhs, rhs);
        case OM_BINARY_OP_IS:
            return om_obj_new_bool(lhs == rhs);
        case OM_BINARY_OP_EXCEPTION_MATCH:
            return om_obj_new_bool(exception_match_any(lhs, rhs));
        case OM_BINARY_OP_IN: {
            // "x in c" becomes "c contains x": from here on lhs is the container and rhs the value
            // sought, in the TypeError message as well.
            om_obj_t tmp = lhs;
            lhs = rhs;
            rhs = tmp;
            op = OM_BINARY_OP_CONTAINS;
            break;
        }
        default:
            break;
    }
    if (om_obj_is_small_int(lhs)) {
        // Small ints do not go on to the general dispatch: an operator the fast path lacks fails
        // at once, since the right operand, also an int, has nothing to add.
        if (om_obj_is_small_int(rhs)) {
            om_obj_t result = small_int_binary_op(op, lhs, rhs);
            if (result == OM_NO_OBJ) {
                unsupported_types(op, lhs, rhs);
            }
            return result;
        }
        if (om_obj_is_float(rhs)) {
            om_obj_t result = om_obj_float_binary_op(op, static_cast<om_float_t>(om_obj_small_int_value(lhs)), rhs);
            if (result == OM_NO_OBJ) {
                unsupported_types(op, lhs, rhs);
            }
            return result;
        }
        if (om_obj_is_type(rhs, &om_type_complex)) {
            om_obj_t result =
                om_obj_complex_binary_op(op, static_cast<om_float_t>(om_obj_small_int_value(lhs)), 0.0f, rhs);
            if (result == OM_NO_OBJ) {
                unsupported_types(op, lhs, rhs);
            }
            return result;
        }
    }
    om_binary_op_t first_op = op;
    om_binary_op_fun_t fun = om_type_binary_op(om_obj_get_type(lhs));
    if (fun != nullptr) {
        om_obj_t result = fun(op, lhs, rhs);
        if (result != OM_NO_OBJ) {
            return result;
        }
    }
    // "a += b" falls back to "a + b" when the left type has no in-place form. The plain operator
    // is found by adding a constant, so both groups must keep the same order in the enum. op stays
    // changed for the steps below.
    if (op >= OM_BINARY_OP_INPLACE_OR && op <= OM_BINARY_OP_INPLACE_POWER) {
        op = static_cast<om_binary_op_t>(op + (OM_BINARY_OP_OR - OM_BINARY_OP_INPLACE_OR));
        if (fun != nullptr) {
            om_obj_t result = fun(op, lhs, rhs);
            if (result != OM_NO_OBJ) {
                return result;
            }
        }
    }
    // The table is indexed by op itself, so OM_BINARY_OP_LESS must be the first enum value.
    // Equality was answered at the top, and its entry merely fills the gap.
    if (op >= OM_BINARY_OP_LESS && op <= OM_BINARY_OP_MORE_EQUAL && op != OM_BINARY_OP_EQUAL) {
        // A comparison the left operand does not answer is asked of the right
        // one with the operands swapped: a < b as b > a.
        static const om_binary_op_t swapped[] = {OM_BINARY_OP_MORE, OM_BINARY_OP_LESS, OM_BINARY_OP_EQUAL,
                                                 OM_BINARY_OP_MORE_EQUAL, OM_BINARY_OP_LESS_EQUAL};
        om_binary_op_fun_t rfun = om_type_binary_op(om_obj_get_type(rhs));
        if (rfun != nullptr) {
            om_obj_t result = rfun(swapped[op], rhs, lhs);
            if (result != OM_NO_OBJ) {
                return result;
            }
        }
    }
    if (op >= OM_BINARY_OP_OR && op <= OM_BINARY_OP_POWER) {
        // For a - b this asks the type of b for its __rsub__, with b as the first operand. The
        // offset holds only while the reverse operators follow the order of the plain ones, from
        // or to power.
        om_binary_op_t reflected = static_cast<om_binary_op_t>(op + (OM_BINARY_OP_REVERSE_OR - OM_BINARY_OP_OR));
        om_binary_op_fun_t rfun = om_type_binary_op(om_obj_get_type(rhs));
        if (rfun != nullptr) {
            om_obj_t result = rfun(reflected, rhs, lhs);
            if (result != OM_NO_OBJ) {
                return result;
            }
        }
    }
    if (op == OM_BINARY_OP_CONTAINS) {
        // A container without its own test is walked item by item, so an endless iterator without
        // a match does not return. The iterator may live in this stack buffer, and is dropped
        // before the function ends.
        om_obj_iter_buf_t iter_buf;
        om_obj_t iter = om_getiter(lhs, &iter_buf);
        om_obj_t item;
        while ((item = om_iternext(iter)) != OM_NO_OBJ) {
            if (om_obj_equal(item, rhs)) {
                return OM_TRUE;
            }
        }
        return OM_FALSE;
    }
    if (first_op >= OM_BINARY_OP_INPLACE_OR && first_op <= OM_BINARY_OP_INPLACE_POWER) {
        // By now op is the plain form, whose entry in the name table can be printed, so "a += b"
        // is reported as __add__.
        first_op = op;
    }
    unsupported_types(first_op, lhs, rhs);
}

// ---- Calls --------------------------------------------------------------------------

om_obj_t om_call_function_n_kw(om_obj_t fun_in, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_call_fun_t call = om_type_call(om_obj_get_type(fun_in));
    if (call == nullptr) {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("'%q' object isn't callable"), om_obj_get_type_qstr(fun_in));
    }
    return call(fun_in, n_args, n_kw, args);
}

om_obj_t om_call_function_0(om_obj_t fun) { return om_call_function_n_kw(fun, 0, 0, nullptr); }

// Native code calls Python functions of one argument in its inner loops (sort
// and min/max keys, filters): a bytecode function goes straight to its call.
om_obj_t om_call_function_1(om_obj_t fun, om_obj_t arg) {
    if (om_obj_is_type(fun, &om_type_fun_bc)) {
        return om_fun_bc_call_closed(fun, 0, 1, 0, &arg);
    }
    return om_call_function_n_kw(fun, 1, 0, &arg);
}

om_obj_t om_call_function_2(om_obj_t fun, om_obj_t arg1, om_obj_t arg2) {
    om_obj_t args[2] = {arg1, arg2};
    return om_call_function_n_kw(fun, 2, 0, args);
}

om_obj_t om_call_method_n_kw(size_t n_args, size_t n_kw, const om_obj_t *args) {
    // args is laid out as om_load_method leaves it: function, receiver or OM_NO_OBJ, then the
    // arguments. With one argument and a receiver the call gets two values from args + 1, without
    // a receiver one value from args + 2.
    bool has_self = args[1] != OM_NO_OBJ;
    return om_call_function_n_kw(args[0], n_args + has_self, n_kw, args + 2 - has_self);
}

om_obj_t om_call_function_1_protected(om_obj_t fun, om_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        om_obj_t result = om_call_function_1(fun, arg);
        nlr_pop();
        return result;
    }
    // The exception stops here: it is printed, and OM_NO_OBJ tells the caller that the call
    // failed.
    om_obj_print_exception(&om_plat_print, static_cast<om_obj_t>(nlr.ret_val));
    return OM_NO_OBJ;
}

om_obj_t om_call_method_self_n_kw(om_obj_t meth, om_obj_t self, size_t n_args, size_t n_kw, const om_obj_t *args) {
    // One word for self, one for each positional argument and two for each keyword: two arguments
    // and one keyword take 1 + 2 + 2 = 5. Copying is needed because the callee expects self and
    // the rest in one array.
    size_t n_words = 1 + n_args + 2 * n_kw;
    auto *call_args = static_cast<om_obj_t *>(om_pystack_alloc(n_words * sizeof(om_obj_t)));
    call_args[0] = self;
    memcpy(call_args + 1, args, (n_words - 1) * sizeof(om_obj_t));
    om_obj_t result = om_call_function_n_kw(meth, n_args + 1, n_kw, call_args);
    om_pystack_free(call_args);
    return result;
}

// ---- Iteration ----------------------------------------------------------------------

om_obj_t om_getiter(om_obj_t o, om_obj_iter_buf_t *iter_buf) {
    const om_obj_type_t *type = om_obj_get_type(o);
    uint16_t kind = om_type_iter_kind(type);
    // These types are their own iterators, so the object itself is returned.
    if (kind == OM_TYPE_ITER_NEXT || kind == OM_TYPE_ITER_STREAM) {
        return o;
    }
    const om_type_slot_t *iter = om_type_iter(type);
    if (iter != nullptr) {
        om_getiter_fun_t getiter = kind == OM_TYPE_ITER_PAIR ? iter->iter_pair->getiter : iter->getiter;
        // A user class is given the null pointer as it is, without a buffer being allocated for it
        // first.
        if (iter_buf == nullptr && !(type->flags & OM_TYPE_FLAG_USER_CLASS)) {
            iter_buf = om_obj_malloc<om_obj_iter_buf_t>(nullptr);
        }
        om_obj_t it = getiter(o, iter_buf);
        if (it != OM_NO_OBJ) {
            return it;
        }
    }
    om_obj_t dest[2];
    // The older sequence protocol: an object with __getitem__ but no iterator of its own is read
    // through that method.
    om_load_method_maybe(o, OM_QSTR___getitem__, dest);
    if (dest[0] != OM_NO_OBJ) {
        if (iter_buf == nullptr) {
            iter_buf = om_obj_malloc<om_obj_iter_buf_t>(nullptr);
        }
        return om_obj_new_getitem_iter(dest, iter_buf);
    }
    om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("'%q' object isn't iterable"), om_obj_get_type_qstr(o));
}

// Expects a type that can be advanced natively. Both callers check that the kind is not
// OM_TYPE_ITER_GETITER first; for that kind there is no such function to return.
static om_iternext_fun_t native_iternext(const om_obj_type_t *type) {
    uint16_t kind = om_type_iter_kind(type);
    if (kind == OM_TYPE_ITER_STREAM) {
        return om_stream_unbuffered_iter;  // streams iterate by lines
    }
    const om_type_slot_t *iter = om_type_iter(type);
    if (kind == OM_TYPE_ITER_PAIR) {
        return iter->iter_pair->iternext;
    }
    return iter->iternext;
}

// The end of iteration can show in two ways: OM_NO_OBJ from a native iterator, or a StopIteration
// raised by a Python __next__. Callers must be ready for both; om_iternext reduces them to the
// first.
om_obj_t om_iternext_allow_raise(om_obj_t it) {
    const om_obj_type_t *type = om_obj_get_type(it);
    if (om_type_iter_kind(type) != OM_TYPE_ITER_GETITER) {
        // Cleared before each step, so that a return value left by an earlier iterator is not
        // taken for this one's.
        OM_STATE_THREAD(stop_iteration_arg) = OM_NO_OBJ;
        return native_iternext(type)(it);
    }
    om_obj_t dest[2];
    om_load_method_maybe(it, OM_QSTR___next__, dest);
    if (dest[0] == OM_NO_OBJ) {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("'%q' object isn't an iterator"), om_obj_get_type_qstr(it));
    }
    return om_call_method_n_kw(0, 0, dest);
}

om_obj_t om_iternext(om_obj_t it) {
    // Iterators can wrap one another, each level adding C stack, so the depth is checked before
    // going further in.
    om_cstack_check();
    const om_obj_type_t *type = om_obj_get_type(it);
    if (om_type_iter_kind(type) != OM_TYPE_ITER_GETITER) {
        OM_STATE_THREAD(stop_iteration_arg) = OM_NO_OBJ;
        // Native iterators report their end by returning OM_NO_OBJ, which saves setting up an
        // exception frame for each item.
        return native_iternext(type)(it);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        om_obj_t value = om_iternext_allow_raise(it);
        nlr_pop();
        return value;
    }
    om_obj_t exc = static_cast<om_obj_t>(nlr.ret_val);
    if (om_obj_exception_match(exc, &om_type_StopIteration)) {
        // The value carried by StopIteration is kept aside, because OM_NO_OBJ alone could not pass
        // it on.
        OM_STATE_THREAD(stop_iteration_arg) = om_obj_exception_get_value(exc);
        return OM_NO_OBJ;
    }
    nlr_jump(exc);
}

// ---- Unpacking ----------------------------------------------------------------------

OM_NORETURN static void too_few_to_unpack(size_t got) {
    om_raise_ValueError_varg(OM_ERROR_TEXT("need more than %d values to unpack"), static_cast<int>(got));
}

// Writes the items in reverse: for "a, b = 1, 2" items[1] is 1 and items[0] is 2. Tuples and lists
// have their length checked before anything is written; with other iterables some slots may be
// filled when an error is raised.
void om_unpack_sequence(om_obj_t seq, size_t num, om_obj_t *items) {
    size_t len;
    om_obj_t *seq_items;
    if (om_obj_is_type(seq, &om_type_tuple) || om_obj_is_type(seq, &om_type_list)) {
        om_obj_get_array(seq, &len, &seq_items);
        if (len < num) {
            too_few_to_unpack(len);
        }
        if (len > num) {
            om_raise_ValueError_varg(OM_ERROR_TEXT("too many values to unpack (expected %d)"), static_cast<int>(num));
        }
        for (size_t i = 0; i < num; i++) {
            items[num - 1 - i] = seq_items[i];
        }
        return;
    }
    om_obj_iter_buf_t iter_buf;
    om_obj_t iter = om_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num; i++) {
        om_obj_t item = om_iternext(iter);
        if (item == OM_NO_OBJ) {
            too_few_to_unpack(i);
        }
        items[num - 1 - i] = item;
    }
    // One item beyond num is asked for to detect a surplus, so an endless iterator gives an error
    // instead of a hang.
    if (om_iternext(iter) != OM_NO_OBJ) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("too many values to unpack (expected %d)"), static_cast<int>(num));
    }
}

void om_unpack_ex(om_obj_t seq, size_t num_in, om_obj_t *items) {
    // The low byte counts the names before the star and the next byte those after it. For "a, *b,
    // c = 1, 2, 3, 4" both are 1, and the result is items[0] = 4, items[1] = [2, 3], items[2] = 1:
    // again reversed, with the list between the two groups.
    size_t num_left = num_in & 0xff;
    size_t num_right = (num_in >> 8) & 0xff;
    size_t len;
    om_obj_t *seq_items;
    if (om_obj_is_type(seq, &om_type_tuple) || om_obj_is_type(seq, &om_type_list)) {
        om_obj_get_array(seq, &len, &seq_items);
        if (len < num_left + num_right) {
            too_few_to_unpack(len);
        }
        for (size_t i = 0; i < num_right; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        items[num_right] = om_obj_new_list(len - num_left - num_right, seq_items + num_left);
        for (size_t i = 0; i < num_left; i++) {
            items[num_right + 1 + i] = seq_items[num_left - 1 - i];
        }
        return;
    }
    om_obj_iter_buf_t iter_buf;
    om_obj_t iter = om_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num_left; i++) {
        om_obj_t item = om_iternext(iter);
        if (item == OM_NO_OBJ) {
            too_few_to_unpack(i);
        }
        items[num_left + num_right - i] = item;
    }
    om_obj_t rest = om_obj_new_list(0, nullptr);
    om_obj_t item;
    // The iterator is read to its end, because the right-hand names take the last items and those
    // are not known earlier.
    while ((item = om_iternext(iter)) != OM_NO_OBJ) {
        om_obj_list_append(rest, item);
    }
    auto *list = om_obj_to_ptr<om_obj_list_t>(rest);
    if (list->len < num_right) {
        too_few_to_unpack(num_left);
    }
    items[num_right] = rest;
    for (size_t i = 0; i < num_right; i++) {
        items[num_right - 1 - i] = list->items[list->len - num_right + i];
    }
    // The right-hand items were copied out above, so shortening the list now leaves it with just
    // the starred part.
    list->len -= num_right;
}

om_obj_t om_make_raise_obj(om_obj_t o) {
    if (om_obj_is_exception_type(o)) {
        // "raise X" with a class creates the instance by calling it without arguments. The test
        // below then also covers a class whose call returned something else.
        o = om_call_function_n_kw(o, 0, 0, nullptr);
    }
    if (om_obj_is_exception_instance(o)) {
        return o;
    }
    // The TypeError is returned, not raised; the caller raises whatever it gets.
    return om_obj_new_exception_msg(&om_type_TypeError, OM_ERROR_TEXT("exceptions must derive from BaseException"));
}

// ---- Star and double-star calls ----------------------------------------------------------

// The argument array on the Python stack, growing by doubling (the top block
// of the Python stack can be freed and taken again without losing its words).
struct star_args_t {
    om_obj_t *items;
    // Capacity in words, not bytes, while len is the number of words in use; a keyword takes two.
    size_t alloc;
    size_t len;
};

static void star_args_reserve(star_args_t *a, size_t extra) {
    if (a->len + extra <= a->alloc) {
        return;
    }
    // Doubles, or takes exactly what is needed if that is more: with 4 words allocated and in use,
    // 1 more gives 8, while 10 more give 14.
    size_t alloc = a->alloc * 2;
    if (alloc < a->len + extra) {
        alloc = a->len + extra;
    }
    // The words survive only while this is the top block and nothing else takes stack space
    // between the free and the new allocation. So code that runs between two pushes must have
    // given its own blocks back.
    om_pystack_free(a->items);
    a->items = static_cast<om_obj_t *>(om_pystack_alloc(m_size_mul(alloc, sizeof(om_obj_t))));
    a->alloc = alloc;
}

static void star_args_push(star_args_t *a, om_obj_t o) {
    star_args_reserve(a, 1);
    a->items[a->len++] = o;
}

// A keyword name from a ** mapping: interned, and a str.
static om_obj_t keyword_name(om_obj_t key) {
    return om_obj_is_qstr(key) ? key : om_obj_new_qstr(om_obj_str_get_qstr(key));
}

// Whether positional argument i is a *-argument. Only the first 30 can be
// (the compiler refuses a star beyond), but there may be 255 arguments, and
// a shift by 32 or more is undefined.
static bool is_star_arg(uint32_t star_mask, size_t i) { return i < 32 && ((star_mask >> i) & 1) != 0; }

om_obj_t om_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const om_obj_t *args) {
    size_t n_args = n_args_n_kw & 0xff;
    size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    om_obj_t fun = args[0];
    // args is the function, an optional receiver slot, the positional arguments, the keyword pairs
    // and then the star mask. For f(x, *y, k=1) the packed count is 0x102, so n_args is 2 and n_kw
    // is 1, and the mask is 2, with bit 1 set for y.
    const om_obj_t *pos = args + 1 + (have_self ? 1 : 0);
    const om_obj_t *kw = pos + n_args;
    uint32_t star_mask = static_cast<uint32_t>(om_obj_small_int_value(kw[2 * n_kw]));

    // Estimate the room needed.
    size_t n_pos_est = n_args + (have_self ? 1 : 0);
    for (size_t i = 0; i < n_args; i++) {
        if (is_star_arg(star_mask, i)) {
            om_obj_t len = om_obj_len_maybe(pos[i]);
            if (len != OM_NO_OBJ) {
                // Minus one because the starred argument is already counted: a list of 3 adds 2,
                // an empty one takes 1 away. This is an estimate; an argument of unknown length
                // counts as one, and the array grows if that was too little.
                n_pos_est += om_obj_small_int_value(len) - 1;
            }
        }
    }
    size_t n_kw_est = n_kw;
    for (size_t i = 0; i < n_kw; i++) {
        // A pair with OM_NO_OBJ as its key is a ** argument, whose mapping sits in the value slot.
        if (kw[2 * i] == OM_NO_OBJ && om_obj_is_type(kw[2 * i + 1], &om_type_dict)) {
            n_kw_est += om_obj_dict_get_map(kw[2 * i + 1])->used - 1;
        }
    }
    star_args_t a;
    a.alloc = n_pos_est + 2 * n_kw_est;
    if (a.alloc == 0) {
        // Keeps the allocation from being empty for a call without arguments.
        a.alloc = 1;
    }
    a.items = static_cast<om_obj_t *>(om_pystack_alloc(m_size_mul(a.alloc, sizeof(om_obj_t))));
    a.len = 0;

    // LOAD_METHOD leaves OM_NO_OBJ as self when nothing was bound.
    if (have_self && args[1] != OM_NO_OBJ) {
        star_args_push(&a, args[1]);
    }
    for (size_t i = 0; i < n_args; i++) {
        om_obj_t arg = pos[i];
        if (!is_star_arg(star_mask, i)) {
            star_args_push(&a, arg);
        } else if (om_obj_is_type(arg, &om_type_tuple) || om_obj_is_type(arg, &om_type_list)) {
            size_t len;
            om_obj_t *items;
            om_obj_get_array(arg, &len, &items);
            // Room is made before the address is computed, since reserving may replace a.items.
            star_args_reserve(&a, len);
            memcpy(a.items + a.len, items, len * sizeof(om_obj_t));
            a.len += len;
        } else {
            om_obj_iter_buf_t iter_buf;
            om_obj_t iter = om_getiter(arg, &iter_buf);
            om_obj_t item;
            while ((item = om_iternext(iter)) != OM_NO_OBJ) {
                star_args_push(&a, item);
            }
        }
    }
    // Everything pushed so far is positional. The count must be taken here, before the keyword
    // pairs go into the same array.
    size_t n_pos_total = a.len;
    for (size_t i = 0; i < n_kw; i++) {
        om_obj_t key = kw[2 * i];
        om_obj_t value = kw[2 * i + 1];
        if (key != OM_NO_OBJ) {
            star_args_push(&a, key);
            star_args_push(&a, value);
        } else if (om_obj_is_type(value, &om_type_dict)) {
            om_map_t *map = om_obj_dict_get_map(value);
            for (size_t j = 0; j < map->alloc; j++) {
                // The table is a hash table with gaps, so it is walked over its allocated size and
                // empty slots are skipped.
                if (om_map_slot_is_filled(map, j)) {
                    star_args_push(&a, keyword_name(map->table[j].key));
                    star_args_push(&a, map->table[j].value);
                }
            }
        } else {
            // A mapping that is not a dict is read through keys() and __getitem__, which may be
            // Python methods. One that lacks either raises AttributeError.
            om_obj_t keys_method[2];
            om_load_method(value, OM_QSTR_keys, keys_method);
            om_obj_t keys = om_call_method_n_kw(0, 0, keys_method);
            om_obj_t getitem[3];
            om_load_method(value, OM_QSTR___getitem__, getitem);
            om_obj_iter_buf_t iter_buf;
            om_obj_t iter = om_getiter(keys, &iter_buf);
            om_obj_t key_item;
            while ((key_item = om_iternext(iter)) != OM_NO_OBJ) {
                // getitem holds the method, its receiver and the key, the layout
                // om_call_method_n_kw takes, so the method is looked up once and just the key
                // changes.
                getitem[2] = key_item;
                om_obj_t item_value = om_call_method_n_kw(1, 0, getitem);
                star_args_push(&a, keyword_name(key_item));
                star_args_push(&a, item_value);
            }
        }
    }
    // Each keyword put two words in the array. Repeated names are not merged, so the called
    // function sees both.
    size_t n_kw_total = (a.len - n_pos_total) / 2;
    om_obj_t result = om_call_function_n_kw(fun, n_pos_total, n_kw_total, a.items);
    om_pystack_free(a.items);
    return result;
}

// ---- Delegated iteration ------------------------------------------------------------------

om_vm_return_kind_t om_resume(om_obj_t self_in, om_obj_t send_value, om_obj_t throw_value, om_obj_t *ret_val) {
    const om_obj_type_t *type = om_obj_get_type(self_in);
    if (type == &om_type_gen_instance || type == &om_type_coro_instance) {
        return om_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }
    if (throw_value != OM_NO_OBJ) {
        om_obj_t dest[3];
        // GeneratorExit asks the inner object to stop, so close() is called instead of throw(),
        // and the delegation counts as finished.
        if (om_obj_exception_match(throw_value, &om_type_GeneratorExit)) {
            om_load_method_maybe(self_in, OM_QSTR_close, dest);
            if (dest[0] != OM_NO_OBJ) {
                *ret_val = om_call_method_n_kw(0, 0, dest);
                return OM_VM_RETURN_NORMAL;
            }
        } else {
            om_load_method_maybe(self_in, OM_QSTR_throw, dest);
            if (dest[0] != OM_NO_OBJ) {
                dest[2] = throw_value;
                *ret_val = om_call_method_n_kw(1, 0, dest);
                return OM_VM_RETURN_YIELD;
            }
        }
        // Reached when the object has no close or throw method. A StopIteration is changed to a
        // RuntimeError, because passed on as it is it would look like a normal end.
        if (om_obj_exception_match(throw_value, &om_type_StopIteration)) {
            *ret_val = om_obj_new_exception_msg(&om_type_RuntimeError, OM_ERROR_TEXT("generator raised StopIteration"));
        } else {
            *ret_val = om_make_raise_obj(throw_value);
        }
        return OM_VM_RETURN_EXCEPTION;
    }
    // Without a value to send, a native iterator can be stepped directly. OM_NO_OBJ then means the
    // end, and the value left in stop_iteration_arg, or None, becomes the result of the "yield
    // from".
    if (send_value == OM_NONE && om_type_iter_kind(type) != OM_TYPE_ITER_GETITER) {
        OM_STATE_THREAD(stop_iteration_arg) = OM_NO_OBJ;
        om_obj_t value = om_iternext_allow_raise(self_in);
        if (value != OM_NO_OBJ) {
            *ret_val = value;
            return OM_VM_RETURN_YIELD;
        }
        om_obj_t arg = OM_STATE_THREAD(stop_iteration_arg);
        *ret_val = arg == OM_NO_OBJ ? OM_NONE : arg;
        return OM_VM_RETURN_NORMAL;
    }
    om_obj_t dest[3];
    if (send_value == OM_NONE) {
        // An iterator written in Python signals its end by raising StopIteration, which passes
        // through this function to the caller.
        om_load_method_maybe(self_in, OM_QSTR___next__, dest);
        if (dest[0] != OM_NO_OBJ) {
            *ret_val = om_call_method_n_kw(0, 0, dest);
            return OM_VM_RETURN_YIELD;
        }
    }
    // Sending a value other than None needs a send method; an object without one raises
    // AttributeError here.
    om_load_method(self_in, OM_QSTR_send, dest);
    dest[2] = send_value;
    *ret_val = om_call_method_n_kw(1, 0, dest);
    return OM_VM_RETURN_YIELD;
}

// ---- Import entry points -------------------------------------------------------------------

om_obj_t om_import_name(qstr name, om_obj_t fromlist, om_obj_t level) {
    // The arguments follow Python's __import__: name, globals, locals, fromlist, level. Locals are
    // passed as None. An override of __import__ gets the same five values as the built-in.
    om_obj_t args[5] = {om_obj_new_qstr(name), OM_STATE_THREAD(dict_globals), OM_NONE, fromlist, level};
    om_obj_dict_t *override = OM_STATE_VM(om_module_builtins_override_dict);
    if (override != nullptr) {
        om_map_elem_t *elem = om_map_lookup(&override->map, om_obj_new_qstr(OM_QSTR___import__), OM_MAP_LOOKUP);
        if (elem != nullptr) {
            return om_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return om_call_function_n_kw(om_obj_from_ptr(&om_builtin___import___obj), 5, 0, args);
}

om_obj_t om_import_from(om_obj_t module, qstr name) {
    om_obj_t dest[2];
    om_load_method_maybe(module, name, dest);
    // A filled dest[1] means the name is a method of the object, so it is bound before being
    // stored under a name of its own.
    if (dest[1] != OM_NO_OBJ) {
        return om_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != OM_NO_OBJ) {
        return dest[0];
    }
    // A package: import the submodule.
    om_obj_t path[2];
    om_load_method_maybe(module, OM_QSTR___path__, path);
    // Having a __path__ is what marks a package; for a plain module the missing name leads
    // straight to the ImportError.
    if (path[0] != OM_NO_OBJ) {
        om_obj_t package_name[2];
        om_load_method_maybe(module, OM_QSTR___name__, package_name);
        if (package_name[0] != OM_NO_OBJ) {
            vstr_t full;
            vstr_init(&full, 16);
            size_t len;
            const char *pkg = om_obj_str_get_data(package_name[0], &len);
            vstr_add_strn(&full, pkg, len);
            vstr_add_byte(&full, '.');
            vstr_add_str(&full, qstr_str(name));
            // Interning gives the name a life of its own, so the buffer can be released before the
            // import runs.
            qstr full_name = qstr_from_strn(full.buf, full.len);
            vstr_clear(&full);
            // A true fromlist makes the import return the submodule: for "a.b" the result is b and
            // not the top package a. Level 0 means an absolute name.
            om_obj_t args[5] = {om_obj_new_qstr(full_name), OM_NONE, OM_NONE, OM_TRUE, om_obj_new_small_int(0)};
            return om_call_function_n_kw(om_obj_from_ptr(&om_builtin___import___obj), 5, 0, args);
        }
    }
    om_raise_msg_varg(&om_type_ImportError, OM_ERROR_TEXT("can't import name %q"), name);
}

void om_import_all(om_obj_t module) {
    // What an __import__ override returns, or a compiled module's code,
    // need not be a module; and a module's dict may hold any key.
    if (!om_obj_is_type(module, &om_type_module)) {
        om_raise_TypeError(nullptr);
    }
    om_map_t *globals = &om_obj_to_ptr<om_obj_module_t>(module)->globals->map;
    for (size_t i = 0; i < globals->alloc; i++) {
        if (!om_map_slot_is_filled(globals, i)) {
            continue;
        }
        om_obj_t key = globals->table[i].key;
        if (!om_obj_is_str(key)) {
            om_raise_TypeError(nullptr);
        }
        qstr name = om_obj_str_get_qstr(key);
        // Names with a leading underscore stay private to the module. The others are stored in the
        // current locals as the walk goes on, so those stored before a non-string key raises
        // remain.
        if (qstr_str(name)[0] != '_') {
            om_store_name(name, globals->table[i].value);
        }
    }
}

om_obj_t om_load_build_class() {
    // A __build_class__ set by the program takes precedence over the built-in one, as
    // om_import_name does for __import__.
    om_obj_dict_t *override = OM_STATE_VM(om_module_builtins_override_dict);
    if (override != nullptr) {
        om_map_elem_t *elem = om_map_lookup(&override->map, om_obj_new_qstr(OM_QSTR___build_class__), OM_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return om_obj_from_ptr(&om_builtin___build_class___obj);
}

// ---- Compile and run -----------------------------------------------------------------------

// Restores the caller's name spaces when an exception leaves the code.
struct saved_namespaces_t {
    // Must stay the first member: the callback is registered with the address of node, and
    // restore_namespaces treats that address as the whole struct.
    nlr_jump_callback_node_t node;
    om_obj_dict_t *globals;
    om_obj_dict_t *locals;
};

static void restore_namespaces(void *ctx) {
    auto *saved = static_cast<saved_namespaces_t *>(ctx);
    OM_STATE_THREAD(dict_globals) = saved->globals;
    OM_STATE_THREAD(dict_locals) = saved->locals;
}

om_obj_t om_parse_compile_execute(om_lexer_t *lex, int input_kind, om_obj_dict_t *globals, om_obj_dict_t *locals) {
    saved_namespaces_t saved;
    // The old dicts are saved before the callback is registered, since from then on an exception
    // would make it read them.
    saved.globals = OM_STATE_THREAD(dict_globals);
    saved.locals = OM_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&saved.node, restore_namespaces);
    // A null dict leaves the caller's name space in force.
    if (globals != nullptr) {
        OM_STATE_THREAD(dict_globals) = globals;
    }
    if (locals != nullptr) {
        OM_STATE_THREAD(dict_locals) = locals;
    }
    // Taken before the lexer is handed to om_parse, so that it does not depend on the lexer's
    // state afterwards.
    qstr source_name = lex->source_name;
    om_parse_tree_t tree = om_parse(lex, static_cast<om_parse_input_kind_t>(input_kind));
    om_obj_t module_fun = om_compile(&tree, source_name, input_kind == OM_PARSE_SINGLE_INPUT);
    om_obj_t result = module_fun;
    // Without globals the source is compiled but not run, and the caller gets the module function
    // itself.
    if (globals != nullptr) {
        result = om_call_function_0(module_fun);
    }
    // Passing true runs the callback while removing it, so the normal way out restores the name
    // spaces just as an exception does.
    nlr_pop_jump_callback(true);
    return result;
}
