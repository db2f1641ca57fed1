// py/parsenum_interim.cpp: number literals while the integer and float types
// are small-only: integers that fit a small int, floats through the C library.
#include <cstdlib>
#include <cstring>

#include "py/lexer.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// Turns literal text into int and float objects by copying it without underscores into a
// NUL-terminated stack buffer, which the C library then parses. Integers may take a second pass,
// since strtoll in base 0 does not know the 0o prefix.
om_obj_t om_parse_num_integer(const char *str, size_t len, int base, om_lexer_t *) {
    char buf[64];
    size_t n = 0;
    for (size_t i = 0; i < len && n + 1 < sizeof(buf); i++) {
        if (str[i] != '_') {
            buf[n++] = str[i];
        }
    }
    buf[n] = '\0';
    char *end;
    long long v = strtoll(buf, &end, base);
    if (*end != '\0' && !(base == 0 && buf[0] == '0' && (buf[1] == 'o' || buf[1] == 'O'))) {
        om_raise_ValueError(OM_ERROR_TEXT("invalid syntax for integer"));
    }
    // For "0o17" the first pass stops at the o with 0; parsing "17" in base 8 gives 15.
    if (base == 0 && buf[0] == '0' && (buf[1] == 'o' || buf[1] == 'O')) {
        v = strtoll(buf + 2, &end, 8);
    }
    return om_obj_new_int_from_ll(v);
}

om_obj_t om_parse_num_decimal(const char *str, size_t len, bool, bool, om_lexer_t *) {
    char buf[64];
    size_t n = 0;
    // The bound keeps one byte free for the terminator.
    for (size_t i = 0; i < len && n + 1 < sizeof(buf); i++) {
        if (str[i] != '_') {
            buf[n++] = str[i];
        }
    }
    buf[n] = '\0';
    return om_obj_new_float(strtof(buf, nullptr));
}

void om_obj_get_complex(om_obj_t o, om_float_t *real, om_float_t *imag) {
    *real = om_obj_get_float(o);
    *imag = 0.0f;
}
