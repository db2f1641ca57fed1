// py/objfloat_interim.cpp: a bare float type, in place until the float and
// complex types land.
#include <cstdio>

#include "py/print.h"
#include "py/runtime.h"

// Supplies minimal float and complex type objects: floats can be formatted and printed, while both
// binary operator functions turn every operation down.
int om_format_float(om_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    char spec[8] = {'%', 0};
    int i = 1;
    if (sign != 0) {
        spec[i++] = sign;
    }
    spec[i++] = '.';
    spec[i++] = '*';
    spec[i++] = fmt;
    // A negative prec selects 6 digits. The result is snprintf's: the length the whole text needs,
    // which can exceed buf_size when the text was cut.
    return snprintf(buf, buf_size, spec, prec < 0 ? 6 : prec, static_cast<double>(f));
}

static void float_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    om_print_float(print, om_obj_float_get(self_in), 'g', PRINT_FLAG_FORCE_POINT, 0, 0, 8);
}

// OM_NO_OBJ is the answer for an unsupported operator.
om_obj_t om_obj_float_binary_op(om_binary_op_t, om_float_t, om_obj_t) { return OM_NO_OBJ; }
om_obj_t om_obj_complex_binary_op(om_binary_op_t, om_float_t, om_float_t, om_obj_t) { return OM_NO_OBJ; }

OM_DEFINE_TYPE(om_type_float, OM_QSTR_float, OM_TYPE_FLAG_EQ_IRREFLEXIVE | OM_TYPE_FLAG_EQ_ANY_TYPE | OM_TYPE_FLAG_JSON,
               om_slot_print(float_print));
OM_DEFINE_TYPE(om_type_complex, OM_QSTR_complex, OM_TYPE_FLAG_EQ_IRREFLEXIVE | OM_TYPE_FLAG_EQ_ANY_TYPE);
