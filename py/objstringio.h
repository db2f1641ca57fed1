// py/objstringio.h: io.StringIO and io.BytesIO, streams over a growable
// buffer on the collected heap. Both types share one record and one set of
// stream functions; StringIO is the text form (reads give str).
// Positions count bytes, for StringIO too: tell() after 'é' is 2.
#pragma once

#include "py/obj.h"

struct om_obj_stringio_t {
    om_obj_base_t base;
    char *buf;     // alloc bytes; null while empty and after close
    size_t alloc;
    size_t len;    // bytes of data; [len, alloc) is zero
    size_t pos;    // may lie past len: a write there pads with zero bytes
    bool closed;
};

extern const om_obj_type_t om_type_stringio;
extern const om_obj_type_t om_type_bytesio;
