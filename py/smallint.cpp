// py/smallint.cpp: floor division, modulo and the product overflow test on
// small-int values.
#include "py/smallint.h"

#include "py/obj.h"

om_int_t om_small_int_modulo(om_int_t dividend, om_int_t divisor) {
    om_int_t r = dividend % divisor;
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}

om_int_t om_small_int_floor_divide(om_int_t num, om_int_t denom) {
    // Shift the dividend so that truncating division rounds toward minus
    // infinity. Small-int operands keep every intermediate inside 32 bits.
    if (num < 0 && denom >= 0) {
        num = num - denom + 1;
    } else if (num >= 0 && denom < 0) {
        num = num - denom - 1;
    }
    return num / denom;
}

bool om_small_int_mul_overflow(om_int_t x, om_int_t y) {
    long long p = static_cast<long long>(x) * y;
    return p < OM_SMALL_INT_MIN || p > OM_SMALL_INT_MAX;
}
