// py/stream.h: the stream protocol every byte-oriented object offers (read,
// write, control), the helpers native code uses on any stream, and the
// generic Python methods (read, readinto, readline, readlines, write, flush,
// close, seek, tell, __exit__, line iteration) that stream types list in
// their method tables.
// Contract of the protocol functions: they answer a count, or OM_STREAM_ERROR
// with an errno in *errcode; a read of 0 bytes is the end of the data; EAGAIN
// is "would block" and never raises from the generic methods (they answer
// None when nothing moved, else a short result).
#pragma once

#include "py/obj.h"

struct vstr_t;

// File positions and seek offsets: wide enough that position + offset cannot wrap.
typedef int64_t om_off_t;

constexpr om_uint_t OM_STREAM_ERROR = static_cast<om_uint_t>(-1);

// ioctl requests.
constexpr om_uint_t OM_STREAM_FLUSH = 1;
constexpr om_uint_t OM_STREAM_SEEK = 2;   // argument: om_stream_seek_t*, new position out
constexpr om_uint_t OM_STREAM_POLL = 3;
constexpr om_uint_t OM_STREAM_CLOSE = 4;
constexpr om_uint_t OM_STREAM_GET_BUFFER_SIZE = 11;
constexpr uintptr_t OM_STREAM_POLL_RD = 0x0001;
constexpr uintptr_t OM_STREAM_POLL_WR = 0x0004;

struct om_stream_seek_t {
    om_off_t offset;
    int whence;
};

struct om_stream_p_t {
    uint16_t name;  // 0: the stream protocol
    om_uint_t (*read)(om_obj_t obj, void *buf, om_uint_t size, int *errcode);
    om_uint_t (*write)(om_obj_t obj, const void *buf, om_uint_t size, int *errcode);
    om_uint_t (*ioctl)(om_obj_t obj, om_uint_t request, uintptr_t arg, int *errcode);
    om_uint_t is_text : 1;  // reads give str instead of bytes
};

// Functions om_get_stream_raise requires.
constexpr int OM_STREAM_OP_READ = 1;
constexpr int OM_STREAM_OP_WRITE = 2;
constexpr int OM_STREAM_OP_IOCTL = 4;

// Flags of om_stream_rw.
constexpr unsigned OM_STREAM_RW_READ = 0;
constexpr unsigned OM_STREAM_RW_ONCE = 1;   // return after the first transfer
constexpr unsigned OM_STREAM_RW_WRITE = 2;

const om_stream_p_t *om_get_stream(om_const_obj_t obj);
// Raises OSError "stream operation not supported" without a record or a required function.
const om_stream_p_t *om_get_stream_raise(om_obj_t obj, int flags);

// Moves up to `size` bytes; loops until done or the end unless ONCE. An
// EAGAIN after some bytes is cleared and the partial count returned.
om_uint_t om_stream_rw(om_obj_t stream, void *buf, om_uint_t size, int *errcode, unsigned flags);
// The count as an int, None when EAGAIN left nothing written; other errors raise.
om_obj_t om_stream_write(om_obj_t stream, const void *buf, size_t len, unsigned flags);
// A print sink over a stream: `self` is the stream object.
void om_stream_write_adaptor(void *self, const char *buf, size_t len);
// ioctl close and flush; an error raises OSError.
om_obj_t om_stream_close(om_obj_t stream);
om_obj_t om_stream_flush(om_obj_t stream);
// The new position, or -1 with *errcode set.
om_off_t om_stream_seek(om_obj_t stream, om_off_t offset, int whence, int *errcode);
// One line per step; the end of the data ends the iteration.
om_obj_t om_stream_unbuffered_iter(om_obj_t self);

// The generic methods, for the method tables of stream types.
extern const om_obj_fun_builtin_var_t om_stream_read_obj;
extern const om_obj_fun_builtin_var_t om_stream_readinto_obj;
extern const om_obj_fun_builtin_var_t om_stream_unbuffered_readline_obj;
extern const om_obj_fun_builtin_fixed_t om_stream_unbuffered_readlines_obj;
extern const om_obj_fun_builtin_var_t om_stream_write_obj;
extern const om_obj_fun_builtin_fixed_t om_stream_flush_obj;
extern const om_obj_fun_builtin_fixed_t om_stream_close_obj;
extern const om_obj_fun_builtin_var_t om_stream_seek_obj;
extern const om_obj_fun_builtin_fixed_t om_stream_tell_obj;
extern const om_obj_fun_builtin_var_t om_stream___exit___obj;
extern const om_obj_fun_builtin_fixed_t om_stream___enter___obj;
