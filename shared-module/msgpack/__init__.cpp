// shared-module/msgpack/__init__.cpp: the MessagePack writer and reader.
// Numbers and lengths are big-endian. The writer never uses the unsigned
// integer forms, packs only small integers as integers, and recognises the
// exact types tuple, list and dict (subclass instances fall to the buffer
// and default rules). Nested values recurse on the native stack, checked at
// every level. The reader allocates only as data arrives: strings and bytes
// are read in pieces of at most 256 bytes and containers are filled one
// element at a time, so a length from the stream cannot demand memory the
// stream does not back.
#include "shared-module/msgpack/__init__.h"

#include <cstring>

#include "py/mpz.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/msgpack/ExtType.h"

namespace {

// Upper bound on each read into a string or bytes buffer, and on that buffer's first allocation. A
// larger value lets a false length claim more memory before the stream runs dry.
constexpr size_t READ_PIECE = 256;
// Caps only the initial table size of an unpacked dict; larger maps grow as entries are stored.
constexpr size_t DICT_START_SLOTS = 16;

// The stream and the one function of it that the record was made for.
struct msgpack_stream_t {
    om_obj_t stream_obj;
    const om_stream_p_t *protocol;
    // Filled by the stream function on failure and read only when it returns OM_STREAM_ERROR.
    int errcode;
};

// Raises unless the object is a stream supporting `op`, so later code can use the protocol pointer
// unchecked.
msgpack_stream_t make_stream(om_obj_t obj, int op) { return {obj, om_get_stream_raise(obj, op), 0}; }

// One call of the stream function; anything but the whole count raises.
void transfer(msgpack_stream_t *s, void *buf, size_t n, bool writing) {
    // Empty strings, bytes and extensions reach this with n == 0. Without the early return, their
    // count of 0 would be mistaken for end of stream below.
    if (n == 0) {
        return;
    }
    om_uint_t got = writing ? s->protocol->write(s->stream_obj, buf, n, &s->errcode)
                            : s->protocol->read(s->stream_obj, buf, n, &s->errcode);
    if (got == OM_STREAM_ERROR) {
        om_raise_OSError(s->errcode);
    }
    // Nothing transferred is EOFError, while a partial count is ValueError. Reading 4 bytes from a
    // stream holding 3 therefore gives "short read", and from an exhausted one EOFError.
    if (got == 0) {
        om_raise_type_arg(&om_type_EOFError, OM_NO_OBJ);
    }
    if (got != n) {
        om_raise_ValueError(writing ? OM_ERROR_TEXT("short write") : OM_ERROR_TEXT("short read"));
    }
}

// ---- Writing ----------------------------------------------------------------------

void write_bytes(msgpack_stream_t *s, const void *data, size_t n) { transfer(s, const_cast<void *>(data), n, true); }

// A type byte followed by `size` bytes of `value`, big-endian.
void write_tagged(msgpack_stream_t *s, uint8_t tag, uint32_t value, size_t size) {
    // Room for the tag and at most 4 value bytes, so `size` must not exceed 4. With size 0 the tag
    // goes out alone, which is how the one-byte forms are written.
    uint8_t buf[5] = {tag};
    for (size_t i = 0; i < size; i++) {
        // Most significant byte first: for value 0x012c and size 2 the shifts are 8 and 0, giving
        // 01 2c.
        buf[1 + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
    }
    write_bytes(s, buf, 1 + size);
}

// The 1-, 2- or 4-byte length form of the family that starts at `tag8`.
void write_sized_header(msgpack_stream_t *s, uint8_t tag8, size_t len) {
    // Relies on the three tags of a family being consecutive. For strings, length 200 uses 0xd9,
    // 300 uses 0xda and 70000 uses 0xdb.
    if (len < 256) {
        write_tagged(s, tag8, static_cast<uint32_t>(len), 1);
    } else if (len < 65536) {
        write_tagged(s, static_cast<uint8_t>(tag8 + 1), static_cast<uint32_t>(len), 2);
    } else {
        write_tagged(s, static_cast<uint8_t>(tag8 + 2), static_cast<uint32_t>(len), 4);
    }
}

// Arrays and maps: the fix form below 16, else the 2- or 4-byte count form.
void write_count_header(msgpack_stream_t *s, uint8_t fix, uint8_t tag16, size_t n) {
    if (n < 16) {
        // The count sits in the low four bits of the tag: a list of 3 items becomes 0x90 | 3 =
        // 0x93.
        write_tagged(s, static_cast<uint8_t>(fix | n), 0, 0);
    } else if (n <= 65535) {
        write_tagged(s, tag16, static_cast<uint32_t>(n), 2);
    } else {
        write_tagged(s, static_cast<uint8_t>(tag16 + 1), static_cast<uint32_t>(n), 4);
    }
}

void write_int(msgpack_stream_t *s, om_int_t v) {
    // The byte is the value itself in two's complement, so -1 is written as 0xff. The range stops
    // at -31; -32 takes the two-byte 0xd0 form, which the reader decodes to the same value.
    if (v >= -31 && v <= 127) {
        write_tagged(s, static_cast<uint8_t>(v), 0, 0);
    } else if (v >= -128 && v <= 127) {
        write_tagged(s, 0xd0, static_cast<uint32_t>(v), 1);
    } else if (v >= -32768 && v <= 32767) {
        write_tagged(s, 0xd1, static_cast<uint32_t>(v), 2);
    } else {
        write_tagged(s, 0xd2, static_cast<uint32_t>(v), 4);
    }
}

void write_str(msgpack_stream_t *s, om_obj_t o) {
    size_t len;
    const char *data = om_obj_str_get_data(o, &len);
    // Five bits of the tag hold the length, which counts bytes of data rather than characters.
    if (len < 32) {
        write_tagged(s, static_cast<uint8_t>(0xa0 | len), 0, 0);
    } else {
        write_sized_header(s, 0xd9, len);
    }
    write_bytes(s, data, len);
}

void write_ext(msgpack_stream_t *s, const mod_msgpack_extype_obj_t *ext) {
    om_buffer_info_t bufinfo;
    om_get_buffer_raise(ext->data, &bufinfo, OM_BUFFER_READ);
    static constexpr uint8_t FIXEXT_SIZES[] = {1, 2, 4, 8, 16};
    uint8_t tag = 0;
    for (size_t i = 0; i < sizeof FIXEXT_SIZES; i++) {
        // Lengths 1, 2, 4, 8 and 16 have tags that imply the length, 0xd4 to 0xd8; 4 bytes gives
        // 0xd4 + 2 = 0xd6. Any other length, including 0, leaves `tag` at 0 and is written with an
        // explicit length.
        if (bufinfo.len == FIXEXT_SIZES[i]) {
            tag = static_cast<uint8_t>(0xd4 + i);
        }
    }
    if (tag != 0) {
        write_tagged(s, tag, 0, 0);
    } else {
        write_sized_header(s, 0xc7, bufinfo.len);
    }
    // The type code follows the length, if there is one, and precedes the data; read_ext depends
    // on this order.
    write_tagged(s, static_cast<uint8_t>(ext->code), 0, 0);
    write_bytes(s, bufinfo.buf, bufinfo.len);
}

// The value of a small integer, or of a heap integer whose value would fit one.
bool small_int_value(om_obj_t o, om_int_t *v) {
    if (om_obj_is_small_int(o)) {
        *v = om_obj_small_int_value(o);
        return true;
    }
    if (om_obj_is_type(o, &om_type_int)) {
        // The range test runs only after the conversion succeeds. A larger integer returns false
        // and falls through to the later rules of pack_known, ending at the default function.
        return mpz_as_int_checked(&om_obj_to_ptr<om_obj_int_t>(o)->mpz, v) && om_small_int_fits(*v);
    }
    return false;
}

// Declared ahead because pack and pack_known call each other for nested containers.
void pack(msgpack_stream_t *s, om_obj_t o, om_obj_t default_fn);

// The rules that need no default; false when none applies.
bool pack_known(msgpack_stream_t *s, om_obj_t o, om_obj_t default_fn) {
    om_int_t v;
    if (small_int_value(o, &v)) {
        // Strings are tested before the buffer rule at the end, so that they keep the text tags
        // rather than being written as 0xc4 binary.
        write_int(s, v);
    } else if (om_obj_is_str(o)) {
        write_str(s, o);
    } else if (om_obj_is_type(o, &mod_msgpack_exttype_type)) {
        write_ext(s, om_obj_to_ptr<mod_msgpack_extype_obj_t>(o));
    } else if (om_obj_is_type(o, &om_type_tuple) || om_obj_is_type(o, &om_type_list)) {
        size_t len;
        om_obj_t *items;
        om_obj_get_array(o, &len, &items);
        write_count_header(s, 0x90, 0xdc, len);
        for (size_t i = 0; i < len; i++) {
            pack(s, items[i], default_fn);
        }
    } else if (om_obj_is_type(o, &om_type_dict)) {
        om_map_t *map = om_obj_dict_get_map(o);
        // The header needs the number of entries, but they are scattered over the hash table, so
        // the loop walks all `alloc` slots and skips the unfilled ones.
        write_count_header(s, 0x80, 0xde, map->used);
        for (size_t i = 0; i < map->alloc; i++) {
            if (om_map_slot_is_filled(map, i)) {
                pack(s, map->table[i].key, default_fn);
                pack(s, map->table[i].value, default_fn);
            }
        }
    } else if (om_obj_is_float(o)) {
        // The bit cast compiles only if both types have the same size, so floats here are 32 bits
        // wide and 0xca is the only float tag written.
        write_tagged(s, 0xca, __builtin_bit_cast(uint32_t, om_obj_float_get(o)), 4);
    } else if (o == OM_NONE || o == OM_FALSE || o == OM_TRUE) {
        write_tagged(s, o == OM_NONE ? 0xc0 : o == OM_FALSE ? 0xc2 : 0xc3, 0, 0);
    } else {
        om_buffer_info_t bufinfo;
        if (!om_get_buffer(o, &bufinfo, OM_BUFFER_READ)) {
            return false;
        }
        write_sized_header(s, 0xc4, bufinfo.len);
        write_bytes(s, bufinfo.buf, bufinfo.len);
    }
    return true;
}

void pack(msgpack_stream_t *s, om_obj_t o, om_obj_t default_fn) {
    // Runs once per nesting level, so very deep data, or a list that contains itself, is stopped
    // here before the native stack overflows.
    om_cstack_check();
    if (pack_known(s, o, default_fn)) {
        return;
    }
    if (default_fn == OM_NONE) {
        om_raise_ValueError(OM_ERROR_TEXT("no default packer"));
    }
    // The replacement is packed with no default, so the function is not called again for its own
    // result or for anything nested in it. If that result holds another unsupported object,
    // ValueError is raised instead of looping.
    pack(s, om_call_function_1(default_fn, o), OM_NONE);
}

// ---- Reading ----------------------------------------------------------------------

uint8_t read_byte(msgpack_stream_t *s) {
    uint8_t b;
    transfer(s, &b, 1, false);
    return b;
}

// An unsigned big-endian number of `size` bytes (1 to 8).
uint64_t read_uint(msgpack_stream_t *s, size_t size) {
    uint8_t buf[8];
    transfer(s, buf, size, false);
    uint64_t v = 0;
    for (size_t i = 0; i < size; i++) {
        v = v << 8 | buf[i];
    }
    return v;
}

// `len` bytes in pieces, into a new bytes or str (checked as UTF-8).
om_obj_t read_data(msgpack_stream_t *s, size_t len, const om_obj_type_t *type) {
    vstr_t vstr;
    // The first allocation depends on the claimed length only below 256 bytes. A claim of 600
    // starts with 256 and is read as 256, 256 and 88.
    vstr_init(&vstr, len < READ_PIECE ? len + 1 : READ_PIECE);
    while (len > 0) {
        size_t n = len < READ_PIECE ? len : READ_PIECE;
        transfer(s, vstr_add_len(&vstr, n), n, false);
        len -= n;
    }
    // Checked once over the whole text, because a multi-byte character may straddle two pieces.
    if (type == &om_type_str && !utf8_check(reinterpret_cast<const uint8_t *>(vstr.buf), vstr.len)) {
        om_raise_msg(&om_type_UnicodeError, OM_ERROR_TEXT("invalid UTF-8 data"));
    }
    return om_obj_new_str_type_from_vstr(type, &vstr);
}

// Passed unchanged to every nested value, so the hook and the list choice apply at all depths.
struct unpack_opts_t {
    om_obj_t ext_hook;
    bool use_list;
};

om_obj_t unpack(msgpack_stream_t *s, const unpack_opts_t &opts);

om_obj_t read_array(msgpack_stream_t *s, size_t n, const unpack_opts_t &opts) {
    om_obj_t list = om_obj_new_list(0, nullptr);
    for (size_t i = 0; i < n; i++) {
        // The list grows only after an element has really been read, so a huge count on a short
        // stream fails at the missing element.
        om_obj_list_append(list, unpack(s, opts));
    }
    if (opts.use_list) {
        return list;
    }
    size_t len;
    om_obj_t *items;
    om_obj_get_array(list, &len, &items);
    // Tuples are hashable when their items are, so arrays used as map keys need `use_list` false.
    return om_obj_new_tuple(len, items);
}

om_obj_t read_map(msgpack_stream_t *s, size_t n, const unpack_opts_t &opts) {
    om_obj_t dict = om_obj_new_dict(n < DICT_START_SLOTS ? n : DICT_START_SLOTS);
    for (size_t i = 0; i < n; i++) {
        // The key is read in its own statement because C++ does not fix the order in which
        // function arguments are evaluated, and the key comes first in the stream.
        om_obj_t key = unpack(s, opts);
        om_obj_dict_store(dict, key, unpack(s, opts));
    }
    return dict;
}

om_obj_t read_ext(msgpack_stream_t *s, size_t len, const unpack_opts_t &opts) {
    // The cast makes the code signed: byte 0xff becomes -1.
    om_int_t code = static_cast<int8_t>(read_byte(s));
    om_obj_t data = read_data(s, len, &om_type_bytes);
    if (opts.ext_hook != OM_NONE) {
        // The hook's return value replaces the extension in the result, whatever its type.
        return om_call_function_2(opts.ext_hook, om_obj_new_small_int(code), data);
    }
    return mod_msgpack_exttype_new(code, data);
}

om_obj_t read_float(msgpack_stream_t *s, size_t size) {
    uint64_t bits = read_uint(s, size);
    if (size == 4) {
        return om_obj_new_float(__builtin_bit_cast(float, static_cast<uint32_t>(bits)));
    }
    // A stream double is converted to the native float type, which may round it.
    return om_obj_new_float(static_cast<om_float_t>(__builtin_bit_cast(double, bits)));
}

om_obj_t read_signed(msgpack_stream_t *s, size_t size) {
    uint64_t v = read_uint(s, size);
    unsigned shift = 64 - 8 * static_cast<unsigned>(size);
    // Moves the value's sign bit to bit 63, then shifts back with sign extension. For size 1 and
    // byte 0xfe the shift is 56 and the result is -2; for size 8 it is 0.
    return om_obj_new_int_from_ll(static_cast<int64_t>(v << shift) >> shift);
}

om_obj_t unpack(msgpack_stream_t *s, const unpack_opts_t &opts) {
    om_cstack_check();
    uint8_t b = read_byte(s);
    if (b <= 0x7f || b >= 0xe0) {
        // Both single-byte integer ranges decode with one signed cast: 0x7f is 127 and 0xe0 is
        // -32.
        return om_obj_new_small_int(static_cast<int8_t>(b));
    }
    if (b >= 0xa0 && b <= 0xbf) {
        return read_data(s, b & 0x1f, &om_type_str);
    }
    if (b >= 0x90 && b <= 0x9f) {
        return read_array(s, b & 0x0f, opts);
    }
    if (b >= 0x80 && b <= 0x8f) {
        return read_map(s, b & 0x0f, opts);
    }
    switch (b) {
        case 0xc0:
            return OM_NONE;
        case 0xc2:
            return OM_FALSE;
        case 0xc3:
            return OM_TRUE;
        case 0xc4:
        case 0xc5:
        case 0xc6:
            // Tags in a family are consecutive and the width of the length field doubles with
            // each: 0xc4, 0xc5 and 0xc6 give 1, 2 and 4 bytes. The cases below use the same
            // arithmetic.
            return read_data(s, read_uint(s, 1u << (b - 0xc4)), &om_type_bytes);
        case 0xc7:
        case 0xc8:
        case 0xc9:
            return read_ext(s, read_uint(s, 1u << (b - 0xc7)), opts);
        case 0xca:
            return read_float(s, 4);
        case 0xcb:
            return read_float(s, 8);
        case 0xcc:
        case 0xcd:
        case 0xce:
        case 0xcf:
            return om_obj_new_int_from_ull(read_uint(s, 1u << (b - 0xcc)));
        case 0xd0:
        case 0xd1:
        case 0xd2:
        case 0xd3:
            return read_signed(s, 1u << (b - 0xd0));
        case 0xd4:
        case 0xd5:
        case 0xd6:
        case 0xd7:
        case 0xd8:
            // Here the shift gives the data length itself, 1 to 16, with no length field to read.
            return read_ext(s, 1u << (b - 0xd4), opts);
        case 0xd9:
        case 0xda:
        case 0xdb:
            return read_data(s, read_uint(s, 1u << (b - 0xd9)), &om_type_str);
        case 0xdc:
        case 0xdd:
            // Counts have no one-byte form, so the shift starts from 2: 0xdc reads 2 bytes and
            // 0xdd reads 4.
            return read_array(s, read_uint(s, 2u << (b - 0xdc)), opts);
        case 0xde:
        case 0xdf:
            return read_map(s, read_uint(s, 2u << (b - 0xde)), opts);
        default:
            // Only 0xc1 gets here; every other byte is handled above.
            om_raise_ValueError(OM_ERROR_TEXT("Invalid format"));
    }
}

}  // namespace

void common_hal_msgpack_pack(om_obj_t obj, om_obj_t stream, om_obj_t default_fn) {
    msgpack_stream_t s = make_stream(stream, OM_STREAM_OP_WRITE);
    // Bytes go to the stream as values are visited, so if an exception is raised midway the part
    // already written stays there.
    pack(&s, obj, default_fn);
}

om_obj_t common_hal_msgpack_unpack(om_obj_t stream, om_obj_t ext_hook, bool use_list) {
    msgpack_stream_t s = make_stream(stream, OM_STREAM_OP_READ);
    // Consumes exactly one value and nothing after it, so repeated calls read successive values
    // from the same stream.
    return unpack(&s, {ext_hook, use_list});
}
