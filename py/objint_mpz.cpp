// py/objint_mpz.cpp: heap integers over the mpz layer: constructors,
// conversions to machine values, floats and bytes, and the unary and binary
// operators of the int type.
//
// A small operand is lent to the mpz routines as a stack number with a fixed
// two-digit array, so it never allocates. Every binary result is brought back
// to the small form when it fits; unary results and divmod pairs stay heap
// integers, which compare, hash and format exactly like small ints.
#include <cmath>

#include "py/misc.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// The float and complex operators with a machine-float left operand, defined
// with the float type.
om_obj_t om_obj_float_binary_op(om_binary_op_t op, om_float_t lhs_val, om_obj_t rhs_in);
om_obj_t om_obj_complex_binary_op(om_binary_op_t op, om_float_t lhs_real, om_float_t lhs_imag, om_obj_t rhs_in);

om_obj_int_t *om_obj_int_new_mpz() {
    om_obj_int_t *o = om_obj_malloc<om_obj_int_t>(&om_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

static bool is_heap_int(om_const_obj_t o) { return om_obj_is_type(o, &om_type_int); }

static const mpz_t *mpz_of_heap(om_const_obj_t o) { return &om_obj_to_ptr<om_obj_int_t>(o)->mpz; }

// Storage in which a small int is lent as an mpz.
struct small_mpz_t {
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t z;
};

// The mpz of a small or heap integer; a small one is built in `tmp`.
static const mpz_t *mpz_of(om_const_obj_t o, small_mpz_t *tmp) {
    if (om_obj_is_small_int(o)) {
        mpz_init_fixed_from_int(&tmp->z, tmp->dig, MPZ_NUM_DIG_FOR_INT, om_obj_small_int_value(o));
        return &tmp->z;
    }
    return mpz_of_heap(o);
}

// The small int of the same value when it fits, else the heap integer. A
// replaced record is freed at once: nothing else refers to it yet.
static om_obj_t normalised(om_obj_int_t *o) {
    om_int_t v;
    if (mpz_as_int_checked(&o->mpz, &v) && om_small_int_fits(v)) {
        mpz_deinit(&o->mpz);
        m_free(o);
        return om_obj_new_small_int(v);
    }
    return o;
}

// ---- Constructors ---------------------------------------------------------------------

om_obj_t om_obj_new_int(om_int_t value) {
    if (om_small_int_fits(value)) {
        return om_obj_new_small_int(value);
    }
    om_obj_int_t *o = om_obj_int_new_mpz();
    mpz_set_from_int(&o->mpz, value);
    return o;
}

om_obj_t om_obj_new_int_from_uint(om_uint_t value) {
    if (value <= static_cast<om_uint_t>(OM_SMALL_INT_MAX)) {
        return om_obj_new_small_int(static_cast<om_int_t>(value));
    }
    return om_obj_new_int_from_ull(value);
}

om_obj_t om_obj_new_int_from_ll(long long value) {
    om_obj_int_t *o = om_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, value, true);
    return o;
}

om_obj_t om_obj_new_int_from_ull(unsigned long long value) {
    om_obj_int_t *o = om_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, static_cast<long long>(value), false);
    return o;
}

om_obj_t om_obj_new_int_from_float(om_float_t value) {
    if (std::isnan(value)) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    if (std::isinf(value)) {
        om_raise_OverflowError_varg(OM_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    if (value >= -1073741824.0f && value < 1073741824.0f) {
        return om_obj_new_small_int(static_cast<om_int_t>(value));
    }
    om_obj_int_t *o = om_obj_int_new_mpz();
    mpz_set_from_float(&o->mpz, value);
    return o;
}

om_obj_t om_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    om_obj_int_t *o = om_obj_int_new_mpz();
    *str += mpz_set_from_str(&o->mpz, *str, len, neg, base);
    return o;
}

om_obj_t om_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf) {
    om_obj_int_t *o = om_obj_int_new_mpz();
    mpz_set_from_bytes(&o->mpz, big_endian, len, buf);
    return o;
}

// ---- Conversions ------------------------------------------------------------------------

om_int_t om_obj_int_get_checked(om_const_obj_t self_in) {
    if (om_obj_is_small_int(self_in)) {
        return om_obj_small_int_value(self_in);
    }
    om_int_t value;
    if (!mpz_as_int_checked(mpz_of_heap(self_in), &value)) {
        om_raise_msg(&om_type_OverflowError, OM_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return value;
}

om_int_t om_obj_int_get_truncated(om_const_obj_t self_in) {
    if (om_obj_is_small_int(self_in)) {
        return om_obj_small_int_value(self_in);
    }
    return mpz_hash(mpz_of_heap(self_in));
}

int om_obj_int_sign(om_obj_t self_in) {
    if (om_obj_is_small_int(self_in)) {
        om_int_t v = om_obj_small_int_value(self_in);
        return v < 0 ? -1 : v > 0;
    }
    const mpz_t *z = mpz_of_heap(self_in);
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

om_float_t om_obj_int_as_float_impl(om_obj_t self_in) {
    if (om_obj_is_small_int(self_in)) {
        return static_cast<om_float_t>(om_obj_small_int_value(self_in));
    }
    return mpz_as_float(mpz_of_heap(self_in));
}

void om_obj_int_to_bytes_impl(om_obj_t self_in, bool big_endian, size_t len, uint8_t *buf) {
    const mpz_t *z = mpz_of_heap(self_in);
    mpz_as_bytes(z, big_endian, z->neg, len, buf);
}

void om_obj_int_buffer_overflow_check(om_obj_t self_in, size_t nbytes, bool is_signed) {
    if (om_obj_is_small_int(self_in)) {
        om_small_int_buffer_overflow_check(om_obj_small_int_value(self_in), nbytes, is_signed);
        return;
    }
    // Unsigned: 0 <= x < 2^(8n). Signed: -2^(8n-1) <= x < 2^(8n-1), i.e. at
    // most 8n-1 bits, or a negative value of exactly 2^(8n-1) in magnitude.
    const mpz_t *z = mpz_of_heap(self_in);
    unsigned long long bits = mpz_bit_length(z);
    unsigned long long room = 8ull * nbytes;
    bool fits;
    if (!is_signed) {
        fits = !z->neg && bits <= room;
    } else if (room == 0) {
        fits = bits == 0;
    } else if (bits < room) {
        fits = true;
    } else {
        // bits == room: only -2^(room-1) fits, a magnitude whose only set bit is the top one.
        fits = false;
        if (z->neg && bits == room) {
            fits = z->dig[z->len - 1] == (1u << ((bits - 1) % MPZ_DIG_SIZE));
            for (size_t i = 0; fits && i + 1 < z->len; i++) {
                fits = z->dig[i] == 0;
            }
        }
    }
    if (!fits) {
        om_raise_OverflowError_varg(OM_ERROR_TEXT("value must fit in %d byte(s)"), static_cast<int>(nbytes));
    }
}

// ---- Unary operators ---------------------------------------------------------------------

om_obj_t om_obj_int_unary_op(om_unary_op_t op, om_obj_t o_in) {
    const mpz_t *z = mpz_of_heap(o_in);
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(z->len != 0);
        case OM_UNARY_OP_HASH:
            // The top bit of the hash is lost in the small-int word.
            return om_obj_new_small_int(mpz_hash(z));
        case OM_UNARY_OP_POSITIVE:
        case OM_UNARY_OP_INT_MAYBE:
            return o_in;
        case OM_UNARY_OP_NEGATIVE: {
            om_obj_int_t *r = om_obj_int_new_mpz();
            mpz_neg_inpl(&r->mpz, z);
            return r;
        }
        case OM_UNARY_OP_INVERT: {
            om_obj_int_t *r = om_obj_int_new_mpz();
            mpz_not_inpl(&r->mpz, z);
            return r;
        }
        case OM_UNARY_OP_ABS: {
            if (!z->neg) {
                return o_in;
            }
            om_obj_int_t *r = om_obj_int_new_mpz();
            mpz_abs_inpl(&r->mpz, z);
            return r;
        }
        default:
            return OM_NO_OBJ;
    }
}

// ---- Binary operators ---------------------------------------------------------------------

// a / b for operands beyond the float range, where converting each first would
// give infinities: the quotient is formed exactly to 26 significant bits (a
// set low bit standing for any remainder, so that the float conversion is the
// only rounding) and then scaled.
static om_float_t true_divide_scaled(const mpz_t *a, const mpz_t *b) {
    long long la = static_cast<long long>(mpz_bit_length(a));
    long long lb = static_cast<long long>(mpz_bit_length(b));
    if (la == 0) {
        return a->neg != b->neg ? -0.0f : 0.0f;
    }
    // Magnitudes, sharing the operands' digits.
    mpz_t ua = *a, ub = *b;
    ua.neg = ub.neg = 0;
    ua.fixed_dig = ub.fixed_dig = 1;
    long long shift = 26 + lb - la;
    mpz_t n, d, q, r;
    mpz_init_zero(&n);
    mpz_init_zero(&d);
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    if (shift >= 0) {
        mpz_shl_inpl(&n, &ua, static_cast<size_t>(shift));
        mpz_set(&d, &ub);
    } else {
        mpz_set(&n, &ua);
        mpz_shl_inpl(&d, &ub, static_cast<size_t>(-shift));
    }
    mpz_divmod_inpl(&q, &r, &n, &d);
    om_int_t qv = 0;
    mpz_as_int_checked(&q, &qv);  // 26 or 27 bits
    if (r.len != 0) {
        qv |= 1;
    }
    mpz_deinit(&n);
    mpz_deinit(&d);
    mpz_deinit(&q);
    mpz_deinit(&r);
    // Exponents this far out give zero or infinity anyway.
    int e = shift > 1000 ? 1000 : shift < -1000 ? -1000 : static_cast<int>(shift);
    om_float_t f = std::ldexp(static_cast<om_float_t>(qv), -e);
    return a->neg != b->neg ? -f : f;
}

static om_obj_t true_divide(const mpz_t *a, const mpz_t *b) {
    if (b->len == 0) {
        om_raise_ZeroDivisionError();
    }
    om_float_t fa = mpz_as_float(a);
    om_float_t fb = mpz_as_float(b);
    if (std::isfinite(fa) && std::isfinite(fb)) {
        return om_obj_new_float(fa / fb);
    }
    return om_obj_new_float(true_divide_scaled(a, b));
}

static size_t shift_count(om_obj_t rhs_in) {
    om_int_t n = om_obj_int_get_checked(rhs_in);
    if (n < 0) {
        om_raise_ValueError(OM_ERROR_TEXT("negative shift count"));
    }
    return static_cast<size_t>(n);
}

// An arithmetic operator into a fresh heap integer; null for the operators
// that have none.
static om_obj_int_t *arithmetic(om_binary_op_t op, const mpz_t *zl, const mpz_t *zr, om_obj_t rhs_in) {
    switch (op) {
        case OM_BINARY_OP_OR:
        case OM_BINARY_OP_XOR:
        case OM_BINARY_OP_AND:
        case OM_BINARY_OP_ADD:
        case OM_BINARY_OP_SUBTRACT:
        case OM_BINARY_OP_MULTIPLY:
        case OM_BINARY_OP_POWER:
            break;
        case OM_BINARY_OP_LSHIFT:
        case OM_BINARY_OP_RSHIFT: {
            size_t n = shift_count(rhs_in);
            om_obj_int_t *res = om_obj_int_new_mpz();
            if (op == OM_BINARY_OP_LSHIFT) {
                mpz_shl_inpl(&res->mpz, zl, n);
            } else {
                mpz_shr_inpl(&res->mpz, zl, n);
            }
            return res;
        }
        case OM_BINARY_OP_FLOOR_DIVIDE:
        case OM_BINARY_OP_MODULO: {
            if (zr->len == 0) {
                om_raise_ZeroDivisionError();
            }
            om_obj_int_t *res = om_obj_int_new_mpz();
            mpz_t unused;
            mpz_init_zero(&unused);
            if (op == OM_BINARY_OP_FLOOR_DIVIDE) {
                mpz_divmod_inpl(&res->mpz, &unused, zl, zr);
            } else {
                mpz_divmod_inpl(&unused, &res->mpz, zl, zr);
            }
            mpz_deinit(&unused);
            return res;
        }
        default:
            return nullptr;
    }
    om_obj_int_t *res = om_obj_int_new_mpz();
    mpz_t *zd = &res->mpz;
    switch (op) {
        case OM_BINARY_OP_OR: mpz_or_inpl(zd, zl, zr); break;
        case OM_BINARY_OP_XOR: mpz_xor_inpl(zd, zl, zr); break;
        case OM_BINARY_OP_AND: mpz_and_inpl(zd, zl, zr); break;
        case OM_BINARY_OP_ADD: mpz_add_inpl(zd, zl, zr); break;
        case OM_BINARY_OP_SUBTRACT: mpz_sub_inpl(zd, zl, zr); break;
        case OM_BINARY_OP_MULTIPLY: mpz_mul_inpl(zd, zl, zr); break;
        default: mpz_pow_inpl(zd, zl, zr); break;
    }
    return res;
}

om_obj_t om_obj_int_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in) {
    small_mpz_t lt, rt;
    const mpz_t *zl = mpz_of(lhs_in, &lt);
    if (om_obj_is_float(rhs_in)) {
        return om_obj_float_binary_op(op, mpz_as_float(zl), rhs_in);
    }
    if (om_obj_is_type(rhs_in, &om_type_complex)) {
        return om_obj_complex_binary_op(op, mpz_as_float(zl), 0.0f, rhs_in);
    }
    if (!om_obj_is_small_int(rhs_in) && !is_heap_int(rhs_in)) {
        return om_obj_int_binary_op_extra_cases(op, lhs_in, rhs_in);
    }
    const mpz_t *zr = mpz_of(rhs_in, &rt);
    if (op >= OM_BINARY_OP_INPLACE_OR && op <= OM_BINARY_OP_INPLACE_POWER) {
        op = static_cast<om_binary_op_t>(op + (OM_BINARY_OP_OR - OM_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
        case OM_BINARY_OP_LESS:
            return om_obj_new_bool(mpz_cmp(zl, zr) < 0);
        case OM_BINARY_OP_MORE:
            return om_obj_new_bool(mpz_cmp(zl, zr) > 0);
        case OM_BINARY_OP_EQUAL:
            return om_obj_new_bool(mpz_cmp(zl, zr) == 0);
        case OM_BINARY_OP_LESS_EQUAL:
            return om_obj_new_bool(mpz_cmp(zl, zr) <= 0);
        case OM_BINARY_OP_MORE_EQUAL:
            return om_obj_new_bool(mpz_cmp(zl, zr) >= 0);
        case OM_BINARY_OP_TRUE_DIVIDE:
            return true_divide(zl, zr);
        case OM_BINARY_OP_POWER:
            if (zr->neg) {
                return om_obj_float_binary_op(OM_BINARY_OP_POWER, mpz_as_float(zl), rhs_in);
            }
            break;
        case OM_BINARY_OP_DIVMOD: {
            if (zr->len == 0) {
                om_raise_ZeroDivisionError();
            }
            om_obj_int_t *quo = om_obj_int_new_mpz();
            om_obj_int_t *rem = om_obj_int_new_mpz();
            mpz_divmod_inpl(&quo->mpz, &rem->mpz, zl, zr);
            om_obj_t items[2] = {quo, rem};
            return om_obj_new_tuple(2, items);
        }
        default:
            break;
    }
    om_obj_int_t *res = arithmetic(op, zl, zr, rhs_in);
    return res == nullptr ? OM_NO_OBJ : normalised(res);
}
