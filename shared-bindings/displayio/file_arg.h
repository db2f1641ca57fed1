// shared-bindings/displayio/file_arg.h: the `file` argument of the image
// readers: a path, opened here in binary mode, or a binary stream.
#pragma once

#include "py/obj.h"

// A readable binary stream for `file`: a str is opened with mode "rb" (and
// *opened set), a binary stream is taken as it is. Anything else, a text file
// included, raises TypeError "file must be a file opened in byte mode".
om_obj_t displayio_file_arg(om_obj_t file, bool *opened);
// Whether `obj` is a stream that reads bytes.
bool displayio_is_binary_stream(om_obj_t obj);
// Closes a stream, ignoring any error (for clean-up on the way to raising).
void displayio_close_quietly(om_obj_t file);
