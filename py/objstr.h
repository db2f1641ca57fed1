// py/objstr.h: str and bytes. A value is either a qstr word (always a str) or
// a heap record {base, hash, len, data}; str data is always valid UTF-8, and
// lengths are in bytes internally. A new str equal to an interned string is
// returned as that qstr word.
#pragma once

#include "py/misc.h"
#include "py/obj.h"

struct om_obj_str_t {
    om_obj_base_t base;
    size_t hash;  // 0: not yet computed
    size_t len;
    union {
        const uint8_t *data;
        const char *data_chars;  // for building read-only strings at compile time
    };
};

// A str or bytes object over read-only data.
constexpr om_obj_str_t om_rom_str(const om_obj_type_t *type, const char *data, size_t len, size_t hash) {
    om_obj_str_t s{};
    s.base.type = type;
    s.hash = hash;
    s.len = len;
    s.data_chars = data;
    return s;
}

extern const om_obj_str_t om_const_empty_bytes_obj;

om_obj_t om_obj_new_str(const char *data, size_t len);
om_obj_t om_obj_new_str_copy(const om_obj_type_t *type, const uint8_t *data, size_t len);
om_obj_t om_obj_new_str_of_type(const om_obj_type_t *type, const uint8_t *data, size_t len);
om_obj_t om_obj_new_str_via_qstr(const char *data, size_t len);
om_obj_t om_obj_new_str_from_vstr(vstr_t *vstr);
om_obj_t om_obj_new_str_type_from_vstr(const om_obj_type_t *type, vstr_t *vstr);
om_obj_t om_obj_new_bytes(const uint8_t *data, size_t len);

const char *om_obj_str_get_str(om_obj_t self_in);
const char *om_obj_str_get_data(om_obj_t self_in, size_t *len);
qstr om_obj_str_get_qstr(om_obj_t self_in);
om_obj_t om_obj_str_intern_checked(om_obj_t obj);
bool om_obj_str_equal(om_obj_t s1, om_obj_t s2);
om_obj_t om_obj_str_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in);
size_t om_obj_str_get_hash(om_obj_t self_in);
bool utf8_check(const uint8_t *p, size_t len);
