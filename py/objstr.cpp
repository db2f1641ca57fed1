// py/objstr.cpp: str and bytes: creation (interning results equal to a known
// qstr), access for native code, hashing with the cached ASCII bit and
// character count, the operators, the constructors, bytes printing, indexing
// and iteration, and the type records. The methods are in py/objstr_methods,
// formatting in py/objstr_format, the str-only slots in py/objstrunicode.
//
// Invariants: str data is valid UTF-8 and zero-terminated; a heap str never
// equals an interned string of the same text unless made outside this unit
// (so comparisons are by value, never by identity); the hash word is set when
// the record is made and never rewritten.
#include <cstring>

#include "py/objarray.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// ---- Creation ---------------------------------------------------------------------

// The hash word of a new record: the bytes' hash, and for a str its ASCII bit
// and character count.
static size_t hash_word(const om_obj_type_t *type, const uint8_t *data, size_t len, qstr_hash_t hash) {
    // A bytes record keeps only the hash; the ASCII bit and the count field are filled in for a
    // str alone.
    size_t word = hash;
    if (type == &om_type_str) {
        if (utf8_is_ascii(data, len)) {
            word |= OM_STR_INFO_ASCII;
        } else {
            size_t count = utf8_charlen(data, len);
            // The limit leaves room for the + 1 below, so the stored field can't overflow its
            // bits. A longer text stores 0 and is counted on demand by om_obj_str_charlen.
            if (count <= OM_STR_INFO_COUNT_MAX) {
                // Stored as count + 1 so that 0 can mean unknown. One two-byte character has count
                // 1, so 2 << 9 = 0x400 is added to the hash.
                word |= (count + 1) << OM_STR_INFO_COUNT_SHIFT;
            }
        }
    }
    return word;
}

static qstr_hash_t bytes_hash(const uint8_t *data, size_t len) { return qstr_compute_hash(data, len); }

// A heap record over data it owns (or shares, with another string's data),
// whose hash is already known.
static om_obj_t new_str_record(const om_obj_type_t *type, const uint8_t *data, size_t len, qstr_hash_t hash) {
    // The data must already be zero-terminated and, for a str, valid UTF-8: nothing is checked or
    // copied here.
    om_obj_str_t *o = om_obj_malloc<om_obj_str_t>(type);
    o->len = len;
    o->data = data;
    o->hash = hash_word(type, data, len, hash);
    return o;
}

// The interned string equal to a str's bytes, or OM_QSTRnull; the bytes' hash,
// which a new record needs too, is computed once for both.
static qstr find_interned(const uint8_t *data, size_t len, qstr_hash_t *hash) {
    *hash = bytes_hash(data, len);
    // This only looks the text up and never adds it, so building ordinary strings does not grow
    // the intern table.
    return qstr_find_strn_hashed(reinterpret_cast<const char *>(data), len, *hash);
}

om_obj_t om_obj_new_str_sharing(const om_obj_type_t *type, const uint8_t *data, size_t len) {
    if (type == &om_type_str) {
        qstr_hash_t hash;
        qstr q = find_interned(data, len, &hash);
        if (q != OM_QSTRnull) {
            return om_obj_new_qstr(q);
        }
        // Only the data pointer is stored, so the new record relies on the bytes never changing
        // while it is in use. The hash from the lookup is reused.
        return new_str_record(type, data, len, hash);
    }
    // Empty bytes get the one static record and need no allocation. Other types go on to a record
    // of their own.
    if (len == 0 && type == &om_type_bytes) {
        return OM_CONST_EMPTY_BYTES;
    }
    return new_str_record(type, data, len, bytes_hash(data, len));
}

// A record over a fresh copy of the bytes.
static om_obj_t new_str_copy_hashed(const om_obj_type_t *type, const uint8_t *data, size_t len, qstr_hash_t hash) {
    // One byte more than the text is allocated for the terminator, which len does not count.
    uint8_t *copy = static_cast<uint8_t *>(m_malloc_without_collect(m_size_add(len, 1)));
    // An empty source may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (len > 0) {
        memcpy(copy, data, len);
    }
    copy[len] = 0;
    return new_str_record(type, copy, len, hash);
}

// Since no lookup is made, a str built here can have the same text as an interned one. That is why
// om_obj_str_equal compares bytes whenever either side is a heap record.
om_obj_t om_obj_new_str_copy(const om_obj_type_t *type, const uint8_t *data, size_t len) {
    return new_str_copy_hashed(type, data, len, bytes_hash(data, len));
}

om_obj_t om_obj_new_str_of_type(const om_obj_type_t *type, const uint8_t *data, size_t len) {
    // A bytearray is built by its own constructor and must be split off before any code that makes
    // an om_obj_str_t record.
    if (type == &om_type_bytearray) {
        return om_obj_new_bytearray(len, data);
    }
    if (type == &om_type_str) {
        qstr_hash_t hash;
        qstr q = find_interned(data, len, &hash);
        if (q != OM_QSTRnull) {
            return om_obj_new_qstr(q);
        }
        return new_str_copy_hashed(type, data, len, hash);
    }
    if (len == 0 && type == &om_type_bytes) {
        return OM_CONST_EMPTY_BYTES;
    }
    return om_obj_new_str_copy(type, data, len);
}

om_obj_t om_obj_new_str(const char *data, size_t len) {
    // The check comes first because om_obj_new_str_of_type takes a str's bytes on trust, and
    // character counting and indexing depend on valid UTF-8.
    if (!utf8_check(reinterpret_cast<const uint8_t *>(data), len)) {
        om_raise_type_arg(&om_type_UnicodeError, OM_NO_OBJ);
    }
    return om_obj_new_str_of_type(&om_type_str, reinterpret_cast<const uint8_t *>(data), len);
}

// Unlike om_obj_new_str, this adds the text to the intern table when it is new, so the result is
// always a qstr word.
om_obj_t om_obj_new_str_via_qstr(const char *data, size_t len) { return om_obj_new_qstr(qstr_from_strn(data, len)); }

om_obj_t om_obj_new_bytes(const uint8_t *data, size_t len) { return om_obj_new_str_of_type(&om_type_bytes, data, len); }

// Tries the cheapest result first: an interned word, then a copy if the buffer is fixed, else the
// vstr's own buffer becomes the string's data. The text of a str must already be valid UTF-8.
// Empty bytes made here get a fresh record, so emptiness must be tested by length and not by
// comparing with OM_CONST_EMPTY_BYTES.
om_obj_t om_obj_new_str_type_from_vstr(const om_obj_type_t *type, vstr_t *vstr) {
    if (type == &om_type_bytearray) {
        return om_obj_new_bytearray_from_vstr(vstr);
    }
    const auto *text = reinterpret_cast<const uint8_t *>(vstr->buf);
    qstr_hash_t hash;
    if (type == &om_type_str) {
        qstr q = find_interned(text, vstr->len, &hash);
        if (q != OM_QSTRnull) {
            // The lookup read its text from this buffer, so the buffer can be given up only now
            // that the qstr is known.
            vstr_clear(vstr);
            vstr->alloc = 0;
            vstr->len = 0;
            return om_obj_new_qstr(q);
        }
    } else {
        hash = bytes_hash(text, vstr->len);
    }
    // A fixed buffer is not the vstr's to give away or resize, so its text is copied into a block
    // of its own.
    if (vstr->fixed_buf) {
        return new_str_copy_hashed(type, text, vstr->len, hash);
    }
    // The buffer is handed over, shrunk to its text and terminated.
    char *buf = vstr->buf;
    // The length is saved before the vstr is reset, as the terminator and the new record still
    // need it.
    size_t len = vstr->len;
    // A text of 5 bytes in a 16-byte buffer is resized to 6. If the buffer already has exactly 6,
    // the call is skipped and the block is used as it stands.
    if (vstr->alloc != len + 1) {
        buf = static_cast<char *>(m_realloc(buf, len + 1));
    }
    buf[len] = '\0';
    // The string now owns the block. Clearing the pointer keeps a later use of the vstr from
    // freeing or writing to data that must not change.
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    return new_str_record(type, reinterpret_cast<const uint8_t *>(buf), len, hash);
}

om_obj_t om_obj_new_str_from_vstr(vstr_t *vstr) { return om_obj_new_str_type_from_vstr(&om_type_str, vstr); }

// ---- Access ---------------------------------------------------------------------------

bool om_obj_is_str_or_bytes(om_const_obj_t o) {
    // A string type is recognised by its binary operator slot, which the str and bytes records
    // share. Giving either type another operator function would make the access functions here
    // reject its values.
    return om_obj_is_qstr(o) || (om_obj_is_obj(o) && om_type_binary_op(om_obj_get_type(o)) == om_obj_str_binary_op);
}

void om_raise_str_implicit_conversion(om_obj_t arg, qstr target) {
    om_raise_TypeError_varg(OM_ERROR_TEXT("can't convert '%q' object to %q implicitly"), om_obj_get_type_qstr(arg),
                            target);
}

const char *om_obj_str_get_data(om_obj_t self_in, size_t *len) {
    // A qstr word is not a pointer to a record, so it has to be handled before anything is cast to
    // om_obj_str_t.
    if (om_obj_is_qstr(self_in)) {
        return reinterpret_cast<const char *>(qstr_data(om_obj_qstr_value(self_in), len));
    }
    // The type is checked before the cast because other objects have a different layout, and their
    // fields would be misread as a length and a data pointer.
    if (!om_obj_is_str_or_bytes(self_in)) {
        om_raise_str_implicit_conversion(self_in, om_obj_is_str(self_in) ? OM_QSTR_bytes : OM_QSTR_str);
    }
    auto *self = om_obj_to_ptr<om_obj_str_t>(self_in);
    *len = self->len;
    return reinterpret_cast<const char *>(self->data);
}

const char *om_obj_str_get_str(om_obj_t self_in) {
    size_t len;
    // The length is dropped, so a caller that stops at the first zero byte sees a shortened text
    // if the string itself contains one.
    return om_obj_str_get_data(self_in, &len);
}

qstr om_obj_str_get_qstr(om_obj_t self_in) {
    if (om_obj_is_qstr(self_in)) {
        return om_obj_qstr_value(self_in);
    }
    size_t len;
    const char *data = om_obj_str_get_data(self_in, &len);
    // Bytes are accepted too, and since a qstr word is always a str, om_obj_str_intern_checked
    // turns a bytes value into a str of the same bytes.
    return qstr_from_strn(data, len);
}

om_obj_t om_obj_str_intern_checked(om_obj_t obj) { return om_obj_new_qstr(om_obj_str_get_qstr(obj)); }

// There is no type check: the argument must be a qstr word or an om_obj_str_t record.
size_t om_obj_str_get_hash(om_obj_t self_in) {
    if (om_obj_is_qstr(self_in)) {
        return qstr_hash(om_obj_qstr_value(self_in));
    }
    auto *self = om_obj_to_ptr<om_obj_str_t>(self_in);
    // A stored hash of 0 means unknown: compute it, but do not store it back
    // (the record may live in read-only memory).
    size_t hash = self->hash & OM_STR_HASH_MASK;
    return hash != 0 ? hash : qstr_compute_hash(self->data, self->len);
}

size_t om_obj_str_charlen(om_obj_t self_in) {
    if (om_obj_is_qstr(self_in)) {
        size_t len;
        const uint8_t *data = qstr_data(om_obj_qstr_value(self_in), &len);
        // A qstr has no record and so no cached count; its characters are counted on each call.
        return utf8_charlen(data, len);
    }
    auto *self = om_obj_to_ptr<om_obj_str_t>(self_in);
    // For bytes, and for a str marked ASCII, each byte is one item, so the byte length is the
    // answer.
    if (self->base.type != &om_type_str || (self->hash & OM_STR_INFO_ASCII)) {
        return self->len;
    }
    size_t count = self->hash >> OM_STR_INFO_COUNT_SHIFT;
    // Undoes the + 1 of hash_word: a field of 2 means one character, and 0 means the count must be
    // worked out. The result is not stored back.
    return count != 0 ? count - 1 : utf8_charlen(self->data, self->len);
}

bool om_obj_str_is_ascii(om_obj_t self_in) {
    // The test for an object comes first because a qstr word has no hash field to read.
    if (om_obj_is_obj(self_in) && (om_obj_to_ptr<om_obj_str_t>(self_in)->hash & OM_STR_INFO_ASCII)) {
        return true;
    }
    size_t len;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(om_obj_str_get_data(self_in, &len));
    // A missing bit proves nothing, since qstrs and bytes never carry it and some records leave it
    // unset, so the text is scanned.
    return utf8_is_ascii(data, len);
}

// Compares text only and ignores the types, so a str and a bytes with the same bytes count as
// equal here. om_obj_str_binary_op calls it only when the types match.
bool om_obj_str_equal(om_obj_t s1, om_obj_t s2) {
    if (om_obj_is_qstr(s1) && om_obj_is_qstr(s2)) {
        // A text is interned once, so two qstrs are equal exactly when their words are.
        return s1 == s2;
    }
    // Different hashes settle the matter cheaply. Equal ones do not, as with 8 bits many texts
    // share a hash, so length and bytes are still compared.
    if (om_obj_str_get_hash(s1) != om_obj_str_get_hash(s2)) {
        return false;
    }
    size_t l1, l2;
    const char *d1 = om_obj_str_get_data(s1, &l1);
    const char *d2 = om_obj_str_get_data(s2, &l2);
    return l1 == l2 && memcmp(d1, d2, l1) == 0;
}

// ---- Operators --------------------------------------------------------------------------

// The data of the right operand of a bytes operator: bytes, or any buffer
// except a str (text is not bytes, although it lends its buffer).
static bool bytes_operand(om_obj_t rhs, const uint8_t **data, size_t *len) {
    if (om_obj_is_type(rhs, &om_type_bytes)) {
        auto *o = om_obj_to_ptr<om_obj_str_t>(rhs);
        *data = o->data;
        *len = o->len;
        return true;
    }
    om_buffer_info_t info;
    if (!om_obj_is_str(rhs) && om_get_buffer(rhs, &info, OM_BUFFER_READ)) {
        *data = static_cast<const uint8_t *>(info.buf);
        *len = info.len;
        return true;
    }
    return false;
}

// The value repeated n times.
static om_obj_t str_repeat(om_obj_t self_in, om_obj_t count) {
    om_int_t n;
    if (!om_obj_get_int_maybe(count, &n)) {
        // OM_NO_OBJ tells the caller that the operator does not support this operand; it is not an
        // error raised here.
        return OM_NO_OBJ;
    }
    const om_obj_type_t *type = om_obj_get_type(self_in);
    size_t len;
    const char *data = om_obj_str_get_data(self_in, &len);
    // A negative count acts like zero, so 'ab' * -1 is the empty string. Both cases end here,
    // before n is cast to an unsigned size.
    if (n <= 0 || len == 0) {
        return type == &om_type_str ? om_obj_new_qstr(OM_QSTR_) : OM_CONST_EMPTY_BYTES;
    }
    // Strings are immutable, so the same object can serve as the result.
    if (n == 1) {
        return self_in;
    }
    vstr_t vstr;
    vstr_init_len(&vstr, m_size_mul(len, static_cast<size_t>(n)));
    for (om_int_t i = 0; i < n; i++) {
        // With 'ab' and n = 3 the copies land at offsets 0, 2 and 4 of a 6-byte buffer.
        memcpy(vstr.buf + i * len, data, len);
    }
    return om_obj_new_str_type_from_vstr(type, &vstr);
}

const uint8_t *om_str_find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen,
                                    int direction) {
    if (nlen > hlen) {
        return nullptr;
    }
    // This must come before the searches below, which read needle[0].
    if (nlen == 0) {
        return direction > 0 ? haystack : haystack + hlen;
    }
    // The last place a match can start. With 5 bytes of text and a needle of 2 it is offset 3, so
    // no comparison runs past the end.
    const uint8_t *last = haystack + (hlen - nlen);
    if (direction > 0) {
        for (const uint8_t *p = haystack; p <= last;) {
            // memchr skips to the next place where the first byte fits. The length last - p + 1
            // includes the final start position but none beyond it; a hit is then compared in
            // full.
            p = static_cast<const uint8_t *>(memchr(p, needle[0], last - p + 1));
            if (p == nullptr) {
                return nullptr;
            }
            if (memcmp(p, needle, nlen) == 0) {
                return p;
            }
            p++;
        }
        return nullptr;
    }
    for (const uint8_t *p = last;; p--) {
        if (*p == needle[0] && memcmp(p, needle, nlen) == 0) {
            return p;
        }
        // Tested before p is decremented, so the pointer never moves in front of the text.
        if (p == haystack) {
            return nullptr;
        }
    }
}

static om_obj_t str_compare(om_binary_op_t op, const uint8_t *d1, size_t l1, const uint8_t *d2, size_t l2) {
    size_t n = l1 < l2 ? l1 : l2;
    // Order is decided by the first differing byte, and on a common prefix by length: b'ab'
    // against b'abc' gives 0 for two bytes, then -1. For a str, UTF-8 byte order is also code
    // point order, so nothing needs decoding.
    int c = n > 0 ? memcmp(d1, d2, n) : 0;
    if (c == 0) {
        c = l1 < l2 ? -1 : l1 > l2 ? 1 : 0;
    }
    switch (op) {
        case OM_BINARY_OP_LESS:
            return om_obj_new_bool(c < 0);
        case OM_BINARY_OP_MORE:
            return om_obj_new_bool(c > 0);
        case OM_BINARY_OP_LESS_EQUAL:
            return om_obj_new_bool(c <= 0);
        case OM_BINARY_OP_MORE_EQUAL:
            return om_obj_new_bool(c >= 0);
        // Equality comes here as well, for bytes against another kind of buffer.
        default:
            return om_obj_new_bool(c == 0);
    }
}

static om_obj_t str_concat(om_obj_t lhs_in, const uint8_t *d1, size_t l1, om_obj_t rhs_in, const uint8_t *d2,
                           size_t l2) {
    const om_obj_type_t *type = om_obj_get_type(lhs_in);
    // The right operand can be returned unchanged only if it has the left one's type. For b'' plus
    // a bytearray the result must be bytes, so it is built below.
    if (l1 == 0 && om_obj_get_type(rhs_in) == type) {
        return rhs_in;
    }
    if (l2 == 0) {
        return lhs_in;
    }
    vstr_t vstr;
    vstr_init_len(&vstr, m_size_add(l1, l2));
    memcpy(vstr.buf, d1, l1);
    memcpy(vstr.buf + l1, d2, l2);
    // Two valid UTF-8 texts joined are valid again, so no check is needed.
    return om_obj_new_str_type_from_vstr(type, &vstr);
}

om_obj_t om_obj_str_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in) {
    // Formatting and repetition are handled first because their right operand need not be a
    // string, and the operand matching below would reject it.
    switch (op) {
        case OM_BINARY_OP_MODULO:
        case OM_BINARY_OP_INPLACE_MODULO:
            return om_obj_str_modulo_format(lhs_in, rhs_in);
        case OM_BINARY_OP_MULTIPLY:
        case OM_BINARY_OP_INPLACE_MULTIPLY:
        case OM_BINARY_OP_REVERSE_MULTIPLY:
            // For the reversed form, too, the string has to be in lhs_in and the count in rhs_in.
            return str_repeat(lhs_in, rhs_in);
        default:
            break;
    }
    const om_obj_type_t *lhs_type = om_obj_get_type(lhs_in);
    size_t l1;
    const uint8_t *d1 = reinterpret_cast<const uint8_t *>(om_obj_str_get_data(lhs_in, &l1));
    size_t l2;
    const uint8_t *d2;
    // Operands must be of one type, except that bytes also take other buffers. A str and a bytes
    // never pair up in either order, so 'a' == b'a' leaves here with OM_NO_OBJ rather than
    // comparing text.
    if (om_obj_is_str_or_bytes(rhs_in) && om_obj_get_type(rhs_in) == lhs_type) {
        d2 = reinterpret_cast<const uint8_t *>(om_obj_str_get_data(rhs_in, &l2));
    } else if (lhs_type == &om_type_bytes && bytes_operand(rhs_in, &d2, &l2)) {
        // bytes take any buffer on the right
    } else {
        // `in` asks for a substring; an integer in bytes is found by iterating.
        if (op == OM_BINARY_OP_CONTAINS && (lhs_type == &om_type_str || !(om_obj_is_small_int(rhs_in) || om_obj_is_bool(rhs_in)))) {
            // 5 in 'abc' raises this TypeError, while 5 in b'abc' returns OM_NO_OBJ below.
            om_raise_str_implicit_conversion(rhs_in, lhs_type == &om_type_str ? OM_QSTR_str : OM_QSTR_bytes);
        }
        return OM_NO_OBJ;
    }
    switch (op) {
        case OM_BINARY_OP_EQUAL:
            // With equal types the hashes can rule out a match early. Another buffer has no string
            // hash, so it is compared byte by byte.
            if (om_obj_get_type(rhs_in) == lhs_type) {
                return om_obj_new_bool(om_obj_str_equal(lhs_in, rhs_in));
            }
            return str_compare(op, d1, l1, d2, l2);
        case OM_BINARY_OP_LESS:
        case OM_BINARY_OP_MORE:
        case OM_BINARY_OP_LESS_EQUAL:
        case OM_BINARY_OP_MORE_EQUAL:
            return str_compare(op, d1, l1, d2, l2);
        case OM_BINARY_OP_ADD:
        case OM_BINARY_OP_INPLACE_ADD:
            return str_concat(lhs_in, d1, l1, rhs_in, d2, l2);
        case OM_BINARY_OP_CONTAINS:
            return om_obj_new_bool(om_str_find_subbytes(d1, l1, d2, l2, 1) != nullptr);
        default:
            return OM_NO_OBJ;
    }
}

// ---- Constructors ----------------------------------------------------------------------------

// str() of a small int, the common case in key functions and text building:
// its digits go straight into the new string. The text and its one block are
// those the printer would have made.
static om_obj_t small_int_str(om_int_t value) {
    // A 32-bit magnitude has at most 10 digits, so with the sign 11 characters are the most that
    // are written.
    char buf[16];
    char *end = buf + sizeof(buf);
    char *p = end;
    // Digits from the magnitude as unsigned, which holds the most negative value too.
    uint32_t mag = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Digits are written backwards from the end of the buffer. For -42 that is 2, 4, then the
    // sign, leaving p three characters before end. Testing after the body lets zero produce its
    // one digit.
    do {
        *--p = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag != 0);
    if (value < 0) {
        *--p = '-';
    }
    return om_obj_new_str_of_type(&om_type_str, reinterpret_cast<const uint8_t *>(p), static_cast<size_t>(end - p));
}

// str(b, encoding[, errors]): the bytes are checked and shared, other buffers copied.
static om_obj_t str_decode(om_obj_t arg) {
    if (om_obj_is_type(arg, &om_type_bytes)) {
        auto *b = om_obj_to_ptr<om_obj_str_t>(arg);
        // Bytes may hold anything, so they must pass as UTF-8 before a str record can point at
        // them.
        if (!utf8_check(b->data, b->len)) {
            om_raise_type_arg(&om_type_UnicodeError, OM_NO_OBJ);
        }
        return om_obj_new_str_sharing(&om_type_str, b->data, b->len);
    }
    om_buffer_info_t info;
    om_get_buffer_raise(arg, &info, OM_BUFFER_READ);
    // The buffer may belong to an object that can change later, such as a bytearray, so the text
    // is copied. om_obj_new_str makes the UTF-8 check.
    return om_obj_new_str(static_cast<const char *>(info.buf), info.len);
}

om_obj_t om_obj_str_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    if (n_kw != 0) {
        om_arg_error_unimpl_kw();
    }
    om_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return om_obj_new_qstr(OM_QSTR_);
    }
    if (n_args > 1) {
        // Only the first argument is passed on: the data is read as UTF-8 whatever the encoding
        // and errors arguments say.
        return str_decode(args[0]);
    }
    if (om_obj_is_str(args[0])) {
        return args[0];
    }
    if (om_obj_is_small_int(args[0])) {
        return small_int_str(om_obj_small_int_value(args[0]));
    }
    vstr_t vstr;
    om_print_t print;
    vstr_init_print(&vstr, 16, &print);
    // Any other object prints itself into the vstr, whose buffer then becomes the string without
    // another copy.
    om_obj_print_helper(&print, args[0], PRINT_STR);
    return om_obj_new_str_from_vstr(&vstr);
}

// bytes from an iterable of integers 0..255.
static om_obj_t bytes_from_iterable(om_obj_t arg) {
    vstr_t vstr;
    om_obj_t len = om_obj_len_maybe(arg);
    // The length, where the object has one, only sets the first allocation. The loop below runs
    // until the iterator ends, however many items that gives.
    vstr_init(&vstr, len == OM_NO_OBJ ? 16 : static_cast<size_t>(om_obj_small_int_value(len)));
    om_obj_iter_buf_t iter_buf;
    om_obj_t iter = om_getiter(arg, &iter_buf);
    om_obj_t item;
    while ((item = om_iternext(iter)) != OM_NO_OBJ) {
        om_int_t v = om_obj_get_int(item);
        // Checked before the cast to uint8_t, which would otherwise turn 256 into 0 without
        // notice.
        if (v < 0 || v > 255) {
            om_raise_ValueError(OM_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, static_cast<uint8_t>(v));
    }
    return om_obj_new_str_type_from_vstr(&om_type_bytes, &vstr);
}

static om_obj_t bytes_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    if (n_kw != 0) {
        om_arg_error_unimpl_kw();
    }
    if (n_args == 0) {
        return OM_CONST_EMPTY_BYTES;
    }
    om_obj_t arg = args[0];
    if (om_obj_is_str(arg)) {
        if (n_args == 1) {
            om_raise_TypeError(OM_ERROR_TEXT("string argument without an encoding"));
        }
        om_arg_check_num(n_args, n_kw, 2, 3, false);
        // The text is shared, not copied.
        size_t len;
        const uint8_t *data = reinterpret_cast<const uint8_t *>(om_obj_str_get_data(arg, &len));
        // The result holds the str's UTF-8 bytes, so a two-byte character gives two items.
        return om_obj_new_str_sharing(&om_type_bytes, data, len);
    }
    if (n_args > 1) {
        om_raise_TypeError(OM_ERROR_TEXT("wrong number of arguments"));
    }
    // Bytes are immutable, so the argument itself is the result.
    if (om_obj_is_type(arg, &om_type_bytes)) {
        return arg;
    }
    // An integer is a size and not a value: bytes(3) is three zero bytes. A negative size is
    // refused before the cast to size_t would make it huge.
    if (om_obj_is_small_int(arg)) {
        om_int_t n = om_obj_small_int_value(arg);
        if (n < 0) {
            om_raise_type_arg(&om_type_ValueError, OM_NO_OBJ);
        }
        vstr_t vstr;
        vstr_init_len(&vstr, static_cast<size_t>(n));
        memset(vstr.buf, 0, vstr.len);
        return om_obj_new_str_type_from_vstr(&om_type_bytes, &vstr);
    }
    om_obj_t dest[2];
    // The object's own __bytes__ method goes before its buffer, and its result is returned as it
    // is, without a type check.
    om_load_method_maybe(arg, OM_QSTR___bytes__, dest);
    if (dest[0] != OM_NO_OBJ) {
        return om_call_method_n_kw(0, 0, dest);
    }
    om_buffer_info_t info;
    // A buffer is copied in one step; only an object without one is read item by item.
    if (om_get_buffer(arg, &info, OM_BUFFER_READ)) {
        return om_obj_new_bytes(static_cast<const uint8_t *>(info.buf), info.len);
    }
    return bytes_from_iterable(arg);
}

// ---- bytes: printing, indexing, iteration, buffer ------------------------------------------------

void om_str_print_quoted(const om_print_t *print, const uint8_t *data, size_t len) {
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    // it's is printed in double quotes and needs no escape. A text with both kinds of quote gets
    // single ones, and each ' inside is escaped.
    char quote = has_single && !has_double ? '"' : '\'';
    print->print_strn(print->data, &quote, 1);
    // run marks the start of plain bytes not yet printed. They go out in one call when an escape
    // or the end is reached: for a, newline, b the calls print a, then the escape, then b.
    const uint8_t *run = data;
    const uint8_t *top = data + len;
    for (const uint8_t *s = data; s < top; s++) {
        uint8_t c = *s;
        // Bytes from 0x7f up are escaped too, so the output is pure ASCII whatever the data holds.
        if (c >= 0x20 && c < 0x7f && c != static_cast<uint8_t>(quote) && c != '\\') {
            continue;
        }
        if (s > run) {
            print->print_strn(print->data, reinterpret_cast<const char *>(run), s - run);
        }
        if (c == static_cast<uint8_t>(quote) || c == '\\') {
            char pair[2] = {'\\', static_cast<char>(c)};
            print->print_strn(print->data, pair, 2);
        } else if (c == '\n') {
            print->print_strn(print->data, "\\n", 2);
        } else if (c == '\r') {
            print->print_strn(print->data, "\\r", 2);
        } else if (c == '\t') {
            print->print_strn(print->data, "\\t", 2);
        } else {
            // Two digits are always printed, so byte 0 becomes \x00 and a digit following it in
            // the data can't be taken as part of the escape.
            om_printf(print, "\\x%02x", static_cast<unsigned>(c));
        }
        // The next run starts after the escaped byte, which must not be printed a second time.
        run = s + 1;
    }
    if (top > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), top - run);
    }
    print->print_strn(print->data, &quote, 1);
}

static void bytes_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind) {
    auto *self = om_obj_to_ptr<om_obj_str_t>(self_in);
    // Only the raw kind writes the bytes unchanged. Every other kind, including the one str()
    // uses, gives the quoted form with its b prefix.
    if (kind == PRINT_RAW) {
        if (self->len > 0) {
            print->print_strn(print->data, reinterpret_cast<const char *>(self->data), self->len);
        }
        return;
    }
    print->print_strn(print->data, "b", 1);
    om_str_print_quoted(print, self->data, self->len);
}

static om_obj_t bytes_unary_op(om_unary_op_t op, om_obj_t self_in) {
    auto *self = om_obj_to_ptr<om_obj_str_t>(self_in);
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(self->len != 0);
        case OM_UNARY_OP_LEN:
            return om_obj_new_small_int(static_cast<om_int_t>(self->len));
        case OM_UNARY_OP_HASH:
            return om_obj_new_small_int(static_cast<om_int_t>(om_obj_str_get_hash(self_in)));
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t bytes_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    // OM_MARKER_OBJ stands for a read. Any other value asks for a change, which immutable bytes do
    // not support.
    if (value != OM_MARKER_OBJ) {
        return OM_NO_OBJ;
    }
    if (om_obj_is_type(index, &om_type_slice)) {
        return om_str_slice(self_in, index);
    }
    auto *self = om_obj_to_ptr<om_obj_str_t>(self_in);
    size_t i = om_get_index(&om_type_bytes, self->len, index, false);
    // A single index gives an integer, so b'abc'[1] is 98, while a slice gives bytes.
    return om_obj_new_small_int(self->data[i]);
}

// The iterator's state, laid over the buffer that the caller supplies. It holds the bytes object
// itself and not just its data pointer, so length and data are read from the record at each step.
struct bytes_it_t {
    om_obj_base_t base;
    om_iternext_fun_t iternext;
    om_obj_t bytes;
    size_t cur;
};
// om_obj_new_bytes_iterator casts the caller's buffer to this struct, so a field added here must
// still fit or it would write past the buffer.
static_assert(sizeof(bytes_it_t) <= sizeof(om_obj_iter_buf_t));

static om_obj_t bytes_it_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<bytes_it_t>(self_in);
    auto *b = om_obj_to_ptr<om_obj_str_t>(self->bytes);
    // cur stops at the length, so further calls after the end keep returning OM_NO_OBJ.
    if (self->cur >= b->len) {
        return OM_NO_OBJ;
    }
    return om_obj_new_small_int(b->data[self->cur++]);
}

// Allocates nothing: the returned iterator is iter_buf itself and lasts only as long as that
// buffer. The value must be a heap or static record, since bytes_it_iternext casts it without
// testing for a qstr word.
om_obj_t om_obj_new_bytes_iterator(om_obj_t str, om_obj_iter_buf_t *iter_buf) {
    auto *it = reinterpret_cast<bytes_it_t *>(iter_buf);
    it->base.type = &om_type_polymorph_iter;
    it->iternext = bytes_it_iternext;
    it->bytes = str;
    it->cur = 0;
    return it;
}

int om_obj_str_get_buffer(om_obj_t self_in, om_buffer_info_t *bufinfo, unsigned flags) {
    if (flags & OM_BUFFER_WRITE) {
        return 1;  // read-only
    }
    size_t len;
    // The const is cast away only because the info struct is shared with writable buffers.
    // Requests to write were turned down above, and users of this pointer must not store through
    // it.
    bufinfo->buf = const_cast<char *>(om_obj_str_get_data(self_in, &len));
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

// ---- Type records ---------------------------------------------------------------------------------

OM_DEFINE_TYPE(om_type_str, OM_QSTR_str, OM_TYPE_FLAG_JSON, om_slot_make_new(om_obj_str_make_new),
               om_slot_print(om_obj_uni_print), om_slot_unary_op(om_obj_uni_unary_op),
               om_slot_binary_op(om_obj_str_binary_op), om_slot_subscr(om_obj_str_subscr),
               om_slot_getiter(om_obj_new_str_iterator), om_slot_buffer(om_obj_str_get_buffer),
               om_slot_locals_dict(&om_obj_str_locals_dict));
// Bytes share the binary operator and buffer slots with str but have their own printing, indexing
// and iteration, which work on bytes and not characters.
OM_DEFINE_TYPE(om_type_bytes, OM_QSTR_bytes, 0, om_slot_make_new(bytes_make_new), om_slot_print(bytes_print),
               om_slot_unary_op(bytes_unary_op), om_slot_binary_op(om_obj_str_binary_op),
               om_slot_subscr(bytes_subscr), om_slot_getiter(om_obj_new_bytes_iterator),
               om_slot_buffer(om_obj_str_get_buffer), om_slot_locals_dict(&om_obj_bytes_locals_dict));

// The stored hash, 5381 & 0xff = 5, must equal what qstr_compute_hash gives for no bytes.
// Otherwise this object would compare unequal to an empty bytes record made at run time, because
// om_obj_str_equal checks hashes first.
constinit const om_obj_str_t om_const_empty_bytes_obj = om_rom_str(&om_type_bytes, "", 0, 5381 & 0xff);
