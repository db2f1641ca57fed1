// py/objslice.cpp: slice objects and their normalisation against a length.
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// Holds the three parts of a slice as the objects they were given, unchecked, with None for a part
// left out. Conversion waits until a length is known: om_obj_slice_indices then turns them into
// machine integers for code that indexes a sequence, and slice.indices returns the same numbers to
// Python as a tuple.
om_obj_t om_obj_new_slice(om_obj_t start, om_obj_t stop, om_obj_t step) {
    auto *o = om_obj_malloc<om_obj_slice_t>(&om_type_slice);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return o;
}

void om_obj_slice_get(om_obj_t self_in, om_obj_t *start, om_obj_t *stop, om_obj_t *step) {
    auto *self = om_obj_to_ptr<om_obj_slice_t>(self_in);
    *start = self->start;
    *stop = self->stop;
    *step = self->step;
}

// Negative indices count from the end. With length 5 and bounds 0 to 5, -2 becomes 3, -9 becomes
// -4 and is raised to 0, and 9 is cut to 5.
static om_int_t clamp_index(om_obj_t index, om_int_t length, om_int_t lower, om_int_t upper) {
    om_int_t i = om_obj_get_int(index);
    if (i < 0) {
        i += length;
        if (i < lower) {
            i = lower;
        }
    } else if (i > upper) {
        i = upper;
    }
    return i;
}

void om_obj_slice_indices(om_obj_t self_in, om_int_t length, om_bound_slice_t *result) {
    auto *self = om_obj_to_ptr<om_obj_slice_t>(self_in);
    om_int_t step = self->step == OM_NONE ? 1 : om_obj_get_int(self->step);
    if (step == 0) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q step cannot be zero"), OM_QSTR_slice);
    }
    if (step > 0) {
        // Going forwards, both bounds lie in 0 to length. For length 5, [1:-1] gives start 1 and
        // stop 4. Start may still exceed stop, as in [3:1], which selects nothing.
        result->start = self->start == OM_NONE ? 0 : clamp_index(self->start, length, 0, length);
        result->stop = self->stop == OM_NONE ? length : clamp_index(self->stop, length, 0, length);
    } else {
        // Going backwards, -1 is the position before the first element. [::-1] on length 5 gives
        // start 4 and stop -1, which is a finished bound and must not be counted from the end
        // again.
        result->start = self->start == OM_NONE ? length - 1 : clamp_index(self->start, length, -1, length - 1);
        result->stop = self->stop == OM_NONE ? -1 : clamp_index(self->stop, length, -1, length - 1);
    }
    result->step = step;
}

static void slice_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    auto *self = om_obj_to_ptr<om_obj_slice_t>(self_in);
    om_print_str(print, "slice(");
    om_obj_print_helper(print, self->start, PRINT_REPR);
    om_print_str(print, ", ");
    om_obj_print_helper(print, self->stop, PRINT_REPR);
    om_print_str(print, ", ");
    om_obj_print_helper(print, self->step, PRINT_REPR);
    om_print_str(print, ")");
}

static void slice_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    // A filled dest[0] means a store or delete, which is left unhandled.
    if (dest[0] != OM_NO_OBJ) {
        return;
    }
    auto *self = om_obj_to_ptr<om_obj_slice_t>(self_in);
    if (attr == OM_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == OM_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == OM_QSTR_step) {
        dest[0] = self->step;
    } else {
        dest[1] = OM_MARKER_OBJ;  // go on to the methods
    }
}

// slice.indices(length): the (start, stop, step) that the slice selects.
static om_obj_t slice_indices(om_obj_t self_in, om_obj_t length) {
    om_bound_slice_t b;
    om_obj_slice_indices(self_in, om_obj_get_int(length), &b);
    om_obj_t items[3] = {om_obj_new_int(b.start), om_obj_new_int(b.stop), om_obj_new_int(b.step)};
    return om_obj_new_tuple(3, items);
}
static constinit const om_obj_fun_builtin_fixed_t slice_indices_obj = om_fun_2(slice_indices);

static constinit const om_rom_map_elem_t slice_locals_table[] = {
    {om_rom_qstr(OM_QSTR_indices), om_rom_ptr(&slice_indices_obj)},
};
static constinit const om_obj_dict_t slice_locals = om_rom_dict(slice_locals_table);

static om_obj_t slice_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 1, 3, false);
    // A single argument is the stop, as with range: slice(3) has None for start and step.
    if (n_args == 1) {
        return om_obj_new_slice(OM_NONE, args[0], OM_NONE);
    }
    return om_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : OM_NONE);
}

OM_DEFINE_TYPE(om_type_slice, OM_QSTR_slice, 0, om_slot_make_new(slice_make_new), om_slot_print(slice_print),
               om_slot_attr(slice_attr), om_slot_locals_dict(&slice_locals));
