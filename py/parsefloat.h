// py/parsefloat.h: the decimal half of number parsing: decimal text to a
// float or complex object (literals, float(), complex()), the scanner that
// the float formatter also uses to read its candidate texts back, and
// num x 10^k.
//
// The scanner and om_decimal_exp are the only route from decimal text to a
// float, so the compiler, float() and the formatter's read-back agree bit for
// bit. Neither depends on the C library: the powers of five come from an
// exact table built at compile time, so the board and the simulator read
// every text to the same value.
#pragma once

#include "py/obj.h"

struct om_lexer_t;

// Decimal text to a float, or to a complex when the number is imaginary (with
// allow_imag) or when force_complex is set (complex(): "1+2j" and the like).
// Malformed text raises ValueError "invalid syntax for number", or, when lex
// is the lexer of a literal being compiled, SyntaxError at the token's line.
om_obj_t om_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              om_lexer_t *lex);

// Scans one unsigned decimal number (digits, '.', exponent, '_' skipped) at
// str and stores its value. Returns the position after the number, or null
// when an exponent letter (and its sign) ends the text. An empty mantissa
// reads as 0.
const char *om_parse_float_internal(const char *str, size_t len, om_float_t *result);

// num x 10^dec_exp: the binary exponent scaled by 2^dec_exp, then multiplied
// by the nearest float to 5^dec_exp (divided by the exact 5^-dec_exp for
// -10 <= dec_exp <= -1). Results beyond the float range are inf or zero.
om_float_t om_decimal_exp(om_float_t num, int dec_exp);
