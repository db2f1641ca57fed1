// py/binary.cpp: the binary value codec (see py/binary.h): the size table,
// byte-order aware integer reading and writing, the float formats and the
// array element accessors.
//
// Integers that fit a small int come back as small ints, others as heap
// integers; heap integers are range-checked and written by the integer
// type's own byte conversion. Floats are the interpreter's single-precision
// values: 'd' widens them on writing and rounds to single on reading.
#include <cstring>

#include "py/binary.h"
#include "py/objint.h"
#include "py/runtime.h"

namespace {

enum class value_kind : uint8_t { none, sint, uint, flt, pad, bytes };

struct value_info_t {
    uint8_t size;
    value_kind kind;
};

// The value types by character, as a table: every struct item and array
// element access looks its type up.
struct value_table_t {
    value_info_t by_char[128];
};

constexpr value_table_t make_value_table() {
    value_table_t t{};
    auto set = [&t](char c, uint8_t size, value_kind kind) { t.by_char[static_cast<unsigned char>(c)] = {size, kind}; };
    set('b', 1, value_kind::sint);
    set('B', 1, value_kind::uint);
    set(OM_BYTEARRAY_TYPECODE, 1, value_kind::uint);
    set('h', 2, value_kind::sint);
    set('H', 2, value_kind::uint);
    set('i', 4, value_kind::sint);
    set('I', 4, value_kind::uint);
    set('l', 4, value_kind::sint);
    set('L', 4, value_kind::uint);
    set('q', 8, value_kind::sint);
    set('Q', 8, value_kind::uint);
    set('e', 2, value_kind::flt);
    set('f', 4, value_kind::flt);
    set('d', 8, value_kind::flt);
    set('x', 1, value_kind::pad);
    set('s', 1, value_kind::bytes);
    return t;
}

constexpr value_table_t value_table = make_value_table();

inline value_info_t info_of(char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 128 ? value_table.by_char[u] : value_info_t{0, value_kind::none};
}

value_info_t checked_info(char c) {
    value_info_t info = info_of(c);
    if (info.kind == value_kind::none) {
        om_raise_ValueError(OM_ERROR_TEXT("bad typecode"));
    }
    return info;
}

// The value of `c` stored at p.
om_obj_t value_from_bytes(char c, bool big_endian, const uint8_t *p) {
    value_info_t info = checked_info(c);
    uint64_t raw = om_binary_get_int(info.size, info.kind == value_kind::sint, big_endian, p);
    switch (info.kind) {
        case value_kind::sint: {
            // The 64-bit constructors always make heap integers; values that
            // fit are returned in the small form.
            auto v = static_cast<int64_t>(raw);
            if (v >= OM_SMALL_INT_MIN && v <= OM_SMALL_INT_MAX) {
                return om_obj_new_small_int(static_cast<om_int_t>(v));
            }
            return om_obj_new_int_from_ll(v);
        }
        case value_kind::uint:
            if (raw <= static_cast<uint64_t>(OM_SMALL_INT_MAX)) {
                return om_obj_new_small_int(static_cast<om_int_t>(raw));
            }
            return om_obj_new_int_from_ull(raw);
        case value_kind::flt:
            if (info.size == 2) {
                return om_obj_new_float(om_binary_half_to_float(static_cast<uint16_t>(raw)));
            }
            if (info.size == 4) {
                return om_obj_new_float(__builtin_bit_cast(float, static_cast<uint32_t>(raw)));
            }
            return om_obj_new_float(static_cast<float>(__builtin_bit_cast(double, raw)));
        default:
            OM_UNREACHABLE();
    }
}

// Range-checks an integer value for a field of `size` bytes and writes it.
void int_to_bytes(size_t size, bool is_signed, bool big_endian, uint8_t *p, om_obj_t value) {
    if (!om_obj_is_small_int(value) && om_obj_is_type(value, &om_type_int)) {
        om_obj_int_buffer_overflow_check(value, size, is_signed);
        om_obj_int_to_bytes_impl(value, big_endian, size, p);
        return;
    }
    om_int_t v = om_obj_get_int(value);
    om_small_int_buffer_overflow_check(v, size, is_signed);
    // Sign-extended, so that the upper bytes of an 8-byte field copy the sign.
    om_binary_set_int(size, big_endian, p, static_cast<uint64_t>(static_cast<int64_t>(v)));
}

void value_to_bytes(char c, bool big_endian, uint8_t *p, om_obj_t value) {
    value_info_t info = checked_info(c);
    switch (info.kind) {
        case value_kind::sint:
        case value_kind::uint:
            int_to_bytes(info.size, info.kind == value_kind::sint, big_endian, p, value);
            return;
        case value_kind::flt: {
            float f = om_obj_get_float(value);
            uint64_t raw;
            if (info.size == 2) {
                raw = om_binary_float_to_half(f);
            } else if (info.size == 4) {
                raw = __builtin_bit_cast(uint32_t, f);
            } else {
                raw = __builtin_bit_cast(uint64_t, static_cast<double>(f));
            }
            om_binary_set_int(info.size, big_endian, p, raw);
            return;
        }
        default:
            OM_UNREACHABLE();
    }
}

const uint8_t *aligned(char struct_type, const uint8_t *p_base, const uint8_t *p, size_t align) {
    if (struct_type != '@') {
        return p;
    }
    size_t off = static_cast<size_t>(p - p_base);
    return p_base + (off + align - 1) / align * align;
}

}  // namespace

size_t om_binary_get_size(char struct_type, char val_type, size_t *palign) {
    value_info_t info = checked_info(val_type);
    if (palign != nullptr) {
        *palign = struct_type == '@' ? info.size : 1;
    }
    return info.size;
}

bool om_binary_is_array_typecode(char c) {
    value_info_t info = info_of(c);
    return c != OM_BYTEARRAY_TYPECODE && c != 'e' &&
           (info.kind == value_kind::sint || info.kind == value_kind::uint || info.kind == value_kind::flt);
}

uint64_t om_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src) {
    uint64_t v = 0;
    for (size_t i = 0; i < size; i++) {
        v = (v << 8) | src[big_endian ? i : size - 1 - i];
    }
    if (is_signed && size < 8 && (v >> (8 * size - 1)) & 1) {
        v |= ~uint64_t{0} << (8 * size);
    }
    return v;
}

void om_binary_set_int(size_t size, bool big_endian, uint8_t *dest, uint64_t value) {
    for (size_t i = 0; i < size; i++) {
        dest[big_endian ? size - 1 - i : i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

om_obj_t om_binary_get_val(char struct_type, char val_type, const uint8_t *p_base, const uint8_t **ptr) {
    size_t align;
    size_t size = om_binary_get_size(struct_type, val_type, &align);
    const uint8_t *p = aligned(struct_type, p_base, *ptr, align);
    *ptr = p + size;
    return value_from_bytes(val_type, struct_type == '>', p);
}

void om_binary_set_val(char struct_type, char val_type, om_obj_t value, uint8_t *p_base, uint8_t **ptr) {
    size_t align;
    size_t size = om_binary_get_size(struct_type, val_type, &align);
    uint8_t *p = const_cast<uint8_t *>(aligned(struct_type, p_base, *ptr, align));
    value_to_bytes(val_type, struct_type == '>', p, value);
    *ptr = p + size;
}

om_obj_t om_binary_get_val_array(char typecode, const void *items, size_t index) {
    const uint8_t *base = static_cast<const uint8_t *>(items);
    switch (typecode) {
        // The common element types without the generic path.
        case OM_BYTEARRAY_TYPECODE:
        case 'B':
            return om_obj_new_small_int(base[index]);
        case 'b':
            return om_obj_new_small_int(static_cast<int8_t>(base[index]));
        default:
            return value_from_bytes(typecode, false, base + index * info_of(typecode).size);
    }
}

void om_binary_set_val_array(char typecode, void *items, size_t index, om_obj_t value) {
    uint8_t *base = static_cast<uint8_t *>(items);
    if ((typecode == OM_BYTEARRAY_TYPECODE || typecode == 'B') && om_obj_is_small_int(value)) {
        om_int_t v = om_obj_small_int_value(value);
        if (static_cast<om_uint_t>(v) <= 0xff) {
            base[index] = static_cast<uint8_t>(v);
            return;
        }
    }
    value_to_bytes(typecode, false, base + index * checked_info(typecode).size, value);
}

void om_binary_set_val_array_from_int(char typecode, void *items, size_t index, om_int_t value) {
    size_t size = checked_info(typecode).size;
    uint8_t *p = static_cast<uint8_t *>(items) + index * size;
    if (info_of(typecode).kind == value_kind::flt) {
        value_to_bytes(typecode, false, p, om_obj_new_float(static_cast<float>(value)));
        return;
    }
    om_binary_set_int(size, false, p, static_cast<uint64_t>(static_cast<int64_t>(value)));
}

// ---- Half precision -----------------------------------------------------------------------

uint16_t om_binary_float_to_half(float f) {
    uint32_t b = __builtin_bit_cast(uint32_t, f);
    uint32_t sign = (b >> 16) & 0x8000;
    int32_t e = static_cast<int32_t>((b >> 23) & 0xff);
    uint32_t m = b & 0x7fffff;
    if (e == 0xff) {
        // Infinity keeps a zero mantissa; a NaN keeps its top bits and stays a NaN.
        uint32_t hm = m == 0 ? 0 : (m >> 13) | 0x200;
        return static_cast<uint16_t>(sign | 0x7c00 | hm);
    }
    int32_t he = e - 127 + 15;
    if (he >= 31) {
        return static_cast<uint16_t>(sign | 0x7c00);
    }
    if (he >= 1) {
        // The first dropped bit rounds up; a carry out of the mantissa raises
        // the exponent, up to infinity (exponent 31, mantissa 0).
        uint32_t v = (static_cast<uint32_t>(he) << 10 | m >> 13) + ((m >> 12) & 1);
        return static_cast<uint16_t>(sign | v);
    }
    if (e == 0) {
        return static_cast<uint16_t>(sign);  // zero, or a single-precision subnormal far below the half range
    }
    // A half subnormal counts units of 2^-24; the single's 24-bit significand
    // s weighs 2^(e - 150), so the unit count is s >> (126 - e), rounded the same way.
    uint32_t s = m | 0x800000;
    uint32_t shift = static_cast<uint32_t>(126 - e);
    if (shift > 24) {
        return static_cast<uint16_t>(sign);
    }
    uint32_t v = (s >> shift) + ((s >> (shift - 1)) & 1);
    return static_cast<uint16_t>(sign | v);
}

float om_binary_half_to_float(uint16_t h) {
    uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
    uint32_t e = (h >> 10) & 0x1f;
    uint32_t m = h & 0x3ff;
    uint32_t b;
    if (e == 0x1f) {
        b = sign | 0x7f800000 | m << 13;
    } else if (e != 0) {
        b = sign | (e + 127 - 15) << 23 | m << 13;
    } else if (m == 0) {
        b = sign;
    } else {
        // A subnormal half is normal as a single: shift its leading one into place.
        uint32_t exp = 127 - 15 + 1;
        while ((m & 0x400) == 0) {
            m <<= 1;
            exp--;
        }
        b = sign | exp << 23 | (m & 0x3ff) << 13;
    }
    return __builtin_bit_cast(float, b);
}
