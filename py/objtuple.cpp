// py/objtuple.cpp: tuple: construction (the empty tuple is never allocated),
// hashing, comparison, concatenation, repetition, subscripts (slices with step
// 1 only), count and index. Named tuples reuse the operator, subscript and
// iterator slots, so every function here accepts a tuple subclass as `self`.
#include <cstring>

#include "py/misc.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Builds and operates on fixed-length arrays of objects whose items sit in the same allocation as
// the header. New tuples come from om_obj_new_tuple, which either copies the items or leaves the
// slots for its caller to fill; a length of zero yields one shared constant that must not be
// written or freed. The operator, subscript and iterator functions are reached through the slots
// of om_type_tuple and take self without a type test. They answer OM_NO_OBJ to decline an
// operation. Items are never changed once a tuple has been filled.
static inline om_obj_tuple_t *as_tuple(om_obj_t o) { return om_obj_to_ptr<om_obj_tuple_t>(o); }

// Guards right operands: as_tuple makes no type test, so this must pass before an operator reads
// the other side's len and items.
static bool is_tuple_or_subclass(om_obj_t o) {
    return om_obj_is_obj(o) && om_obj_is_subclass_fast(om_obj_get_type(o), &om_type_tuple);
}

// The result is an exact tuple even when the caller works on a subclass. If items is null, the
// slots are not filled here, and the caller must store all n before the tuple is used.
om_obj_t om_obj_new_tuple(size_t n, const om_obj_t *items) {
    if (n == 0) {
        return OM_CONST_EMPTY_TUPLE;
    }
    auto *o = static_cast<om_obj_tuple_t *>(
        om_obj_malloc_helper(m_size_add(sizeof(om_obj_tuple_t), m_size_mul(n, sizeof(om_obj_t))), &om_type_tuple));
    o->len = n;
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(om_obj_t));
    }
    return o;
}

// The items pointer leads into the tuple itself, not to a copy, so it is good only as long as the
// tuple is.
void om_obj_tuple_get(om_obj_t self_in, size_t *len, om_obj_t **items) {
    om_obj_tuple_t *self = as_tuple(self_in);
    *len = self->len;
    *items = self->items;
}

void om_obj_tuple_del(om_obj_t self_in) {
    // The shared empty tuple is a static object, so it must not reach m_free.
    if (self_in != OM_CONST_EMPTY_TUPLE) {
        m_free(self_in);
    }
}

// tuple() and tuple(iterable). An exact tuple is its own copy; anything else
// is collected in a temporary array that doubles from 4 slots.
static om_obj_t tuple_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return OM_CONST_EMPTY_TUPLE;
    }
    // Only the exact type takes this shortcut; an instance of a subclass is iterated below and
    // gives a plain tuple.
    if (om_obj_is_type(args[0], &om_type_tuple)) {
        return args[0];
    }
    size_t alloc = 4;
    size_t len = 0;
    om_obj_t *items = m_new<om_obj_t>(alloc);
    om_obj_iter_buf_t iter_buf;
    om_obj_t iter = om_getiter(args[0], &iter_buf);
    om_obj_t item;
    while ((item = om_iternext(iter)) != OM_NO_OBJ) {
        // With five items, the fifth arrives when len and alloc are both 4; the array grows to 8
        // slots, and the final tuple still gets exactly 5.
        if (len >= alloc) {
            items = m_renew(items, m_size_mul(alloc, 2));
            alloc *= 2;
        }
        items[len++] = item;
    }
    om_obj_t tuple = om_obj_new_tuple(len, items);
    m_free(items);
    return tuple;
}

static void tuple_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind) {
    om_obj_tuple_t *self = as_tuple(self_in);
    bool json = kind == PRINT_JSON;
    // Items print in repr form even under str(), so the tuple holding the string a shows as
    // ('a',). JSON keeps its own kind for nested values.
    if (kind == PRINT_STR) {
        kind = PRINT_REPR;
    }
    om_print_str(print, json ? "[" : "(");
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            om_print_str(print, ", ");
        }
        om_obj_print_helper(print, self->items[i], kind);
    }
    // The trailing comma tells the tuple (1,) from a parenthesised 1; JSON prints [1].
    if (!json && self->len == 1) {
        om_print_str(print, ",");
    }
    om_print_str(print, json ? "]" : ")");
}

om_obj_t om_obj_tuple_unary_op(om_unary_op_t op, om_obj_t self_in) {
    om_obj_tuple_t *self = as_tuple(self_in);
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(self->len != 0);
        case OM_UNARY_OP_LEN:
            return om_obj_new_small_int(static_cast<om_int_t>(self->len));
        case OM_UNARY_OP_HASH: {
            // Any fixed seed serves; equal tuples hash equally. The sum wraps,
            // and the small int drops its top bit.
            uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&om_const_empty_tuple_obj));
            // Addition ignores order, so (1, 2) and (2, 1) get the same hash and equality has to
            // tell them apart.
            for (size_t i = 0; i < self->len; i++) {
                hash += static_cast<uint32_t>(om_obj_small_int_value(om_unary_op(OM_UNARY_OP_HASH, self->items[i])));
            }
            return om_obj_new_small_int(static_cast<om_int_t>(hash));
        }
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t tuple_repeat(om_obj_tuple_t *self, om_int_t times) {
    // Must come before the casts to size_t, where a negative count would become a huge one. It
    // also keeps the copy below away from the shared empty tuple.
    if (times <= 0 || self->len == 0) {
        return OM_CONST_EMPTY_TUPLE;
    }
    size_t n = om_seq_multiply_len(sizeof(om_obj_t), self->len, static_cast<size_t>(times));
    om_obj_t result = om_obj_new_tuple(n, nullptr);
    om_seq_multiply(self->items, sizeof(om_obj_t), self->len, static_cast<size_t>(times), as_tuple(result)->items);
    return result;
}

// The tuple is lhs_in for every operator, including reversed multiplication, where rhs_in is still
// the count. The in-place forms build a new tuple like the plain ones.
om_obj_t om_obj_tuple_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in) {
    om_obj_tuple_t *lhs = as_tuple(lhs_in);
    om_int_t times;
    switch (op) {
        case OM_BINARY_OP_EQUAL:
        case OM_BINARY_OP_LESS:
        case OM_BINARY_OP_MORE:
        case OM_BINARY_OP_LESS_EQUAL:
        case OM_BINARY_OP_MORE_EQUAL: {
            if (!is_tuple_or_subclass(rhs_in)) {
                return OM_NO_OBJ;
            }
            om_obj_tuple_t *rhs = as_tuple(rhs_in);
            return om_obj_new_bool(om_seq_cmp_objs(op, lhs->items, lhs->len, rhs->items, rhs->len));
        }
        case OM_BINARY_OP_ADD:
        case OM_BINARY_OP_INPLACE_ADD: {
            if (!is_tuple_or_subclass(rhs_in)) {
                return OM_NO_OBJ;
            }
            om_obj_tuple_t *rhs = as_tuple(rhs_in);
            om_obj_t result = om_obj_new_tuple(m_size_add(lhs->len, rhs->len), nullptr);
            // Only two empty operands give the shared constant, which has no slots to fill. For
            // (1, 2) + (3,) the result has 3 slots and the second copy starts at slot 2.
            if (result != OM_CONST_EMPTY_TUPLE) {
                memcpy(as_tuple(result)->items, lhs->items, lhs->len * sizeof(om_obj_t));
                memcpy(as_tuple(result)->items + lhs->len, rhs->items, rhs->len * sizeof(om_obj_t));
            }
            return result;
        }
        case OM_BINARY_OP_MULTIPLY:
        case OM_BINARY_OP_INPLACE_MULTIPLY:
        case OM_BINARY_OP_REVERSE_MULTIPLY:
            if (!om_obj_get_int_maybe(rhs_in, &times)) {
                return OM_NO_OBJ;
            }
            return tuple_repeat(lhs, times);
        // Here the tuple is the container and rhs_in the value sought; the scan stops at the first
        // equal item.
        case OM_BINARY_OP_CONTAINS:
            for (size_t i = 0; i < lhs->len; i++) {
                if (om_obj_equal(lhs->items[i], rhs_in)) {
                    return OM_TRUE;
                }
            }
            return OM_FALSE;
        default:
            return OM_NO_OBJ;
    }
}

om_obj_t om_obj_tuple_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    if (value != OM_MARKER_OBJ) {
        return OM_NO_OBJ;  // tuples are read only
    }
    om_obj_tuple_t *self = as_tuple(self_in);
    if (om_obj_is_type(index, &om_type_slice)) {
        om_bound_slice_t b;
        if (!om_seq_get_fast_slice_indexes(self->len, index, &b)) {
            om_raise_NotImplementedError(OM_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // Bounds 1 and 3 copy two items, starting at slot 1. Equal bounds give the shared empty
        // tuple.
        return om_obj_new_tuple(b.stop - b.start, self->items + b.start);
    }
    return self->items[om_get_index(&om_type_tuple, self->len, index, false)];
}

// Keeps the tuple object and a position rather than a bare pointer to the items, so the iterator
// itself refers to what it walks.
struct tuple_it_t {
    om_obj_base_t base;
    om_iternext_fun_t iternext;
    om_obj_t tuple;
    size_t cur;
};

static om_obj_t tuple_it_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<tuple_it_t>(self_in);
    om_obj_tuple_t *tuple = as_tuple(self->tuple);
    // At the end cur stays equal to len, so further calls keep returning OM_NO_OBJ.
    if (self->cur < tuple->len) {
        return tuple->items[self->cur++];
    }
    return OM_NO_OBJ;
}

// Lays the iterator over the caller's buffer and allocates nothing, so the buffer must outlive the
// iteration. The buffer may arrive uninitialised, as in tuple_make_new, so every field is set
// here.
om_obj_t om_obj_tuple_getiter(om_obj_t self_in, om_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(tuple_it_t) <= sizeof(om_obj_iter_buf_t));
    auto *it = reinterpret_cast<tuple_it_t *>(iter_buf);
    it->base.type = &om_type_polymorph_iter;
    it->iternext = tuple_it_iternext;
    it->tuple = self_in;
    it->cur = 0;
    return it;
}

static om_obj_t tuple_count(om_obj_t self_in, om_obj_t value) {
    return om_seq_count_obj(as_tuple(self_in)->items, as_tuple(self_in)->len, value);
}

static om_obj_t tuple_index(size_t n_args, const om_obj_t *args) {
    om_obj_tuple_t *self = as_tuple(args[0]);
    return om_seq_index_obj(&om_type_tuple, self->items, self->len, n_args, args);
}

static constinit const om_obj_fun_builtin_fixed_t tuple_count_obj = om_fun_2(tuple_count);
// Two to four arguments: the tuple, the value, and an optional start and stop.
static constinit const om_obj_fun_builtin_var_t tuple_index_obj = om_fun_var(2, 4, tuple_index);

static constinit const om_rom_map_elem_t tuple_locals_table[] = {
    {om_rom_qstr(OM_QSTR_count), om_rom_ptr(&tuple_count_obj)},
    {om_rom_qstr(OM_QSTR_index), om_rom_ptr(&tuple_index_obj)},
};
constinit const om_obj_dict_t om_tuple_locals_dict = om_rom_dict(tuple_locals_table);

OM_DEFINE_TYPE(om_type_tuple, OM_QSTR_tuple, OM_TYPE_FLAG_JSON, om_slot_make_new(tuple_make_new),
               om_slot_print(tuple_print), om_slot_unary_op(om_obj_tuple_unary_op),
               om_slot_binary_op(om_obj_tuple_binary_op), om_slot_subscr(om_obj_tuple_subscr),
               om_slot_getiter(om_obj_tuple_getiter), om_slot_locals_dict(&om_tuple_locals_dict));

// The assembler label gives this definition the symbol om_const_empty_tuple_obj, the name the hash
// seed above uses, while its C++ name and zero-length type stay separate.
extern constinit const om_rom_obj_tuple_t<0> om_const_empty_tuple_def __asm__("om_const_empty_tuple_obj");
constinit const om_rom_obj_tuple_t<0> om_const_empty_tuple_def = {{&om_type_tuple}, 0, {}};
