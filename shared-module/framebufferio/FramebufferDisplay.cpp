// shared-module/framebufferio/FramebufferDisplay.cpp: rendering into a frame
// buffer through the framebuffer protocol: bands copied row by row into the
// buffer, and the set of rows written handed to the buffer's owner.
#include "shared-module/framebufferio/FramebufferDisplay.h"

#include <cstring>

#include "py/gc.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/display.h"
#include "supervisor/tick.h"

namespace {

// Draws a display's content into memory that another object owns. Construction reads the geometry
// from the owner's protocol table and checks that its buffer is long enough. A manual refresh, or
// the background call while auto refresh is on, then leads to refresh_now, which fetches the
// buffer again and lets the display core call plan_band and copy_band with a shared context.
// copy_band marks the rows it writes in a bitmap, which swapbuffers receives at the end. The
// constant sizes that bitmap: 4096 bytes hold one bit for each row from 0 to 32767.
constexpr size_t MAX_DIRTY_ROW_BYTES = (32767 + 7) / 8;

// Calls an optional protocol operation, or answers the fallback when its pointer is null.
template <typename T> T ask(om_obj_t fb, T (*op)(om_obj_t), T fallback) { return op != nullptr ? op(fb) : fallback; }

struct refresh_ctx_t {
    framebufferio_framebufferdisplay_obj_t *self;
    uint8_t *dirty_rows;
};

displayio_band_plan_t plan_band(void *ctx, const displayio_area_t *area) {
    framebufferio_framebufferdisplay_obj_t *self = static_cast<refresh_ctx_t *>(ctx)->self;
    const _displayio_colorspace_t &cs = self->core.colorspace;
    // Pixels in a 32-bit word: 2 at depth 16, 32 at depth 1. The plan asks for 128 words, so 256
    // pixels (512 bytes) at depth 16.
    uint32_t p = 32u / cs.depth;
    uint32_t per_byte = cs.depth < 8 ? 8u / cs.depth : 1;
    // Below 8 bits a byte holds several pixels, either along a row or down a column. per_byte goes
    // into the first of the two arguments below for columns and into the second for rows; from
    // depth 8 up both are 1.
    bool packed_columns = cs.depth < 8 && !cs.pixels_in_byte_share_row;
    return displayio_display_core_plan_bands(&self->core, area, 128u * (p > 0 ? p : 1), packed_columns ? per_byte : 1,
                                             packed_columns ? 1 : per_byte,
                                             displayio_display_core_buffer_pixels(&self->core));
}

bool copy_band(void *ctx, const displayio_area_t *band, uint32_t *buffer, uint32_t) {
    auto *rc = static_cast<refresh_ctx_t *>(ctx);
    framebufferio_framebufferdisplay_obj_t *self = rc->self;
    uint32_t depth = self->core.colorspace.depth;
    // Band rows are packed without padding, so this is also the step through the source: 100
    // pixels at depth 16 take 200 bytes.
    size_t row_bytes = static_cast<size_t>(displayio_area_width(band)) * depth / 8;
    auto *src = reinterpret_cast<const uint8_t *>(buffer);
    auto *dst_base = static_cast<uint8_t *>(self->bufinfo.buf);
    // src advances in the loop header so that a row skipped by `continue` still uses up its source
    // bytes and later rows stay aligned.
    for (int32_t y = band->y1; y < band->y2; y++, src += row_bytes) {
        // With offset 0, stride 640 and depth 16, a band starting at x 10 puts row 3 at 3 * 640 +
        // 20 = 1940.
        size_t at = self->first_pixel_offset + static_cast<size_t>(y) * self->row_stride +
                    static_cast<size_t>(band->x1) * depth / 8;
        // Rows beyond the native height or the buffer are never written,
        // whatever the rotation made of the areas.
        if (y >= self->core.area.y2 || at + row_bytes > self->bufinfo.len) {
            continue;
        }
        memcpy(dst_base + at, src, row_bytes);
        // Row 10 sets bit 2 of byte 1. The height check above also keeps this index within the
        // bytes refresh_now cleared.
        rc->dirty_rows[y / 8] |= static_cast<uint8_t>(1u << (y % 8));
    }
    return true;
}

void refresh_now(framebufferio_framebufferdisplay_obj_t *self) {
    // Asked again at each refresh because the owner may have no buffer at the moment, or a
    // different one; copy_band relies on this fresh pointer and length.
    self->framebuffer_protocol->get_bufinfo(self->framebuffer, &self->bufinfo);
    // The second test keeps a call made during a running refresh from starting another one on the
    // same core.
    if (self->bufinfo.buf == nullptr || self->core.refresh_in_progress) {
        return;
    }
    uint8_t dirty_rows[MAX_DIRTY_ROW_BYTES];
    // Only the bytes that cover the native height are cleared, 30 for 240 rows; the rest of the
    // array stays uninitialised and must not be read.
    size_t dirty_bytes = (static_cast<size_t>(self->core.area.y2) + 7) / 8;
    memset(dirty_rows, 0, dirty_bytes);
    refresh_ctx_t ctx = {self, dirty_rows};
    displayio_display_core_refresh(&self->core, plan_band, copy_band, &ctx);
    // Called even when no row was written, with an all-zero bitmap. The bitmap lives on this stack
    // frame, so the owner may use it only during the call.
    if (self->framebuffer_protocol->swapbuffers != nullptr) {
        self->framebuffer_protocol->swapbuffers(self->framebuffer, dirty_rows);
    }
}

}  // namespace

void common_hal_framebufferio_framebufferdisplay_construct(framebufferio_framebufferdisplay_obj_t *self,
                                                           om_obj_t framebuffer, uint16_t rotation,
                                                           bool auto_refresh) {
    self->framebuffer = framebuffer;
    // Raises when the object lacks the protocol, so the calls below can rely on the table.
    const auto *proto = static_cast<const framebuffer_p_t *>(
        om_proto_get_or_throw(OM_QSTR_protocol_framebuffer, framebuffer));
    self->framebuffer_protocol = proto;
    int depth = ask(framebuffer, proto->get_color_depth, 16);
    int width = proto->get_width(framebuffer);
    int height = proto->get_height(framebuffer);
    bool grayscale = ask(framebuffer, proto->get_grayscale, depth < 8);
    bool share_row = ask(framebuffer, proto->get_pixels_in_byte_share_row, false);
    int bytes_per_cell = ask(framebuffer, proto->get_bytes_per_cell, 2);
    bool reverse_pixels = ask(framebuffer, proto->get_reverse_pixels_in_byte, false);
    bool reverse_bytes = ask(framebuffer, proto->get_reverse_pixels_in_word, false);
    // Must be false before set_auto_refresh runs at the end: that function compares with the old
    // value and would otherwise skip enabling the tick.
    self->auto_refresh = false;
    displayio_display_core_construct(&self->core, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                                     static_cast<uint16_t>(depth), grayscale, share_row,
                                     static_cast<uint8_t>(bytes_per_cell), reverse_pixels, reverse_bytes);
    self->first_pixel_offset = static_cast<uint16_t>(ask(framebuffer, proto->get_first_pixel_offset, 0));
    int stride = ask(framebuffer, proto->get_row_stride, 0);
    // A stride of 0 means rows without padding: 320 pixels at depth 16 give 640 bytes.
    self->row_stride = static_cast<uint16_t>(stride != 0 ? stride : width * depth / 8);
    proto->get_bufinfo(framebuffer, &self->bufinfo);
    // The last row needs only its pixels, not a full stride. For 320x240 at depth 16 with stride
    // 656 that is 656 * 239 + 640 = 157424 bytes.
    size_t needed = self->first_pixel_offset + static_cast<size_t>(self->row_stride) * (height - 1) +
                    static_cast<size_t>(width) * depth / 8;
    if (self->bufinfo.len < needed) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q length must be >= %d"), OM_QSTR_framebuffer,
                                 static_cast<int>(needed));
    }
    self->first_manual_refresh = !auto_refresh;
    self->last_refresh_call = 0;
    int fps = ask(framebuffer, proto->get_native_frames_per_second, 60);
    // Zero or a negative rate falls back to 60, which keeps the division below from dividing by
    // zero; 60 gives 1000 / 60 = 16 ms.
    self->native_frames_per_second = static_cast<uint16_t>(fps > 0 ? fps : 60);
    self->native_ms_per_frame = static_cast<uint16_t>(1000 / self->native_frames_per_second);
    // The core was constructed with rotation 0, so only another value needs a change.
    if (rotation != 0) {
        common_hal_framebufferio_framebufferdisplay_set_rotation(self, rotation);
    }
    displayio_display_core_set_root_group(&self->core, om_obj_from_ptr(&tavelo_splash));
    // Comes last, so background refreshes start only once geometry, timing and root group are set.
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, auto_refresh);
}

bool common_hal_framebufferio_framebufferdisplay_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                         uint32_t target_ms_per_frame,
                                                         uint32_t maximum_ms_per_real_frame) {
    if (!displayio_manual_refresh_allowed(&self->core, &self->last_refresh_call, &self->first_manual_refresh,
                                          self->auto_refresh, target_ms_per_frame, maximum_ms_per_real_frame)) {
        return false;
    }
    // True means that the frame-rate rule let the call through; refresh_now still draws nothing
    // while the owner has no buffer.
    refresh_now(self);
    return true;
}

bool common_hal_framebufferio_framebufferdisplay_get_auto_refresh(framebufferio_framebufferdisplay_obj_t *self) {
    return self->auto_refresh;
}

void common_hal_framebufferio_framebufferdisplay_set_auto_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                                  bool auto_refresh) {
    // Returning on an unchanged value pairs each tick enable with one disable, however often the
    // setter is called.
    if (auto_refresh == self->auto_refresh) {
        return;
    }
    self->auto_refresh = auto_refresh;
    if (auto_refresh) {
        supervisor_enable_tick();
    } else {
        supervisor_disable_tick();
    }
}

uint16_t common_hal_framebufferio_framebufferdisplay_get_width(framebufferio_framebufferdisplay_obj_t *self) {
    return displayio_display_core_get_width(&self->core);
}

uint16_t common_hal_framebufferio_framebufferdisplay_get_height(framebufferio_framebufferdisplay_obj_t *self) {
    return displayio_display_core_get_height(&self->core);
}

uint16_t common_hal_framebufferio_framebufferdisplay_get_rotation(framebufferio_framebufferdisplay_obj_t *self) {
    return self->core.rotation;
}

void common_hal_framebufferio_framebufferdisplay_set_rotation(framebufferio_framebufferdisplay_obj_t *self,
                                                              int rotation) {
    // The last argument tells the core whether this object sits in the first display slot.
    displayio_display_core_change_rotation(&self->core, rotation, &displays[0].framebuffer_display == self);
}

bool common_hal_framebufferio_framebufferdisplay_get_brightness(framebufferio_framebufferdisplay_obj_t *self,
                                                                om_float_t *value) {
    if (self->framebuffer_protocol->get_brightness == nullptr) {
        return false;
    }
    *value = self->framebuffer_protocol->get_brightness(self->framebuffer);
    return true;
}

bool common_hal_framebufferio_framebufferdisplay_set_brightness(framebufferio_framebufferdisplay_obj_t *self,
                                                                om_float_t value) {
    if (self->framebuffer_protocol->set_brightness == nullptr) {
        return false;
    }
    return self->framebuffer_protocol->set_brightness(self->framebuffer, value);
}

om_obj_t common_hal_framebufferio_framebufferdisplay_get_root_group(framebufferio_framebufferdisplay_obj_t *self) {
    // An unset group is a null object internally and must reach callers as None.
    return self->core.current_group == OM_NO_OBJ ? OM_NONE : self->core.current_group;
}

bool common_hal_framebufferio_framebufferdisplay_set_root_group(framebufferio_framebufferdisplay_obj_t *self,
                                                                om_obj_t root_group) {
    return displayio_display_core_set_root_group(&self->core, root_group);
}

om_obj_t common_hal_framebufferio_framebufferdisplay_get_framebuffer(framebufferio_framebufferdisplay_obj_t *self) {
    return self->framebuffer;
}

void framebufferio_framebufferdisplay_background(framebufferio_framebufferdisplay_obj_t *self) {
    // The comparison is strict: at 16 ms per frame a refresh starts once at least 17 ms have
    // passed.
    if (self->auto_refresh && supervisor_ticks_ms64() - self->core.last_refresh > self->native_ms_per_frame) {
        refresh_now(self);
    }
}

void release_framebufferdisplay(framebufferio_framebufferdisplay_obj_t *self) {
    // Turning auto refresh off first gives back the tick and stops background refreshes before the
    // core and framebuffer go away.
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, false);
    release_display_core(&self->core);
    if (self->framebuffer_protocol != nullptr && self->framebuffer_protocol->deinit != nullptr) {
        self->framebuffer_protocol->deinit(self->framebuffer);
    }
    // Set last: the None type marks this object as released.
    self->base.type = &om_type_NoneType;
}

void framebufferio_framebufferdisplay_reset(framebufferio_framebufferdisplay_obj_t *self) {
    // A framebuffer whose type has become None is no longer usable, so the display is released
    // instead of being reset.
    if (om_obj_get_type(self->framebuffer) == &om_type_NoneType) {
        release_framebufferdisplay(self);
        return;
    }
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, true);
    displayio_display_core_force_root_group(&self->core, om_obj_from_ptr(&tavelo_splash));
    // Makes the next refresh repaint the whole area instead of only what changed.
    self->core.full_refresh = true;
}

void framebufferio_framebufferdisplay_collect_ptrs(framebufferio_framebufferdisplay_obj_t *self) {
    // Keeps the framebuffer object alive through a collection; bufinfo.buf is not marked here, so
    // its memory depends on that owner.
    gc_collect_ptr(self->framebuffer);
    displayio_display_core_collect_ptrs(&self->core);
}
