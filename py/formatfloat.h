// py/formatfloat.h: the float formatter behind repr, str, print and every
// %-, format- and f-string float field.
//
// The digits are found by search, not by a shortest-digits algorithm: a
// candidate text is laid out, read back with the decimal scanner
// (py/parsefloat) and compared with the value with both values' two lowest
// mantissa bits cleared (the bits a float word does not keep). So repr gives
// the shortest text of 6 to 9 significant digits that reads back, and an
// explicit precision gives the digits that read back closest, then zeros.
#pragma once

#include "py/config.h"

// Writes the text of f into buf (NUL-terminated) and answers its length,
// sign included. fmt is one of e f g E F G (the case also chooses inf/INF
// and e/E); prec < 0 means 6 and prec == 99 the representation mode; sign is
// put before a non-negative number when non-zero. buf_size is at least 19;
// the text always fits.
int om_format_float(om_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

// The layout kinds of om_format_mantissa's fmt_flags.
constexpr int OM_FMT_FIXED = 0;
constexpr int OM_FMT_GENERAL = 1;
constexpr int OM_FMT_EXP = 2;
constexpr int OM_FMT_KIND_MASK = 3;
constexpr int OM_FMT_UPPER = 4;
// dec for a layout whose "0." and leading zeros are written already.
constexpr int OM_FMT_NO_POINT = 255;

// Lays one candidate out at s: `mantissa` as num_digits digits (leading zeros
// kept), trailing_zeros zeros after them, the decimal point after digit dec
// (0-based), then the exponent e as the form requires. A mantissa that
// reached mantissa_cap (10^num_digits) gains a digit. In general form an
// exponent 0 < e < max_exp_zeros or -4 <= e < 0 is written out positionally,
// and trailing zeros after the point are dropped. buf is the start of the
// number's text. Answers the end (the NUL).
char *om_format_mantissa(uint32_t mantissa, uint32_t mantissa_cap, char *buf, char *s, int num_digits,
                         int max_exp_zeros, int trailing_zeros, int dec, int e, int fmt_flags);
