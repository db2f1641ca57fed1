// tools/interim_links.h: weak stand-ins, for the host tools and tests of the
// compiler only, for core functions that have not landed in this branch yet:
// number-literal parsing (integers and floats) and the file reader. A real
// definition anywhere in the link replaces them. Include in exactly one
// source file per executable.
//
// Integer literals become small ints (a literal too large for one is a
// SyntaxError here); float literals go through strtof; imaginary literals
// and file reading are refused.
#pragma once

#include <cstdlib>
#include <cstring>

#include "py/lexer.h"
#include "py/parsenum.h"
#include "py/reader.h"
#include "py/runtime.h"

__attribute__((weak)) om_obj_t om_parse_num_integer(const char *str, size_t len, int base, om_lexer_t *) {
    char buf[64];
    size_t n = len < sizeof(buf) - 1 ? len : sizeof(buf) - 1;
    std::memcpy(buf, str, n);
    buf[n] = 0;
    char *end;
    const char *digits = buf;
    if (base == 0 && n > 2 && buf[0] == '0' && (buf[1] == 'o' || buf[1] == 'O')) {
        base = 8;
        digits = buf + 2;
    } else if (base == 0 && n > 2 && buf[0] == '0' && (buf[1] == 'b' || buf[1] == 'B')) {
        base = 2;
        digits = buf + 2;
    }
    long long v = std::strtoll(digits, &end, base);
    if (*end != 0 || v < OM_SMALL_INT_MIN || v > OM_SMALL_INT_MAX) {
        om_raise_msg(&om_type_SyntaxError, OM_ERROR_TEXT("invalid syntax for number"));
    }
    return om_obj_new_small_int(static_cast<om_int_t>(v));
}

__attribute__((weak)) om_obj_t om_parse_num_decimal(const char *str, size_t len, bool, bool, om_lexer_t *) {
    char buf[64];
    size_t n = len < sizeof(buf) - 1 ? len : sizeof(buf) - 1;
    std::memcpy(buf, str, n);
    buf[n] = 0;
    char *end;
    float f = std::strtof(buf, &end);
    if (*end != 0) {
        om_raise_msg(&om_type_SyntaxError, OM_ERROR_TEXT("invalid syntax for number"));
    }
    return om_obj_new_float(f);
}

__attribute__((weak)) void om_reader_new_file(om_reader_t *, qstr) { om_raise_OSError(2); }
