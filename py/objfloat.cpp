// py/objfloat.cpp: the float type: construction, printing, the unary and
// binary operators (also used by the integer types with a converted left
// operand), floor division with Python's signs, power, and rounding.
// A float lives in the object word (py/obj.cpp encodes it); every
// operation is one single-precision IEEE operation or one of py/mathf's.
#include "py/objfloat.h"

#include "py/mathf.h"
#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsefloat.h"
#include "py/print.h"
#include "py/runtime.h"

static om_obj_t float_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return om_obj_new_float(0.0f);
    }
    om_obj_t arg = args[0];
    if (om_obj_is_float(arg)) {
        return arg;
    }
    if (om_obj_is_str(arg)) {
        size_t len;
        const char *text = om_obj_str_get_data(arg, &len);
        return om_parse_num_decimal(text, len, false, false, nullptr);
    }
    om_buffer_info_t info;
    if (om_get_buffer(arg, &info, OM_BUFFER_READ)) {
        return om_parse_num_decimal(static_cast<const char *>(info.buf), info.len, false, false, nullptr);
    }
    return om_obj_new_float(om_obj_get_float(arg));
}

// repr and str alike: the shortest text that reads back, with ".0" when it
// would otherwise look like an integer.
static void float_print(const om_print_t *print, om_obj_t o, om_print_kind_t) {
    om_print_float(print, om_obj_float_get(o), 'g', PRINT_FLAG_FORCE_POINT, 0, -1, 99);
}

static om_obj_t float_unary_op(om_unary_op_t op, om_obj_t o) {
    om_float_t val = om_obj_float_get(o);
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(val != 0);
        case OM_UNARY_OP_HASH:
            // A whole float in the small-int range hashes as the equal int.
            return om_obj_new_small_int(om_float_to_int32_saturating(val));
        case OM_UNARY_OP_POSITIVE:
            return o;
        case OM_UNARY_OP_NEGATIVE:
            return om_obj_new_float(-val);
        case OM_UNARY_OP_ABS:
            return om_signbitf(val) ? om_obj_new_float(-val) : o;
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t float_binary_op(om_binary_op_t op, om_obj_t lhs, om_obj_t rhs) {
    om_float_t lhs_val = om_obj_float_get(lhs);
    if (om_obj_is_type(rhs, &om_type_complex)) {
        return om_obj_complex_binary_op(op, lhs_val, 0.0f, rhs);
    }
    return om_obj_float_binary_op(op, lhs_val, rhs);
}

OM_DEFINE_TYPE(om_type_float, OM_QSTR_float,
               OM_TYPE_FLAG_JSON | OM_TYPE_FLAG_EQ_ANY_TYPE | OM_TYPE_FLAG_EQ_IRREFLEXIVE,
               om_slot_make_new(float_make_new), om_slot_print(float_print), om_slot_unary_op(float_unary_op),
               om_slot_binary_op(float_binary_op));

// ---- Operators ----------------------------------------------------------------------------

void om_obj_float_divmod(om_float_t *x, om_float_t *y) {
    om_float_t dividend = *x;
    om_float_t divisor = *y;
    om_float_t mod = om_fmodf(dividend, divisor);
    om_float_t div = (dividend - mod) / divisor;
    if (mod == 0) {
        mod = om_copysignf(0.0f, divisor);
    } else if ((mod < 0) != (divisor < 0)) {
        mod += divisor;
        div -= 1.0f;
    }
    om_float_t floordiv;
    if (div != 0) {
        // div is whole up to rounding; floor it, stepping up what rounded low.
        floordiv = om_floorf(div);
        if (div - floordiv > 0.5f) {
            floordiv += 1.0f;
        }
    } else {
        floordiv = om_copysignf(0.0f, dividend / divisor);
    }
    *x = floordiv;
    *y = mod;
}

// x ** y; a negative base with a fractional exponent gives a complex result.
static om_obj_t float_power(om_float_t x, om_float_t y, om_obj_t rhs_in) {
    if (x == 0 && y < 0 && om_isfinitef(y)) {
        om_raise_ZeroDivisionError();
    }
    if (x < 0 && y != om_floorf(y) && !om_isnanf(y)) {
        return om_obj_complex_binary_op(OM_BINARY_OP_POWER, x, 0.0f, rhs_in);
    }
    return om_obj_new_float(om_powf(x, y));
}

om_obj_t om_obj_float_binary_op(om_binary_op_t op, om_float_t lhs_val, om_obj_t rhs_in) {
    om_float_t rhs_val;
    if (om_obj_is_float(rhs_in)) {
        rhs_val = om_obj_float_get(rhs_in);
    } else if (!om_obj_get_float_maybe(rhs_in, &rhs_val)) {
        return OM_NO_OBJ;
    }
    if (op >= OM_BINARY_OP_INPLACE_OR && op <= OM_BINARY_OP_INPLACE_POWER) {
        op = static_cast<om_binary_op_t>(op + (OM_BINARY_OP_OR - OM_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
        case OM_BINARY_OP_ADD:
            return om_obj_new_float(lhs_val + rhs_val);
        case OM_BINARY_OP_SUBTRACT:
            return om_obj_new_float(lhs_val - rhs_val);
        case OM_BINARY_OP_MULTIPLY:
            return om_obj_new_float(lhs_val * rhs_val);
        case OM_BINARY_OP_TRUE_DIVIDE:
            if (rhs_val == 0) {
                om_raise_ZeroDivisionError();
            }
            return om_obj_new_float(lhs_val / rhs_val);
        case OM_BINARY_OP_FLOOR_DIVIDE:
        case OM_BINARY_OP_DIVMOD: {
            if (rhs_val == 0) {
                om_raise_ZeroDivisionError();
            }
            om_obj_float_divmod(&lhs_val, &rhs_val);
            if (op == OM_BINARY_OP_FLOOR_DIVIDE) {
                return om_obj_new_float(lhs_val);
            }
            om_obj_t items[2] = {om_obj_new_float(lhs_val), om_obj_new_float(rhs_val)};
            return om_obj_new_tuple(2, items);
        }
        case OM_BINARY_OP_MODULO: {
            if (rhs_val == 0) {
                om_raise_ZeroDivisionError();
            }
            om_float_t mod = om_fmodf(lhs_val, rhs_val);
            if (mod == 0) {
                mod = om_copysignf(0.0f, rhs_val);
            } else if ((mod < 0) != (rhs_val < 0)) {
                mod += rhs_val;
            }
            return om_obj_new_float(mod);
        }
        case OM_BINARY_OP_POWER:
            return float_power(lhs_val, rhs_val, rhs_in);
        case OM_BINARY_OP_LESS:
            return om_obj_new_bool(lhs_val < rhs_val);
        case OM_BINARY_OP_MORE:
            return om_obj_new_bool(lhs_val > rhs_val);
        case OM_BINARY_OP_EQUAL:
            return om_obj_new_bool(lhs_val == rhs_val);
        case OM_BINARY_OP_LESS_EQUAL:
            return om_obj_new_bool(lhs_val <= rhs_val);
        case OM_BINARY_OP_MORE_EQUAL:
            return om_obj_new_bool(lhs_val >= rhs_val);
        default:
            return OM_NO_OBJ;
    }
}

// ---- Rounding -----------------------------------------------------------------------------

om_obj_t om_obj_float_round(om_float_t x) { return om_obj_new_int_from_float(om_rintf(x)); }

// Beyond 10^38 no float has digits left to round (and 10^39 is inf).
constexpr om_int_t ROUND_DIGITS_LIMIT = 38;

om_obj_t om_obj_float_round_digits(om_float_t x, om_int_t ndigits) {
    if (!om_isfinitef(x) || ndigits > ROUND_DIGITS_LIMIT) {
        return om_obj_new_float(x);
    }
    if (ndigits < -ROUND_DIGITS_LIMIT) {
        return om_obj_new_float(om_copysignf(0.0f, x));  // |x| < 3.5e38 rounds to 0 at 10^39
    }
    int n = static_cast<int>(ndigits);
    // scaled = x * 10^n; for n < 0 divided by 10^-n, which is exact up to 10^10.
    om_float_t p = om_decimal_exp(1.0f, n < 0 ? -n : n);
    om_float_t scaled = n < 0 ? x / p : x * p;
    if (!(om_fabsf(scaled) < 0x1p24f)) {
        return om_obj_new_float(x);  // whole at that scale already (or beyond the range)
    }
    om_float_t r = om_rintf(scaled);
    return om_obj_new_float(n < 0 ? r * p : r / p);
}
