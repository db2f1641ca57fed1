// py/objstrunicode.cpp: the str-only parts of the string types: character
// positions over UTF-8 (views, index clamping, subscripts and slices), the
// str iterator, length and hash, and repr/JSON printing.
//
// Character positions are O(1) for bytes and for ASCII str (the record caches
// an all-ASCII bit); other text walks from the nearer end, using the cached
// character count of the record.
#include <cstring>

#include "py/objslice.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

// ---- Views and positions ----------------------------------------------------------

om_str_view_t om_str_view(om_obj_t self_in) {
    om_str_view_t v;
    if (om_obj_is_qstr(self_in)) {
        v.data = qstr_data(om_obj_qstr_value(self_in), &v.len);
        v.is_str = true;
        // An interned text has at most 255 bytes: counting is cheap.
        v.charlen = utf8_charlen(v.data, v.len);
        return v;
    }
    if (!om_obj_is_str_or_bytes(self_in)) {
        // A bytearray or memoryview running a method it shares with bytes.
        om_buffer_info_t info;
        om_get_buffer_raise(self_in, &info, OM_BUFFER_READ);
        v.data = static_cast<const uint8_t *>(info.buf);
        v.len = info.len;
        v.charlen = info.len;
        v.is_str = false;
        return v;
    }
    auto *self = om_obj_to_ptr<om_obj_str_t>(self_in);
    v.data = self->data;
    v.len = self->len;
    v.is_str = self->base.type == &om_type_str;
    v.charlen = v.is_str ? om_obj_str_charlen(self_in) : v.len;
    return v;
}

const uint8_t *om_str_view_ptr(const om_str_view_t &v, size_t index) {
    if (om_str_view_by_byte(v)) {
        return v.data + index;
    }
    const uint8_t *p;
    if (index <= v.charlen / 2) {
        p = v.data;
        for (size_t i = 0; i < index; i++) {
            p = utf8_next_char(p);
        }
    } else {
        p = v.data + v.len;
        for (size_t i = v.charlen; i > index; i--) {
            p = utf8_prev_char(p);
        }
    }
    return p;
}

size_t om_str_view_index(const om_str_view_t &v, const uint8_t *p) {
    return om_str_view_by_byte(v) ? static_cast<size_t>(p - v.data) : utf8_ptr_to_index(v.data, p);
}

size_t om_str_clamp_index(om_obj_t index, size_t charlen, size_t dflt) {
    if (index == OM_NONE) {
        return dflt;
    }
    om_int_t i = om_obj_get_int(index);
    if (i < 0) {
        i += static_cast<om_int_t>(charlen);
        return i < 0 ? 0 : static_cast<size_t>(i);
    }
    return static_cast<size_t>(i) > charlen ? charlen : static_cast<size_t>(i);
}

// The interned one-character string of an ASCII byte. Indexing and iterating
// make these all the time, so their qstr numbers are cached in the VM state
// (a search of every pool otherwise).
static om_obj_t ascii_char(uint8_t c) {
    qstr q = OM_STATE_VM(ascii_char_qstr)[c];
    const qstr_pool_t *last = OM_STATE_VM(last_pool);
    size_t len;
    if (q == 0 || q >= last->total_prev_len + last->len || qstr_data(q, &len)[0] != c || len != 1) {
        q = qstr_from_strn(reinterpret_cast<const char *>(&c), 1);
        OM_STATE_VM(ascii_char_qstr)[c] = static_cast<qstr_short_t>(q);
    }
    return om_obj_new_qstr(q);
}

// The character at p (n bytes) as an interned one-character string.
static om_obj_t char_at(const uint8_t *p, size_t n) {
    return n == 1 && *p < 0x80 ? ascii_char(*p) : om_obj_new_str_via_qstr(reinterpret_cast<const char *>(p), n);
}

// The character at index `index` of a str, as an interned one-character string.
static om_obj_t str_item(om_obj_t self_in, om_obj_t index) {
    om_int_t i;
    if (om_obj_is_small_int(index)) {
        i = om_obj_small_int_value(index);
    } else if (!om_obj_get_int_maybe(index, &i)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("string indices must be integers, not %s"), om_obj_get_type_str(index));
    }
    om_str_view_t v = om_str_view(self_in);
    if (i < 0) {
        i += static_cast<om_int_t>(v.charlen);
    }
    if (i < 0 || static_cast<size_t>(i) >= v.charlen) {
        om_raise_IndexError(OM_ERROR_TEXT("string index out of range"));
    }
    const uint8_t *p = om_str_view_ptr(v, static_cast<size_t>(i));
    size_t n = om_str_view_by_byte(v) ? 1 : static_cast<size_t>(utf8_next_char(p) - p);
    return char_at(p, n);
}

om_obj_t om_str_slice(om_obj_t self_in, om_obj_t slice) {
    om_obj_t start, stop, step;
    om_obj_slice_get(slice, &start, &stop, &step);
    if (step != OM_NONE && !(om_obj_is_small_int(step) && om_obj_small_int_value(step) == 1)) {
        om_raise_NotImplementedError(OM_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    om_str_view_t v = om_str_view(self_in);
    size_t a = om_str_clamp_index(start, v.charlen, 0);
    size_t b = om_str_clamp_index(stop, v.charlen, v.charlen);
    if (b <= a) {
        return v.is_str ? om_obj_new_qstr(OM_QSTR_) : OM_CONST_EMPTY_BYTES;
    }
    if (a == 0 && b == v.charlen) {
        return self_in;
    }
    const uint8_t *pa = om_str_view_ptr(v, a);
    const uint8_t *pb = om_str_view_by_byte(v) ? v.data + b : om_str_view_ptr(v, b);
    return om_obj_new_str_of_type(v.is_str ? &om_type_str : &om_type_bytes, pa, pb - pa);
}

om_obj_t om_obj_str_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    if (value != OM_MARKER_OBJ) {
        return OM_NO_OBJ;  // strings are immutable
    }
    if (om_obj_is_type(index, &om_type_slice)) {
        return om_str_slice(self_in, index);
    }
    return str_item(self_in, index);
}

// ---- Length and hash ------------------------------------------------------------------

om_obj_t om_obj_uni_unary_op(om_unary_op_t op, om_obj_t self_in) {
    switch (op) {
        case OM_UNARY_OP_BOOL: {
            size_t len;
            om_obj_str_get_data(self_in, &len);
            return om_obj_new_bool(len != 0);
        }
        case OM_UNARY_OP_LEN:
            return om_obj_new_small_int(static_cast<om_int_t>(om_obj_str_charlen(self_in)));
        case OM_UNARY_OP_HASH:
            return om_obj_new_small_int(static_cast<om_int_t>(om_obj_str_get_hash(self_in)));
        default:
            return OM_NO_OBJ;
    }
}

// ---- Iteration --------------------------------------------------------------------------

// Built in the caller's iterator buffer: the string is kept (not just a
// pointer into its text) so that the collector keeps the text alive.
struct str_it_t {
    om_obj_base_t base;
    om_iternext_fun_t iternext;
    om_obj_t str;
    size_t cur;  // byte offset of the next character
};
static_assert(sizeof(str_it_t) <= sizeof(om_obj_iter_buf_t));

static om_obj_t str_it_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<str_it_t>(self_in);
    size_t len;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(om_obj_str_get_data(self->str, &len));
    if (self->cur >= len) {
        return OM_NO_OBJ;
    }
    const uint8_t *p = data + self->cur;
    size_t n = *p < 0x80 ? 1 : static_cast<size_t>(utf8_next_char(p) - p);
    self->cur += n;
    return char_at(p, n);
}

om_obj_t om_obj_new_str_iterator(om_obj_t str, om_obj_iter_buf_t *iter_buf) {
    auto *it = reinterpret_cast<str_it_t *>(iter_buf);
    it->base.type = &om_type_polymorph_iter;
    it->iternext = str_it_iternext;
    it->str = str;
    it->cur = 0;
    return it;
}

// ---- Printing -------------------------------------------------------------------------------

// How repr shows one code point: 0 unchanged, else the escape's letter
// (x, u or U; the single-letter escapes are handled before).
static char repr_escape(unichar c) {
    if (c < 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad) {
        return 'x';
    }
    if ((c >= 0x2000 && c <= 0x200f) || c == 0x2028 || c == 0x2029 || c == 0xffff) {
        return 'u';
    }
    return c == 0x1ffff ? 'U' : 0;
}

// repr of a str: runs of characters shown as they are go out in one piece.
void om_uni_print_quoted(const om_print_t *print, const uint8_t *data, size_t len) {
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    char quote = has_single && !has_double ? '"' : '\'';
    print->print_strn(print->data, &quote, 1);
    const uint8_t *run = data;
    const uint8_t *top = data + len;
    for (const uint8_t *s = data; s < top;) {
        const uint8_t *next = *s < 0x80 ? s + 1 : utf8_next_char(s);
        unichar c = *s < 0x80 ? *s : utf8_get_char(s);
        char escape = c == static_cast<unichar>(quote) || c == '\\' || c == '\t' || c == '\n' || c == '\r'
                          ? '\\'
                          : repr_escape(c);
        if (escape == 0) {
            s = next;
            continue;
        }
        if (s > run) {
            print->print_strn(print->data, reinterpret_cast<const char *>(run), s - run);
        }
        if (escape == '\\') {
            char pair[2] = {'\\', c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : static_cast<char>(c)};
            print->print_strn(print->data, pair, 2);
        } else if (escape == 'x') {
            om_printf(print, "\\x%02x", static_cast<unsigned>(c));
        } else if (escape == 'u') {
            om_printf(print, "\\u%04x", static_cast<unsigned>(c));
        } else {
            om_printf(print, "\\U%08x", static_cast<unsigned>(c));
        }
        s = next;
        run = s;
    }
    if (top > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), top - run);
    }
    print->print_strn(print->data, &quote, 1);
}

void om_str_print_json(const om_print_t *print, const uint8_t *data, size_t len) {
    print->print_strn(print->data, "\"", 1);
    const uint8_t *run = data;
    const uint8_t *top = data + len;
    for (const uint8_t *s = data; s < top; s++) {
        uint8_t c = *s;
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        if (s > run) {
            print->print_strn(print->data, reinterpret_cast<const char *>(run), s - run);
        }
        if (c == '"' || c == '\\') {
            char pair[2] = {'\\', static_cast<char>(c)};
            print->print_strn(print->data, pair, 2);
        } else if (c == '\n') {
            print->print_strn(print->data, "\\n", 2);
        } else if (c == '\r') {
            print->print_strn(print->data, "\\r", 2);
        } else if (c == '\t') {
            print->print_strn(print->data, "\\t", 2);
        } else {
            om_printf(print, "\\u%04x", static_cast<unsigned>(c));
        }
        run = s + 1;
    }
    if (top > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), top - run);
    }
    print->print_strn(print->data, "\"", 1);
}

void om_obj_uni_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind) {
    size_t len;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(om_obj_str_get_data(self_in, &len));
    switch (kind & ~PRINT_EXC_SUBCLASS) {
        case PRINT_STR:
        case PRINT_RAW:
            if (len > 0) {
                print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
            }
            break;
        case PRINT_JSON:
            om_str_print_json(print, data, len);
            break;
        default:
            om_uni_print_quoted(print, data, len);
            break;
    }
}
