// ports/zephyr/common-hal/zephyr_display/Display.cpp: the board display over
// the RTOS display driver: the pixel format chosen from the controller's
// capabilities, the band rules of each format, the output step (monochrome
// inversion, luminance-alpha expansion) and the display's life across runs.
#include "ports/zephyr/common-hal/zephyr_display/Display.h"

#include <zephyr/sys/printk.h>

#include "ports/zephyr/port_errors.h"
#include "py/errno.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/display.h"
#include "supervisor/reload.h"
#include "supervisor/tick.h"

namespace {

// Formats in the order of preference.
constexpr display_pixel_format FORMAT_PREFERENCE[] = {
    PIXEL_FORMAT_RGB_565, PIXEL_FORMAT_RGB_888, PIXEL_FORMAT_ARGB_8888, PIXEL_FORMAT_RGB_565X,
    PIXEL_FORMAT_L_8,     PIXEL_FORMAT_AL_88,   PIXEL_FORMAT_MONO01,    PIXEL_FORMAT_MONO10,
};

// The colour settings handed to the display core. `colorspace_for` fills them by position, so the
// field order matters.
struct colorspace_choice_t {
    uint16_t depth;
    uint8_t bytes_per_cell;
    bool grayscale;
    bool pixels_in_byte_share_row;
    bool reverse_pixels_in_byte;
    bool reverse_bytes_in_word;
};

colorspace_choice_t colorspace_for(display_pixel_format format, uint32_t screen_info) {
    switch (format) {
    case PIXEL_FORMAT_RGB_888: return {24, 3, false, false, false, false};
    case PIXEL_FORMAT_MONO01:
    case PIXEL_FORMAT_MONO10:
        // With vertical tiling a byte holds 8 stacked pixels, so they do not share a row. The
        // controller's MSB-first flag reverses the pixel order within the byte.
        return {1, 1, true, (screen_info & SCREEN_INFO_MONO_VTILED) == 0, (screen_info & SCREEN_INFO_MONO_MSB_FIRST) != 0,
                false};
    case PIXEL_FORMAT_ARGB_8888: return {32, 4, false, false, false, false};
    case PIXEL_FORMAT_RGB_565X: return {16, 2, false, false, false, true};
    case PIXEL_FORMAT_L_8:
    // Luminance-alpha is rendered as plain 8-bit grey; `output_band` adds the alpha byte
    // afterwards.
    case PIXEL_FORMAT_AL_88: return {8, 1, true, false, false, false};
    // Covers RGB_565 as well as a current format that is not listed above.
    default: return {16, 2, false, false, false, false};
    }
}

bool column_packed(const zephyr_display_display_obj_t *self) {
    return self->core.colorspace.depth < 8 && !self->core.colorspace.pixels_in_byte_share_row;
}

// Works out how many pixels one band may hold and which row or pixel multiples it must keep, then
// leaves the splitting to the core.
displayio_band_plan_t plan_band(void *ctx, const displayio_area_t *area) {
    auto *self = static_cast<zephyr_display_display_obj_t *>(ctx);
    const displayio_display_core_t *core = &self->core;
    // Pixels per 32-bit word: 2 at 16 bits, 4 at 8 bits, 32 at 1 bit, and 1 at 24 bits because the
    // division truncates.
    uint32_t p = 32u / core->colorspace.depth;
    bool al88 = self->pixel_format == PIXEL_FORMAT_AL_88;
    // The capacity is 128 words' worth of pixels: 256 for RGB_565, 4096 for monochrome.
    // Luminance-alpha counts 2 per word, its size after expansion, not the 4 that its depth of 8
    // would give.
    uint32_t capacity = al88 ? 128u * 2 : 128u * p;
    // Luminance-alpha pixels double in place before they go out.
    uint32_t max_pixels = al88 ? DISPLAYIO_BAND_BUFFER_WORDS * 2 : displayio_display_core_buffer_pixels(core);
    uint32_t width = displayio_area_width(area);
    uint32_t height = displayio_area_height(area);
    if (column_packed(self)) {
        // Whole bytes of 8 stacked pixels: bands of multiples of 8 rows.
        bool one_band = width * height <= capacity && width * ((height + 7) / 8) <= 512;
        // Both tests matter, since a partly used byte row still costs whole bytes: 200 x 20 is
        // 4000 pixels, within 4096, but needs 200 * 3 = 600 bytes and so is not sent as one band.
        // 128 x 32 is exactly 4096 pixels and 512 bytes, and is.
        return displayio_display_core_plan_bands(core, area, one_band ? UINT32_MAX : capacity, 8, 1, max_pixels);
    }
    // Formats below 8 bits keep to whole bytes along the row, 8 pixels at depth 1; for the others
    // the multiple is 1.
    return displayio_display_core_plan_bands(core, area, capacity, 1, 8u / (core->colorspace.depth < 8 ? core->colorspace.depth : 8), max_pixels);
}

// Converts the rendered band in place to what the controller expects and writes it out; false
// means that the driver reported an error.
bool output_band(void *ctx, const displayio_area_t *band, uint32_t *buffer, uint32_t pixels) {
    auto *self = static_cast<zephyr_display_display_obj_t *>(ctx);
    auto *bytes = reinterpret_cast<uint8_t *>(buffer);
    uint32_t size;
    switch (self->pixel_format) {
    case PIXEL_FORMAT_MONO10:
        // Rounded up to whole bytes: 20 pixels take 3. MONO10 is the inverse of MONO01, so both
        // share one rendering and only this one flips the bits.
        size = (pixels + 7) / 8;
        for (uint32_t i = 0; i < size; i++) {
            bytes[i] = static_cast<uint8_t>(~bytes[i]);
        }
        break;
    case PIXEL_FORMAT_MONO01:
        size = (pixels + 7) / 8;
        break;
    case PIXEL_FORMAT_AL_88:
        // Runs from the last pixel down, because pixel i moves to bytes 2i and 2i + 1. Going
        // upwards, the alpha of pixel 0 would overwrite pixel 1 before it was read.
        for (uint32_t i = pixels; i-- > 0;) {
            bytes[2 * i] = bytes[i];
            bytes[2 * i + 1] = 0xFF;
        }
        size = 2 * pixels;
        break;
    default:
        size = pixels * self->core.colorspace.depth / 8;
        break;
    }
    // The pitch equals the width: rows follow each other in the buffer without a gap.
    display_buffer_descriptor desc = {size, displayio_area_width(band), displayio_area_height(band),
                                      displayio_area_width(band), false};
    return display_write(self->device, static_cast<uint16_t>(band->x1), static_cast<uint16_t>(band->y1), &desc,
                         buffer) >= 0;
}

void refresh_now(zephyr_display_display_obj_t *self) {
    displayio_display_core_refresh(&self->core, plan_band, output_band, self);
}

// On the main thread, one frame after the last: the check
// displayio_background would make at a tick.
void frame_due(void *data) {
    auto *self = static_cast<zephyr_display_display_obj_t *>(data);
    // A callback queued before a release or before auto-refresh went off may still run; the type
    // and flag checks make it do nothing. Frames are also skipped while an exception or a reload
    // is pending.
    if (self->base.type == &zephyr_display_display_type && self->auto_refresh &&
        OM_STATE_THREAD(om_pending_exception) == OM_NO_OBJ && !autoreload_pending()) {
        zephyr_display_display_background(self);
    }
}

// Interrupt context: only queues.
void frame_timer_expired(k_timer *timer) {
    auto *self = static_cast<zephyr_display_display_obj_t *>(timer->user_data);
    background_callback_add(&self->frame_callback, frame_due, self);
}

bool device_usable(const device *dev) { return dev != nullptr && device_is_ready(dev); }

}  // namespace

void common_hal_zephyr_display_display_construct_from_device(zephyr_display_display_obj_t *self,
                                                             const device *device, uint16_t rotation,
                                                             bool auto_refresh) {
    // Cleared so that the `set_auto_refresh` call at the end sees a change and starts the timer,
    // instead of returning early on a leftover value.
    self->auto_refresh = false;
    if (!device_usable(device)) {
        printk("zephyr_display: display device missing or not ready\n");
        raise_zephyr_error(-OM_ENODEV);
    }
    self->device = device;
    display_get_capabilities(device, &self->capabilities);
    // Stays as the choice when the controller supports none of the preferred formats.
    display_pixel_format chosen = self->capabilities.current_pixel_format;
    for (display_pixel_format f : FORMAT_PREFERENCE) {
        // The supported formats are a bit mask and the first match wins: a controller with both
        // L_8 and RGB_888 gets RGB_888.
        if (self->capabilities.supported_pixel_formats & f) {
            chosen = f;
            break;
        }
    }
    if (chosen != self->capabilities.current_pixel_format) {
        display_set_pixel_format(device, chosen);
        display_get_capabilities(device, &self->capabilities);
    }
    // Taken from what the driver reports after the change, not from `chosen`, so a refused change
    // still leaves rendering and controller in the same format.
    self->pixel_format = self->capabilities.current_pixel_format;
    colorspace_choice_t cs = colorspace_for(self->pixel_format, self->capabilities.screen_info);
    displayio_display_core_construct(&self->core, self->capabilities.x_resolution, self->capabilities.y_resolution,
                                     0, cs.depth, cs.grayscale, cs.pixels_in_byte_share_row, cs.bytes_per_cell,
                                     cs.reverse_pixels_in_byte, cs.reverse_bytes_in_word);
    self->native_frames_per_second = 60;
    // 1000 / 60 truncated to whole milliseconds.
    self->native_ms_per_frame = 16;
    self->last_refresh_call = 0;
    self->first_manual_refresh = !auto_refresh;
    if (rotation != 0) {
        common_hal_zephyr_display_display_set_rotation(self, rotation);
    }
    display_blanking_off(device);
    displayio_display_core_set_root_group(&self->core, om_obj_from_ptr(&tavelo_splash));
    // Comes last because it may start the timer, and the frames that follow need the core and its
    // root group set up.
    common_hal_zephyr_display_display_set_auto_refresh(self, auto_refresh);
}

bool common_hal_zephyr_display_display_refresh(zephyr_display_display_obj_t *self, uint32_t target_ms_per_frame,
                                               uint32_t maximum_ms_per_real_frame) {
    // The core's check decides whether this call may draw, and gets pointers to the call time and
    // first-refresh flag so that it can update them.
    if (!displayio_manual_refresh_allowed(&self->core, &self->last_refresh_call, &self->first_manual_refresh,
                                          self->auto_refresh, target_ms_per_frame, maximum_ms_per_real_frame)) {
        return false;
    }
    refresh_now(self);
    return true;
}

bool common_hal_zephyr_display_display_get_auto_refresh(zephyr_display_display_obj_t *self) {
    return self->auto_refresh;
}

void common_hal_zephyr_display_display_set_auto_refresh(zephyr_display_display_obj_t *self, bool auto_refresh) {
    // Without this return, a repeated "on" would initialise a running timer again, and an "off"
    // could stop one that was never initialised.
    if (auto_refresh == self->auto_refresh) {
        return;
    }
    self->auto_refresh = auto_refresh;
    if (auto_refresh) {
        k_timer_init(&self->frame_timer, frame_timer_expired, nullptr);
        // Set after `k_timer_init`, which clears the field.
        self->frame_timer.user_data = self;
        // The period is 16 + 1 = 17 ms because the background check wants strictly more than 16 ms
        // since the last refresh; a 16 ms timer could find exactly 16 and miss its frame.
        k_timer_start(&self->frame_timer, K_MSEC(self->native_ms_per_frame + 1), K_MSEC(self->native_ms_per_frame + 1));
    } else {
        k_timer_stop(&self->frame_timer);
    }
}

uint16_t common_hal_zephyr_display_display_get_width(zephyr_display_display_obj_t *self) {
    return displayio_display_core_get_width(&self->core);
}

uint16_t common_hal_zephyr_display_display_get_height(zephyr_display_display_obj_t *self) {
    return displayio_display_core_get_height(&self->core);
}

uint16_t common_hal_zephyr_display_display_get_rotation(zephyr_display_display_obj_t *self) {
    return self->core.rotation;
}

void common_hal_zephyr_display_display_set_rotation(zephyr_display_display_obj_t *self, int rotation) {
    // The last argument is true only for the display in the first slot.
    displayio_display_core_change_rotation(&self->core, rotation, &displays[0].zephyr_display == self);
}

om_obj_t common_hal_zephyr_display_display_get_root_group(zephyr_display_display_obj_t *self) {
    return self->core.current_group == OM_NO_OBJ ? OM_NONE : self->core.current_group;
}

bool common_hal_zephyr_display_display_set_root_group(zephyr_display_display_obj_t *self, om_obj_t root_group) {
    return displayio_display_core_set_root_group(&self->core, root_group);
}

void zephyr_display_display_background(zephyr_display_display_obj_t *self) {
    if (self->auto_refresh && supervisor_ticks_ms64() - self->core.last_refresh > self->native_ms_per_frame) {
        refresh_now(self);
    }
}

void release_zephyr_display(zephyr_display_display_obj_t *self) {
    // The timer stops before the core is released, so no new frame is queued for a display that is
    // going away.
    common_hal_zephyr_display_display_set_auto_refresh(self, false);
    release_display_core(&self->core);
    self->device = nullptr;
    // The slot now reads as None, and `frame_due` no longer takes it for a display.
    self->base.type = &om_type_NoneType;
}

void zephyr_display_display_reset(zephyr_display_display_obj_t *self) {
    // Also true of a display already released, whose device is null.
    if (!device_usable(self->device)) {
        release_zephyr_display(self);
        return;
    }
    // Auto-refresh comes back on even if the last program turned it off; the splash then replaces
    // that program's group, and the full refresh repaints the whole screen.
    common_hal_zephyr_display_display_set_auto_refresh(self, true);
    displayio_display_core_force_root_group(&self->core, om_obj_from_ptr(&tavelo_splash));
    self->core.full_refresh = true;
}

void zephyr_display_display_collect_ptrs(zephyr_display_display_obj_t *self) {
    displayio_display_core_collect_ptrs(&self->core);
}

void zephyr_display_board_init() {
    primary_display_t *slot = allocate_display();
    if (slot == nullptr) {
        return;
    }
    const device *dev = device_get_binding(DT_NODE_FULL_NAME(DT_CHOSEN(zephyr_display)));
    if (!device_usable(dev)) {
        // The slot stays free: board.DISPLAY prints as None.
        printk("zephyr_display: no display device\n");
        return;
    }
    zephyr_display_display_obj_t *self = &slot->zephyr_display;
    // Set only once the device has proved usable, and before construction starts the timer, since
    // `frame_due` checks the type.
    self->base.type = &zephyr_display_display_type;
    common_hal_zephyr_display_display_construct_from_device(self, dev, 0, true);
}
