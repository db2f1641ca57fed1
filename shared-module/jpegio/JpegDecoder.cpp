// shared-module/jpegio/JpegDecoder.cpp: the decoder's input from streams and
// buffers, and its output blocks clipped into a Bitmap.
#include "shared-module/jpegio/JpegDecoder.h"

#include <cstring>

#include "shared-module/displayio/file_io.h"

namespace {

// Connects a JPEG decoder to its source and to a destination bitmap through two callbacks that
// find their object in the decoder's device pointer. Opening a stream or buffer reads the headers
// at once; decode then pulls the picture data through `input` and receives blocks of pixels
// through `output`, which clips, filters and stores them. A decode uses up the source, so
// `prepared` records whether the headers were just read or the source must be rewound and read
// again. The clip and skip settings live in the object because the callbacks receive nothing else
// from the caller.
jpegio_jpegdecoder_obj_t *owner(jpeg_decoder_t *d) { return static_cast<jpegio_jpegdecoder_obj_t *>(d->device); }

// Hands out at most what is left: with 100 bytes and the position at 90, a request for 20 gets 10
// and the next one 0. A null `buf` means skip, which only moves the position.
size_t buffer_input(jpegio_jpegdecoder_obj_t *self, uint8_t *buf, size_t n) {
    size_t left = self->buf_len - self->buf_pos;
    size_t k = n < left ? n : left;
    if (buf != nullptr) {
        memcpy(buf, self->buf + self->buf_pos, k);
    }
    self->buf_pos += k;
    return k;
}

size_t stream_input(jpegio_jpegdecoder_obj_t *self, uint8_t *buf, size_t n) {
    if (buf != nullptr) {
        int32_t got = displayio_file_read(self->source, buf, n);
        // A read error looks like the end of the data to the decoder.
        return got < 0 ? 0 : static_cast<size_t>(got);
    }
    // Skipped data is read in pieces, since not every stream can seek.
    uint8_t scratch[512];
    size_t done = 0;
    while (done < n) {
        // Skipping 1200 bytes reads 512, 512 and then 176.
        size_t ask = n - done < sizeof(scratch) ? n - done : sizeof(scratch);
        int32_t got = displayio_file_read(self->source, scratch, ask);
        // On an end or an error the count so far is answered, which tells the decoder that the
        // skip fell short.
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t input(jpeg_decoder_t *d, uint8_t *buf, size_t n) {
    jpegio_jpegdecoder_obj_t *self = owner(d);
    return self->buf != nullptr ? buffer_input(self, buf, n) : stream_input(self, buf, n);
}

bool output(jpeg_decoder_t *d, const uint16_t *pixels, const jpeg_rect_t *rect) {
    jpegio_jpegdecoder_obj_t *self = owner(d);
    displayio_bitmap_t *bitmap = self->dest;
    // The right and bottom edges are inclusive, so columns 0 to 7 make a width of 8. This is also
    // the row length of `pixels`.
    int32_t w = rect->right - rect->left + 1;
    for (int32_t sy = rect->top; sy <= rect->bottom; sy++) {
        // Moves a picture row to its bitmap row: with y1 = 10 and dest_y = 5, row 12 lands on row
        // 7.
        int32_t dy = self->dest_y + sy - self->y1;
        if (sy < self->y1 || sy >= self->y2 || dy >= bitmap->height) {
            continue;
        }
        for (int32_t sx = rect->left; sx <= rect->right; sx++) {
            int32_t dx = self->dest_x + sx - self->x1;
            if (sx < self->x1 || sx >= self->x2 || dx >= bitmap->width) {
                continue;
            }
            // Indexed from the block's own corner, so clipped rows and columns do not shift the
            // pixels that follow.
            uint32_t pixel = pixels[(sy - rect->top) * w + (sx - rect->left)];
            if (!self->skip_source_index_none && pixel == self->skip_source_index) {
                continue;
            }
            // Looks at what the bitmap already holds; a pixel with the skip value is protected
            // from being overwritten.
            if (!self->skip_dest_index_none &&
                common_hal_displayio_bitmap_get_pixel(bitmap, static_cast<int16_t>(dx), static_cast<int16_t>(dy)) ==
                    self->skip_dest_index) {
                continue;
            }
            displayio_bitmap_write_pixel(bitmap, static_cast<int16_t>(dx), static_cast<int16_t>(dy), pixel);
        }
    }
    // Lets decoding go on even when the whole block was clipped away.
    return true;
}

jpeg_result_t prepare(jpegio_jpegdecoder_obj_t *self) {
    jpeg_result_t res = jpeg_prepare(&self->decoder, input, self->work, sizeof(self->work), self);
    // A failure also clears the flag, so the next decode starts again from a rewind.
    self->prepared = res == JPEG_OK;
    return res;
}

// Back to the start of the picture for another decode.
bool rewind(jpegio_jpegdecoder_obj_t *self) {
    if (self->buf != nullptr) {
        self->buf_pos = 0;
        return true;
    }
    int err = 0;
    return om_stream_seek(self->source, self->stream_start, 0, &err) == self->stream_start;
}

}  // namespace

void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_obj_t *self) {
    self->source = OM_NONE;
    self->buf = nullptr;
    self->prepared = false;
    self->own_file = false;
}

jpeg_result_t common_hal_jpegio_jpegdecoder_open_stream(jpegio_jpegdecoder_obj_t *self, om_obj_t stream,
                                                        bool own_file) {
    self->source = stream;
    self->own_file = own_file;
    int err = 0;
    // Seeking by 0 from the current position only asks where the stream stands, so a picture that
    // begins partway through it can be found again. `buf` must already be null here, since `input`
    // prefers a buffer when one is set.
    self->stream_start = om_stream_seek(stream, 0, 1, &err);  // -1 for a stream that cannot seek
    jpeg_result_t res = prepare(self);
    if (res != JPEG_OK) {
        self->source = OM_NONE;
        self->own_file = false;
    }
    return res;
}

jpeg_result_t common_hal_jpegio_jpegdecoder_open_buffer(jpegio_jpegdecoder_obj_t *self, om_obj_t obj,
                                                        const uint8_t *buf, size_t len) {
    self->source = obj;
    self->buf = buf;
    self->buf_len = len;
    self->buf_pos = 0;
    jpeg_result_t res = prepare(self);
    if (res != JPEG_OK) {
        self->source = OM_NONE;
        self->buf = nullptr;
    }
    return res;
}

void common_hal_jpegio_jpegdecoder_get_size(jpegio_jpegdecoder_obj_t *self, uint16_t *width, uint16_t *height) {
    // The decoder's fields may be left from an earlier picture, so they count only while a source
    // is held.
    bool open = self->source != OM_NONE;
    *width = open ? self->decoder.width : 0;
    *height = open ? self->decoder.height : 0;
}

jpeg_result_t common_hal_jpegio_jpegdecoder_decode(jpegio_jpegdecoder_obj_t *self, displayio_bitmap_t *bitmap,
                                                   const jpegio_decode_options_t *o) {
    if (self->source == OM_NONE) {
        return JPEG_PARAMETER;
    }
    // The first decode after an open skips this, because opening has already read the headers.
    // Later ones must go back to the start of the picture.
    if (!self->prepared) {
        if (!rewind(self)) {
            return JPEG_INPUT_ERROR;
        }
        jpeg_result_t res = prepare(self);
        if (res != JPEG_OK) {
            return res;
        }
    }
    self->dest = bitmap;
    self->dest_x = o->x;
    self->dest_y = o->y;
    self->x1 = o->x1;
    self->y1 = o->y1;
    self->x2 = o->x2;
    self->y2 = o->y2;
    self->skip_source_index = o->skip_source_index;
    self->skip_dest_index = o->skip_dest_index;
    self->skip_source_index_none = o->skip_source_index_none;
    self->skip_dest_index_none = o->skip_dest_index_none;
    self->prepared = false;  // the data is consumed from here on
    jpeg_result_t res = jpeg_decompress(&self->decoder, output, o->scale);
    displayio_area_t area = {};
    area.x1 = static_cast<int16_t>(o->x);
    area.y1 = static_cast<int16_t>(o->y);
    // Caps the far edge at what an int16_t holds: x = 32000 with a clip 1000 wide would give 33000
    // and becomes 32767.
    area.x2 = static_cast<int16_t>(o->x + (o->x2 - o->x1) > 32767 ? 32767 : o->x + (o->x2 - o->x1));
    area.y2 = static_cast<int16_t>(o->y + (o->y2 - o->y1) > 32767 ? 32767 : o->y + (o->y2 - o->y1));
    // Done whatever the result, because a decode that failed partway may already have stored
    // blocks.
    displayio_bitmap_set_dirty_area(bitmap, &area);
    self->dest = nullptr;
    return res;
}

// Leaves the closing to the caller. Clearing `buf` as well lets a stream be opened next.
om_obj_t common_hal_jpegio_jpegdecoder_release(jpegio_jpegdecoder_obj_t *self) {
    om_obj_t to_close = self->own_file ? self->source : OM_NONE;
    self->source = OM_NONE;
    self->buf = nullptr;
    self->own_file = false;
    self->prepared = false;
    return to_close;
}
