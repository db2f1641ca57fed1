// shared-module/framebufferio/FramebufferDisplay.h: a display that renders
// into any object implementing the framebuffer protocol, and the protocol.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"

// The framebuffer protocol (name `protocol_framebuffer`). get_bufinfo,
// get_width and get_height are required; every other operation may be null
// and then has the default given beside it.
struct framebuffer_p_t {
    uint16_t name;  // OM_QSTR_protocol_framebuffer
    // A null buf: no frame buffer at the moment.
    void (*get_bufinfo)(om_obj_t self, om_buffer_info_t *bufinfo);
    // After each refresh: bit y % 8 of byte y / 8 set for every row written.
    void (*swapbuffers)(om_obj_t self, uint8_t *dirty_row_bitmask);
    void (*deinit)(om_obj_t self);
    int (*get_width)(om_obj_t self);
    int (*get_height)(om_obj_t self);
    int (*get_bytes_per_cell)(om_obj_t self);                // 2
    int (*get_color_depth)(om_obj_t self);                   // 16
    int (*get_first_pixel_offset)(om_obj_t self);            // 0
    bool (*get_grayscale)(om_obj_t self);                    // depth < 8
    int (*get_native_frames_per_second)(om_obj_t self);      // 60
    bool (*get_pixels_in_byte_share_row)(om_obj_t self);     // false
    bool (*get_reverse_pixels_in_byte)(om_obj_t self);       // false
    bool (*get_reverse_pixels_in_word)(om_obj_t self);       // false
    int (*get_row_stride)(om_obj_t self);                    // 0: width * depth / 8
    om_float_t (*get_brightness)(om_obj_t self);             // absent: unknown
    bool (*set_brightness)(om_obj_t self, om_float_t value);  // absent: not adjustable
};

struct framebufferio_framebufferdisplay_obj_t {
    om_obj_base_t base;
    displayio_display_core_t core;
    om_obj_t framebuffer;
    const framebuffer_p_t *framebuffer_protocol;
    om_buffer_info_t bufinfo;
    uint64_t last_refresh_call;
    uint16_t native_frames_per_second;
    uint16_t native_ms_per_frame;
    uint16_t first_pixel_offset;
    uint16_t row_stride;
    bool auto_refresh;
    bool first_manual_refresh;
};

extern const om_obj_type_t framebufferio_framebufferdisplay_type;

void common_hal_framebufferio_framebufferdisplay_construct(framebufferio_framebufferdisplay_obj_t *self,
                                                           om_obj_t framebuffer, uint16_t rotation,
                                                           bool auto_refresh);
// Refresh with the frame-rate rule; false when skipped. Times in ms, 0 for none.
bool common_hal_framebufferio_framebufferdisplay_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                         uint32_t target_ms_per_frame,
                                                         uint32_t maximum_ms_per_real_frame);
bool common_hal_framebufferio_framebufferdisplay_get_auto_refresh(framebufferio_framebufferdisplay_obj_t *self);
void common_hal_framebufferio_framebufferdisplay_set_auto_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                                  bool auto_refresh);
uint16_t common_hal_framebufferio_framebufferdisplay_get_width(framebufferio_framebufferdisplay_obj_t *self);
uint16_t common_hal_framebufferio_framebufferdisplay_get_height(framebufferio_framebufferdisplay_obj_t *self);
uint16_t common_hal_framebufferio_framebufferdisplay_get_rotation(framebufferio_framebufferdisplay_obj_t *self);
void common_hal_framebufferio_framebufferdisplay_set_rotation(framebufferio_framebufferdisplay_obj_t *self,
                                                              int rotation);
// False when the brightness is unknown; then *value is untouched.
bool common_hal_framebufferio_framebufferdisplay_get_brightness(framebufferio_framebufferdisplay_obj_t *self,
                                                                om_float_t *value);
bool common_hal_framebufferio_framebufferdisplay_set_brightness(framebufferio_framebufferdisplay_obj_t *self,
                                                                om_float_t value);
om_obj_t common_hal_framebufferio_framebufferdisplay_get_root_group(framebufferio_framebufferdisplay_obj_t *self);
bool common_hal_framebufferio_framebufferdisplay_set_root_group(framebufferio_framebufferdisplay_obj_t *self,
                                                                om_obj_t root_group);
om_obj_t common_hal_framebufferio_framebufferdisplay_get_framebuffer(framebufferio_framebufferdisplay_obj_t *self);

void framebufferio_framebufferdisplay_background(framebufferio_framebufferdisplay_obj_t *self);
void release_framebufferdisplay(framebufferio_framebufferdisplay_obj_t *self);
void framebufferio_framebufferdisplay_reset(framebufferio_framebufferdisplay_obj_t *self);
void framebufferio_framebufferdisplay_collect_ptrs(framebufferio_framebufferdisplay_obj_t *self);
