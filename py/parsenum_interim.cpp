// py/parsenum_interim.cpp: float literals through the C library, until the
// float type lands (the integer half is py/parsenum.cpp).
#include <cstdlib>
#include <cstring>

#include "py/lexer.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/runtime.h"

om_obj_t om_parse_num_decimal(const char *str, size_t len, bool, bool, om_lexer_t *) {
    char buf[64];
    size_t n = 0;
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
