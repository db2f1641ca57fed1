// py/stream.cpp: the stream helpers and the generic stream methods (see
// py/stream.h). Reading to the end grows its buffer in 256-byte steps; lines
// are read one byte at a time, so nothing past the line is consumed; a text
// read of n characters asks for exactly the bytes those characters can need.
// Text results are checked as UTF-8: a text read of bytes that are not UTF-8
// raises UnicodeError rather than making an invalid str.
#include "py/stream.h"

#include <cstring>

#include "py/errno.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

constexpr size_t READ_ALL_STEP = 256;

OM_NORETURN void raise_errno(int errcode) { om_raise_OSError(errcode); }

om_obj_t new_result(const om_stream_p_t *stream, vstr_t *vstr) {
    // The whole result is checked, so a text stream that ends in the middle of a character raises
    // instead of returning the complete characters before it.
    if (stream->is_text) {
        if (!utf8_check(reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len)) {
            om_raise_msg(&om_type_UnicodeError, OM_ERROR_TEXT("invalid UTF-8 data"));
        }
        return om_obj_new_str_from_vstr(vstr);
    }
    return om_obj_new_str_type_from_vstr(&om_type_bytes, vstr);
}

// The bytes a UTF-8 sequence starting with `lead` takes; a byte that cannot
// start one counts as 5, which the final check then refuses.
size_t utf8_width(uint8_t lead) {
    // Only the lead byte is looked at: 0xc3 gives 2, 0xe2 gives 3, and a stray continuation byte
    // such as 0x80 falls through to 5. Whether the bytes that follow are valid is left to
    // new_result.
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xc0 && lead <= 0xdf) {
        return 2;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf7) {
        return 4;
    }
    return 5;
}

om_obj_t read_all(om_obj_t self, const om_stream_p_t *stream) {
    vstr_t vstr;
    vstr_init(&vstr, READ_ALL_STEP);
    // step_left is the unfilled part of the current step. After a read of 100 bytes the next
    // request is for 156, and once those arrive a fresh step of 256 begins.
    size_t step_left = READ_ALL_STEP;
    for (;;) {
        char *p = vstr_add_len(&vstr, step_left);
        int err = 0;
        om_uint_t got = stream->read(self, p, step_left, &err);
        if (got == OM_STREAM_ERROR) {
            // vstr_add_len has already counted the requested bytes as content, so each path must
            // cut off what the stream did not fill, or unfilled bytes would end up in the result.
            vstr_cut_tail_bytes(&vstr, step_left);
            if (err != OM_EAGAIN) {
                raise_errno(err);
            }
            // None tells the caller that no data is ready yet, while an empty result means the
            // end. If bytes were already gathered, they are returned and the wait is left to a
            // later call.
            if (vstr.len == 0) {
                return OM_NONE;
            }
            break;
        }
        vstr_cut_tail_bytes(&vstr, step_left - got);
        if (got == 0) {
            break;
        }
        step_left -= got;
        if (step_left == 0) {
            step_left = READ_ALL_STEP;
        }
    }
    return new_result(stream, &vstr);
}

// n characters of a text stream without reading past them. Bytes are asked
// for at most READ_ALL_STEP at a time, so a large n costs memory only for
// what the stream holds.
om_obj_t read_text(om_obj_t self, const om_stream_p_t *stream, size_t n) {
    vstr_t vstr;
    vstr_init(&vstr, (n < READ_ALL_STEP ? n : READ_ALL_STEP) + 1);
    size_t counted = 0;  // bytes of whole characters counted so far
    size_t chars = 0;
    // Each character takes at least one byte, so asking for n bytes first can never read past n
    // characters.
    size_t more = n;
    while (more > 0) {
        size_t ask = more < READ_ALL_STEP ? more : READ_ALL_STEP;
        char *p = vstr_add_len(&vstr, ask);
        int err = 0;
        om_uint_t got = om_stream_rw(self, p, ask, &err, OM_STREAM_RW_READ);
        vstr_cut_tail_bytes(&vstr, ask - got);
        // om_stream_rw clears OM_EAGAIN when it moved some bytes, so seeing it here means this
        // round brought nothing. Bytes of earlier rounds may still be in vstr and are then
        // returned.
        if (err != 0) {
            if (err != OM_EAGAIN) {
                raise_errno(err);
            }
            if (vstr.len == 0) {
                return OM_NONE;
            }
            break;
        }
        size_t width = 0;
        while (counted < vstr.len && chars < n) {
            width = utf8_width(static_cast<uint8_t>(vstr.buf[counted]));
            // For a cut character, counted stays at its first byte and width keeps its full size;
            // the computation of more below needs both.
            if (counted + width > vstr.len) {
                break;
            }
            counted += width;
            chars++;
        }
        // om_stream_rw repeats short reads itself, so getting less than asked means that the data
        // ended or that the stream would block.
        if (got < ask || chars == n) {
            break;  // the end of the data, or done
        }
        // Either the buffer ends on a character boundary, or a character is
        // cut: then its missing bytes plus one byte per further character.
        more = counted == vstr.len ? n - chars : counted + width - vstr.len + (n - chars - 1);
    }
    return new_result(stream, &vstr);
}

// Up to n bytes, in steps of READ_ALL_STEP, so that a large n on a short
// stream does not take n bytes of memory.
om_obj_t read_bytes(om_obj_t self, const om_stream_p_t *stream, size_t n) {
    vstr_t vstr;
    vstr_init(&vstr, (n < READ_ALL_STEP ? n : READ_ALL_STEP) + 1);
    while (vstr.len < n) {
        // For n = 600 the requests are 256, 256 and 88 bytes. With n = 0 the loop is skipped and
        // the result is empty without touching the stream.
        size_t ask = n - vstr.len < READ_ALL_STEP ? n - vstr.len : READ_ALL_STEP;
        char *p = vstr_add_len(&vstr, ask);
        int err = 0;
        om_uint_t got = om_stream_rw(self, p, ask, &err, OM_STREAM_RW_READ);
        vstr_cut_tail_bytes(&vstr, ask - got);
        if (err != 0) {
            if (err != OM_EAGAIN) {
                raise_errno(err);
            }
            if (vstr.len == 0) {
                return OM_NONE;
            }
            break;
        }
        if (got < ask) {
            break;
        }
    }
    return new_result(stream, &vstr);
}

om_obj_t stream_read(size_t n_args, const om_obj_t *args) {
    const om_stream_p_t *stream = om_get_stream_raise(args[0], OM_STREAM_OP_READ);
    // A missing size, None and any negative number all select reading to the end.
    om_int_t n = n_args > 1 && args[1] != OM_NONE ? om_obj_get_int(args[1]) : -1;
    if (n < 0) {
        return read_all(args[0], stream);
    }
    if (stream->is_text) {
        return read_text(args[0], stream, static_cast<size_t>(n));
    }
    return read_bytes(args[0], stream, static_cast<size_t>(n));
}

// (buf[, n]) or (buf, offset, n): offset and count are unsigned machine
// words, so a negative offset is clamped to the buffer's end (nothing moves)
// and a negative count means all that is left.
void buffer_window(size_t n_args, const om_obj_t *args, om_buffer_info_t *bufinfo) {
    size_t offset = 0;
    size_t max_len = SIZE_MAX;
    // n_args counts the stream itself, so 3 means (self, buf, n) and 4 means (self, buf, offset,
    // n).
    if (n_args == 3) {
        max_len = static_cast<size_t>(om_obj_get_int_truncated(args[2]));
    } else if (n_args == 4) {
        offset = static_cast<size_t>(om_obj_get_int_truncated(args[2]));
        max_len = static_cast<size_t>(om_obj_get_int_truncated(args[3]));
    }
    // The offset is clamped before it is subtracted, since the unsigned length would otherwise
    // wrap. With a 10-byte buffer, offset 4 and count 3 leave bytes 4 to 6; offset 12 becomes 10
    // and leaves nothing.
    if (offset > bufinfo->len) {
        offset = bufinfo->len;
    }
    bufinfo->buf = static_cast<uint8_t *>(bufinfo->buf) + offset;
    bufinfo->len -= offset;
    if (bufinfo->len > max_len) {
        bufinfo->len = max_len;
    }
}

om_obj_t stream_readinto(size_t n_args, const om_obj_t *args) {
    // The returned protocol is not needed, but the check is: om_stream_rw calls the read function
    // without testing it.
    om_get_stream_raise(args[0], OM_STREAM_OP_READ);
    om_buffer_info_t bufinfo;
    om_get_buffer_raise(args[1], &bufinfo, OM_BUFFER_WRITE);
    buffer_window(n_args, args, &bufinfo);
    int err = 0;
    om_uint_t got = om_stream_rw(args[0], bufinfo.buf, bufinfo.len, &err, OM_STREAM_RW_READ);
    if (err != 0) {
        if (err != OM_EAGAIN) {
            raise_errno(err);
        }
        // A stream with nothing ready gives None, whereas the end of the data leaves err at 0 and
        // returns the number 0.
        if (got == 0) {
            return OM_NONE;
        }
    }
    return om_obj_new_int_from_uint(got);
}

om_obj_t stream_readline(size_t n_args, const om_obj_t *args) {
    const om_stream_p_t *stream = om_get_stream_raise(args[0], OM_STREAM_OP_READ);
    om_int_t max = n_args > 1 && args[1] != OM_NONE ? om_obj_get_int(args[1]) : -1;
    vstr_t vstr;
    vstr_init(&vstr, 16);
    // The sign is tested first because a negative max means no limit. The limit counts bytes, also
    // on text streams, and a max of 0 returns an empty result without reading.
    while (max < 0 || static_cast<size_t>(max) > vstr.len) {
        char *p = vstr_add_len(&vstr, 1);
        int err = 0;
        om_uint_t got = stream->read(args[0], p, 1, &err);
        if (got == OM_STREAM_ERROR) {
            vstr_cut_tail_bytes(&vstr, 1);
            if (err != OM_EAGAIN) {
                raise_errno(err);
            }
            // When the stream would block in the middle of a line, the part read so far is
            // returned without a newline, and the next call continues after it.
            if (vstr.len == 0) {
                return OM_NONE;
            }
            break;
        }
        if (got == 0) {
            vstr_cut_tail_bytes(&vstr, 1);
            break;
        }
        // The newline is already in vstr and stays in the result, which lets callers tell a blank
        // line from the end of the data.
        if (*p == '\n') {
            break;
        }
    }
    return new_result(stream, &vstr);
}

bool is_empty(om_obj_t line) {
    size_t len;
    om_obj_str_get_data(line, &len);
    return len == 0;
}

om_obj_t stream_readlines(om_obj_t self) {
    om_obj_t lines = om_obj_new_list(0, nullptr);
    for (;;) {
        om_obj_t line = stream_readline(1, &self);
        // A blank line still holds its newline, so an empty result can only be the end. None, from
        // a stream with nothing ready, also ends the list, and the lines gathered so far are
        // returned.
        if (line == OM_NONE || is_empty(line)) {
            break;
        }
        om_obj_list_append(lines, line);
    }
    return lines;
}

om_obj_t stream_write_method(size_t n_args, const om_obj_t *args) {
    om_buffer_info_t bufinfo;
    om_get_buffer_raise(args[1], &bufinfo, OM_BUFFER_READ);
    buffer_window(n_args, args, &bufinfo);
    return om_stream_write(args[0], bufinfo.buf, bufinfo.len, OM_STREAM_RW_WRITE);
}

om_obj_t stream_seek(size_t n_args, const om_obj_t *args) {
    om_get_stream_raise(args[0], OM_STREAM_OP_IOCTL);
    om_off_t offset = om_obj_get_int(args[1]);
    int whence = n_args > 2 ? static_cast<int>(om_obj_get_int(args[2])) : 0;
    // Only an absolute position must not be negative; with another whence a negative offset is
    // passed on to the stream.
    if (whence == 0 && offset < 0) {
        om_raise_OSError(OM_EINVAL);
    }
    int err = 0;
    om_off_t pos = om_stream_seek(args[0], offset, whence, &err);
    if (pos < 0) {
        raise_errno(err);
    }
    return om_obj_new_int_from_ll(pos);
}

om_obj_t stream_tell(om_obj_t self) {
    // Moving by 0 from the current position (whence 1) changes nothing and returns where the
    // stream stands.
    om_obj_t args[3] = {self, om_obj_new_small_int(0), om_obj_new_small_int(1)};
    return stream_seek(3, args);
}

// The exception details in the other arguments are ignored. Closing returns None, which is false,
// so an exception raised in the with block carries on.
om_obj_t stream___exit__(size_t, const om_obj_t *args) { return om_stream_close(args[0]); }

}  // namespace

const om_stream_p_t *om_get_stream(om_const_obj_t obj) {
    const void *proto = om_type_protocol(om_obj_get_type(obj));
    // Other kinds of protocol share the same type slot, so the name in the common base record is
    // tested before the cast; a stream protocol has name 0.
    if (proto == nullptr || static_cast<const om_protocol_base_t *>(proto)->name != 0) {
        return nullptr;
    }
    return static_cast<const om_stream_p_t *>(proto);
}

const om_stream_p_t *om_get_stream_raise(om_obj_t obj, int flags) {
    const om_stream_p_t *stream = om_get_stream(obj);
    // Only the operations named in flags are checked. Callers that go on to use a function pointer
    // directly must have asked for its flag here.
    if (stream == nullptr || ((flags & OM_STREAM_OP_READ) && stream->read == nullptr) ||
        ((flags & OM_STREAM_OP_WRITE) && stream->write == nullptr) ||
        ((flags & OM_STREAM_OP_IOCTL) && stream->ioctl == nullptr)) {
        om_raise_msg(&om_type_OSError, OM_ERROR_TEXT("stream operation not supported"));
    }
    return stream;
}

om_uint_t om_stream_rw(om_obj_t stream, void *buf_in, om_uint_t size, int *errcode, unsigned flags) {
    // The result is used untested, so callers must first make sure that the object is a stream
    // with the function that flags selects.
    const om_stream_p_t *s = om_get_stream(stream);
    auto *buf = static_cast<uint8_t *>(buf_in);
    om_uint_t done = 0;
    *errcode = 0;
    while (size > 0) {
        om_uint_t n = (flags & OM_STREAM_RW_WRITE) ? s->write(stream, buf, size, errcode)
                                                   : s->read(stream, buf, size, errcode);
        if (n == OM_STREAM_ERROR) {
            // If 4 of 10 bytes moved before the stream would block, the result is 4 with no error.
            // Any other error stays in *errcode beside the count, so callers must test *errcode
            // and not only the result.
            if (*errcode == OM_EAGAIN && done != 0) {
                *errcode = 0;
            }
            return done;
        }
        if (n == 0) {
            return done;  // the end of the data
        }
        done += n;
        buf += n;
        size -= n;
        // With this flag, one successful transfer is enough, even if it is short; without it the
        // loop goes on until size is used up, the data ends or an error occurs.
        if (flags & OM_STREAM_RW_ONCE) {
            break;
        }
    }
    return done;
}

om_obj_t om_stream_write(om_obj_t stream, const void *buf, size_t len, unsigned flags) {
    om_get_stream_raise(stream, OM_STREAM_OP_WRITE);
    int err = 0;
    // The cast is needed because om_stream_rw has one buffer parameter for both directions; with
    // the write flag set it only hands the buffer to the stream's write function.
    om_uint_t done = om_stream_rw(stream, const_cast<void *>(buf), len, &err, flags | OM_STREAM_RW_WRITE);
    if (err != 0) {
        if (err == OM_EAGAIN && done == 0) {
            return OM_NONE;
        }
        raise_errno(err);
    }
    return om_obj_new_int_from_uint(done);
}

void om_stream_write_adaptor(void *self, const char *buf, size_t len) {
    om_stream_write(om_obj_from_ptr(self), buf, len, OM_STREAM_RW_WRITE);
}

static om_obj_t stream_ioctl_raise(om_obj_t stream, om_uint_t request) {
    const om_stream_p_t *s = om_get_stream_raise(stream, OM_STREAM_OP_IOCTL);
    int err = 0;
    // Close and flush both go through ioctl, so a stream without one raises OSError for either.
    if (s->ioctl(stream, request, 0, &err) == OM_STREAM_ERROR) {
        raise_errno(err);
    }
    return OM_NONE;
}

om_obj_t om_stream_close(om_obj_t stream) { return stream_ioctl_raise(stream, OM_STREAM_CLOSE); }

om_obj_t om_stream_flush(om_obj_t stream) { return stream_ioctl_raise(stream, OM_STREAM_FLUSH); }

om_off_t om_stream_seek(om_obj_t stream, om_off_t offset, int whence, int *errcode) {
    const om_stream_p_t *s = om_get_stream(stream);
    // The record carries data both ways: ioctl receives its address as an integer, reads offset
    // and whence, and leaves the new position in offset. It lives on this stack frame, so it is
    // gone once the call returns.
    om_stream_seek_t seek = {offset, whence};
    *errcode = 0;
    // Unlike the read and write paths, this one tests the stream itself and reports through
    // *errcode instead of raising, so it can be called without a prior om_get_stream_raise.
    if (s == nullptr || s->ioctl == nullptr) {
        *errcode = OM_EINVAL;
        return -1;
    }
    if (s->ioctl(stream, OM_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek), errcode) == OM_STREAM_ERROR) {
        return -1;
    }
    return seek.offset;
}

om_obj_t om_stream_unbuffered_iter(om_obj_t self) {
    om_obj_t line = stream_readline(1, &self);
    // OM_NO_OBJ ends the iteration. A stream that has nothing ready ends it too, as None is
    // treated like the end of the data.
    if (line == OM_NONE || is_empty(line)) {
        return OM_NO_OBJ;
    }
    return line;
}

// The argument bounds include the stream itself. The functions index args on the strength of them:
// a minimum of 2 is what makes args[1] present in readinto, write and seek, and the maximum of 4
// matches the longest form buffer_window handles.
constinit const om_obj_fun_builtin_var_t om_stream_read_obj = om_fun_var(1, 2, stream_read);
constinit const om_obj_fun_builtin_var_t om_stream_readinto_obj = om_fun_var(2, 4, stream_readinto);
constinit const om_obj_fun_builtin_var_t om_stream_unbuffered_readline_obj = om_fun_var(1, 2, stream_readline);
constinit const om_obj_fun_builtin_fixed_t om_stream_unbuffered_readlines_obj = om_fun_1(stream_readlines);
constinit const om_obj_fun_builtin_var_t om_stream_write_obj = om_fun_var(2, 4, stream_write_method);
constinit const om_obj_fun_builtin_fixed_t om_stream_flush_obj = om_fun_1(om_stream_flush);
constinit const om_obj_fun_builtin_fixed_t om_stream_close_obj = om_fun_1(om_stream_close);
constinit const om_obj_fun_builtin_var_t om_stream_seek_obj = om_fun_var(2, 3, stream_seek);
constinit const om_obj_fun_builtin_fixed_t om_stream_tell_obj = om_fun_1(stream_tell);
constinit const om_obj_fun_builtin_var_t om_stream___exit___obj = om_fun_var(1, 4, stream___exit__);
constinit const om_obj_fun_builtin_fixed_t om_stream___enter___obj = om_fun_1(om_identity);
