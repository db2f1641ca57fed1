// py/modstruct.cpp: the struct module: calcsize, pack, pack_into, unpack and
// unpack_from over format strings, on the binary value codec (py/binary.h).
//
// A format is an optional byte-order character ('<' little-endian, '>' and
// '!' big-endian, '=' little-endian with standard sizes, '@' or none native:
// little-endian with each value aligned to its size from the record's start),
// then items: an optional decimal count and a type character. For 's' the
// count is a length and the item takes one value; 'x' takes none.
//
// Counts are read with overflow checks and record sizes computed with them,
// so a huge count cannot wrap the size past the buffer checks; packing stops
// taking values when they run out, so a huge count does not loop on.
#include <cstring>

#include "py/binary.h"
#include "py/builtin.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

struct format_reader_t {
    const char *p;
    const char *top;
    char order;  // '<', '>' or '@'
};

struct format_item_t {
    size_t count;
    char type;
};

format_reader_t format_begin(om_obj_t format_in) {
    size_t len;
    const char *p = om_obj_str_get_data(format_in, &len);
    format_reader_t r = {p, p + len, '@'};
    if (r.p < r.top) {
        switch (*r.p) {
            case '<':
            case '=':  // native order is little-endian; standard sizes, no alignment
                r.order = '<';
                r.p++;
                break;
            case '>':
            case '!':
                r.order = '>';
                r.p++;
                break;
            case '@':
                r.p++;
                break;
            default:
                break;
        }
    }
    return r;
}

OM_NORETURN void raise_too_large() {
    om_raise_msg(&om_type_OverflowError, OM_ERROR_TEXT("overflow converting long int to machine word"));
}

// The next item, or false at the end. A count without a type character, or
// an unknown one, raises "bad typecode".
bool format_next(format_reader_t *r, format_item_t *item) {
    if (r->p >= r->top) {
        return false;
    }
    size_t count = 1;
    if (unichar_isdigit(static_cast<uint8_t>(*r->p))) {
        count = 0;
        while (r->p < r->top && unichar_isdigit(static_cast<uint8_t>(*r->p))) {
            size_t digit = static_cast<size_t>(*r->p++ - '0');
            if (__builtin_mul_overflow(count, 10, &count) || __builtin_add_overflow(count, digit, &count)) {
                raise_too_large();
            }
        }
    }
    char type = r->p < r->top ? *r->p++ : '\0';
    if (type == OM_BYTEARRAY_TYPECODE) {
        type = '\0';  // the bytearray code is no format character
    }
    om_binary_get_size(r->order, type, nullptr);
    item->count = count;
    item->type = type;
    return true;
}

size_t checked_add(size_t a, size_t b) {
    size_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        raise_too_large();
    }
    return r;
}

struct format_totals_t {
    size_t size;      // bytes of the record
    size_t n_values;  // values it takes or gives
};

format_totals_t format_totals(om_obj_t format_in) {
    format_reader_t r = format_begin(format_in);
    format_totals_t t = {0, 0};
    format_item_t item;
    while (format_next(&r, &item)) {
        if (item.type == 's') {
            t.size = checked_add(t.size, item.count);
            t.n_values = checked_add(t.n_values, 1);
            continue;
        }
        if (item.count == 0) {
            continue;
        }
        size_t align;
        size_t size = om_binary_get_size(r.order, item.type, &align);
        // Once aligned, further values of the type stay aligned (the alignment is the size).
        t.size = checked_add(t.size, (align - t.size % align) % align);
        size_t bytes;
        if (__builtin_mul_overflow(item.count, size, &bytes)) {
            raise_too_large();
        }
        t.size = checked_add(t.size, bytes);
        if (item.type != 'x') {
            t.n_values = checked_add(t.n_values, item.count);
        }
    }
    return t;
}

// Writes the values into the record at `base`; a format that wants more
// values than given stops at the first one missing. Answers the count taken.
size_t pack_items(om_obj_t format_in, uint8_t *base, size_t n_values, const om_obj_t *values) {
    format_reader_t r = format_begin(format_in);
    uint8_t *p = base;
    size_t taken = 0;
    format_item_t item;
    while (format_next(&r, &item)) {
        if (item.type == 'x') {
            memset(p, 0, item.count);
            p += item.count;
            continue;
        }
        if (item.type == 's') {
            if (taken == n_values) {
                break;
            }
            om_buffer_info_t info;
            om_get_buffer_raise(values[taken++], &info, OM_BUFFER_READ);
            size_t n = info.len < item.count ? info.len : item.count;
            if (n > 0) {
                memcpy(p, info.buf, n);
            }
            memset(p + n, 0, item.count - n);
            p += item.count;
            continue;
        }
        for (size_t i = 0; i < item.count; i++) {
            if (taken == n_values) {
                return taken;
            }
            om_binary_set_val(r.order, item.type, values[taken++], base, &p);
        }
    }
    return taken;
}

void check_value_count(size_t given, size_t wanted) {
    if (given != wanted) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q length must be %d"), OM_QSTR_values, static_cast<int>(wanted));
    }
}

om_obj_t unpack_items(om_obj_t format_in, const uint8_t *base, size_t n_values) {
    om_obj_t tuple = om_obj_new_tuple(n_values, nullptr);
    om_obj_t *items;
    size_t n;
    om_obj_tuple_get(tuple, &n, &items);
    format_reader_t r = format_begin(format_in);
    const uint8_t *p = base;
    size_t i = 0;
    format_item_t item;
    while (format_next(&r, &item)) {
        if (item.type == 'x') {
            p += item.count;
        } else if (item.type == 's') {
            items[i++] = om_obj_new_bytes(p, item.count);
            p += item.count;
        } else {
            for (size_t k = 0; k < item.count; k++) {
                items[i++] = om_binary_get_val(r.order, item.type, base, &p);
            }
        }
    }
    return tuple;
}

// The start of a record at `offset` in a buffer of `len` bytes (a negative
// offset counts from the end); `message` when the record does not fit.
size_t record_offset(om_obj_t offset_in, size_t len, size_t size, om_rom_error_text_t message) {
    om_int_t offset = om_obj_get_int(offset_in);
    if (offset < 0) {
        offset += static_cast<om_int_t>(len);
        if (offset < 0) {
            om_raise_RuntimeError(OM_ERROR_TEXT("Buffer too small"));
        }
    }
    auto start = static_cast<size_t>(offset);
    if (start > len || len - start < size) {
        om_raise_RuntimeError(message);
    }
    return start;
}

}  // namespace

static om_obj_t struct_calcsize(om_obj_t format_in) {
    return om_obj_new_int_from_uint(format_totals(format_in).size);
}

static om_obj_t struct_pack(size_t n_args, const om_obj_t *args) {
    format_totals_t t = format_totals(args[0]);
    vstr_t vstr;
    vstr_init_len(&vstr, t.size);
    memset(vstr.buf, 0, t.size);
    pack_items(args[0], reinterpret_cast<uint8_t *>(vstr.buf), n_args - 1, args + 1);
    check_value_count(n_args - 1, t.n_values);
    return om_obj_new_str_type_from_vstr(&om_type_bytes, &vstr);
}

// pack_into(format, buffer, offset, *values)
static om_obj_t struct_pack_into(size_t n_args, const om_obj_t *args) {
    format_totals_t t = format_totals(args[0]);
    om_buffer_info_t info;
    om_get_buffer_raise(args[1], &info, OM_BUFFER_WRITE);
    size_t start = record_offset(args[2], info.len, t.size, OM_ERROR_TEXT("Buffer too small"));
    pack_items(args[0], static_cast<uint8_t *>(info.buf) + start, n_args - 3, args + 3);
    check_value_count(n_args - 3, t.n_values);
    return OM_NONE;
}

static om_obj_t struct_unpack(om_obj_t format_in, om_obj_t data_in) {
    format_totals_t t = format_totals(format_in);
    om_buffer_info_t info;
    om_get_buffer_raise(data_in, &info, OM_BUFFER_READ);
    if (info.len != t.size) {
        om_raise_RuntimeError(OM_ERROR_TEXT("buffer size must match format"));
    }
    return unpack_items(format_in, static_cast<const uint8_t *>(info.buf), t.n_values);
}

// unpack_from(format, buffer, offset=0)
static om_obj_t struct_unpack_from(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    static const om_arg_t allowed[] = {
        {OM_QSTR_format, OM_ARG_REQUIRED | OM_ARG_OBJ, {.u_obj = OM_NO_OBJ}},
        {OM_QSTR_buffer, OM_ARG_REQUIRED | OM_ARG_OBJ, {.u_obj = OM_NO_OBJ}},
        {OM_QSTR_offset, OM_ARG_OBJ, {.u_rom_obj = om_rom_int(0)}},
    };
    om_arg_val_t vals[3];
    om_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    format_totals_t t = format_totals(vals[0].u_obj);
    om_buffer_info_t info;
    om_get_buffer_raise(vals[1].u_obj, &info, OM_BUFFER_READ);
    size_t start = record_offset(vals[2].u_obj, info.len, t.size, OM_ERROR_TEXT("buffer too small"));
    return unpack_items(vals[0].u_obj, static_cast<const uint8_t *>(info.buf) + start, t.n_values);
}

static constinit const om_obj_fun_builtin_fixed_t struct_calcsize_obj = om_fun_1(struct_calcsize);
static constinit const om_obj_fun_builtin_var_t struct_pack_obj = om_fun_var(1, OM_OBJ_FUN_ARGS_MAX, struct_pack);
static constinit const om_obj_fun_builtin_var_t struct_pack_into_obj =
    om_fun_var(3, OM_OBJ_FUN_ARGS_MAX, struct_pack_into);
static constinit const om_obj_fun_builtin_fixed_t struct_unpack_obj = om_fun_2(struct_unpack);
static constinit const om_obj_fun_builtin_var_t struct_unpack_from_obj = om_fun_kw(2, struct_unpack_from);

static constinit const om_rom_map_elem_t struct_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_struct)},
    {om_rom_qstr(OM_QSTR_calcsize), om_rom_ptr(&struct_calcsize_obj)},
    {om_rom_qstr(OM_QSTR_pack), om_rom_ptr(&struct_pack_obj)},
    {om_rom_qstr(OM_QSTR_pack_into), om_rom_ptr(&struct_pack_into_obj)},
    {om_rom_qstr(OM_QSTR_unpack), om_rom_ptr(&struct_unpack_obj)},
    {om_rom_qstr(OM_QSTR_unpack_from), om_rom_ptr(&struct_unpack_from_obj)},
};
static constinit const om_obj_dict_t struct_globals = om_rom_dict(struct_globals_table);
extern const om_obj_module_t om_module_struct;
constinit const om_obj_module_t om_module_struct = om_rom_module(&struct_globals);
