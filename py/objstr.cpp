// py/objstr.cpp: str and bytes: creation, comparison, hashing and printing
// (the methods and formatting come with the rest of the string types).
#include <cstring>

#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

bool utf8_check(const uint8_t *p, size_t len) {
    const uint8_t *end = p + len;
    while (p < end) {
        uint8_t c = *p++;
        size_t follow;
        if (c < 0x80) {
            continue;
        } else if (c >= 0xc0 && c <= 0xdf) {
            follow = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            follow = 2;
        } else if (c >= 0xf0 && c <= 0xf7) {
            follow = 3;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) < follow) {
            return false;
        }
        for (size_t i = 0; i < follow; i++) {
            if ((*p++ & 0xc0) != 0x80) {
                return false;
            }
        }
    }
    return true;
}

// A heap string record over data it owns (or borrows, for read-only data).
static om_obj_t new_str_record(const om_obj_type_t *type, const uint8_t *data, size_t len) {
    om_obj_str_t *o = om_obj_malloc<om_obj_str_t>(type);
    o->len = len;
    o->data = data;
    o->hash = qstr_compute_hash(data, len);
    return o;
}

om_obj_t om_obj_new_str_copy(const om_obj_type_t *type, const uint8_t *data, size_t len) {
    uint8_t *copy = static_cast<uint8_t *>(m_malloc_without_collect(m_size_add(len, 1)));
    if (len > 0) {
        memcpy(copy, data, len);
    }
    copy[len] = 0;
    return new_str_record(type, copy, len);
}

om_obj_t om_obj_new_str_of_type(const om_obj_type_t *type, const uint8_t *data, size_t len) {
    if (type == &om_type_str) {
        qstr q = qstr_find_strn(reinterpret_cast<const char *>(data), len);
        if (q != OM_QSTRnull) {
            return om_obj_new_qstr(q);
        }
    }
    return om_obj_new_str_copy(type, data, len);
}

om_obj_t om_obj_new_str(const char *data, size_t len) {
    if (!utf8_check(reinterpret_cast<const uint8_t *>(data), len)) {
        om_raise_type_arg(&om_type_UnicodeError, OM_NO_OBJ);
    }
    return om_obj_new_str_of_type(&om_type_str, reinterpret_cast<const uint8_t *>(data), len);
}

om_obj_t om_obj_new_str_via_qstr(const char *data, size_t len) {
    return om_obj_new_qstr(qstr_from_strn(data, len));
}

om_obj_t om_obj_new_bytes(const uint8_t *data, size_t len) { return om_obj_new_str_copy(&om_type_bytes, data, len); }

om_obj_t om_obj_new_str_type_from_vstr(const om_obj_type_t *type, vstr_t *vstr) {
    if (type == &om_type_str) {
        qstr q = qstr_find_strn(vstr->buf, vstr->len);
        if (q != OM_QSTRnull) {
            vstr_clear(vstr);
            vstr->alloc = 0;
            return om_obj_new_qstr(q);
        }
    }
    // The buffer is handed over, shrunk to its text and terminated.
    char *buf = vstr->buf;
    size_t len = vstr->len;
    if (vstr->fixed_buf) {
        return om_obj_new_str_copy(type, reinterpret_cast<const uint8_t *>(buf), len);
    }
    if (vstr->alloc != len + 1) {
        buf = static_cast<char *>(m_realloc(buf, len + 1));
    }
    buf[len] = '\0';
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    return new_str_record(type, reinterpret_cast<const uint8_t *>(buf), len);
}

om_obj_t om_obj_new_str_from_vstr(vstr_t *vstr) { return om_obj_new_str_type_from_vstr(&om_type_str, vstr); }

static bool is_str_or_bytes(om_obj_t o) {
    return om_obj_is_qstr(o) || (om_obj_is_obj(o) && om_type_binary_op(om_obj_get_type(o)) == om_obj_str_binary_op);
}

const char *om_obj_str_get_data(om_obj_t self_in, size_t *len) {
    if (om_obj_is_qstr(self_in)) {
        return reinterpret_cast<const char *>(qstr_data(om_obj_qstr_value(self_in), len));
    }
    if (!is_str_or_bytes(self_in)) {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                          om_obj_get_type_qstr(self_in),
                          om_obj_is_str(self_in) ? OM_QSTR_bytes : OM_QSTR_str);
    }
    auto *self = om_obj_to_ptr<om_obj_str_t>(self_in);
    *len = self->len;
    return reinterpret_cast<const char *>(self->data);
}

const char *om_obj_str_get_str(om_obj_t self_in) {
    size_t len;
    return om_obj_str_get_data(self_in, &len);
}

qstr om_obj_str_get_qstr(om_obj_t self_in) {
    if (om_obj_is_qstr(self_in)) {
        return om_obj_qstr_value(self_in);
    }
    size_t len;
    const char *data = om_obj_str_get_data(self_in, &len);
    return qstr_from_strn(data, len);
}

om_obj_t om_obj_str_intern_checked(om_obj_t obj) { return om_obj_new_qstr(om_obj_str_get_qstr(obj)); }

size_t om_obj_str_get_hash(om_obj_t self_in) {
    if (om_obj_is_qstr(self_in)) {
        return qstr_hash(om_obj_qstr_value(self_in));
    }
    auto *self = om_obj_to_ptr<om_obj_str_t>(self_in);
    // A stored hash of 0 means unknown: compute it, but do not store it back
    // (the data may live in read-only memory).
    return self->hash != 0 ? self->hash : qstr_compute_hash(self->data, self->len);
}

bool om_obj_str_equal(om_obj_t s1, om_obj_t s2) {
    if (om_obj_is_qstr(s1) && om_obj_is_qstr(s2)) {
        return s1 == s2;
    }
    size_t h1 = om_obj_str_get_hash(s1);
    size_t h2 = om_obj_str_get_hash(s2);
    if (h1 != 0 && h2 != 0 && h1 != h2) {
        return false;
    }
    size_t l1, l2;
    const char *d1 = om_obj_str_get_data(s1, &l1);
    const char *d2 = om_obj_str_get_data(s2, &l2);
    return l1 == l2 && memcmp(d1, d2, l1) == 0;
}

om_obj_t om_obj_str_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in) {
    const om_obj_type_t *lhs_type = om_obj_get_type(lhs_in);
    if (!is_str_or_bytes(rhs_in) || om_obj_get_type(rhs_in) != lhs_type) {
        return OM_NO_OBJ;
    }
    size_t l1, l2;
    const char *d1 = om_obj_str_get_data(lhs_in, &l1);
    const char *d2 = om_obj_str_get_data(rhs_in, &l2);
    switch (op) {
        case OM_BINARY_OP_EQUAL:
            return om_obj_new_bool(om_obj_str_equal(lhs_in, rhs_in));
        case OM_BINARY_OP_ADD:
        case OM_BINARY_OP_INPLACE_ADD: {
            vstr_t vstr;
            vstr_init_len(&vstr, m_size_add(l1, l2));
            memcpy(vstr.buf, d1, l1);
            memcpy(vstr.buf + l1, d2, l2);
            return om_obj_new_str_type_from_vstr(lhs_type, &vstr);
        }
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t str_unary_op(om_unary_op_t op, om_obj_t self_in) {
    size_t len;
    om_obj_str_get_data(self_in, &len);
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(len != 0);
        case OM_UNARY_OP_HASH:
            return om_obj_new_small_int(static_cast<om_int_t>(om_obj_str_get_hash(self_in)));
        case OM_UNARY_OP_LEN:
            return om_obj_new_small_int(static_cast<om_int_t>(len));
        default:
            return OM_NO_OBJ;
    }
}

// The quoted form: single quotes unless the text holds a single quote and no
// double quote; escapes for the quote, backslash and control bytes.
static void str_print_quoted(const om_print_t *print, const uint8_t *data, size_t len, bool is_bytes) {
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    char quote = has_single && !has_double ? '"' : '\'';
    om_printf(print, "%c", quote);
    for (const uint8_t *s = data, *top = data + len; s < top; s++) {
        uint8_t c = *s;
        if (c == quote || c == '\\') {
            om_printf(print, "\\%c", c);
        } else if (c >= 0x20 && c < 0x7f) {
            om_printf(print, "%c", c);
        } else if (c == '\n') {
            om_print_str(print, "\\n");
        } else if (c == '\r') {
            om_print_str(print, "\\r");
        } else if (c == '\t') {
            om_print_str(print, "\\t");
        } else if (c >= 0x80 && !is_bytes) {
            om_printf(print, "%c", c);
        } else {
            om_printf(print, "\\x%02x", c);
        }
    }
    om_printf(print, "%c", quote);
}

static void str_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind) {
    size_t len;
    const char *data = om_obj_str_get_data(self_in, &len);
    bool is_bytes = om_obj_is_type(self_in, &om_type_bytes);
    if (kind == PRINT_STR && !is_bytes) {
        print->print_strn(print->data, data, len);
        return;
    }
    if (is_bytes) {
        om_print_str(print, "b");
    }
    str_print_quoted(print, reinterpret_cast<const uint8_t *>(data), len, is_bytes);
}

static om_obj_t str_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return om_obj_new_qstr(OM_QSTR_);
    }
    if (om_obj_is_str(args[0])) {
        return args[0];
    }
    vstr_t vstr;
    om_print_t print;
    vstr_init_print(&vstr, 16, &print);
    om_obj_print_helper(&print, args[0], PRINT_STR);
    return om_obj_new_str_from_vstr(&vstr);
}

OM_DEFINE_TYPE(om_type_str, OM_QSTR_str, OM_TYPE_FLAG_JSON, om_slot_make_new(str_make_new), om_slot_print(str_print),
               om_slot_unary_op(str_unary_op), om_slot_binary_op(om_obj_str_binary_op));
OM_DEFINE_TYPE(om_type_bytes, OM_QSTR_bytes, 0, om_slot_print(str_print), om_slot_unary_op(str_unary_op),
               om_slot_binary_op(om_obj_str_binary_op));

constinit const om_obj_str_t om_const_empty_bytes_obj = om_rom_str(&om_type_bytes, "", 0, 5381 & 0xff);
