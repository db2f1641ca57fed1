// shared-module/gifio/GifWriter.h: gifio.GifWriter, which writes animated
// GIF files from RGB565 or L8 pixels without compressing them: every 126
// pixels a clear code restarts the LZW table, so every code stays 8 bits wide
// and a frame is one pass over its pixels.
//
// Invariants: `data` (port heap) holds `size` bytes, enough for the largest
// step (the header and colour table, or one frame with its extension and
// descriptor) since it is emptied at the end of every step; `cur` <= `size`.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/colorspace.h"

struct gifio_gifwriter_t {
    om_obj_base_t base;
    om_obj_t file;          // a binary stream, None once deinitialised
    uint16_t width;
    uint16_t height;
    displayio_colorspace_t colorspace;
    bool dither;
    bool byteswap;          // the _SWAPPED colour spaces
    bool own_file;          // opened from a path here: closed by deinit
    int error;              // errno of the last failed write, 0 for none
    uint8_t *data;
    size_t size;
    size_t cur;
};

// Whether a colour space can be written.
bool common_hal_gifio_gifwriter_colorspace_supported(displayio_colorspace_t colorspace);
// Writes the header, the colour table and (with loop) the repeat extension.
// Answers 0, or the errno of a failed write.
int common_hal_gifio_gifwriter_construct(gifio_gifwriter_t *self, om_obj_t file, uint16_t width, uint16_t height,
                                         displayio_colorspace_t colorspace, bool loop, bool dither, bool own_file);
bool common_hal_gifio_gifwriter_deinited(gifio_gifwriter_t *self);
// The bytes of pixels a frame needs.
size_t common_hal_gifio_gifwriter_frame_bytes(gifio_gifwriter_t *self);
// Appends one frame from `pixels` (at least frame_bytes long, checked by the
// caller) or, when `bitmap` is given, from its values. Answers 0 or an errno.
int common_hal_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const uint8_t *pixels, displayio_bitmap_t *bitmap,
                                         uint16_t delay_cs);
// Writes the trailer and closes or flushes the stream. Answers 0 or an errno.
int common_hal_gifio_gifwriter_deinit(gifio_gifwriter_t *self);
// Frees the buffer of a writer that is collected without deinit.
void common_hal_gifio_gifwriter_release(gifio_gifwriter_t *self);
