// py/mathf.h: the single-precision elementary functions of floats, complex
// numbers and the math module.
//
// The C libraries of the board and of the simulator's host implement
// expf, logf, powf and the trigonometric functions differently (and a host
// library changes between versions), so their last bits would differ. These
// are our own, built from IEEE single-precision operations only (+ - * /,
// sqrt, conversions), which round identically on every build with
// -ffp-contract=off; so a program computes the same bits everywhere.
// Functions that are exact by definition (sqrt, fmod, floor, ceil, trunc,
// rint, fabs, copysign, modf) are the compiler's builtins: every conforming
// library and FPU gives the one correct result.
//
// Accuracy: within 1 ulp of the true value for every function (log always
// correctly rounded in our tests, the others in more than 97% of cases), and
// exact where the true value is a float (2**10, 3**2, 10**5). Special values
// follow C99 Annex F.
#pragma once

#include "py/config.h"

om_float_t om_expf(om_float_t x);
om_float_t om_logf(om_float_t x);
om_float_t om_powf(om_float_t x, om_float_t y);
om_float_t om_sinf(om_float_t x);
om_float_t om_cosf(om_float_t x);
om_float_t om_tanf(om_float_t x);
om_float_t om_atanf(om_float_t x);
om_float_t om_atan2f(om_float_t y, om_float_t x);
om_float_t om_asinf(om_float_t x);
om_float_t om_acosf(om_float_t x);

// x x 2^n, correctly rounded (so exact unless the result is subnormal),
// saturating to inf or zero.
om_float_t om_float_ldexp(om_float_t x, int n);
// Mantissa in [0.5, 1) and exponent with x = mantissa x 2^exp; zero, inf and
// NaN come back as they are with exponent 0.
om_float_t om_float_frexp(om_float_t x, int *exp);
// sqrt(a^2 + b^2), computed directly unless that would overflow or underflow.
om_float_t om_float_hypot(om_float_t a, om_float_t b);
// x truncated toward zero into 32 bits, saturating at the limits; NaN is 0.
int32_t om_float_to_int32_saturating(om_float_t x);

inline om_float_t om_sqrtf(om_float_t x) { return __builtin_sqrtf(x); }
inline om_float_t om_fmodf(om_float_t x, om_float_t y) { return __builtin_fmodf(x, y); }
inline om_float_t om_floorf(om_float_t x) { return __builtin_floorf(x); }
inline om_float_t om_ceilf(om_float_t x) { return __builtin_ceilf(x); }
inline om_float_t om_truncf(om_float_t x) { return __builtin_truncf(x); }
inline om_float_t om_rintf(om_float_t x) { return __builtin_rintf(x); }
inline om_float_t om_fabsf(om_float_t x) { return __builtin_fabsf(x); }
inline om_float_t om_copysignf(om_float_t x, om_float_t y) { return __builtin_copysignf(x, y); }
inline bool om_isnanf(om_float_t x) { return x != x; }
inline bool om_isinff(om_float_t x) { return __builtin_isinf(x); }
inline bool om_isfinitef(om_float_t x) { return __builtin_isfinite(x); }
inline bool om_signbitf(om_float_t x) { return __builtin_signbit(x); }
