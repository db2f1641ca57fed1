// py/objslice.h: slice objects.
#pragma once

#include "py/obj.h"

struct om_obj_slice_t {
    om_obj_base_t base;
    om_obj_t start;
    om_obj_t stop;
    om_obj_t step;
};

// Normalised indices of a slice over a sequence of `len` items.
struct om_bound_slice_t {
    om_int_t start;
    om_int_t stop;
    om_int_t step;
};

om_obj_t om_obj_new_slice(om_obj_t start, om_obj_t stop, om_obj_t step);
void om_obj_slice_get(om_obj_t self_in, om_obj_t *start, om_obj_t *stop, om_obj_t *step);
// Python's slice.indices(len): clamps start and stop for the step's sign;
// ValueError for a zero step.
void om_obj_slice_indices(om_obj_t self_in, om_int_t length, om_bound_slice_t *result);
