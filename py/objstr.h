// py/objstr.h: str and bytes. A value is either a qstr word (always a str) or
// a heap record {base, hash, len, data}; str data is always valid UTF-8, and
// lengths are in bytes internally (Python-level lengths and indexes of a str
// count characters). A new str equal to an interned string is returned as that
// qstr word. Data is followed by a zero byte.
//
// The hash word of a record: bits 0..7 the string hash (1..255; 0 means not
// computed). For a str, bit 8 says the text is all ASCII (byte and character
// positions agree) and bits 9..31 hold 1 + the character count when it fits
// (0: unknown). Records made outside this unit may leave bits 8..31 zero; they
// are then worked out when needed. Readers of the hash mask with
// OM_STR_HASH_MASK.
#pragma once

#include "py/misc.h"
#include "py/obj.h"
#include "py/unicode.h"

struct om_obj_str_t {
    om_obj_base_t base;
    size_t hash;
    size_t len;
    union {
        const uint8_t *data;
        const char *data_chars;  // for building read-only strings at compile time
    };
};

constexpr size_t OM_STR_HASH_MASK = 0xff;
constexpr size_t OM_STR_INFO_ASCII = 0x100;
constexpr unsigned OM_STR_INFO_COUNT_SHIFT = 9;
constexpr size_t OM_STR_INFO_COUNT_MAX = (~static_cast<size_t>(0) >> OM_STR_INFO_COUNT_SHIFT) - 1;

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
#define OM_CONST_EMPTY_BYTES (om_obj_from_ptr(&om_const_empty_bytes_obj))

// ---- Creation ---------------------------------------------------------------
// A str equal to an interned string comes back as the qstr word.

// A str of a copy of the bytes, which must be valid UTF-8 (else UnicodeError).
om_obj_t om_obj_new_str(const char *data, size_t len);
// A copy of the bytes as a record of `type` (no interning, no check).
om_obj_t om_obj_new_str_copy(const om_obj_type_t *type, const uint8_t *data, size_t len);
// As om_obj_new_str_copy, but a str equal to an interned string is that qstr.
om_obj_t om_obj_new_str_of_type(const om_obj_type_t *type, const uint8_t *data, size_t len);
// The interned string of the bytes (interning them if needed).
om_obj_t om_obj_new_str_via_qstr(const char *data, size_t len);
// Takes the buffer of `vstr` over (the vstr is left empty).
om_obj_t om_obj_new_str_from_vstr(vstr_t *vstr);
om_obj_t om_obj_new_str_type_from_vstr(const om_obj_type_t *type, vstr_t *vstr);
om_obj_t om_obj_new_bytes(const uint8_t *data, size_t len);
// A record of `type` over data that another string owns (no copy); a str
// equal to an interned string is that qstr. The data is zero-terminated.
om_obj_t om_obj_new_str_sharing(const om_obj_type_t *type, const uint8_t *data, size_t len);

// ---- Access -------------------------------------------------------------------
// These accept str and bytes only, else TypeError "can't convert '%q' object to
// %q implicitly".
const char *om_obj_str_get_str(om_obj_t self_in);
const char *om_obj_str_get_data(om_obj_t self_in, size_t *len);
qstr om_obj_str_get_qstr(om_obj_t self_in);
om_obj_t om_obj_str_intern_checked(om_obj_t obj);
bool om_obj_str_equal(om_obj_t s1, om_obj_t s2);
size_t om_obj_str_get_hash(om_obj_t self_in);
// True for a qstr word and for objects of the string types (str, bytes).
bool om_obj_is_str_or_bytes(om_const_obj_t o);
// Raises the implicit-conversion TypeError for `arg`, which was to be of `target`.
OM_NORETURN void om_raise_str_implicit_conversion(om_obj_t arg, qstr target);

// Number of characters of a str (bytes of a bytes); O(1) when known.
size_t om_obj_str_charlen(om_obj_t self_in);
// True when a str's text is all ASCII, so byte and character positions agree.
bool om_obj_str_is_ascii(om_obj_t self_in);

// ---- Type slots ---------------------------------------------------------------
om_obj_t om_obj_str_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in);
om_obj_t om_obj_str_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args);
int om_obj_str_get_buffer(om_obj_t self_in, om_buffer_info_t *bufinfo, unsigned flags);
om_obj_t om_obj_new_str_iterator(om_obj_t str, om_obj_iter_buf_t *iter_buf);
om_obj_t om_obj_new_bytes_iterator(om_obj_t str, om_obj_iter_buf_t *iter_buf);

// ---- Printing -----------------------------------------------------------------
struct om_print_t;
// The quoted forms (without the b of bytes): the quote is " when the text
// holds ' and no ", else '. The bytes form escapes every byte outside
// printable ASCII; the str form leaves most characters as they are.
void om_str_print_quoted(const om_print_t *print, const uint8_t *data, size_t len);
void om_uni_print_quoted(const om_print_t *print, const uint8_t *data, size_t len);
// A str in JSON form: double quotes, \" \\ \n \r \t, \u00XX for other controls.
void om_str_print_json(const om_print_t *print, const uint8_t *data, size_t len);

// ---- Formatting (py/objstr_format.cpp) --------------------------------------------
struct om_map_t;
// Runs the format text [str, top) of str.format into `result`: *arg_i is the
// automatic field number (-1 once manual numbering was used).
void om_obj_str_format_helper(vstr_t *result, const char *str, const char *top, int *arg_i, size_t n_args,
                              const om_obj_t *args, om_map_t *kwargs);
// `pattern % rhs`: the result has the type of the pattern.
om_obj_t om_obj_str_modulo_format(om_obj_t pattern, om_obj_t rhs);
// The str.format method (args[0] is the format).
om_obj_t om_obj_str_format(size_t n_args, const om_obj_t *args, om_map_t *kwargs);

// ---- Shared by the string units -------------------------------------------------
// A string value seen as bytes plus its length in characters; for bytes and
// ASCII str, characters and bytes agree.
struct om_str_view_t {
    const uint8_t *data;
    size_t len;
    size_t charlen;
    bool is_str;
};
om_str_view_t om_str_view(om_obj_t self_in);
inline bool om_str_view_by_byte(const om_str_view_t &v) { return v.len == v.charlen; }
// The byte position of character `index` (0..charlen) of the view.
const uint8_t *om_str_view_ptr(const om_str_view_t &v, size_t index);
// The character index of byte position p.
size_t om_str_view_index(const om_str_view_t &v, const uint8_t *p);
// A normalised position from an index object (negative counts from the end,
// then clamped to 0..charlen); None gives `dflt`.
size_t om_str_clamp_index(om_obj_t index, size_t charlen, size_t dflt);
// The first (direction 1) or last (-1) occurrence of the needle, or null; an
// empty needle matches at the first position tried.
const uint8_t *om_str_find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen,
                                    int direction);
// Slices of a str or bytes (step None or 1, else NotImplementedError).
om_obj_t om_str_slice(om_obj_t self_in, om_obj_t slice);

// The method tables of the two types, and of bytearray, which shares many
// of them (py/objstr_methods.cpp).
extern const om_obj_dict_t om_obj_str_locals_dict;
extern const om_obj_dict_t om_obj_bytes_locals_dict;
extern const om_obj_dict_t om_obj_bytearray_locals_dict;

// The str type's own slots (py/objstrunicode.cpp).
void om_obj_uni_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind);
om_obj_t om_obj_uni_unary_op(om_unary_op_t op, om_obj_t self_in);
om_obj_t om_obj_str_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value);
