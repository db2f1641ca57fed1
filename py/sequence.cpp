// py/sequence.cpp: comparison, search, slices and repetition shared by lists
// and tuples. Views of lists are read again after each element comparison
// (see py/sequence.h), so no loop here ever indexes storage that a comparison
// replaced or shortened.
#include <cstring>

#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"

om_seq_view_t om_seq_view(om_obj_t seq) {
    om_seq_view_t v;
    om_obj_get_array(seq, &v.len, &v.items);
    v.list = om_obj_is_type(seq, &om_type_list) ? seq : OM_NO_OBJ;
    return v;
}

static inline void reload(om_seq_view_t *v) {
    if (v->list != OM_NO_OBJ) {
        auto *list = om_obj_to_ptr<om_obj_list_t>(v->list);
        v->len = list->len;
        v->items = list->items;
    }
}

bool om_seq_cmp_views(om_binary_op_t op, om_seq_view_t a, om_seq_view_t b) {
    if (op == OM_BINARY_OP_EQUAL && a.len != b.len) {
        return false;
    }
    // a < b is b > a, a <= b is b >= a.
    if (op == OM_BINARY_OP_LESS || op == OM_BINARY_OP_LESS_EQUAL) {
        om_seq_view_t t = a;
        a = b;
        b = t;
        op = op == OM_BINARY_OP_LESS ? OM_BINARY_OP_MORE : OM_BINARY_OP_MORE_EQUAL;
    }
    for (size_t i = 0; i < a.len && i < b.len; i++) {
        om_obj_t x = a.items[i];
        om_obj_t y = b.items[i];
        bool equal = om_obj_equal(x, y);
        reload(&a);
        reload(&b);
        if (!equal) {
            if (op == OM_BINARY_OP_EQUAL) {
                return false;
            }
            return om_binary_op(op, x, y) == OM_TRUE;
        }
    }
    // Every common element is equal (a list may have changed length meanwhile).
    if (a.len != b.len) {
        return op != OM_BINARY_OP_EQUAL && a.len > b.len;
    }
    return op != OM_BINARY_OP_MORE;
}

om_obj_t om_seq_index_view(const om_obj_type_t *type, om_seq_view_t v, size_t n_args, const om_obj_t *args) {
    om_obj_t value = args[1];
    size_t start = n_args >= 3 ? om_get_index(type, v.len, args[2], true) : 0;
    size_t stop = n_args >= 4 ? om_get_index(type, v.len, args[3], true) : v.len;
    for (size_t i = start; i < stop && i < v.len; i++) {
        bool equal = om_obj_equal(v.items[i], value);
        reload(&v);
        if (equal) {
            return om_obj_new_small_int(static_cast<om_int_t>(i));
        }
    }
    om_raise_ValueError(OM_ERROR_TEXT("object not in sequence"));
}

om_obj_t om_seq_count_view(om_seq_view_t v, om_obj_t value) {
    om_int_t count = 0;
    for (size_t i = 0; i < v.len; i++) {
        bool equal = om_obj_equal(v.items[i], value);
        reload(&v);
        count += equal;
    }
    return om_obj_new_small_int(count);
}

bool om_seq_get_fast_slice_indexes(size_t len, om_obj_t slice, om_bound_slice_t *indexes) {
    om_obj_slice_indices(slice, static_cast<om_int_t>(len), indexes);
    if (indexes->step > 0) {
        if (indexes->stop < indexes->start) {
            indexes->stop = indexes->start;
        }
    } else {
        // The stop becomes the lowest index taken.
        indexes->stop += 1;
        if (indexes->stop > indexes->start + 1) {
            indexes->stop = indexes->start + 1;
        }
    }
    return indexes->step == 1;
}

om_obj_t om_seq_extract_slice(const om_obj_t *items, const om_bound_slice_t *indexes) {
    om_obj_t list = om_obj_new_list(0, nullptr);
    // 64-bit steps: start + step may pass the 32-bit range before the test ends the walk.
    int64_t step = indexes->step;
    if (step > 0) {
        for (int64_t i = indexes->start; i < indexes->stop; i += step) {
            om_obj_list_append(list, items[i]);
        }
    } else {
        for (int64_t i = indexes->start; i >= indexes->stop; i += step) {
            om_obj_list_append(list, items[i]);
        }
    }
    return list;
}

size_t om_seq_multiply_len(size_t item_size, size_t len, size_t times) {
    size_t count;
    size_t bytes;
    if (__builtin_mul_overflow(len, times, &count) || count > static_cast<size_t>(OM_SMALL_INT_MAX) ||
        __builtin_mul_overflow(count, item_size, &bytes)) {
        om_raise_OverflowError_varg(OM_ERROR_TEXT("small int overflow"));
    }
    return count;
}

void om_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest) {
    size_t bytes = item_size * len;
    auto *out = static_cast<uint8_t *>(dest);
    for (size_t i = 0; i < times; i++) {
        memcpy(out, items, bytes);
        out += bytes;
    }
}
