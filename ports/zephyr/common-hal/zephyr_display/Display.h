// ports/zephyr/common-hal/zephyr_display/Display.h: the board's own display,
// the LCD driven through the RTOS display API (board.DISPLAY).
#pragma once

#include <zephyr/device.h>
#include <zephyr/drivers/display.h>
#include <zephyr/kernel.h>

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"
#include "supervisor/background_callback.h"

struct zephyr_display_display_obj_t {
    om_obj_base_t base;
    displayio_display_core_t core;
    const struct device *device;  // null once released
    display_capabilities capabilities;
    display_pixel_format pixel_format;
    uint64_t last_refresh_call;
    uint16_t native_frames_per_second;
    uint16_t native_ms_per_frame;
    bool auto_refresh;
    bool first_manual_refresh;
    // While auto-refresh is on, a timer of one frame queues the frame check:
    // the board then wakes once a frame rather than at every 1 ms tick.
    k_timer frame_timer;
    background_callback_t frame_callback;
};

extern const om_obj_type_t zephyr_display_display_type;

// Raises OSError 19 when the device is missing or not ready.
void common_hal_zephyr_display_display_construct_from_device(zephyr_display_display_obj_t *self,
                                                             const device *device, uint16_t rotation,
                                                             bool auto_refresh);
bool common_hal_zephyr_display_display_refresh(zephyr_display_display_obj_t *self, uint32_t target_ms_per_frame,
                                               uint32_t maximum_ms_per_real_frame);
bool common_hal_zephyr_display_display_get_auto_refresh(zephyr_display_display_obj_t *self);
void common_hal_zephyr_display_display_set_auto_refresh(zephyr_display_display_obj_t *self, bool auto_refresh);
uint16_t common_hal_zephyr_display_display_get_width(zephyr_display_display_obj_t *self);
uint16_t common_hal_zephyr_display_display_get_height(zephyr_display_display_obj_t *self);
uint16_t common_hal_zephyr_display_display_get_rotation(zephyr_display_display_obj_t *self);
void common_hal_zephyr_display_display_set_rotation(zephyr_display_display_obj_t *self, int rotation);
om_obj_t common_hal_zephyr_display_display_get_root_group(zephyr_display_display_obj_t *self);
bool common_hal_zephyr_display_display_set_root_group(zephyr_display_display_obj_t *self, om_obj_t root_group);

void zephyr_display_display_background(zephyr_display_display_obj_t *self);
void release_zephyr_display(zephyr_display_display_obj_t *self);
void zephyr_display_display_reset(zephyr_display_display_obj_t *self);
void zephyr_display_display_collect_ptrs(zephyr_display_display_obj_t *self);

// board_init's part: the board display in the display slot, or the slot left
// free when the device is missing.
void zephyr_display_board_init();
