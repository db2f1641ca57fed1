// py/objstringio.cpp: io.StringIO and io.BytesIO (see py/objstringio.h).
// The stream functions read and write at the position and seek anywhere at
// or after the start (relative seeks that would go before it stop there);
// every operation on a closed stream fails with EINVAL, as on a closed file.
// The generic stream methods do the rest; only the constructor, write (which
// checks that the value is of the stream's kind and counts what it wrote
// the way the kind counts) and getvalue are this type's own.
// A StringIO's buffer holds only what str values wrote, but a position in the
// middle of a character lets a write split one: getvalue and reads check the
// text and raise UnicodeError instead of making a str that is not UTF-8.
#include "py/objstringio.h"

#include <cstring>

#include "py/errno.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

constexpr size_t MIN_ALLOC = 16;

om_obj_stringio_t *as_stringio(om_obj_t self) { return om_obj_to_ptr<om_obj_stringio_t>(self); }

bool is_text(const om_obj_stringio_t *o) { return o->base.type == &om_type_stringio; }

// Room for `needed` bytes: at least double, so that a run of small writes
// costs amortised constant time.
void ensure_alloc(om_obj_stringio_t *o, size_t needed) {
    if (needed <= o->alloc) {
        return;
    }
    size_t alloc = o->alloc < MIN_ALLOC / 2 ? MIN_ALLOC : m_size_mul(o->alloc, 2);
    if (alloc < needed) {
        alloc = needed;
    }
    char *buf = o->buf == nullptr ? static_cast<char *>(m_malloc_without_collect(alloc))
                                  : static_cast<char *>(m_realloc(o->buf, alloc));
    memset(buf + o->alloc, 0, alloc - o->alloc);
    o->buf = buf;
    o->alloc = alloc;
}

void put_bytes(om_obj_stringio_t *o, const void *data, size_t size) {
    if (size == 0) {
        return;  // nothing moves, not even past the end (and the buffer may not exist yet)
    }
    size_t end = m_size_add(o->pos, size);
    ensure_alloc(o, end);
    if (o->pos > o->len) {
        memset(o->buf + o->len, 0, o->pos - o->len);
    }
    memcpy(o->buf + o->pos, data, size);
    o->pos = end;
    if (end > o->len) {
        o->len = end;
    }
}

// ---- Stream functions ------------------------------------------------------------

om_uint_t stringio_read(om_obj_t self, void *buf, om_uint_t size, int *errcode) {
    om_obj_stringio_t *o = as_stringio(self);
    if (o->closed) {
        *errcode = OM_EINVAL;
        return OM_STREAM_ERROR;
    }
    if (o->pos >= o->len) {
        return 0;
    }
    size_t n = o->len - o->pos < size ? o->len - o->pos : size;
    memcpy(buf, o->buf + o->pos, n);
    o->pos += n;
    return n;
}

om_uint_t stringio_write(om_obj_t self, const void *buf, om_uint_t size, int *errcode) {
    om_obj_stringio_t *o = as_stringio(self);
    if (o->closed) {
        *errcode = OM_EINVAL;
        return OM_STREAM_ERROR;
    }
    put_bytes(o, buf, size);
    return size;
}

// The new position for a seek, or false when it would not fit a size_t.
bool seek_target(const om_obj_stringio_t *o, const om_stream_seek_t *seek, size_t *target) {
    om_off_t base = seek->whence == 1 ? static_cast<om_off_t>(o->pos)
                    : seek->whence == 2 ? static_cast<om_off_t>(o->len)
                                        : 0;
    om_off_t to = base + seek->offset;  // both within 2**63: cannot wrap
    if (to < 0) {
        to = 0;
    }
    if (static_cast<uint64_t>(to) > SIZE_MAX) {
        return false;
    }
    *target = static_cast<size_t>(to);
    return true;
}

om_uint_t stringio_ioctl(om_obj_t self, om_uint_t request, uintptr_t arg, int *errcode) {
    om_obj_stringio_t *o = as_stringio(self);
    if (o->closed && request != OM_STREAM_CLOSE) {
        *errcode = OM_EINVAL;
        return OM_STREAM_ERROR;
    }
    switch (request) {
        case OM_STREAM_SEEK: {
            auto *seek = reinterpret_cast<om_stream_seek_t *>(arg);
            size_t target;
            if (seek->whence < 0 || seek->whence > 2 || !seek_target(o, seek, &target)) {
                *errcode = OM_EINVAL;
                return OM_STREAM_ERROR;
            }
            o->pos = target;
            seek->offset = static_cast<om_off_t>(target);
            return 0;
        }
        case OM_STREAM_FLUSH:
            return 0;
        case OM_STREAM_CLOSE:
            if (!o->closed) {
                m_free(o->buf);
                o->buf = nullptr;
                o->alloc = o->len = o->pos = 0;
                o->closed = true;
            }
            return 0;
        default:
            *errcode = OM_EINVAL;
            return OM_STREAM_ERROR;
    }
}

constinit const om_stream_p_t stringio_stream_p = {0, stringio_read, stringio_write, stringio_ioctl, 1};
constinit const om_stream_p_t bytesio_stream_p = {0, stringio_read, stringio_write, stringio_ioctl, 0};

// ---- Python methods ----------------------------------------------------------------

OM_NORETURN void raise_closed() { om_raise_OSError(OM_EINVAL); }

// The bytes of a value this stream may take: str for StringIO, any buffer
// but str for BytesIO.
const uint8_t *value_bytes(const om_obj_stringio_t *o, om_obj_t value, size_t *len) {
    if (is_text(o)) {
        if (!om_obj_is_str(value)) {
            om_raise_str_implicit_conversion(value, OM_QSTR_str);
        }
        return reinterpret_cast<const uint8_t *>(om_obj_str_get_data(value, len));
    }
    if (om_obj_is_str(value)) {
        om_raise_str_implicit_conversion(value, OM_QSTR_bytes);
    }
    om_buffer_info_t bufinfo;
    om_get_buffer_raise(value, &bufinfo, OM_BUFFER_READ);
    *len = bufinfo.len;
    return static_cast<const uint8_t *>(bufinfo.buf);
}

// write(value): the count written, in characters for StringIO, in bytes for BytesIO.
om_obj_t stringio_write_method(om_obj_t self, om_obj_t value) {
    om_obj_stringio_t *o = as_stringio(self);
    if (o->closed) {
        raise_closed();
    }
    size_t len;
    const uint8_t *data = value_bytes(o, value, &len);
    put_bytes(o, data, len);
    return om_obj_new_int_from_uint(is_text(o) ? utf8_charlen(data, len) : len);
}
constinit const om_obj_fun_builtin_fixed_t stringio_write_obj = om_fun_2(stringio_write_method);

// getvalue(): the whole content, whatever the position.
om_obj_t stringio_getvalue(om_obj_t self) {
    om_obj_stringio_t *o = as_stringio(self);
    if (o->closed) {
        raise_closed();
    }
    auto *data = reinterpret_cast<const uint8_t *>(o->buf);
    if (!is_text(o)) {
        return om_obj_new_str_copy(&om_type_bytes, data, o->len);
    }
    if (!utf8_check(data, o->len)) {
        om_raise_msg(&om_type_UnicodeError, OM_ERROR_TEXT("invalid UTF-8 data"));
    }
    return om_obj_new_str_of_type(&om_type_str, data, o->len);
}
constinit const om_obj_fun_builtin_fixed_t stringio_getvalue_obj = om_fun_1(stringio_getvalue);

// StringIO([initial_value]) / BytesIO([initial_bytes]): a copy of the
// initial content, with the position at its start.
om_obj_t stringio_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    bool text = type == &om_type_stringio;
    const om_arg_t allowed[] = {
        {static_cast<uint16_t>(text ? OM_QSTR_initial_value : OM_QSTR_initial_bytes), OM_ARG_OBJ,
         {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t initial;
    om_arg_parse_all_kw_array(n_args, n_kw, args, 1, allowed, &initial);
    auto *o = om_obj_malloc<om_obj_stringio_t>(type);
    if (initial.u_obj != OM_NONE) {
        size_t len;
        const uint8_t *data = value_bytes(o, initial.u_obj, &len);
        put_bytes(o, data, len);
        o->pos = 0;
    }
    return om_obj_from_ptr(o);
}

void stringio_print(const om_print_t *print, om_obj_t self, om_print_kind_t) {
    om_printf(print, "<io.%q %p>", om_obj_get_type_qstr(self), self);
}

constinit const om_rom_map_elem_t stringio_locals_table[] = {
    {om_rom_qstr(OM_QSTR_read), om_rom_ptr(&om_stream_read_obj)},
    {om_rom_qstr(OM_QSTR_readline), om_rom_ptr(&om_stream_unbuffered_readline_obj)},
    {om_rom_qstr(OM_QSTR_readlines), om_rom_ptr(&om_stream_unbuffered_readlines_obj)},
    {om_rom_qstr(OM_QSTR_write), om_rom_ptr(&stringio_write_obj)},
    {om_rom_qstr(OM_QSTR_getvalue), om_rom_ptr(&stringio_getvalue_obj)},
    {om_rom_qstr(OM_QSTR_flush), om_rom_ptr(&om_stream_flush_obj)},
    {om_rom_qstr(OM_QSTR_close), om_rom_ptr(&om_stream_close_obj)},
    {om_rom_qstr(OM_QSTR_seek), om_rom_ptr(&om_stream_seek_obj)},
    {om_rom_qstr(OM_QSTR_tell), om_rom_ptr(&om_stream_tell_obj)},
    {om_rom_qstr(OM_QSTR___enter__), om_rom_ptr(&om_stream___enter___obj)},
    {om_rom_qstr(OM_QSTR___exit__), om_rom_ptr(&om_stream___exit___obj)},
};
constinit const om_obj_dict_t stringio_locals = om_rom_dict(stringio_locals_table);

// BytesIO also fills caller buffers.
constinit const om_rom_map_elem_t bytesio_locals_table[] = {
    {om_rom_qstr(OM_QSTR_read), om_rom_ptr(&om_stream_read_obj)},
    {om_rom_qstr(OM_QSTR_readinto), om_rom_ptr(&om_stream_readinto_obj)},
    {om_rom_qstr(OM_QSTR_readline), om_rom_ptr(&om_stream_unbuffered_readline_obj)},
    {om_rom_qstr(OM_QSTR_readlines), om_rom_ptr(&om_stream_unbuffered_readlines_obj)},
    {om_rom_qstr(OM_QSTR_write), om_rom_ptr(&stringio_write_obj)},
    {om_rom_qstr(OM_QSTR_getvalue), om_rom_ptr(&stringio_getvalue_obj)},
    {om_rom_qstr(OM_QSTR_flush), om_rom_ptr(&om_stream_flush_obj)},
    {om_rom_qstr(OM_QSTR_close), om_rom_ptr(&om_stream_close_obj)},
    {om_rom_qstr(OM_QSTR_seek), om_rom_ptr(&om_stream_seek_obj)},
    {om_rom_qstr(OM_QSTR_tell), om_rom_ptr(&om_stream_tell_obj)},
    {om_rom_qstr(OM_QSTR___enter__), om_rom_ptr(&om_stream___enter___obj)},
    {om_rom_qstr(OM_QSTR___exit__), om_rom_ptr(&om_stream___exit___obj)},
};
constinit const om_obj_dict_t bytesio_locals = om_rom_dict(bytesio_locals_table);

}  // namespace

OM_DEFINE_TYPE(om_type_stringio, OM_QSTR_StringIO, OM_TYPE_ITER_STREAM, om_slot_make_new(stringio_make_new),
               om_slot_print(stringio_print), om_slot_protocol(&stringio_stream_p),
               om_slot_locals_dict(&stringio_locals));
OM_DEFINE_TYPE(om_type_bytesio, OM_QSTR_BytesIO, OM_TYPE_ITER_STREAM, om_slot_make_new(stringio_make_new),
               om_slot_print(stringio_print), om_slot_protocol(&bytesio_stream_p),
               om_slot_locals_dict(&bytesio_locals));
