// shared-module/displayio/Group.h: displayio.Group, an ordered list of layers
// (tile grids and nested groups, bottom first) with a position, a scale and
// a hidden flag, and its absolute transform onto display memory.
//
// A layer is in at most one group, or is one display's root, at a time
// (`in_group`), and a group never contains itself, however deeply.
#pragma once

#include "py/objlist.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_group_t {
    om_obj_base_t base;
    om_obj_list_t *members;  // the layers as given (subclass instances included)
    displayio_buffer_transform_t absolute_transform;
    displayio_area_t dirty_area;  // vacated by removed layers; valid with item_removed
    int16_t x;
    int16_t y;
    uint16_t scale;
    bool item_removed : 1;
    bool in_group : 1;
    bool hidden : 1;
    bool hidden_by_parent : 1;
    bool readonly : 1;
};

// The largest group scale, and the cap on the product of nested scales.
constexpr uint32_t DISPLAYIO_GROUP_MAX_SCALE = 32767;

void common_hal_displayio_group_construct(displayio_group_t *self, om_obj_list_t *members, uint32_t scale,
                                          int16_t x, int16_t y);
// Raises RuntimeError "Read-only" for the built-in terminal group.
void displayio_group_check_writable(displayio_group_t *self);
bool common_hal_displayio_group_get_hidden(displayio_group_t *self);
void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden);
uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self);
void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale);
int16_t common_hal_displayio_group_get_x(displayio_group_t *self);
void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x);
int16_t common_hal_displayio_group_get_y(displayio_group_t *self);
void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y);
size_t common_hal_displayio_group_get_len(displayio_group_t *self);
// Indices below are already checked against the length.
void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, om_obj_t layer);
om_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index);
om_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index);
void common_hal_displayio_group_set(displayio_group_t *self, size_t index, om_obj_t layer);
// The position of the first occurrence of layer, or -1.
om_int_t common_hal_displayio_group_index(displayio_group_t *self, om_obj_t layer);

// Scene tree hooks.
void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent);
void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden);
// The union of the areas the group's layers drew at the last refresh (and of
// what removed layers vacated); false when there is none.
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area);
const displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, const displayio_area_t *tail);
void displayio_group_finish_refresh(displayio_group_t *self);
bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
