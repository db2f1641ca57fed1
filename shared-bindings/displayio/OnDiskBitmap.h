// shared-bindings/displayio/OnDiskBitmap.h: the OnDiskBitmap type, and the
// helpers that let a tile grid take either kind of bitmap.
#pragma once

#include "py/obj.h"

extern const om_obj_type_t displayio_ondiskbitmap_type;

// The native Bitmap or OnDiskBitmap in `obj` (itself or a subclass
// instance's native part) with its size; null when it is neither.
om_obj_t displayio_bitmap_source(om_obj_t obj, uint16_t *width, uint16_t *height);
// The value at (x, y) of a native Bitmap or OnDiskBitmap; 0 outside it.
uint32_t displayio_bitmap_source_pixel(om_obj_t source, int16_t x, int16_t y);
