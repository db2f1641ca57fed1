// py/objcomplex.cpp: the complex type: construction, printing, the parts as
// attributes, the operators, and conversion of any number to complex parts.
// Ordering comparisons and floor division are not defined on complex
// numbers; power goes through polar form with py/mathf's functions.
#include "py/objcomplex.h"

#include "py/mathf.h"
#include "py/objstr.h"
#include "py/parsefloat.h"
#include "py/print.h"
#include "py/runtime.h"

// Implements single-precision complex arithmetic. The type's binary slot unpacks its left operand
// and hands two bare floats to om_obj_complex_binary_op, so a caller with a plain real on the left
// can use the same code by passing 0 as the imaginary part. The right operand goes through
// om_obj_get_complex_maybe, the shared conversion that the constructor also reaches for one
// argument that is neither a string nor complex. Nothing here writes a record's parts after
// construction, which is why the constructor and unary plus may return an existing object.
om_obj_t om_obj_new_complex(om_float_t real, om_float_t imag) {
    om_obj_complex_t *c = om_obj_malloc<om_obj_complex_t>(&om_type_complex);
    c->real = real;
    c->imag = imag;
    return om_obj_from_ptr(c);
}

// The type of self_in is not tested here. The callers in this code test it first, and a new caller
// must do the same.
void om_obj_complex_get(om_obj_t self_in, om_float_t *real, om_float_t *imag) {
    const om_obj_complex_t *c = om_obj_to_ptr<om_obj_complex_t>(self_in);
    *real = c->real;
    *imag = c->imag;
}

// Tries the cheapest route first: a complex as it is, then a real number with imaginary part 0,
// then the object's own conversion. After a false answer the two outputs must not be used.
bool om_obj_get_complex_maybe(om_obj_t o, om_float_t *real, om_float_t *imag) {
    if (om_obj_is_type(o, &om_type_complex)) {
        om_obj_complex_get(o, real, imag);
        return true;
    }
    if (om_obj_get_float_maybe(o, real)) {
        *imag = 0.0f;
        return true;
    }
    om_obj_t converted = om_unary_op(OM_UNARY_OP_COMPLEX_MAYBE, o);
    // The operator may be unsupported or may give something that is not complex. Both count as not
    // convertible, because the parts are read from the result without a further test.
    if (converted == OM_NO_OBJ || !om_obj_is_type(converted, &om_type_complex)) {
        return false;
    }
    om_obj_complex_get(converted, real, imag);
    return true;
}

void om_obj_get_complex(om_obj_t o, om_float_t *real, om_float_t *imag) {
    if (!om_obj_get_complex_maybe(o, real, imag)) {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("can't convert %s to complex"), om_obj_get_type_str(o));
    }
}

// complex(), complex(x), complex(x, y) = x + y*1j (also for complex x and y).
static om_obj_t complex_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return om_obj_new_complex(0.0f, 0.0f);
    }
    if (n_args == 1) {
        om_obj_t arg = args[0];
        if (om_obj_is_str(arg)) {
            size_t len;
            const char *text = om_obj_str_get_data(arg, &len);
            return om_parse_num_decimal(text, len, true, true, nullptr);
        }
        if (om_obj_is_type(arg, &om_type_complex)) {
            // A complex argument is handed back itself, with no new record, since its parts do not
            // change.
            return arg;
        }
        om_float_t real;
        om_float_t imag;
        om_obj_get_complex(arg, &real, &imag);
        return om_obj_new_complex(real, imag);
    }
    om_float_t real;
    // Starts at zero because a real first argument leaves it alone and the second argument is
    // added to it below.
    om_float_t imag = 0.0f;
    if (om_obj_is_type(args[0], &om_type_complex)) {
        om_obj_complex_get(args[0], &real, &imag);
    } else {
        real = om_obj_get_float(args[0]);
    }
    if (om_obj_is_type(args[1], &om_type_complex)) {
        om_float_t c;
        om_float_t d;
        om_obj_complex_get(args[1], &c, &d);
        // Multiplying c+di by 1j gives -d+ci, so d lowers the real part and c raises the imaginary
        // one. For complex(1+2j, 3+4j) the result is real 1-4 = -3 and imag 2+3 = 5.
        real -= d;
        imag += c;
    } else {
        imag += om_obj_get_float(args[1]);
    }
    return om_obj_new_complex(real, imag);
}

// 2j, (1+2j), (1-0j): the parts' shortest texts, no ".0" added.
static void complex_print(const om_print_t *print, om_obj_t o, om_print_kind_t) {
    const om_obj_complex_t *c = om_obj_to_ptr<om_obj_complex_t>(o);
    // Negative zero compares equal to 0 as well, so a real part of either sign of zero is left out
    // together with the parentheses.
    if (c->real == 0) {
        om_print_float(print, c->imag, 'g', 0, 0, 0, 99);
        om_print_str(print, "j");
        return;
    }
    om_print_str(print, "(");
    om_print_float(print, c->real, 'g', 0, 0, 0, 99);
    // The plus flag supplies the sign between the parts: 1 and 2 give (1+2j), while a negative
    // part brings its own minus.
    om_print_float(print, c->imag, 'g', PRINT_FLAG_PLUS, 0, 0, 99);
    om_print_str(print, "j)");
}

static om_obj_t complex_unary_op(om_unary_op_t op, om_obj_t o) {
    const om_obj_complex_t *c = om_obj_to_ptr<om_obj_complex_t>(o);
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(c->real != 0 || c->imag != 0);
        case OM_UNARY_OP_HASH:
            // Saturating keeps parts beyond the int32 range from an undefined conversion.
            // Fractions are lost and the order of the parts does not matter: 1+2j and 2+1j both
            // give 3, so equality has to tell such values apart.
            return om_obj_new_small_int(om_float_to_int32_saturating(c->imag) ^
                                        om_float_to_int32_saturating(c->real));
        case OM_UNARY_OP_POSITIVE:
            return o;
        case OM_UNARY_OP_NEGATIVE:
            return om_obj_new_complex(-c->real, -c->imag);
        case OM_UNARY_OP_ABS:
            return om_obj_new_float(om_float_hypot(c->real, c->imag));
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t complex_binary_op(om_binary_op_t op, om_obj_t lhs, om_obj_t rhs) {
    const om_obj_complex_t *c = om_obj_to_ptr<om_obj_complex_t>(lhs);
    return om_obj_complex_binary_op(op, c->real, c->imag, rhs);
}

static void complex_attr(om_obj_t self, qstr attr, om_obj_t *dest) {
    if (dest[0] != OM_NO_OBJ) {
        return;  // stores and deletes are not handled
    }
    const om_obj_complex_t *c = om_obj_to_ptr<om_obj_complex_t>(self);
    // For other names dest[0] stays OM_NO_OBJ, which tells the caller that nothing was found.
    if (attr == OM_QSTR_real) {
        dest[0] = om_obj_new_float(c->real);
    } else if (attr == OM_QSTR_imag) {
        dest[0] = om_obj_new_float(c->imag);
    }
}

OM_DEFINE_TYPE(om_type_complex, OM_QSTR_complex, OM_TYPE_FLAG_EQ_ANY_TYPE | OM_TYPE_FLAG_EQ_IRREFLEXIVE,
               om_slot_make_new(complex_make_new), om_slot_print(complex_print),
               om_slot_unary_op(complex_unary_op), om_slot_binary_op(complex_binary_op),
               om_slot_attr(complex_attr));

// ---- Operators ----------------------------------------------------------------------------

// (a + bi) ** (c + di) in polar form.
static om_obj_t complex_power(om_float_t a, om_float_t b, om_float_t c, om_float_t d) {
    om_float_t r = om_float_hypot(a, b);
    // Zero has no logarithm, so a zero base is settled here: to the power 0 it gives 1, to a
    // positive real power 0, and a negative or non-real exponent raises.
    if (r == 0) {
        if (d == 0 && c >= 0) {
            return om_obj_new_complex(c == 0 ? 1.0f : 0.0f, 0.0f);
        }
        om_raise_msg(&om_type_ZeroDivisionError, OM_ERROR_TEXT("0.0 to a complex power"));
    }
    om_float_t ln_r = om_logf(r);
    om_float_t theta = om_atan2f(b, a);
    // The logarithm of the result is (c+di)*(ln r + i*theta); x3 is its real part and y3 its
    // imaginary part. For 1j**2, ln r is 0 and theta is pi/2, so x3 = 0 and y3 = pi, which gives
    // -1 with a rounding residue in the imaginary part.
    om_float_t x3 = c * ln_r - d * theta;
    om_float_t y3 = c * theta + d * ln_r;
    om_float_t scale = om_expf(x3);
    return om_obj_new_complex(scale * om_cosf(y3), scale * om_sinf(y3));
}

om_obj_t om_obj_complex_binary_op(om_binary_op_t op, om_float_t a, om_float_t b, om_obj_t rhs_in) {
    om_float_t c;
    om_float_t d;
    if (!om_obj_get_complex_maybe(rhs_in, &c, &d)) {
        return OM_NO_OBJ;
    }
    // In-place operators become the plain ones, because a result is a new object anyway. The shift
    // by a constant needs both operator ranges to be in the same order.
    if (op >= OM_BINARY_OP_INPLACE_OR && op <= OM_BINARY_OP_INPLACE_POWER) {
        op = static_cast<om_binary_op_t>(op + (OM_BINARY_OP_OR - OM_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
        case OM_BINARY_OP_EQUAL:
            // A NaN part makes this false even for a number compared with itself, which is the
            // case the type's irreflexive flag covers.
            return om_obj_new_bool(a == c && b == d);
        case OM_BINARY_OP_ADD:
            return om_obj_new_complex(a + c, b + d);
        case OM_BINARY_OP_SUBTRACT:
            return om_obj_new_complex(a - c, b - d);
        case OM_BINARY_OP_MULTIPLY:
            return om_obj_new_complex(a * c - b * d, a * d + b * c);
        case OM_BINARY_OP_TRUE_DIVIDE:
            // A divisor with a zero part is divided by directly, which avoids squaring it. For
            // 1/2j the c == 0 branch gives b/d = 0 and -a/d = -0.5.
            if (d == 0) {
                if (c == 0) {
                    om_raise_msg(&om_type_ZeroDivisionError, OM_ERROR_TEXT("complex divide by zero"));
                }
                return om_obj_new_complex(a / c, b / c);
            }
            if (c == 0) {
                return om_obj_new_complex(b / d, -a / d);
            } else {
                // Multiply by the reciprocal c/(c^2+d^2) - d/(c^2+d^2) i.
                om_float_t den = c * c + d * d;
                // For (1+2j)/(3+4j) den is 25, rc is 0.12 and rd is -0.16, so the result is
                // 0.12+0.32 = 0.44 and -0.16+0.24 = 0.08.
                om_float_t rc = c / den;
                om_float_t rd = -d / den;
                return om_obj_new_complex(a * rc - b * rd, a * rd + b * rc);
            }
        case OM_BINARY_OP_FLOOR_DIVIDE:
            om_raise_TypeError(OM_ERROR_TEXT("can't truncate-divide a complex number"));
        case OM_BINARY_OP_POWER:
            return complex_power(a, b, c, d);
        default:
            return OM_NO_OBJ;
    }
}
