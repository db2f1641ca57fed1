// shared-bindings/zlib/__init__.h: the zlib module's implementation interface.
#pragma once

#include "py/obj.h"

// Inflates `len` bytes at `data`: raw DEFLATE for wbits below 0, zlib framing
// for 0 to 15, gzip framing from 16 on. The result is a new bytearray of
// exactly the inflated bytes; a malformed stream raises ValueError with the
// decompressor's (negative) status as its argument.
om_obj_t common_hal_zlib_decompress(const uint8_t *data, size_t len, om_int_t wbits);
