// shared-bindings/displayio/file_arg.cpp: paths and binary streams as image
// files.
#include "shared-bindings/displayio/file_arg.h"

#include "extmod/vfs.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "py/stream.h"

// Tests and prepares the file argument that the image readers are given. A path is opened through
// the built-in open with mode "rb", then passes the same byte stream test as a stream the caller
// supplied, and the opened flag tells the caller who must close it.
bool displayio_is_binary_stream(om_obj_t obj) {
    const om_stream_p_t *proto = om_get_stream(obj);
    return proto != nullptr && proto->read != nullptr && !proto->is_text;
}

om_obj_t displayio_file_arg(om_obj_t file, bool *opened) {
    *opened = false;
    if (om_obj_is_str(file)) {
        om_obj_t args[2] = {file, om_obj_new_qstr(OM_QSTR_rb)};
        file = om_call_function_n_kw(const_cast<om_obj_fun_builtin_var_t *>(&om_builtin_open_obj), 2, 0, args);
        *opened = true;
    }
    if (!displayio_is_binary_stream(file)) {
        om_raise_TypeError(OM_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    return file;
}

void displayio_close_quietly(om_obj_t file) {
    nlr_buf_t nlr;
    // nlr_push gives 0 on the first pass; an exception raised by the close comes back here with a
    // nonzero value, skips the block and is dropped.
    if (nlr_push(&nlr) == 0) {
        om_stream_close(file);
        nlr_pop();
    }
}
