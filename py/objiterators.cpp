// py/objiterators.cpp: the iterator types of the builtins: enumerate, filter,
// map, reversed and zip, with Python 3.11's arguments and results. Each is its
// own iterator (iter(x) is x); the iterators they draw from are heap objects,
// so they outlive the call that made them.
#include "py/builtin.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Lazy iterators: a make_new function checks the arguments and stores its sources in a new object,
// and the matching iternext computes one result per call, with OM_NO_OBJ as the sign that nothing
// is left. Four of the types turn their arguments into iterators when constructed and draw from
// them on demand; reversed instead keeps a sequence and counts an index down. All progress lives
// in the object itself or in the iterators it holds. The type definitions at the end connect each
// pair of functions to its Python name.
extern const om_obj_type_t om_type_enumerate;
extern const om_obj_type_t om_type_filter;
extern const om_obj_type_t om_type_map;
extern const om_obj_type_t om_type_reversed;
extern const om_obj_type_t om_type_zip;

namespace {

// ---- enumerate(iterable, start=0) ---------------------------------------------------

struct enumerate_t {
    om_obj_base_t base;
    om_obj_t iter;
    // The number for the next item, kept as a Python object rather than a machine integer.
    om_obj_t count;
};

om_obj_t enumerate_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_iterable, ARG_start };
    static const om_arg_t allowed[] = {
        {OM_QSTR_iterable, OM_ARG_REQUIRED | OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_start, OM_ARG_OBJ, {.u_rom_obj = om_rom_int(0)}},
    };
    om_arg_val_t vals[2];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    om_obj_t start = vals[ARG_start].u_obj;
    // Checked before the iterable is asked for its iterator, so a bad start leaves the iterable
    // untouched.
    if (!om_obj_is_small_int(start) && !om_obj_is_type(start, &om_type_int)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("can't convert %s to int"), om_obj_get_type_str(start));
    }
    auto *self = om_obj_malloc<enumerate_t>(type);
    self->iter = om_getiter(vals[ARG_iterable].u_obj, nullptr);
    self->count = start;
    return self;
}

om_obj_t enumerate_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<enumerate_t>(self_in);
    om_obj_t item = om_iternext(self->iter);
    if (item == OM_NO_OBJ) {
        return OM_NO_OBJ;
    }
    om_obj_t pair[2] = {self->count, item};
    // Runs after the pair has taken the old value: start=5 gives 5 with the first item and 6 with
    // the second. The generic add lets the count grow past the small int range.
    self->count = om_binary_op(OM_BINARY_OP_ADD, self->count, om_obj_new_small_int(1));
    return om_obj_new_tuple(2, pair);
}

// ---- filter(function or None, iterable) -----------------------------------------------

struct filter_t {
    om_obj_base_t base;
    om_obj_t fun;
    om_obj_t iter;
};

om_obj_t filter_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 2, 2, false);
    auto *self = om_obj_malloc<filter_t>(type);
    self->fun = args[0];
    self->iter = om_getiter(args[1], nullptr);
    return self;
}

om_obj_t filter_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<filter_t>(self_in);
    // One call may draw many items: it returns only at a match or when the source ends.
    for (om_obj_t item; (item = om_iternext(self->iter)) != OM_NO_OBJ;) {
        // The verdict only decides; the item itself is returned. With None the item is its own
        // verdict, so filter(None, [0, 3]) gives 3.
        om_obj_t verdict = self->fun == OM_NONE ? item : om_call_function_1(self->fun, item);
        if (om_obj_is_true(verdict)) {
            return item;
        }
    }
    return OM_NO_OBJ;
}

// ---- map(function, iterable, ...) -------------------------------------------------------

struct map_t {
    om_obj_base_t base;
    size_t n_iters;
    om_obj_t fun;
    om_obj_t iters[];
};

om_obj_t map_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 2, OM_OBJ_FUN_ARGS_MAX, false);
    // One slot for each argument after the function: map(f, a, b) has n_args 3 and gets 2 slots,
    // with args[1] going to iters[0].
    auto *self = om_obj_malloc_var<map_t>((n_args - 1) * sizeof(om_obj_t), type);
    self->n_iters = n_args - 1;
    self->fun = args[0];
    for (size_t i = 1; i < n_args; i++) {
        self->iters[i - 1] = om_getiter(args[i], nullptr);
    }
    return self;
}

// Stops at the shortest iterable. The arguments of one call sit on the Python
// stack, so a long call costs no heap.
om_obj_t map_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<map_t>(self_in);
    // Each return below has to release this block.
    auto *items = static_cast<om_obj_t *>(om_pystack_alloc(self->n_iters * sizeof(om_obj_t)));
    for (size_t i = 0; i < self->n_iters; i++) {
        items[i] = om_iternext(self->iters[i]);
        // Items already drawn in this round are dropped and the function is not called. With [1,
        // 2, 3] and [10], the second round takes 2 from the first iterator and then ends.
        if (items[i] == OM_NO_OBJ) {
            om_pystack_free(items);
            return OM_NO_OBJ;
        }
    }
    om_obj_t result = om_call_function_n_kw(self->fun, self->n_iters, 0, items);
    // Released only after the call, which reads its arguments from this block.
    om_pystack_free(items);
    return result;
}

// ---- reversed(sequence) -------------------------------------------------------------------
// A sequence with a length and integer subscripts, walked from its end; a
// dict gives its keys in the reverse of its own order.

struct reversed_t {
    om_obj_base_t base;
    om_obj_t seq;
    // Items still to give, and so one more than the next index to read.
    size_t remaining;
};

om_obj_t reversed_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 1, 1, false);
    om_obj_t seq = args[0];
    // A dict is replaced by a list of its keys, taken now, so keys added to it later do not
    // appear. Keys a, b, c come out as c, b, a.
    if (om_obj_is_dict_or_ordereddict(seq)) {
        seq = om_obj_new_list(0, nullptr);
        om_obj_iter_buf_t iter_buf;
        // Reads args[0] because seq already names the new list. The iterator may live in a stack
        // buffer here, as it is used up within this block.
        om_obj_t it = om_getiter(args[0], &iter_buf);
        for (om_obj_t key; (key = om_iternext(it)) != OM_NO_OBJ;) {
            om_obj_list_append(seq, key);
        }
    }
    om_obj_t len = om_obj_len_maybe(seq);
    om_obj_t dest[2];
    om_load_method_maybe(seq, OM_QSTR___getitem__, dest);
    // Either a __getitem__ method or a native subscript slot will do.
    bool subscriptable = dest[0] != OM_NO_OBJ || om_type_subscr(om_obj_get_type(seq)) != nullptr;
    // Sets are refused by type, whatever the length and subscript tests found.
    if (len == OM_NO_OBJ || !subscriptable || om_obj_is_type(seq, &om_type_set) ||
        om_obj_is_type(seq, &om_type_frozenset)) {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("'%q' object isn't reversible"),
                          om_obj_get_type_qstr(seq));
    }
    auto *self = om_obj_malloc<reversed_t>(type);
    self->seq = seq;
    // The length is read once, so items appended later are not visited.
    self->remaining = static_cast<size_t>(om_obj_get_int(len));
    return self;
}

om_obj_t reversed_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<reversed_t>(self_in);
    // Has to come before the decrement, as remaining is unsigned and would wrap around from zero.
    if (self->remaining == 0) {
        return OM_NO_OBJ;
    }
    self->remaining--;
    // A length of 3 reads indices 2, 1, 0. OM_MARKER_OBJ asks for a load rather than a store or
    // deletion.
    return om_obj_subscr(self->seq, om_obj_new_small_int(static_cast<om_int_t>(self->remaining)), OM_MARKER_OBJ);
}

// ---- zip(iterable, ...) ---------------------------------------------------------------------

struct zip_t {
    om_obj_base_t base;
    size_t n_iters;
    om_obj_t iters[];
};

om_obj_t zip_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 0, OM_OBJ_FUN_ARGS_MAX, false);
    auto *self = om_obj_malloc_var<zip_t>(n_args * sizeof(om_obj_t), type);
    self->n_iters = n_args;
    for (size_t i = 0; i < n_args; i++) {
        self->iters[i] = om_getiter(args[i], nullptr);
    }
    return self;
}

om_obj_t zip_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<zip_t>(self_in);
    // Without this test zip() would skip the loop and give empty tuples without end.
    if (self->n_iters == 0) {
        return OM_NO_OBJ;
    }
    // A fresh tuple for each step, filled in place.
    om_obj_t tuple = om_obj_new_tuple(self->n_iters, nullptr);
    om_obj_t *items = om_obj_to_ptr<om_obj_tuple_t>(tuple)->items;
    for (size_t i = 0; i < self->n_iters; i++) {
        items[i] = om_iternext(self->iters[i]);
        // The partly filled tuple is abandoned and never reaches the caller; items drawn from
        // earlier iterators in this round are lost with it.
        if (items[i] == OM_NO_OBJ) {
            return OM_NO_OBJ;
        }
    }
    return tuple;
}

}  // namespace

// Defined outside the unnamed namespace to match the extern declarations at the top; the functions
// behind them stay local.
OM_DEFINE_TYPE(om_type_enumerate, OM_QSTR_enumerate, OM_TYPE_ITER_NEXT, om_slot_make_new(enumerate_make_new),
               om_slot_iternext(enumerate_iternext));
OM_DEFINE_TYPE(om_type_filter, OM_QSTR_filter, OM_TYPE_ITER_NEXT, om_slot_make_new(filter_make_new),
               om_slot_iternext(filter_iternext));
OM_DEFINE_TYPE(om_type_map, OM_QSTR_map, OM_TYPE_ITER_NEXT, om_slot_make_new(map_make_new),
               om_slot_iternext(map_iternext));
OM_DEFINE_TYPE(om_type_reversed, OM_QSTR_reversed, OM_TYPE_ITER_NEXT, om_slot_make_new(reversed_make_new),
               om_slot_iternext(reversed_iternext));
OM_DEFINE_TYPE(om_type_zip, OM_QSTR_zip, OM_TYPE_ITER_NEXT, om_slot_make_new(zip_make_new),
               om_slot_iternext(zip_iternext));
