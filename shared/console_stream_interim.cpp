// shared/console_stream_interim.cpp: stream methods of the console streams,
// byte by byte over the type's read function (no read-ahead, so a line read
// never takes bytes past its end).
#include "shared/console_stream_interim.h"

#include "py/misc.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// Bytes in the UTF-8 sequence that `lead` starts; stray bytes count as one.
size_t utf8_length(uint8_t lead) {
    if (lead >= 0xc0 && lead <= 0xdf) {
        return 2;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf7) {
        return 4;
    }
    return 1;
}

// One byte into *out; false at the end of the data. Errors raise.
bool read_byte(const console_stream_ops_t *ops, om_obj_t self, uint8_t *out) {
    int errcode = 0;
    size_t n = ops->read(self, out, 1, &errcode);
    if (n == CONSOLE_STREAM_ERROR) {
        om_raise_OSError(errcode);
    }
    return n == 1;
}

om_obj_t result_of(const console_stream_ops_t *ops, vstr_t *vstr) {
    if (!ops->is_text) {
        return om_obj_new_str_type_from_vstr(&om_type_bytes, vstr);
    }
    // A str must hold valid UTF-8; stray bytes from the line are refused.
    if (!utf8_check(reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len)) {
        om_raise_msg(&om_type_UnicodeError, nullptr);
    }
    return om_obj_new_str_from_vstr(vstr);
}

// Reads up to `want` units (bytes, or characters on a text stream).
om_obj_t read_units(const console_stream_ops_t *ops, om_obj_t self, size_t want) {
    vstr_t vstr;
    vstr_init(&vstr, want < 256 ? want + 1 : 256);
    for (size_t got = 0; got < want; got++) {
        uint8_t b;
        if (!read_byte(ops, self, &b)) {
            break;
        }
        vstr_add_byte(&vstr, b);
        if (!ops->is_text) {
            continue;
        }
        for (size_t more = utf8_length(b) - 1; more > 0; more--) {
            if (!read_byte(ops, self, &b)) {
                break;
            }
            vstr_add_byte(&vstr, b);
        }
    }
    return result_of(ops, &vstr);
}

}  // namespace

om_obj_t console_stream_read(const console_stream_ops_t *ops, size_t n_args, const om_obj_t *args) {
    om_int_t n = -1;
    if (n_args > 1 && args[1] != OM_NONE) {
        n = om_obj_get_int(args[1]);
    }
    return read_units(ops, args[0], n < 0 ? SIZE_MAX : static_cast<size_t>(n));
}

om_obj_t console_stream_readinto(const console_stream_ops_t *ops, size_t n_args, const om_obj_t *args) {
    om_buffer_info_t info;
    om_get_buffer_raise(args[1], &info, OM_BUFFER_WRITE);
    size_t len = info.len;
    if (n_args > 2) {
        // A negative count means all the room there is.
        size_t n = static_cast<size_t>(om_obj_get_int(args[2]));
        len = n < len ? n : len;
    }
    auto *buf = static_cast<uint8_t *>(info.buf);
    size_t done = 0;
    while (done < len && read_byte(ops, args[0], &buf[done])) {
        done++;
    }
    return om_obj_new_small_int(static_cast<om_int_t>(done));
}

om_obj_t console_stream_readline(const console_stream_ops_t *ops, size_t n_args, const om_obj_t *args) {
    om_int_t size = -1;
    if (n_args > 1 && args[1] != OM_NONE) {
        size = om_obj_get_int(args[1]);
    }
    vstr_t vstr;
    vstr_init(&vstr, 16);
    for (size_t got = 0; size < 0 || got < static_cast<size_t>(size); got++) {
        uint8_t b;
        if (!read_byte(ops, args[0], &b)) {
            break;
        }
        vstr_add_byte(&vstr, b);
        if (b == '\n') {
            break;
        }
    }
    return result_of(ops, &vstr);
}

om_obj_t console_stream_readlines(const console_stream_ops_t *ops, om_obj_t self) {
    om_obj_t lines = om_obj_new_list(0, nullptr);
    for (;;) {
        om_obj_t line = console_stream_readline(ops, 1, &self);
        size_t len;
        om_obj_str_get_data(line, &len);
        if (len == 0) {
            return lines;
        }
        om_obj_list_append(lines, line);
    }
}

om_obj_t console_stream_write(const console_stream_ops_t *ops, om_obj_t self, om_obj_t buf) {
    om_buffer_info_t info;
    if (om_obj_is_str(buf)) {
        info.buf = const_cast<char *>(om_obj_str_get_data(buf, &info.len));
    } else {
        om_get_buffer_raise(buf, &info, OM_BUFFER_READ);
    }
    int errcode = 0;
    size_t n = ops->write(self, static_cast<const uint8_t *>(info.buf), info.len, &errcode);
    if (n == CONSOLE_STREAM_ERROR) {
        om_raise_OSError(errcode);
    }
    return om_obj_new_small_int(static_cast<om_int_t>(n));
}
