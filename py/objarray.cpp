// py/objarray.cpp: array.array, bytearray and memoryview over one record
// (see py/objarray.h): construction, growth, indexing and slicing, the
// operators, iteration, the buffer protocol, their methods, the type records
// and the `array` module.
//
// Growth never frees or shrinks storage in place: a block that cannot grow
// where it is is copied into a new one and the old one is left to the
// collector, so that a memoryview made before the growth still points at
// live memory. Storage holds no object words and is not scanned.
#include <cstring>

#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/gc.h"

// The buffer handed out for empty storage: never null (null pointers may not
// reach memcpy even for zero bytes), never written.
static const uint8_t no_items[1] = {0};

// ---- Records and storage --------------------------------------------------------------------

static inline om_obj_array_t *as_array(om_obj_t o) { return om_obj_to_ptr<om_obj_array_t>(o); }
static inline bool is_view(const om_obj_array_t *o) { return o->base.type == &om_type_memoryview; }
static inline size_t item_size(char typecode) { return om_binary_get_size('@', typecode, nullptr); }
static inline size_t item_size_of(const om_obj_array_t *o) { return item_size(static_cast<char>(o->typecode)); }

// The first element's bytes: a view's elements start `free` elements in.
static uint8_t *first_item(const om_obj_array_t *o) {
    if (o->items == nullptr) {
        return const_cast<uint8_t *>(no_items);
    }
    auto *p = static_cast<uint8_t *>(o->items);
    return is_view(o) ? p + o->free * item_size_of(o) : p;
}

static void set_free(om_obj_array_t *o, size_t spare) {
    // More spare room than the field can count is simply not used.
    o->free = static_cast<uint32_t>(spare < OM_ARRAY_FREE_MAX ? spare : OM_ARRAY_FREE_MAX);
}

// A new record of n elements of zeroed, unscanned storage.
static om_obj_array_t *new_array(const om_obj_type_t *type, char typecode, size_t n) {
    void *items = m_malloc_without_collect(m_size_mul(n, item_size(typecode)));
    auto *o = om_obj_malloc<om_obj_array_t>(type);
    o->typecode = static_cast<uint8_t>(typecode);
    o->flag = 0;
    o->free = 0;
    o->len = n;
    o->items = items;
    return o;
}

static om_obj_array_t *new_view(char typecode, bool writable, size_t offset, size_t n, void *items) {
    if (offset > OM_ARRAY_FREE_MAX) {
        om_raise_msg(&om_type_OverflowError, OM_ERROR_TEXT("memoryview offset too large"));
    }
    auto *o = om_obj_malloc<om_obj_array_t>(&om_type_memoryview);
    o->typecode = static_cast<uint8_t>(typecode);
    o->flag = writable;
    o->free = static_cast<uint32_t>(offset);
    o->len = n;
    o->items = items;
    return o;
}

// Makes room for `more` elements after len. When the spare slots do not
// suffice, the storage grows to len + more + spare elements: in place when
// the block can, else into a new block (foreign storage always into a new
// one). The old block is left alone for any view of it.
static void reserve(om_obj_array_t *o, size_t more, size_t spare) {
    if (o->free >= more) {
        return;
    }
    size_t size = item_size_of(o);
    size_t new_len = m_size_add(m_size_add(o->len, more), spare);
    size_t nbytes = m_size_mul(new_len, size);
    size_t used = o->len * size;
    void *items = nullptr;
    if (!o->flag && o->items != nullptr) {
        // Never ask for less than the block has: that would free its tail.
        items = nbytes <= gc_nbytes(o->items) ? o->items : m_realloc_maybe(o->items, nbytes, false);
    }
    if (items != nullptr) {
        memset(static_cast<uint8_t *>(items) + used, 0, nbytes - used);
    } else {
        items = m_malloc_without_collect(nbytes);
        if (used > 0) {
            memcpy(items, o->items, used);
        }
        o->flag = 0;
    }
    o->items = items;
    set_free(o, new_len - o->len);
}

// Takes `n` elements from the spare slots (reserved before). A spare count
// above the field's range was recorded as its maximum, so it may run out
// before the storage does.
static void use_spare(om_obj_array_t *o, size_t n) {
    o->len += n;
    o->free = o->free >= n ? static_cast<uint32_t>(o->free - n) : 0;
}

// Gives up the last `n` elements (their slots become zeroed spare ones).
static void drop_tail(om_obj_array_t *o, size_t n) {
    size_t size = item_size_of(o);
    o->len -= n;
    if (n > 0) {
        memset(static_cast<uint8_t *>(o->items) + o->len * size, 0, n * size);
    }
    set_free(o, o->free + n);
}

// ---- Constructors for native code ------------------------------------------------------------------

om_obj_t om_obj_new_bytearray(size_t n, const void *items) {
    om_obj_array_t *o = new_array(&om_type_bytearray, OM_BYTEARRAY_TYPECODE, n);
    if (n > 0) {
        memcpy(o->items, items, n);
    }
    return o;
}

om_obj_t om_obj_new_bytearray_of_zeros(size_t n) { return new_array(&om_type_bytearray, OM_BYTEARRAY_TYPECODE, n); }

om_obj_t om_obj_new_bytearray_by_ref(size_t n, void *items) {
    auto *o = om_obj_malloc<om_obj_array_t>(&om_type_bytearray);
    o->typecode = OM_BYTEARRAY_TYPECODE;
    o->flag = 1;
    o->free = 0;
    o->len = n;
    o->items = items;
    return o;
}

om_obj_t om_obj_new_bytearray_from_vstr(vstr_t *vstr) {
    if (vstr->fixed_buf) {
        return om_obj_new_bytearray(vstr->len, vstr->buf);
    }
    auto *o = om_obj_malloc<om_obj_array_t>(&om_type_bytearray);
    o->typecode = OM_BYTEARRAY_TYPECODE;
    o->flag = 0;
    o->len = vstr->len;
    o->items = vstr->len > 0 ? vstr->buf : nullptr;
    set_free(o, vstr->len > 0 ? vstr->alloc - vstr->len : 0);
    if (vstr->len > 0) {
        memset(vstr->buf + vstr->len, 0, vstr->alloc - vstr->len);
    } else {
        vstr_clear(vstr);
    }
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    return o;
}

om_obj_t om_obj_new_memoryview(int typecode, size_t n, void *items) {
    return new_view(static_cast<char>(typecode & ~OM_ARRAY_TYPECODE_FLAG_RW), (typecode & OM_ARRAY_TYPECODE_FLAG_RW) != 0,
                    0, n, items);
}

// ---- Buffers of operands ---------------------------------------------------------------------------

// The buffer of an operand that counts as bytes: any buffer but a str (text
// is not bytes, although it lends its buffer).
static bool bytes_like(om_obj_t o, om_buffer_info_t *info) {
    return !om_obj_is_str(o) && om_get_buffer(o, info, OM_BUFFER_READ);
}

static size_t whole_items(size_t nbytes, size_t size) {
    if (nbytes % size != 0) {
        om_raise_ValueError(OM_ERROR_TEXT("bytes length not a multiple of item size"));
    }
    return nbytes / size;
}

// ---- Growth: append and extend ------------------------------------------------------------------

static om_obj_t array_append(om_obj_t self_in, om_obj_t value) {
    om_obj_array_t *o = as_array(self_in);
    // No spare slot: grow by 8 and use one of them.
    reserve(o, 1, 7);
    om_binary_set_val_array(static_cast<char>(o->typecode), o->items, o->len, value);
    use_spare(o, 1);
    return OM_NONE;
}

static void extend_from_buffer(om_obj_t self_in, om_obj_t arg) {
    om_obj_array_t *o = as_array(self_in);
    size_t size = item_size_of(o);
    om_buffer_info_t info;
    bytes_like(arg, &info);
    size_t n = whole_items(info.len, size);
    reserve(o, n, 0);
    // The storage may have moved, and the argument may be this very object.
    bytes_like(arg, &info);
    if (n > 0) {
        memmove(static_cast<uint8_t *>(o->items) + o->len * size, info.buf, n * size);
    }
    use_spare(o, n);
}

static om_obj_t array_extend(om_obj_t self_in, om_obj_t arg) {
    om_buffer_info_t info;
    if (bytes_like(arg, &info)) {
        extend_from_buffer(self_in, arg);
        return OM_NONE;
    }
    om_obj_iter_buf_t iter_buf;
    om_obj_t iter = om_getiter(arg, &iter_buf);
    for (om_obj_t item; (item = om_iternext(iter)) != OM_NO_OBJ;) {
        array_append(self_in, item);
    }
    return OM_NONE;
}

// Fills a new array of `type` from an iterable: storage is made once when
// the length is known, and the array grows only if more items come.
static om_obj_t array_from_iterable(const om_obj_type_t *type, char typecode, om_obj_t arg) {
    om_obj_t len_in = om_obj_len_maybe(arg);
    om_int_t hint = len_in == OM_NO_OBJ ? 0 : om_obj_get_int(len_in);
    size_t n = hint > 0 ? static_cast<size_t>(hint) : 0;  // only a hint: the items decide
    om_obj_array_t *o = new_array(type, typecode, n);
    o->len = 0;
    set_free(o, n);
    om_obj_iter_buf_t iter_buf;
    om_obj_t iter = om_getiter(arg, &iter_buf);
    for (om_obj_t item; (item = om_iternext(iter)) != OM_NO_OBJ;) {
        array_append(o, item);
    }
    return o;
}

// ---- Constructors for Python ---------------------------------------------------------------------

static om_obj_t bytearray_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    if (n_kw != 0) {
        om_arg_error_unimpl_kw();
    }
    if (n_args == 0) {
        return om_obj_new_bytearray_of_zeros(0);
    }
    om_obj_t arg = args[0];
    if (om_obj_is_str(arg)) {
        if (n_args == 1) {
            om_raise_TypeError(OM_ERROR_TEXT("string argument without an encoding"));
        }
        om_arg_check_num(n_args, n_kw, 2, 3, false);
        size_t len;
        const char *data = om_obj_str_get_data(arg, &len);
        return om_obj_new_bytearray(len, data);
    }
    if (n_args > 1) {
        om_raise_TypeError(OM_ERROR_TEXT("wrong number of arguments"));
    }
    if (om_obj_is_small_int(arg) || om_obj_is_bool(arg) || om_obj_is_type(arg, &om_type_int)) {
        om_int_t n = om_obj_get_int(arg);
        if (n < 0) {
            om_raise_type_arg(&om_type_ValueError, OM_NO_OBJ);
        }
        return om_obj_new_bytearray_of_zeros(static_cast<size_t>(n));
    }
    om_buffer_info_t info;
    if (om_get_buffer(arg, &info, OM_BUFFER_READ)) {
        return om_obj_new_bytearray(info.len, info.buf);
    }
    return array_from_iterable(&om_type_bytearray, OM_BYTEARRAY_TYPECODE, arg);
}

// A one-character type code that an array can hold, else "bad typecode".
static char array_typecode_arg(om_obj_t arg) {
    size_t len;
    const char *code = om_obj_str_get_data(arg, &len);
    if (len != 1 || !om_binary_is_array_typecode(code[0])) {
        om_raise_ValueError(OM_ERROR_TEXT("bad typecode"));
    }
    return code[0];
}

static om_obj_t array_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 1, 2, false);
    char typecode = array_typecode_arg(args[0]);
    if (n_args == 1) {
        return new_array(&om_type_array, typecode, 0);
    }
    om_obj_t init = args[1];
    if (om_obj_is_type(init, &om_type_bytes) || om_obj_is_type(init, &om_type_bytearray)) {
        om_buffer_info_t info;
        om_get_buffer_raise(init, &info, OM_BUFFER_READ);
        size_t n = whole_items(info.len, item_size(typecode));
        om_obj_array_t *o = new_array(&om_type_array, typecode, n);
        if (info.len > 0) {
            memcpy(o->items, info.buf, info.len);
        }
        return o;
    }
    return array_from_iterable(&om_type_array, typecode, init);
}

static om_obj_t memoryview_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 1, 1, false);
    om_obj_t arg = args[0];
    if (om_obj_is_type(arg, &om_type_memoryview)) {
        // Same storage, offset and access as the inner view.
        om_obj_array_t *in = as_array(arg);
        return new_view(static_cast<char>(in->typecode), in->flag, in->free, in->len, in->items);
    }
    om_buffer_info_t info;
    om_get_buffer_raise(arg, &info, OM_BUFFER_READ);
    char typecode = static_cast<char>(info.typecode);
    size_t n = info.len / item_size(typecode);
    om_buffer_info_t write_info;
    bool writable = om_get_buffer(arg, &write_info, OM_BUFFER_WRITE);
    return new_view(typecode, writable, 0, n, info.buf);
}

// ---- Printing --------------------------------------------------------------------------------------

static void array_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    om_obj_array_t *o = as_array(self_in);
    if (o->typecode == OM_BYTEARRAY_TYPECODE) {
        om_print_str(print, "bytearray(b");
        om_str_print_quoted(print, first_item(o), o->len);
        om_print_str(print, ")");
        return;
    }
    om_printf(print, "array('%c'", static_cast<int>(o->typecode));
    if (o->len > 0) {
        om_print_str(print, ", [");
        for (size_t i = 0; i < o->len; i++) {
            if (i > 0) {
                om_print_str(print, ", ");
            }
            om_obj_print_helper(print, om_binary_get_val_array(static_cast<char>(o->typecode), o->items, i), PRINT_REPR);
        }
        om_print_str(print, "]");
    }
    om_print_str(print, ")");
}

// ---- Unary and binary operators ----------------------------------------------------------------

static om_obj_t array_unary_op(om_unary_op_t op, om_obj_t self_in) {
    om_obj_array_t *o = as_array(self_in);
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(o->len != 0);
        case OM_UNARY_OP_LEN:
            return om_obj_new_small_int(static_cast<om_int_t>(o->len));
        default:
            return OM_NO_OBJ;
    }
}

// lhs's elements followed by the bytes of rhs read as elements of lhs's type.
static om_obj_t array_concat(om_obj_array_t *lhs, const om_buffer_info_t &rhs) {
    size_t size = item_size_of(lhs);
    size_t n = whole_items(rhs.len, size);
    om_obj_array_t *o = new_array(lhs->base.type, static_cast<char>(lhs->typecode), m_size_add(lhs->len, n));
    auto *out = static_cast<uint8_t *>(o->items);
    if (lhs->len > 0) {
        memcpy(out, lhs->items, lhs->len * size);
    }
    if (rhs.len > 0) {
        memcpy(out + lhs->len * size, rhs.buf, rhs.len);
    }
    return o;
}

static om_obj_t array_repeat(om_obj_array_t *lhs, om_int_t times) {
    size_t size = item_size_of(lhs);
    size_t n = times <= 0 ? 0 : static_cast<size_t>(times);
    size_t total = om_seq_multiply_len(size, lhs->len, n);
    om_obj_array_t *o = new_array(lhs->base.type, static_cast<char>(lhs->typecode), total);
    if (total > 0) {
        om_seq_multiply(lhs->items, size, lhs->len, n, o->items);
    }
    return o;
}

static om_obj_t array_repeat_in_place(om_obj_t self_in, om_int_t times) {
    om_obj_array_t *o = as_array(self_in);
    if (times <= 0) {
        drop_tail(o, o->len);
        return self_in;
    }
    size_t size = item_size_of(o);
    size_t total = om_seq_multiply_len(size, o->len, static_cast<size_t>(times));
    size_t more = total - o->len;
    reserve(o, more, 0);
    if (more > 0) {
        om_seq_multiply(o->items, size, o->len, static_cast<size_t>(times) - 1,
                        static_cast<uint8_t *>(o->items) + o->len * size);
    }
    use_spare(o, more);
    return self_in;
}

static om_obj_t array_contains(om_obj_t self_in, om_obj_t value) {
    om_obj_array_t *o = as_array(self_in);
    if (o->base.type != &om_type_bytearray) {
        return OM_FALSE;
    }
    om_buffer_info_t info;
    if (bytes_like(value, &info)) {
        return om_obj_new_bool(om_str_find_subbytes(first_item(o), o->len, static_cast<const uint8_t *>(info.buf),
                                                    info.len, 1) != nullptr);
    }
    if (om_obj_is_small_int(value) || om_obj_is_bool(value) || om_obj_is_type(value, &om_type_int)) {
        om_raise_type_arg(&om_type_NotImplementedError, OM_NO_OBJ);
    }
    return OM_FALSE;
}

static inline bool is_unsigned_code(int c) { return c == OM_BYTEARRAY_TYPECODE || (c >= 'A' && c <= 'Z'); }
// The element type with signedness forgotten: a bytearray counts as b.
static inline int code_family(int c) { return c == OM_BYTEARRAY_TYPECODE ? 'b' : c | 0x20; }

// Comparisons of two buffers of the same element type (upper and lower
// case alike). Equality compares the bytes. Orderings need the unsigned
// reading (either side unsigned or a bytearray) and compare element by
// element as unsigned values, shorter prefix first; comparing the bytes of
// multi-byte little-endian elements would misorder them.
static om_obj_t array_compare(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in) {
    om_buffer_info_t a;
    om_buffer_info_t b;
    if (!bytes_like(rhs_in, &b)) {
        return OM_NO_OBJ;
    }
    om_get_buffer_raise(lhs_in, &a, OM_BUFFER_READ);
    int family = code_family(a.typecode);
    if (family != code_family(b.typecode) || family == 'f' || family == 'd') {
        om_raise_type_arg(&om_type_NotImplementedError, OM_NO_OBJ);
    }
    if (op == OM_BINARY_OP_EQUAL) {
        return om_obj_new_bool(a.len == b.len && (a.len == 0 || memcmp(a.buf, b.buf, a.len) == 0));
    }
    if (!is_unsigned_code(b.typecode) && !is_unsigned_code(a.typecode)) {
        om_raise_type_arg(&om_type_NotImplementedError, OM_NO_OBJ);
    }
    size_t size = item_size(static_cast<char>(a.typecode));
    size_t n = (a.len < b.len ? a.len : b.len) / size;
    int c = 0;
    const auto *pa = static_cast<const uint8_t *>(a.buf);
    const auto *pb = static_cast<const uint8_t *>(b.buf);
    for (size_t i = 0; i < n && c == 0; i++) {
        uint64_t x = om_binary_get_int(size, false, false, pa + i * size);
        uint64_t y = om_binary_get_int(size, false, false, pb + i * size);
        c = x < y ? -1 : x > y ? 1 : 0;
    }
    if (c == 0) {
        c = a.len < b.len ? -1 : a.len > b.len ? 1 : 0;
    }
    switch (op) {
        case OM_BINARY_OP_LESS:
            return om_obj_new_bool(c < 0);
        case OM_BINARY_OP_LESS_EQUAL:
            return om_obj_new_bool(c <= 0);
        case OM_BINARY_OP_MORE:
            return om_obj_new_bool(c > 0);
        default:
            return om_obj_new_bool(c >= 0);
    }
}

static om_obj_t array_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in) {
    om_obj_array_t *lhs = as_array(lhs_in);
    om_buffer_info_t rhs;
    om_int_t times;
    switch (op) {
        case OM_BINARY_OP_EQUAL:
        case OM_BINARY_OP_LESS:
        case OM_BINARY_OP_LESS_EQUAL:
        case OM_BINARY_OP_MORE:
        case OM_BINARY_OP_MORE_EQUAL:
            return array_compare(op, lhs_in, rhs_in);
        case OM_BINARY_OP_CONTAINS:
            return array_contains(lhs_in, rhs_in);
        default:
            break;
    }
    if (is_view(lhs)) {
        return OM_NO_OBJ;  // views neither concatenate nor repeat
    }
    switch (op) {
        case OM_BINARY_OP_ADD:
            return bytes_like(rhs_in, &rhs) ? array_concat(lhs, rhs) : OM_NO_OBJ;
        case OM_BINARY_OP_INPLACE_ADD:
            if (!bytes_like(rhs_in, &rhs)) {
                return OM_NO_OBJ;
            }
            extend_from_buffer(lhs_in, rhs_in);
            return lhs_in;
        case OM_BINARY_OP_MULTIPLY:
        case OM_BINARY_OP_REVERSE_MULTIPLY:
            return om_obj_get_int_maybe(rhs_in, &times) ? array_repeat(lhs, times) : OM_NO_OBJ;
        case OM_BINARY_OP_INPLACE_MULTIPLY:
            return om_obj_get_int_maybe(rhs_in, &times) ? array_repeat_in_place(lhs_in, times) : OM_NO_OBJ;
        default:
            return OM_NO_OBJ;
    }
}

// ---- Subscripts ---------------------------------------------------------------------------------------

static om_obj_t load_slice(om_obj_array_t *o, size_t start, size_t stop) {
    size_t n = stop - start;
    if (is_view(o)) {
        return new_view(static_cast<char>(o->typecode), o->flag, o->free + start, n, o->items);
    }
    size_t size = item_size_of(o);
    om_obj_array_t *copy = new_array(o->base.type, static_cast<char>(o->typecode), n);
    if (n > 0) {
        memcpy(copy->items, static_cast<uint8_t *>(o->items) + start * size, n * size);
    }
    return copy;
}

// The right side of a slice store: an array, bytearray or memoryview of the
// same element size, or bytes for one-byte elements.
static void slice_source(const om_obj_array_t *o, om_obj_t value, om_buffer_info_t *src) {
    size_t size = item_size_of(o);
    if (om_obj_is_type(value, &om_type_array) || om_obj_is_type(value, &om_type_bytearray) ||
        om_obj_is_type(value, &om_type_memoryview)) {
        om_get_buffer_raise(value, src, OM_BUFFER_READ);
        if (item_size(static_cast<char>(src->typecode)) != size) {
            om_raise_ValueError(OM_ERROR_TEXT("lhs and rhs should be compatible"));
        }
    } else if (om_obj_is_type(value, &om_type_bytes) && size == 1) {
        om_get_buffer_raise(value, src, OM_BUFFER_READ);
    } else {
        om_raise_NotImplementedError(OM_ERROR_TEXT("array/bytes required on right side"));
    }
}

// Replaces elements start..stop of an array or bytearray by `src`, moving
// the tail; a source inside the storage (the object itself, or a view of
// it) is copied first, since moving the tail would change it.
static void store_slice_resizing(om_obj_array_t *o, size_t start, size_t stop, om_buffer_info_t src) {
    size_t size = item_size_of(o);
    size_t n_src = src.len / size;
    const uint8_t *s = static_cast<const uint8_t *>(src.buf);
    const uint8_t *lo = static_cast<const uint8_t *>(o->items);
    void *temp = nullptr;
    if (lo != nullptr && s < lo + (o->len + o->free) * size && s + src.len > lo) {
        temp = m_malloc_without_collect(src.len);
        memcpy(temp, s, src.len);
        s = static_cast<const uint8_t *>(temp);
    }
    size_t old_n = stop - start;
    size_t tail = o->len - stop;
    if (n_src > old_n) {
        reserve(o, n_src - old_n, 0);
    }
    auto *items = static_cast<uint8_t *>(o->items);
    if (tail > 0 && n_src != old_n) {
        memmove(items + (start + n_src) * size, items + stop * size, tail * size);
    }
    if (n_src > 0) {
        memcpy(items + start * size, s, n_src * size);
    }
    if (n_src > old_n) {
        use_spare(o, n_src - old_n);
    } else {
        drop_tail(o, old_n - n_src);
    }
    if (temp != nullptr) {
        m_free(temp);
    }
}

// False when the store is refused (a read-only view).
static bool store_slice(om_obj_array_t *o, size_t start, size_t stop, om_obj_t value) {
    if (is_view(o) && !o->flag) {
        return false;
    }
    om_buffer_info_t src;
    slice_source(o, value, &src);
    if (!is_view(o)) {
        store_slice_resizing(o, start, stop, src);
        return true;
    }
    size_t size = item_size_of(o);
    if (src.len != (stop - start) * size) {
        om_raise_ValueError(OM_ERROR_TEXT("lhs and rhs should be compatible"));
    }
    if (src.len > 0) {
        memmove(first_item(o) + start * size, src.buf, src.len);
    }
    return true;
}

// The slice may be a record in the interpreter's native stack: nothing here
// keeps it past the call.
static om_obj_t array_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    if (value == OM_NO_OBJ) {
        return OM_NO_OBJ;  // no element deletion
    }
    om_obj_array_t *o = as_array(self_in);
    if (om_obj_is_type(index, &om_type_slice)) {
        om_bound_slice_t s;
        if (!om_seq_get_fast_slice_indexes(o->len, index, &s)) {
            om_raise_NotImplementedError(OM_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        size_t start = static_cast<size_t>(s.start);
        size_t stop = static_cast<size_t>(s.stop);
        if (value == OM_MARKER_OBJ) {
            return load_slice(o, start, stop);
        }
        return store_slice(o, start, stop, value) ? OM_NONE : OM_NO_OBJ;
    }
    size_t i = om_get_index(o->base.type, o->len, index, false);
    char typecode = static_cast<char>(o->typecode);
    if (value == OM_MARKER_OBJ) {
        return om_binary_get_val_array(typecode, first_item(o), i);
    }
    if (is_view(o) && !o->flag) {
        return OM_NO_OBJ;
    }
    om_binary_set_val_array(typecode, first_item(o), i, value);
    return OM_NONE;
}

om_obj_t om_subscr_with_stack_slice(om_obj_t obj, om_obj_t start, om_obj_t stop, om_obj_t step, om_obj_t value) {
    om_assert(om_obj_get_type(obj)->flags & OM_TYPE_FLAG_STACK_SLICE);
    om_obj_slice_t slice = {{&om_type_slice}, start, stop, step};
    return om_obj_subscr(obj, &slice, value);
}

// ---- Iteration --------------------------------------------------------------------------------------

struct array_it_t {
    om_obj_base_t base;
    om_iternext_fun_t iternext;
    om_obj_t array;
    size_t cur;
};
static_assert(sizeof(array_it_t) <= sizeof(om_obj_iter_buf_t));

// The length and storage are read at every step: the array may change.
static om_obj_t array_it_iternext(om_obj_t self_in) {
    auto *it = om_obj_to_ptr<array_it_t>(self_in);
    om_obj_array_t *o = as_array(it->array);
    if (it->cur >= o->len) {
        return OM_NO_OBJ;
    }
    return om_binary_get_val_array(static_cast<char>(o->typecode), first_item(o), it->cur++);
}

static om_obj_t array_getiter(om_obj_t self_in, om_obj_iter_buf_t *iter_buf) {
    auto *it = reinterpret_cast<array_it_t *>(iter_buf);
    it->base.type = &om_type_polymorph_iter;
    it->iternext = array_it_iternext;
    it->array = self_in;
    it->cur = 0;
    return it;
}

// ---- Buffer protocol ----------------------------------------------------------------------------------

static int array_get_buffer(om_obj_t self_in, om_buffer_info_t *bufinfo, unsigned flags) {
    om_obj_array_t *o = as_array(self_in);
    if (is_view(o) && (flags & OM_BUFFER_WRITE) && !o->flag) {
        return 1;
    }
    bufinfo->buf = first_item(o);
    bufinfo->len = o->len * item_size_of(o);
    bufinfo->typecode = o->typecode;
    return 0;
}

// ---- memoryview methods ---------------------------------------------------------------------------------

// The same bytes seen as elements of another type. The offset must fall on
// an element of the new type, else the view would silently start elsewhere.
static om_obj_t memoryview_cast(om_obj_t self_in, om_obj_t typecode_in) {
    om_obj_array_t *o = as_array(self_in);
    char typecode = array_typecode_arg(typecode_in);
    size_t old_size = item_size_of(o);
    size_t new_size = item_size(typecode);
    size_t nbytes = o->len * old_size;
    size_t byte_offset = o->free * old_size;
    if (nbytes % new_size != 0 || byte_offset % new_size != 0) {
        om_raise_TypeError(OM_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    return new_view(typecode, o->flag, byte_offset / new_size, nbytes / new_size, o->items);
}

// hex([sep]) is the bytes method, which reads any buffer.
static om_obj_t memoryview_hex(size_t n_args, const om_obj_t *args) {
    auto *map = const_cast<om_map_t *>(&om_obj_bytes_locals_dict.map);
    om_map_elem_t *hex = om_map_lookup(map, om_obj_new_qstr(OM_QSTR_hex), OM_MAP_LOOKUP);
    return om_call_function_n_kw(hex->value, n_args, 0, args);
}

// ---- Types and the array module -------------------------------------------------------------------------

constinit const om_obj_fun_builtin_fixed_t om_obj_array_append_obj = om_fun_2(array_append);
constinit const om_obj_fun_builtin_fixed_t om_obj_array_extend_obj = om_fun_2(array_extend);
static constinit const om_obj_fun_builtin_fixed_t memoryview_cast_obj = om_fun_2(memoryview_cast);
static constinit const om_obj_fun_builtin_var_t memoryview_hex_obj = om_fun_var(1, 2, memoryview_hex);

static constinit const om_rom_map_elem_t array_locals_table[] = {
    {om_rom_qstr(OM_QSTR_append), om_rom_ptr(&om_obj_array_append_obj)},
    {om_rom_qstr(OM_QSTR_extend), om_rom_ptr(&om_obj_array_extend_obj)},
};
static constinit const om_obj_dict_t array_locals = om_rom_dict(array_locals_table);

static constinit const om_rom_map_elem_t memoryview_locals_table[] = {
    {om_rom_qstr(OM_QSTR_cast), om_rom_ptr(&memoryview_cast_obj)},
    {om_rom_qstr(OM_QSTR_hex), om_rom_ptr(&memoryview_hex_obj)},
};
static constinit const om_obj_dict_t memoryview_locals = om_rom_dict(memoryview_locals_table);

OM_DEFINE_TYPE(om_type_bytearray, OM_QSTR_bytearray, OM_TYPE_FLAG_EQ_ANY_TYPE | OM_TYPE_FLAG_STACK_SLICE,
               om_slot_make_new(bytearray_make_new), om_slot_print(array_print), om_slot_getiter(array_getiter),
               om_slot_unary_op(array_unary_op), om_slot_binary_op(array_binary_op), om_slot_subscr(array_subscr),
               om_slot_buffer(array_get_buffer), om_slot_locals_dict(&om_obj_bytearray_locals_dict));
OM_DEFINE_TYPE(om_type_memoryview, OM_QSTR_memoryview, OM_TYPE_FLAG_EQ_ANY_TYPE | OM_TYPE_FLAG_STACK_SLICE,
               om_slot_make_new(memoryview_make_new), om_slot_getiter(array_getiter), om_slot_unary_op(array_unary_op),
               om_slot_binary_op(array_binary_op), om_slot_subscr(array_subscr), om_slot_buffer(array_get_buffer),
               om_slot_locals_dict(&memoryview_locals));
OM_DEFINE_TYPE(om_type_array, OM_QSTR_array, 0, om_slot_make_new(array_make_new), om_slot_print(array_print),
               om_slot_getiter(array_getiter), om_slot_unary_op(array_unary_op), om_slot_binary_op(array_binary_op),
               om_slot_subscr(array_subscr), om_slot_buffer(array_get_buffer), om_slot_locals_dict(&array_locals));

static constinit const om_rom_map_elem_t array_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_array)},
    {om_rom_qstr(OM_QSTR_array), om_rom_ptr(&om_type_array)},
};
static constinit const om_obj_dict_t array_module_globals = om_rom_dict(array_module_globals_table);
constinit const om_obj_module_t om_module_array = om_rom_module(&array_module_globals);
