// py/objfloat.h: the float operators shared with the integer types and the
// runtime (whose left operand is a machine float), and float rounding for
// round().
#pragma once

#include "py/obj.h"

// The float operator with a machine-float left operand; the right operand is
// converted with om_obj_get_float_maybe. Answers OM_NO_OBJ when unsupported.
om_obj_t om_obj_float_binary_op(om_binary_op_t op, om_float_t lhs_val, om_obj_t rhs_in);

// Floor quotient into *x and modulo (with the divisor's sign) into *y. The
// divisor is not zero.
void om_obj_float_divmod(om_float_t *x, om_float_t *y);

// round(x): to the nearest whole number, ties to even, as an integer
// (ValueError for NaN, OverflowError for infinities).
om_obj_t om_obj_float_round(om_float_t x);
// round(x, ndigits): a float; NaN, infinities and values already whole at
// that scale come back unchanged, tiny ones as a signed zero.
om_obj_t om_obj_float_round_digits(om_float_t x, om_int_t ndigits);
