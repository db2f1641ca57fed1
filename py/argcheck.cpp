// py/argcheck.cpp: the argument layer of native functions: signature checks,
// table-driven parsing of positional and keyword arguments, and validators
// with fixed messages.
#include "py/runtime.h"

// Checks and unpacks the arguments of native functions, turning a bad call into a Python
// exception. om_arg_check_num_sig compares bare counts with a packed signature. om_arg_parse_all
// walks a table of allowed arguments, fills one output value per entry from the call or from the
// default, then looks for arguments that no entry took; om_arg_parse_all_kw_array builds a keyword
// map from a flat array and hands it on. The validators return the value they accept, so a call
// can stand inside an expression. No state is kept between calls, and the checks rely on the
// raising functions not returning.
void om_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    // Bits 17 and up hold the minimum, bits 1 to 16 the maximum, bit 0 the keyword flag: 0x20004
    // means at least 1, at most 2, no keywords.
    size_t n_min = sig >> 17;
    size_t n_max = (sig >> 1) & 0xffff;
    bool takes_kw = sig & 1;
    if (n_kw != 0 && !takes_kw) {
        om_raise_TypeError(OM_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    // A fixed count gets one message for both too few and too many; the branches below tell the
    // two apart.
    if (n_min == n_max) {
        if (n_args != n_min) {
            om_raise_TypeError_varg(OM_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                    static_cast<int>(n_min), static_cast<int>(n_args));
        }
    } else if (n_args < n_min) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("function missing %d required positional arguments"),
                                static_cast<int>(n_min - n_args));
    } else if (n_args > n_max) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("function expected at most %d arguments, got %d"),
                                static_cast<int>(n_max), static_cast<int>(n_args));
    }
}

// Stores into the one member that the entry's kind selects, so readers of the result must use the
// member matching the flags. Any kind other than bool and int passes the object through unchecked.
static om_arg_val_t convert_arg(const om_arg_t *allowed, om_obj_t given) {
    om_arg_val_t out;
    switch (allowed->flags & OM_ARG_KIND_MASK) {
        case OM_ARG_BOOL:
            out.u_bool = om_obj_is_true(given);
            break;
        case OM_ARG_INT:
            out.u_int = om_obj_get_int(given);
            break;
        default:
            out.u_obj = given;
            break;
    }
    return out;
}

// Entry i takes pos[i] while positionals last, and is looked up by name after that. out_vals needs
// room for n_allowed values and is filled in table order, so an exception part way leaves it
// partly written. kws may be null, which counts as no keywords.
void om_arg_parse_all(size_t n_pos, const om_obj_t *pos, om_map_t *kws, size_t n_allowed, const om_arg_t *allowed,
                      om_arg_val_t *out_vals) {
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        om_obj_t given;
        if (i < n_pos) {
            if (allowed[i].flags & OM_ARG_KW_ONLY) {
                om_raise_TypeError(OM_ERROR_TEXT("extra positional arguments given"));
            }
            pos_found++;
            given = pos[i];
        } else {
            om_map_elem_t *kw = kws == nullptr ? nullptr
                                               : om_map_lookup(kws, om_obj_new_qstr(allowed[i].qst), OM_MAP_LOOKUP);
            if (kw == nullptr) {
                if (allowed[i].flags & OM_ARG_REQUIRED) {
                    om_raise_TypeError_varg(OM_ERROR_TEXT("'%q' argument required"), static_cast<qstr>(allowed[i].qst));
                }
                // The default is already in its final form and bypasses convert_arg.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given = kw->value;
        }
        out_vals[i] = convert_arg(&allowed[i], given);
    }
    // True when the call has more positionals than the table has entries: 3 given for 2 entries
    // leaves pos_found at 2.
    if (pos_found < n_pos) {
        om_raise_TypeError(OM_ERROR_TEXT("extra positional arguments given"));
    }
    // Comparing counts is enough to detect a leftover keyword; the slower scan for its name runs
    // just on this error path.
    if (kws != nullptr && kws_found < kws->used) {
        // Runs over alloc, not used, because filled slots need not be contiguous.
        for (size_t k = 0; k < kws->alloc; k++) {
            if (!om_map_slot_is_filled(kws, k)) {
                continue;
            }
            qstr name = om_obj_qstr_value(kws->table[k].key);
            bool known = false;
            // Entries before n_pos were filled by position, so naming one again is an error: with
            // a single entry x, passing x both by position and by keyword reports x as unexpected.
            for (size_t i = n_pos; i < n_allowed; i++) {
                if (allowed[i].qst == name) {
                    known = true;
                    break;
                }
            }
            if (!known) {
                om_raise_TypeError_varg(OM_ERROR_TEXT("unexpected keyword argument '%q'"), name);
            }
        }
        // Reached when each leftover key names an entry that keywords may fill, as when the table
        // holds one key twice: used counts both, kws_found just one.
        om_raise_TypeError(OM_ERROR_TEXT("extra keyword arguments given"));
    }
}

// The keywords start right after the positionals, at args[2] when n_pos is 2. The map lives on
// this stack frame and serves this one parse.
void om_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const om_obj_t *args, size_t n_allowed,
                               const om_arg_t *allowed, om_arg_val_t *out_vals) {
    om_map_t kw_args;
    om_map_init_fixed_table(&kw_args, n_kw, args + n_pos);
    om_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

void om_arg_error_invalid(qstr arg_name) { om_raise_ValueError_varg(OM_ERROR_TEXT("Invalid %q"), arg_name); }

void om_arg_error_unimpl_kw() {
    om_raise_NotImplementedError(OM_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}

om_int_t om_arg_validate_int_min(om_int_t i, om_int_t min, qstr arg_name) {
    if (i < min) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q must be >= %d"), arg_name, static_cast<int>(min));
    }
    return i;
}

// Both bounds are inclusive: for 0-255, the value 255 passes and 256 raises.
om_int_t om_arg_validate_int_range(om_int_t i, om_int_t min, om_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q must be %d-%d"), arg_name, static_cast<int>(min),
                                 static_cast<int>(max));
    }
    return i;
}

om_int_t om_arg_validate_length_min(om_int_t length, om_int_t min, qstr arg_name) {
    if (length < min) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q length must be >= %d"), arg_name, static_cast<int>(min));
    }
    return length;
}

om_int_t om_arg_validate_length(om_int_t length, om_int_t required_length, qstr arg_name) {
    if (length != required_length) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q length must be %d"), arg_name, static_cast<int>(required_length));
    }
    return length;
}

// Same inclusive test as om_arg_validate_int_range, but raises IndexError; for a sequence of 4
// items max is 3.
om_int_t om_arg_validate_index_range(om_int_t index, om_int_t min, om_int_t max, qstr arg_name) {
    if (index < min || index > max) {
        om_raise_IndexError_varg(OM_ERROR_TEXT("%q out of range"), arg_name);
    }
    return index;
}

// Guards the two validators below, which compare type pointers; asking them for one of these types
// is a programming error, not a bad argument.
static void assert_has_instances(const om_obj_type_t *type) {
    // These types have no pointer instances to compare.
    om_assert(type != &om_type_bool && type != &om_type_int && type != &om_type_str && type != &om_type_NoneType);
    (void)type;
}

// The type must match exactly: an instance of a derived type is refused.
om_obj_t om_arg_validate_type(om_obj_t obj, const om_obj_type_t *type, qstr arg_name) {
    assert_has_instances(type);
    if (om_obj_get_type(obj) != type) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, static_cast<qstr>(type->name),
                                om_obj_get_type_qstr(obj));
    }
    return obj;
}

// None comes back unchanged, so the caller must test for it before using the result as an
// instance.
om_obj_t om_arg_validate_type_or_none(om_obj_t obj, const om_obj_type_t *type, qstr arg_name) {
    assert_has_instances(type);
    if (obj != OM_NONE && om_obj_get_type(obj) != type) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name,
                                static_cast<qstr>(type->name), OM_QSTR_None, om_obj_get_type_qstr(obj));
    }
    return obj;
}

// Tries the conversion instead of comparing types, since int is barred from om_arg_validate_type.
// value is read just after a successful conversion.
om_int_t om_arg_validate_type_int(om_obj_t obj, qstr arg_name) {
    om_int_t value;
    if (!om_obj_get_int_maybe(obj, &value)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, OM_QSTR_int,
                                om_obj_get_type_qstr(obj));
    }
    return value;
}

om_float_t om_arg_validate_type_float(om_obj_t obj, qstr arg_name) {
    om_float_t value;
    if (!om_obj_get_float_maybe(obj, &value)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, OM_QSTR_float,
                                om_obj_get_type_qstr(obj));
    }
    return value;
}

// OM_NO_OBJ stands for an argument that was not given; None is a different value and goes through
// the float check. The default is tested for its sign too, so a negative default raises.
om_float_t om_arg_validate_obj_float_non_negative(om_obj_t float_in, om_float_t default_for_null, qstr arg_name) {
    om_float_t f = float_in == OM_NO_OBJ ? default_for_null : om_arg_validate_type_float(float_in, arg_name);
    if (f < 0.0f) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q must be >= %d"), arg_name, 0);
    }
    return f;
}
