// shared-module/jpegio/JpegDecoder.h: jpegio.JpegDecoder, which reads a JPEG
// picture from a stream or a buffer and decodes it, whole or scaled down,
// into a Bitmap of RGB565 values.
//
// Invariants: `decoder` points into `work` and at this object as its device;
// `source` keeps the stream or buffer object alive while the decoder may read
// it; `buf` is set exactly when the source is a buffer.
#pragma once

#include "lib/tjpgd/tjpgd.h"
#include "py/obj.h"
#include "py/stream.h"
#include "shared-module/displayio/Bitmap.h"

struct jpegio_jpegdecoder_obj_t {
    om_obj_base_t base;
    jpeg_decoder_t decoder;
    uint8_t work[JPEG_WORK_AREA_SIZE];
    om_obj_t source;        // the stream or buffer, None when nothing is open
    bool own_file;          // the stream was opened from a path here
    bool prepared;          // headers read; the data is next in the source
    const uint8_t *buf;     // a buffer source: its bytes, length and read position
    size_t buf_len;
    size_t buf_pos;
    om_off_t stream_start;  // a stream source: where the picture starts
    // During a decode: the destination, the position of the clip rectangle's
    // corner in it, the clip rectangle in the scaled picture, the skip values.
    displayio_bitmap_t *dest;
    int32_t dest_x;
    int32_t dest_y;
    int32_t x1, y1, x2, y2;
    uint32_t skip_source_index;
    uint32_t skip_dest_index;
    bool skip_source_index_none;
    bool skip_dest_index_none;
};

// Decode options that come from the Python call.
struct jpegio_decode_options_t {
    uint8_t scale;
    int32_t x, y;            // destination of the clip rectangle's corner
    int32_t x1, y1, x2, y2;  // clip rectangle in the scaled picture
    uint32_t skip_source_index;
    uint32_t skip_dest_index;
    bool skip_source_index_none;
    bool skip_dest_index_none;
};

void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_obj_t *self);
// Reads the headers from a stream (own_file: opened by the decoder) or from a
// buffer object's bytes; any earlier source has been released. On a failure
// the source is let go (a file opened from a path is closed by the caller).
jpeg_result_t common_hal_jpegio_jpegdecoder_open_stream(jpegio_jpegdecoder_obj_t *self, om_obj_t stream,
                                                        bool own_file);
jpeg_result_t common_hal_jpegio_jpegdecoder_open_buffer(jpegio_jpegdecoder_obj_t *self, om_obj_t obj,
                                                        const uint8_t *buf, size_t len);
// The size of the opened picture (0, 0 when none is open).
void common_hal_jpegio_jpegdecoder_get_size(jpegio_jpegdecoder_obj_t *self, uint16_t *width, uint16_t *height);
// Decodes the opened picture into `bitmap`; a second decode reads the picture
// again from its start. The caller has checked the options.
jpeg_result_t common_hal_jpegio_jpegdecoder_decode(jpegio_jpegdecoder_obj_t *self, displayio_bitmap_t *bitmap,
                                                   const jpegio_decode_options_t *options);
// Lets go of the source; answers the stream to close when the decoder opened
// it, else None.
om_obj_t common_hal_jpegio_jpegdecoder_release(jpegio_jpegdecoder_obj_t *self);
