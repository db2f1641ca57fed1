// py/obj.cpp: the generic operations on object words: type of a word, float
// word encoding, printing, truth, length, equality, hashing, conversions to
// machine values, index normalisation, subscripting, buffers and protocols.
#include <cstring>

#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objlist.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"

// ---- Types ------------------------------------------------------------------------

const om_obj_type_t *om_obj_get_type_slow(om_const_obj_t o) {
    // Small ints must be sorted out first, because the last line calls whatever is left a float. A
    // heap pointer would also fall through to that line, so the caller has to have ruled pointers
    // out before coming here.
    if (om_obj_is_small_int(o)) {
        return &om_type_int;
    }
    // The mask asks for a clear top nine bits and 110 in the low three. Word 0x0e then gives index
    // 1, NoneType, and 0x1e gives index 3, bool. Indexes 0 and 2 both give str, since with bit 3
    // clear the word is a string whatever bit 4 holds.
    if ((om_obj_word(o) & 0xff800007) == 6) {
        // qstr or immediate, told apart by bits 3..4.
        static const om_obj_type_t *const by_bits[4] = {&om_type_str, &om_type_NoneType, &om_type_str,
                                                        &om_type_bool};
        return by_bits[(om_obj_word(o) >> 3) & 3];
    }
    return &om_type_float;
}

qstr om_obj_get_type_qstr(om_const_obj_t o) { return om_obj_get_type(o)->name; }

const char *om_obj_get_type_str(om_const_obj_t o) { return qstr_str(om_obj_get_type_qstr(o)); }

// ---- Printing ---------------------------------------------------------------------

void om_obj_print_helper(const om_print_t *print, om_obj_t o, om_print_kind_t kind) {
    // A type's print function may call back here for nested objects, so the native stack is
    // checked on each entry, before anything is printed.
    om_cstack_check();
    background_callback_run_all();
    // Checked after the callbacks, which may have left an exception pending. The output is simply
    // cut short here; the exception stays pending for other code to raise.
    if (OM_STATE_THREAD(om_pending_exception) != OM_NO_OBJ) {
        return;
    }
    // OM_NO_OBJ is not an object, so it must be caught before the type lookup.
    if (o == OM_NO_OBJ) {
        om_print_str(print, "(nil)");
        return;
    }
    const om_obj_type_t *type = om_obj_get_type(o);
    // PRINT_EXC_SUBCLASS is a modifier on top of the print kind, so it is masked off for the
    // comparison. The print function below still receives the unmasked kind.
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON && !(type->flags & OM_TYPE_FLAG_JSON)) {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("can't convert %q to %q"), type->name,
                          OM_QSTR_json);
    }
    om_print_fun_t fun = om_type_print(type);
    if (fun != nullptr) {
        fun(print, o, kind);
    } else {
        om_printf(print, "<%q>", type->name);
    }
}

void om_obj_print(om_obj_t o, om_print_kind_t kind) { om_obj_print_helper(&om_plat_print, o, kind); }

// ---- Truth, length ------------------------------------------------------------------

bool om_obj_is_callable(om_obj_t o) {
    om_call_fun_t call = om_type_call(om_obj_get_type(o));
    if (call == nullptr) {
        return false;
    }
    const om_obj_type_t *type = om_obj_get_type(o);
    if (type->flags & OM_TYPE_FLAG_USER_CLASS) {
        // An instance is callable only when its class or native base provides a call.
        return om_obj_instance_is_callable(o);
    }
    return true;
}

// Cheapest tests first: the constants, then small ints, then the type's own BOOL answer, then its
// length. An object that offers neither truth nor length counts as true.
bool om_obj_is_true(om_obj_t o) {
    if (o == OM_FALSE || o == OM_NONE) {
        return false;
    }
    if (o == OM_TRUE) {
        return true;
    }
    if (om_obj_is_small_int(o)) {
        return om_obj_small_int_value(o) != 0;
    }
    const om_obj_type_t *type = om_obj_get_type(o);
    om_unary_op_fun_t unary = om_type_unary_op(type);
    if (unary != nullptr) {
        // OM_NO_OBJ means the type has no opinion, and the length is tried next. Any other answer
        // is compared by identity with OM_TRUE, so the slot has to return one of the two bool
        // constants.
        om_obj_t result = unary(OM_UNARY_OP_BOOL, o);
        if (result != OM_NO_OBJ) {
            return result == OM_TRUE;
        }
    }
    om_obj_t len = om_obj_len_maybe(o);
    // The length is read as a small int without a check, so a LEN slot must answer with one.
    return len == OM_NO_OBJ || om_obj_small_int_value(len) != 0;
}

om_obj_t om_obj_len_maybe(om_obj_t o) {
    if (om_obj_is_small_int(o)) {
        return OM_NO_OBJ;  // the int slots take heap integers only
    }
    // The length of a bytes object is read straight from its record, without going through the
    // unary slot.
    if (om_obj_is_type(o, &om_type_bytes)) {
        return om_obj_new_small_int(static_cast<om_int_t>(om_obj_to_ptr<om_obj_str_t>(o)->len));
    }
    om_unary_op_fun_t unary = om_type_unary_op(om_obj_get_type(o));
    return unary != nullptr ? unary(OM_UNARY_OP_LEN, o) : OM_NO_OBJ;
}

om_obj_t om_obj_len(om_obj_t o) {
    om_obj_t len = om_obj_len_maybe(o);
    if (len == OM_NO_OBJ) {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("object of type '%s' has no len()"),
                          om_obj_get_type_str(o));
    }
    return len;
}

// ---- Equality ---------------------------------------------------------------------

// Asks type t for the equality of a and b; OM_NO_OBJ when it has no answer.
static om_obj_t try_equal(const om_obj_type_t *t, om_binary_op_t op, om_obj_t a, om_obj_t b) {
    om_binary_op_fun_t binop = om_type_binary_op(t);
    // Without OM_TYPE_FLAG_EQ_ANY_TYPE the slot is asked only when b has exactly type t, so a slot
    // lacking the flag can rely on both operands having its own layout.
    if (binop == nullptr || (!(t->flags & OM_TYPE_FLAG_EQ_ANY_TYPE) && om_obj_get_type(b) != t)) {
        return OM_NO_OBJ;
    }
    // Types with this flag get a chance to answer != themselves. If they decline, the code falls
    // through to == and negates that result, as it does for types without the flag.
    if (op == OM_BINARY_OP_NOT_EQUAL && (t->flags & OM_TYPE_FLAG_EQ_NE_FIRST)) {
        om_obj_t r = binop(OM_BINARY_OP_NOT_EQUAL, a, b);
        if (r != OM_NO_OBJ) {
            return r;
        }
    }
    om_obj_t r = binop(OM_BINARY_OP_EQUAL, a, b);
    if (r == OM_NO_OBJ || op == OM_BINARY_OP_EQUAL) {
        return r;
    }
    return om_obj_new_bool(!om_obj_is_true(r));
}

om_obj_t om_obj_equal_not_equal(om_binary_op_t op, om_obj_t o1, om_obj_t o2) {
    // Both outcomes are worked out for the operator up front, so the rest can reason about
    // equality alone. For !=, `equal` is OM_FALSE and `unequal` is OM_TRUE.
    om_obj_t equal = op == OM_BINARY_OP_EQUAL ? OM_TRUE : OM_FALSE;
    om_obj_t unequal = op == OM_BINARY_OP_EQUAL ? OM_FALSE : OM_TRUE;
    // The same word means equal, unless the type is flagged as having values that may differ from
    // themselves, as a NaN does. Small ints are tested first, which spares them the type lookup.
    if (o1 == o2 && (om_obj_is_small_int(o1) || !(om_obj_get_type(o1)->flags & OM_TYPE_FLAG_EQ_IRREFLEXIVE))) {
        return equal;
    }
    bool left_has_no_say = false;
    if (om_obj_is_str(o1)) {
        if (om_obj_is_str(o2)) {
            return om_obj_str_equal(o1, o2) ? equal : unequal;
        }
        left_has_no_say = true;
    } else if (om_obj_is_small_int(o1)) {
        if (om_obj_is_small_int(o2)) {
            // A small int's value lies wholly in its word, and identical words were dealt with
            // above, so two small ints that get here must differ.
            return unequal;
        }
        left_has_no_say = true;
    }
    if (!left_has_no_say) {
        om_obj_t r = try_equal(om_obj_get_type(o1), op, o1, o2);
        if (r != OM_NO_OBJ) {
            return r;
        }
    }
    // The right operand's type is asked with the operands swapped, which needs no change of
    // operator because == and != are symmetric. A comparison such as 1 == 1.0 comes straight here,
    // to the float's type.
    om_obj_t r = try_equal(om_obj_get_type(o2), op, o2, o1);
    if (r != OM_NO_OBJ) {
        return r;
    }
    // Neither side answered, so identity decides. The operands can still be identical here only
    // when their type is flagged irreflexive.
    return o1 == o2 ? equal : unequal;
}

bool om_obj_equal(om_obj_t o1, om_obj_t o2) {
    // Only small ints may skip the full comparison on identity; other types first need the
    // irreflexive check made there.
    if (o1 == o2 && om_obj_is_small_int(o1)) {
        return true;
    }
    return om_obj_equal_not_equal(OM_BINARY_OP_EQUAL, o1, o2) == OM_TRUE;
}

om_obj_t om_obj_hash(om_obj_t o) { return om_unary_op(OM_UNARY_OP_HASH, o); }

// ---- Conversions ------------------------------------------------------------------

bool om_obj_get_int_maybe(om_const_obj_t o, om_int_t *value) {
    if (o == OM_FALSE) {
        *value = 0;
    } else if (o == OM_TRUE) {
        *value = 1;
    } else if (om_obj_is_small_int(o)) {
        *value = om_obj_small_int_value(o);
    } else if (om_obj_is_type(o, &om_type_int)) {
        *value = om_obj_int_get_checked(o);
    } else {
        // Other types are asked to convert themselves, once. The answer must be a small or heap
        // int: a bool coming back is refused, although a bool passed in directly is accepted. On a
        // false return *value is left unwritten.
        om_obj_t converted = om_unary_op(OM_UNARY_OP_INT_MAYBE, const_cast<om_obj_t>(o));
        if (converted == OM_NO_OBJ) {
            return false;
        }
        if (om_obj_is_small_int(converted)) {
            *value = om_obj_small_int_value(converted);
        } else if (om_obj_is_type(converted, &om_type_int)) {
            *value = om_obj_int_get_checked(converted);
        } else {
            return false;
        }
    }
    return true;
}

om_int_t om_obj_get_int(om_const_obj_t o) {
    om_int_t value;
    if (!om_obj_get_int_maybe(o, &value)) {
        om_raise_TypeError_int_conversion(o);
    }
    return value;
}

om_int_t om_obj_get_int_truncated(om_const_obj_t o) {
    // Only a heap int passed in directly is truncated. An object that converts itself to a heap
    // int takes the checked path through om_obj_get_int instead.
    if (om_obj_is_type(o, &om_type_int)) {
        return om_obj_int_get_truncated(o);
    }
    return om_obj_get_int(o);
}

bool om_obj_get_float_maybe(om_obj_t o, om_float_t *value) {
    if (o == OM_FALSE) {
        *value = 0.0f;
    } else if (o == OM_TRUE) {
        *value = 1.0f;
    } else if (om_obj_is_small_int(o)) {
        *value = static_cast<om_float_t>(om_obj_small_int_value(o));
    } else if (om_obj_is_float(o)) {
        *value = om_obj_float_get(o);
    } else if (om_obj_is_type(o, &om_type_int)) {
        *value = om_obj_int_as_float_impl(o);
    } else {
        // The converted result has to be a float; an int is not accepted at this point, and *value
        // is then left unwritten.
        om_obj_t converted = om_unary_op(OM_UNARY_OP_FLOAT_MAYBE, o);
        if (converted == OM_NO_OBJ || !om_obj_is_float(converted)) {
            return false;
        }
        *value = om_obj_float_get(converted);
    }
    return true;
}

om_float_t om_obj_get_float(om_obj_t o) {
    om_float_t value;
    if (!om_obj_get_float_maybe(o, &value)) {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("can't convert %s to float"), om_obj_get_type_str(o));
    }
    return value;
}

void om_obj_get_array(om_obj_t o, size_t *len, om_obj_t **items) {
    const om_obj_type_t *type = om_obj_get_type(o);
    const om_type_slot_t *tuple_iter = om_type_iter(&om_type_tuple);
    const om_type_slot_t *iter = om_type_iter(type);
    // A type counts as a tuple when it shares the tuple's getiter function, so such a type must
    // also be readable by om_obj_tuple_get. The iteration kind is tested before getiter is read,
    // because the slot can hold other kinds of iterator. Lists must match the list type exactly.
    if (iter != nullptr && tuple_iter != nullptr && om_type_iter_kind(type) == OM_TYPE_ITER_GETITER &&
        iter->getiter == tuple_iter->getiter) {
        om_obj_tuple_get(o, len, items);
    } else if (type == &om_type_list) {
        om_obj_list_get(o, len, items);
    } else {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("object '%s' isn't a tuple or list"),
                          om_obj_get_type_str(o));
    }
}

void om_obj_get_array_fixed_n(om_obj_t o, size_t n, om_obj_t **items) {
    size_t len;
    om_obj_get_array(o, &len, items);
    if (len != n) {
        om_raise_msg_varg(&om_type_ValueError, OM_ERROR_TEXT("requested length %d but object has length %d"),
                          static_cast<int>(n), static_cast<int>(len));
    }
}

size_t om_get_index(const om_obj_type_t *type, size_t len, om_obj_t index, bool is_slice) {
    om_int_t i;
    if (om_obj_is_small_int(index)) {
        i = om_obj_small_int_value(index);
    } else if (!om_obj_get_int_maybe(index, &i)) {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("%q indices must be integers, not %s"), type->name,
                          om_obj_get_type_str(index));
    }
    // The length is added once only. With len 5, index -2 becomes 3, while -7 becomes -2 and is
    // still out of range.
    if (i < 0) {
        i += static_cast<om_int_t>(len);
    }
    // Slice bounds are clamped to 0..len, so with len 5, -7 gives 0 and 9 gives 5. A plain index
    // must be below len, which means that an empty sequence rejects every index.
    if (is_slice) {
        if (i < 0) {
            i = 0;
        } else if (static_cast<size_t>(i) > len) {
            i = static_cast<om_int_t>(len);
        }
    } else if (i < 0 || static_cast<size_t>(i) >= len) {
        om_raise_msg_varg(&om_type_IndexError, OM_ERROR_TEXT("%q out of range"), OM_QSTR_index);
    }
    return static_cast<size_t>(i);
}

om_obj_t om_obj_id(om_obj_t o) {
    if (!om_obj_is_obj(o)) {
        return om_obj_new_int(static_cast<om_int_t>(om_obj_word(o)));
    }
    uintptr_t address = om_obj_word(o);
    // Below 2^31 the shift loses no set bit, so distinct addresses give distinct small ints and no
    // heap integer is needed. Address 0x20001000 becomes word 0x40002001, the small int
    // 0x20001000. Higher addresses would lose their top bit and go through the unsigned
    // constructor.
    if (address < 0x80000000u) {
        // Addresses at or above 0x40000000 wrap into the small-int range.
        return om_obj_from_word((address << 1) | 1);
    }
    return om_obj_new_int_from_uint(address);
}

om_obj_t om_identity(om_obj_t o) { return o; }

// ---- Subscripts, buffers, protocols -----------------------------------------------------

om_obj_t om_obj_subscr(om_obj_t o, om_obj_t index, om_obj_t value) {
    const om_obj_type_t *type = om_obj_get_type(o);
    om_subscr_fun_t subscr = om_type_subscr(type);
    if (subscr != nullptr) {
        // `value` also selects the operation: OM_NO_OBJ deletes, OM_MARKER_OBJ loads, and anything
        // else is stored. A slot returns OM_NO_OBJ to decline, and the same encoding then picks
        // the error message below.
        om_obj_t result = subscr(o, index, value);
        if (result != OM_NO_OBJ) {
            return result;
        }
    }
    if (value == OM_NO_OBJ) {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("'%s' object doesn't support item deletion"),
                          om_obj_get_type_str(o));
    } else if (value == OM_MARKER_OBJ) {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("'%s' object isn't subscriptable"),
                          om_obj_get_type_str(o));
    }
    om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("'%s' object doesn't support item assignment"),
                      om_obj_get_type_str(o));
}

bool om_get_buffer(om_obj_t o, om_buffer_info_t *bufinfo, unsigned flags) {
    om_buffer_fun_t buffer = om_type_buffer(om_obj_get_type(o));
    // The slot reports success with 0. It is passed only the OM_BUFFER_RW bits, as the raise flag
    // is handled here.
    if (buffer != nullptr && buffer(o, bufinfo, flags & OM_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & OM_BUFFER_RAISE_IF_UNSUPPORTED) {
        om_raise_TypeError(OM_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void om_get_buffer_raise(om_obj_t o, om_buffer_info_t *bufinfo, unsigned flags) {
    // The result can be dropped because failure raises, so bufinfo is filled in whenever this
    // returns.
    om_get_buffer(o, bufinfo, flags | OM_BUFFER_RAISE_IF_UNSUPPORTED);
}

const void *om_proto_get(uint16_t name, om_obj_t o) {
    const void *proto = om_type_protocol(om_obj_get_type(o));
    // A type has a single protocol slot, and its record must begin with om_protocol_base_t for
    // this cast to work. Matching the name is what lets the caller cast the returned pointer to
    // that protocol's own structure.
    if (proto == nullptr || static_cast<const om_protocol_base_t *>(proto)->name != name) {
        return nullptr;
    }
    return proto;
}

const void *om_proto_get_or_throw(uint16_t name, om_obj_t o) {
    const void *proto = om_proto_get(name, o);
    if (proto == nullptr) {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("'%q' object does not support '%q'"),
                          om_obj_get_type_qstr(o), static_cast<qstr>(name));
    }
    return proto;
}
