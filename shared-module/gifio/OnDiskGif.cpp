// shared-module/gifio/OnDiskGif.cpp: the decoder's file callbacks and the
// drawing of its lines into the canvas.
#include "shared-module/gifio/OnDiskGif.h"

#include "py/misc.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/file_io.h"

namespace {

// Feeds a GIF decoder from a stream object and paints the lines it produces into one canvas bitmap
// that persists from frame to frame. Construction opens the decoder with the read and seek
// callbacks and passes this object as their user pointer. Playing a frame then hands decoded lines
// to draw_line, which stores colour indices when there is a palette and RGB565 values when there
// is none. Playing needs a construct that answered GIF_OK and no deinit since, because deinit
// frees the decoder.
int32_t file_read(void *user, uint8_t *buf, int32_t n) {
    auto *self = static_cast<gifio_ondiskgif_t *>(user);
    return displayio_file_read(self->file, buf, static_cast<size_t>(n));
}

bool file_seek(void *user, uint32_t position) {
    return displayio_file_seek(static_cast<gifio_ondiskgif_t *>(user)->file, position);
}

// Keeps the top 5, 6 and 5 bits of red, green and blue. For example 255, 128, 0 gives 31, 32, 0,
// packed as 0xFC00.
uint16_t rgb565(const uint8_t *rgb) {
    return static_cast<uint16_t>((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | (rgb[2] >> 3));
}

void load_palette(gifio_ondiskgif_t *self, const gif_line_t *line) {
    for (uint32_t i = 0; i < 256; i++) {
        const uint8_t *rgb = line->palette + 3 * i;
        uint32_t color = static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
        common_hal_displayio_palette_set_color(self->palette, i, color);
        // Undoes the transparent mark that an earlier frame may have left on this entry.
        common_hal_displayio_palette_make_opaque(self->palette, i);
    }
    // Comes after the loop, which would otherwise make the entry opaque again.
    if (line->has_transparent) {
        common_hal_displayio_palette_make_transparent(self->palette, line->transparent);
    }
}

void draw_line(void *user, const gif_line_t *line) {
    auto *self = static_cast<gifio_ondiskgif_t *>(user);
    // next_frame clears the flag, so the colours are loaded once per frame, from the first line it
    // delivers.
    if (self->palette != nullptr && !self->palette_loaded) {
        load_palette(self, line);
        self->palette_loaded = true;
    }
    for (uint32_t i = 0; i < line->width; i++) {
        uint8_t index = line->pixels[i];
        // A transparent pixel is not written, so what earlier frames drew there stays visible.
        if (line->has_transparent && index == line->transparent) {
            continue;
        }
        uint32_t value = self->palette != nullptr ? index : rgb565(line->palette + 3 * index);
        displayio_bitmap_write_pixel(self->bitmap, static_cast<int16_t>(line->x + i), static_cast<int16_t>(line->y),
                                     value);
    }
}

}  // namespace

gif_result_t common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, om_obj_t file, bool own_file,
                                                  bool use_palette) {
    self->file = file;
    self->own_file = own_file;
    self->use_palette = use_palette;
    int32_t size = displayio_file_size(file);
    if (size < 0) {
        return GIF_READ_ERROR;
    }
    self->gif = static_cast<gif_decoder_t *>(m_malloc_without_collect(sizeof(gif_decoder_t)));
    gif_result_t res = gif_open(self->gif, file_read, file_seek, static_cast<uint32_t>(size), self);
    gif_info_t info = {};
    if (res == GIF_OK) {
        res = gif_get_info(self->gif, &info);
    }
    // Covers a failure of either call above. Clearing `gif` after freeing it makes the object
    // count as deinitialised.
    if (res != GIF_OK) {
        m_free(self->gif);
        self->gif = nullptr;
        return res;
    }
    self->frame_count = info.frame_count;
    self->duration_ms = info.duration_ms;
    self->min_delay_ms = info.min_delay_ms;
    self->max_delay_ms = info.max_delay_ms;
    self->bitmap = om_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    // 8 bits hold an index from 0 to 255; 16 bits hold an RGB565 value.
    common_hal_displayio_bitmap_construct(self->bitmap, self->gif->canvas_width, self->gif->canvas_height,
                                          use_palette ? 8 : 16);
    self->palette = nullptr;
    if (use_palette) {
        self->palette = om_obj_malloc<displayio_palette_t>(&displayio_palette_type);
        common_hal_displayio_palette_construct(self->palette, 256, false);
    }
    return GIF_OK;
}

bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self) { return self->gif == nullptr; }

// Hands the file back to the caller instead of closing it. A second call answers None, since
// ownership and file are both cleared. The bitmap is kept, so width and height can still be read.
om_obj_t common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self) {
    if (self->gif != nullptr) {
        m_free(self->gif);
        self->gif = nullptr;
    }
    om_obj_t to_close = self->own_file ? self->file : OM_NONE;
    self->own_file = false;
    self->file = OM_NONE;
    return to_close;
}

uint16_t common_hal_gifio_ondiskgif_get_width(gifio_ondiskgif_t *self) { return self->bitmap->width; }
uint16_t common_hal_gifio_ondiskgif_get_height(gifio_ondiskgif_t *self) { return self->bitmap->height; }

uint32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self) {
    self->palette_loaded = false;
    uint32_t delay = 0;
    // Lines drawn before a decoding error stay in the canvas.
    if (gif_play_frame(self->gif, draw_line, &delay) != GIF_OK) {
        return 0;
    }
    // Marks the whole canvas, whatever part of it the frame covered.
    displayio_area_t all = {0, 0, static_cast<int16_t>(self->bitmap->width), static_cast<int16_t>(self->bitmap->height),
                            nullptr};
    displayio_bitmap_set_dirty_area(self->bitmap, &all);
    return delay;
}
