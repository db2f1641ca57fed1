// py/smallint.h: helpers on machine ints holding small-int values: floor
// division and modulo with Python's signs (also used by the runtime's fast
// path) and the overflow test of a product.
// The floor helpers take values of the small range; callers rule out a zero
// divisor first. Their results are machine ints that may lie just outside the
// small range (-2^30 // -1 is 2^30), so callers check the fit.
#pragma once

#include "py/config.h"

// dividend % divisor, with the divisor's sign.
om_int_t om_small_int_modulo(om_int_t dividend, om_int_t divisor);
// num // denom, rounded toward minus infinity.
om_int_t om_small_int_floor_divide(om_int_t num, om_int_t denom);
// True when x * y does not fit the small range.
bool om_small_int_mul_overflow(om_int_t x, om_int_t y);
