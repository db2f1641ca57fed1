// shared/console_stream_interim.h: the Python stream methods (read, readinto,
// readline, readlines, write) of the console's stream objects, sys.stdin/
// sys.stdout/sys.stderr and usb_cdc.Serial, over a read and a write function.
// A stand-in until the generic stream layer takes these types over; its
// contract is the same: read and write answer a count, or STREAM_ERROR with
// an errno in *errcode; a read of 0 bytes is the end of the data.
#pragma once

#include "py/obj.h"

constexpr size_t CONSOLE_STREAM_ERROR = static_cast<size_t>(-1);

struct console_stream_ops_t {
    size_t (*read)(om_obj_t self, uint8_t *buf, size_t size, int *errcode);
    size_t (*write)(om_obj_t self, const uint8_t *buf, size_t size, int *errcode);
    bool is_text;  // reads give str (counted in characters) instead of bytes
};

// The methods' bodies; each type wraps them in its own function objects.
// read([n]): to the end, or n bytes (n characters on a text stream).
om_obj_t console_stream_read(const console_stream_ops_t *ops, size_t n_args, const om_obj_t *args);
// readinto(buf[, n]): fills the buffer until full, n bytes, or the end.
om_obj_t console_stream_readinto(const console_stream_ops_t *ops, size_t n_args, const om_obj_t *args);
// readline([size]): up to and including "\n", or size bytes.
om_obj_t console_stream_readline(const console_stream_ops_t *ops, size_t n_args, const om_obj_t *args);
// readlines(): readline until it answers an empty line.
om_obj_t console_stream_readlines(const console_stream_ops_t *ops, om_obj_t self);
// write(buf): writes it all; answers the count.
om_obj_t console_stream_write(const console_stream_ops_t *ops, om_obj_t self, om_obj_t buf);
