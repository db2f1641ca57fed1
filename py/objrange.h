// py/objrange.h: range objects and their iterator. A range holds machine
// integers; lengths and steps are worked out in 64 bits, so no arithmetic on
// a range wraps (a range near the ends of the 32-bit span still ends).
#pragma once

#include "py/obj.h"

struct om_obj_range_t {
    om_obj_base_t base;
    om_int_t start;
    om_int_t stop;
    om_int_t step;
};

// Built in the caller's iteration buffer.
struct om_obj_range_it_t {
    om_obj_base_t base;
    om_int_t cur;
    om_int_t stop;
    om_int_t step;
};

extern const om_obj_type_t om_type_range_it;
