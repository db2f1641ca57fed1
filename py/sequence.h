// py/sequence.h: what lists and tuples share: lexicographic comparison, index
// and count, slices bound to a length and their extraction, repetition.
//
// A comparison of two elements can run Python code (__eq__, __lt__), and that
// code can change a list that is being compared or searched: grow it (new
// storage), shrink it or clear it. So the helpers work on views that know
// their owner and read a list's length and storage again after every
// comparison; a tuple's storage never changes.
#pragma once

#include "py/obj.h"
#include "py/objslice.h"

struct om_seq_view_t {
    om_obj_t list;   // the list the storage belongs to; OM_NO_OBJ for storage that never changes
    size_t len;
    om_obj_t *items;
};

// The view of a list or of a tuple (any type with the tuple's iterator).
om_seq_view_t om_seq_view(om_obj_t seq);
inline om_seq_view_t om_seq_view_of_array(const om_obj_t *items, size_t len) {
    return {OM_NO_OBJ, len, const_cast<om_obj_t *>(items)};
}

// Lexicographic comparison for EQUAL, LESS, MORE, LESS_EQUAL and MORE_EQUAL.
bool om_seq_cmp_views(om_binary_op_t op, om_seq_view_t a, om_seq_view_t b);
inline bool om_seq_cmp_objs(om_binary_op_t op, const om_obj_t *items1, size_t len1, const om_obj_t *items2,
                            size_t len2) {
    return om_seq_cmp_views(op, om_seq_view_of_array(items1, len1), om_seq_view_of_array(items2, len2));
}

// seq.index(value[, start[, stop]]) with args = {self, value, start, stop}
// (2 to 4 of them); `type` names the sequence in index errors.
om_obj_t om_seq_index_view(const om_obj_type_t *type, om_seq_view_t v, size_t n_args, const om_obj_t *args);
// seq.count(value).
om_obj_t om_seq_count_view(om_seq_view_t v, om_obj_t value);
inline om_obj_t om_seq_index_obj(const om_obj_type_t *type, const om_obj_t *items, size_t len, size_t n_args,
                                 const om_obj_t *args) {
    return om_seq_index_view(type, om_seq_view_of_array(items, len), n_args, args);
}
inline om_obj_t om_seq_count_obj(const om_obj_t *items, size_t len, om_obj_t value) {
    return om_seq_count_view(om_seq_view_of_array(items, len), value);
}

// Binds `slice` to `len` and normalises it for walking: a positive step walks
// start, start + step, ... while below stop (stop >= start); a negative step
// walks while at or above stop (stop <= start + 1). True when the step is 1.
bool om_seq_get_fast_slice_indexes(size_t len, om_obj_t slice, om_bound_slice_t *indexes);
// A new list of the elements a normalised slice selects, any step.
om_obj_t om_seq_extract_slice(const om_obj_t *items, const om_bound_slice_t *indexes);

// The element count of `times` repetitions of `len` elements of `item_size`
// bytes; OverflowError when the count leaves the small-int range or the byte
// size leaves the address space.
size_t om_seq_multiply_len(size_t item_size, size_t len, size_t times);
// Writes `times` copies of the `len` elements at `items` to `dest`.
void om_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest);
