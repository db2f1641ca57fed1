// py/objrange.cpp: range: construction, length, truth, indexing and slicing
// (both answer without building a list), printing, the start/stop/step
// attributes and iteration. Ranges have no binary operators: equality is
// identity and `in` iterates.
//
// start + step * i is computed in 64 bits and an iterator stops as soon as
// the next value would pass stop, so ranges that reach the ends of the 32-bit
// span neither wrap round nor loop for ever.
#include "py/objint.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "py/print.h"
#include "py/runtime.h"

static inline om_obj_range_t *as_range(om_obj_t o) { return om_obj_to_ptr<om_obj_range_t>(o); }

// The number of values, in 64 bits (at most 2**32 - 1).
static int64_t range_len(const om_obj_range_t *r) {
    int64_t start = r->start;
    int64_t stop = r->stop;
    int64_t step = r->step;
    int64_t len = step > 0 ? (stop - start + step - 1) / step : (stop - start + step + 1) / step;
    return len < 0 ? 0 : len;
}

// A 64-bit result that must be a machine integer again.
static om_int_t fit_machine_int(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) {
        om_raise_OverflowError_varg(OM_ERROR_TEXT("small int overflow"));
    }
    return static_cast<om_int_t>(v);
}

static om_obj_t new_range(om_int_t start, om_int_t stop, om_int_t step) {
    auto *o = om_obj_malloc<om_obj_range_t>(&om_type_range);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return o;
}

static om_obj_t range_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 1, 3, false);
    om_int_t start = 0;
    om_int_t stop;
    om_int_t step = 1;
    if (n_args == 1) {
        stop = om_obj_get_int(args[0]);
    } else {
        start = om_obj_get_int(args[0]);
        stop = om_obj_get_int(args[1]);
        if (n_args == 3) {
            step = om_obj_get_int(args[2]);
            if (step == 0) {
                om_raise_ValueError_varg(OM_ERROR_TEXT("%q step cannot be zero"), OM_QSTR_range);
            }
        }
    }
    return new_range(start, stop, step);
}

static void range_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    om_obj_range_t *self = as_range(self_in);
    om_printf(print, "range(%d, %d", static_cast<int>(self->start), static_cast<int>(self->stop));
    if (self->step == 1) {
        om_print_str(print, ")");
    } else {
        om_printf(print, ", %d)", static_cast<int>(self->step));
    }
}

static om_obj_t range_unary_op(om_unary_op_t op, om_obj_t self_in) {
    int64_t len = range_len(as_range(self_in));
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(len > 0);
        case OM_UNARY_OP_LEN:
            if (len > OM_SMALL_INT_MAX) {
                om_raise_OverflowError_varg(OM_ERROR_TEXT("small int overflow"));
            }
            return om_obj_new_small_int(static_cast<om_int_t>(len));
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t range_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    if (value != OM_MARKER_OBJ) {
        return OM_NO_OBJ;  // ranges are read only
    }
    om_obj_range_t *self = as_range(self_in);
    int64_t len = range_len(self);
    if (om_obj_is_type(index, &om_type_slice)) {
        om_bound_slice_t b;
        om_obj_slice_indices(index, fit_machine_int(len), &b);
        int64_t start = self->start;
        int64_t step = self->step;
        return new_range(fit_machine_int(start + step * b.start), fit_machine_int(start + step * b.stop),
                         fit_machine_int(step * b.step));
    }
    om_int_t i;
    if (!om_obj_get_int_maybe(index, &i)) {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("%q indices must be integers, not %s"), OM_QSTR_range,
                          om_obj_get_type_str(index));
    }
    int64_t j = i < 0 ? i + len : i;
    if (j < 0 || j >= len) {
        om_raise_msg_varg(&om_type_IndexError, OM_ERROR_TEXT("%q out of range"), OM_QSTR_index);
    }
    return om_obj_new_int(static_cast<om_int_t>(self->start + self->step * j));
}

static void range_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    if (dest[0] != OM_NO_OBJ) {
        return;  // read only
    }
    om_obj_range_t *self = as_range(self_in);
    if (attr == OM_QSTR_start) {
        dest[0] = om_obj_new_int(self->start);
    } else if (attr == OM_QSTR_stop) {
        dest[0] = om_obj_new_int(self->stop);
    } else if (attr == OM_QSTR_step) {
        dest[0] = om_obj_new_int(self->step);
    }
}

static om_obj_t range_it_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<om_obj_range_it_t>(self_in);
    bool more = self->step > 0 ? self->cur < self->stop : self->cur > self->stop;
    if (!more) {
        return OM_NO_OBJ;
    }
    om_int_t value = self->cur;
    int64_t next = static_cast<int64_t>(value) + self->step;
    // A next value past stop ends the walk; any other lies between cur and stop.
    bool past = self->step > 0 ? next >= self->stop : next <= self->stop;
    self->cur = past ? self->stop : static_cast<om_int_t>(next);
    return om_obj_new_int(value);
}

OM_DEFINE_TYPE(om_type_range_it, OM_QSTR_iterator, OM_TYPE_ITER_NEXT, om_slot_iternext(range_it_iternext));

static om_obj_t range_getiter(om_obj_t self_in, om_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(om_obj_range_it_t) <= sizeof(om_obj_iter_buf_t));
    om_obj_range_t *self = as_range(self_in);
    auto *it = reinterpret_cast<om_obj_range_it_t *>(iter_buf);
    it->base.type = &om_type_range_it;
    it->cur = self->start;
    it->stop = self->stop;
    it->step = self->step;
    return it;
}

OM_DEFINE_TYPE(om_type_range, OM_QSTR_range, 0, om_slot_make_new(range_make_new), om_slot_print(range_print),
               om_slot_unary_op(range_unary_op), om_slot_subscr(range_subscr), om_slot_attr(range_attr),
               om_slot_getiter(range_getiter));
