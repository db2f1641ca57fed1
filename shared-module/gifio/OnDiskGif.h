// shared-module/gifio/OnDiskGif.h: gifio.OnDiskGif, an animated GIF decoded
// frame by frame from its file into one canvas Bitmap: RGB565 values, or
// colour indices with a 256-entry Palette.
//
// Invariants: `gif` (outside the scanned heap: it holds no object pointers
// but its user pointer, this object) exists exactly while the object is not
// deinitialised; `bitmap` has the canvas size.
#pragma once

#include "lib/gif/gif.h"
#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Palette.h"

struct gifio_ondiskgif_t {
    om_obj_base_t base;
    om_obj_t file;
    bool own_file;  // opened from a path here
    bool use_palette;
    bool palette_loaded;  // the current frame's colours are in `palette`
    gif_decoder_t *gif;
    displayio_bitmap_t *bitmap;
    displayio_palette_t *palette;  // null without use_palette
    uint32_t duration_ms;
    uint32_t frame_count;
    uint32_t min_delay_ms;
    uint32_t max_delay_ms;
};

// Opens the GIF in `file` and makes the canvas. GIF_TOO_WIDE and the other
// refusals leave the object deinitialised.
gif_result_t common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, om_obj_t file, bool own_file,
                                                  bool use_palette);
bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self);
// Frees the decoder; answers the file to close when it was opened here, else None.
om_obj_t common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self);
uint16_t common_hal_gifio_ondiskgif_get_width(gifio_ondiskgif_t *self);
uint16_t common_hal_gifio_ondiskgif_get_height(gifio_ondiskgif_t *self);
// Decodes the next frame into the bitmap and answers the delay before the one
// after it, in milliseconds; on a decoding error 0, and the bitmap is not
// marked changed.
uint32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self);
