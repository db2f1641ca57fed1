// shared-module/displayio/display_core.cpp: the display core: rotation into
// a transform, the root group, refresh bookkeeping, clipping, and the banded
// refresh pipeline every display kind runs with its own band rule and output
// step. Nothing here allocates: area lists are linked through the scene
// objects' own records and the band buffer and mask are on the stack.
#include "shared-module/displayio/display_core.h"

#include <cstring>

#include "py/gc.h"
#include "py/objtype.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/Group.h"
#include "supervisor/background_callback.h"
#include "supervisor/display.h"
#include "supervisor/tick.h"

namespace {

// The stored root may be an instance of a Python subclass, so it must be cast to its native base
// before any group field is touched.
displayio_group_t *native_group(om_obj_t group) {
    return om_obj_to_ptr<displayio_group_t>(om_obj_cast_to_native_base(group, &displayio_group_type));
}

// Expects degrees already reduced to 0..359; -90 or 450 would not be recognised.
bool is_transposing(int rotation) { return rotation == 90 || rotation == 270; }

// Pixels packed in one 32-bit word: 32 at depth 1, 2 at depth 16, 1 at depth 24. The floor of 1
// keeps later divisions by this value valid for depths above 32. The depth itself must not be 0.
uint32_t pixels_per_word(const displayio_display_core_t *core) {
    uint32_t p = 32u / core->colorspace.depth;
    return p > 0 ? p : 1;
}

}  // namespace

bool displayio_display_core_rotation_swaps(int old_rotation, int new_rotation) {
    return is_transposing(old_rotation) != is_transposing(new_rotation);
}

// `width` and `height` are the size after rotation, as Python sees it. They must be stored before
// the rotation is set, because the native area and the transform are derived from them.
void displayio_display_core_construct(displayio_display_core_t *core, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word) {
    core->colorspace = {};
    core->colorspace.depth = static_cast<uint8_t>(color_depth);
    core->colorspace.grayscale = grayscale;
    // Zero for depths of 8 and more, where 8 - depth would go negative.
    core->colorspace.grayscale_bit = static_cast<uint8_t>(color_depth < 8 ? 8 - color_depth : 0);
    core->colorspace.pixels_in_byte_share_row = pixels_in_byte_share_row;
    core->colorspace.bytes_per_cell = bytes_per_cell;
    core->colorspace.reverse_pixels_in_byte = reverse_pixels_in_byte;
    core->colorspace.reverse_bytes_in_word = reverse_bytes_in_word;
    core->colorspace.dither = false;
    core->current_group = OM_NO_OBJ;
    core->last_refresh = 0;
    core->full_refresh = false;
    core->refresh_in_progress = false;
    supervisor_start_terminal(width, height);
    core->width = width;
    core->height = height;
    displayio_display_core_set_rotation(core, rotation);
}

void displayio_display_core_change_rotation(displayio_display_core_t *core, int rotation, bool is_primary) {
    // The remainder of a negative number is negative in C++, hence the added turn: -90 becomes
    // 270.
    rotation = ((rotation % 360) + 360) % 360;
    // The swap must come before the new rotation is stored: this test needs the old rotation, and
    // displayio_display_core_set_rotation() reads the new width and height.
    if (displayio_display_core_rotation_swaps(core->rotation, rotation)) {
        uint16_t w = core->width;
        core->width = core->height;
        core->height = w;
    }
    displayio_display_core_set_rotation(core, rotation);
    if (is_primary) {
        supervisor_stop_terminal();
        supervisor_start_terminal(core->width, core->height);
    }
    // The group's positions in display memory were worked out from the old transform, so the new
    // one is passed down before the next refresh.
    if (core->current_group != OM_NO_OBJ) {
        displayio_group_update_transform(
            om_obj_to_ptr<displayio_group_t>(om_obj_cast_to_native_base(core->current_group, &displayio_group_type)),
            &core->transform);
    }
    core->full_refresh = true;
}

void displayio_display_core_set_rotation(displayio_display_core_t *core, int rotation) {
    // Callers pass multiples of 90 only; keep the stored value in 0..359.
    rotation %= 360;
    if (rotation < 0) {
        rotation += 360;
    }
    core->rotation = static_cast<uint16_t>(rotation);
    displayio_buffer_transform_t *t = &core->transform;
    *t = displayio_identity_transform;
    // 180 is two mirrors without a transposition; 90 and 270 transpose and differ in which axis is
    // mirrored. Any value other than 0, 180 and 270 is handled as 90.
    if (rotation == 180) {
        t->mirror_x = true;
        t->mirror_y = true;
    } else if (rotation != 0) {
        t->transpose_xy = true;
        if (rotation == 270) {
            t->mirror_y = true;
        } else {
            t->mirror_x = true;
        }
    }
    // Builds the native area from the rotated size, swapping the sides when transposed: a display
    // seen as 240 by 320 at 90 degrees has a native area of 320 by 240. A mirrored axis starts at
    // its far edge and steps by -1, so in this case x is 320 and dx is -1.
    core->area = {0, 0, 0, 0, nullptr};
    if (t->transpose_xy) {
        core->area.x2 = static_cast<int16_t>(core->height);
        core->area.y2 = static_cast<int16_t>(core->width);
        if (t->mirror_x) {
            t->x = core->height;
            t->dx = -1;
        }
        if (t->mirror_y) {
            t->y = core->width;
            t->dy = -1;
        }
    } else {
        core->area.x2 = static_cast<int16_t>(core->width);
        core->area.y2 = static_cast<int16_t>(core->height);
        if (t->mirror_x) {
            t->x = core->width;
            t->dx = -1;
        }
        if (t->mirror_y) {
            t->y = core->height;
            t->dy = -1;
        }
    }
    // The transform carries the native size, not the size Python sees.
    t->width = static_cast<uint16_t>(core->area.x2);
    t->height = static_cast<uint16_t>(core->area.y2);
}

bool displayio_display_core_set_root_group(displayio_display_core_t *core, om_obj_t root_group) {
    // Setting the same root again succeeds without asking for a full redraw.
    if (root_group == core->current_group) {
        return true;
    }
    displayio_group_t *group = root_group == OM_NONE ? nullptr : native_group(root_group);
    // Checked before the current root is let go, so a refused group leaves the display as it was.
    if (group != nullptr && group->in_group) {
        return false;
    }
    if (core->current_group != OM_NO_OBJ) {
        // Clearing the mark lets the old root be shown or nested again.
        native_group(core->current_group)->in_group = false;
    }
    if (group != nullptr) {
        displayio_group_update_transform(group, &core->transform);
        core->current_group = root_group;
    } else {
        // With no root, the full refresh requested below sends cleared bands, since nothing is
        // drawn into them.
        core->current_group = OM_NO_OBJ;
    }
    core->full_refresh = true;
    return true;
}

void displayio_display_core_force_root_group(displayio_display_core_t *core, om_obj_t root_group) {
    displayio_group_t *group = native_group(root_group);
    if (root_group != core->current_group) {
        // Whatever holds the group now (a program's group, about to be
        // discarded with the heap) lets go of it.
        group->in_group = false;
    }
    core->current_group = OM_NO_OBJ;
    displayio_display_core_set_root_group(core, root_group);
}

uint16_t displayio_display_core_get_width(displayio_display_core_t *core) { return core->width; }

uint16_t displayio_display_core_get_height(displayio_display_core_t *core) { return core->height; }

// The flag guards against re-entry: a refresh runs background callbacks between bands, and one of
// those may try to refresh the same display. Each successful start needs a matching finish, or no
// later refresh can begin.
bool displayio_display_core_start_refresh(displayio_display_core_t *core) {
    if (core->refresh_in_progress) {
        return false;
    }
    core->refresh_in_progress = true;
    core->last_refresh = supervisor_ticks_ms64();
    return true;
}

void displayio_display_core_finish_refresh(displayio_display_core_t *core) {
    if (core->current_group != OM_NO_OBJ) {
        displayio_group_finish_refresh(native_group(core->current_group));
    }
    core->refresh_in_progress = false;
    core->full_refresh = false;
    // Stamped again at the end, so the frame-rate rule measures from the end of a refresh rather
    // than its start.
    core->last_refresh = supervisor_ticks_ms64();
}

// Below 8 bits per pixel, one byte holds several pixels, so the clipped bounds are widened to
// whole cells along the axis on which pixels share a byte. At depth 1 with one byte per cell,
// 13..21 becomes 8..24. The division rounds down correctly because the overlap with the native
// area, which starts at 0, has no negative bounds.
bool displayio_display_core_clip_area(displayio_display_core_t *core, const displayio_area_t *area,
                                      displayio_area_t *clipped) {
    if (!displayio_area_compute_overlap(&core->area, area, clipped)) {
        return false;
    }
    const _displayio_colorspace_t &cs = core->colorspace;
    if (cs.depth < 8) {
        int16_t per_byte = static_cast<int16_t>((8 / cs.depth) * (cs.bytes_per_cell > 0 ? cs.bytes_per_cell : 1));
        auto down = [per_byte](int16_t v) { return static_cast<int16_t>(v / per_byte * per_byte); };
        auto up = [per_byte](int16_t v) { return static_cast<int16_t>((v + per_byte - 1) / per_byte * per_byte); };
        if (cs.pixels_in_byte_share_row) {
            clipped->x1 = down(clipped->x1);
            clipped->x2 = up(clipped->x2);
        } else {
            clipped->y1 = down(clipped->y1);
            clipped->y2 = up(clipped->y2);
        }
    }
    return true;
}

// Without a root group the buffer and mask are left untouched, so callers have to clear them
// beforehand.
bool displayio_display_core_fill_area(displayio_display_core_t *core, const displayio_area_t *area, uint32_t *mask,
                                      uint32_t *buffer) {
    if (core->current_group == OM_NO_OBJ) {
        return false;
    }
    return displayio_group_fill_area(native_group(core->current_group), &core->colorspace, area, mask, buffer);
}

// Lets go of the root without a redraw; the group can then be given to another display.
void release_display_core(displayio_display_core_t *core) {
    if (core->current_group != OM_NO_OBJ) {
        native_group(core->current_group)->in_group = false;
    }
    core->current_group = OM_NO_OBJ;
}

void displayio_display_core_collect_ptrs(displayio_display_core_t *core) {
    if (core->current_group != OM_NO_OBJ) {
        gc_collect_ptr(core->current_group);
    }
}

// Cuts rows first, then columns if a band is still too large. For a 240 by 320 area at depth 16,
// with capacity 2000, multiples of 1 and max_pixels 1024: 2000 / 240 gives 8 rows, 8 * 240 exceeds
// 1024, so the columns become 1024 / 8 = 128 and the buffer needs 512 words. Both multiples must
// be nonzero.
displayio_band_plan_t displayio_display_core_plan_bands(const displayio_display_core_t *core,
                                                        const displayio_area_t *area, uint32_t capacity,
                                                        uint32_t row_multiple, uint32_t col_multiple,
                                                        uint32_t max_pixels) {
    uint32_t width = displayio_area_width(area);
    uint32_t height = displayio_area_height(area);
    uint32_t p = pixels_per_word(core);
    displayio_band_plan_t plan = {height, width, 0};
    if (width * height > capacity) {
        // The second division and multiplication round down to the multiple: capacity 1000 and
        // width 300 give 3 rows, or 2 with a multiple of 2.
        plan.rows = capacity / width / row_multiple * row_multiple;
        if (plan.rows == 0) {
            plan.rows = row_multiple;
        }
    }
    // A band wider than the buffer can hold is cut into column chunks; the
    // chunks of a row band are rectangles of the same area, so the pixels
    // written are the same.
    if (plan.rows * plan.cols > max_pixels) {
        plan.cols = max_pixels / plan.rows / col_multiple * col_multiple;
        if (plan.cols == 0) {
            plan.cols = col_multiple;
        }
    }
    plan.buffer_words = (plan.rows * plan.cols + p - 1) / p;
    return plan;
}

// At depth 16 this is 1024 pixels, at depth 1 it is 16384.
uint32_t displayio_display_core_buffer_pixels(const displayio_display_core_t *core) {
    return DISPLAYIO_BAND_BUFFER_WORDS * pixels_per_word(core);
}

bool displayio_display_core_refresh(displayio_display_core_t *core, displayio_band_planner_t planner,
                                    displayio_band_output_t output, void *ctx) {
    if (!displayio_display_core_start_refresh(core)) {
        return false;
    }
    const displayio_area_t *areas;
    if (core->full_refresh) {
        // The native area then serves as a list with one entry, so both cases go through the same
        // loop.
        core->area.next = nullptr;
        areas = &core->area;
    } else if (core->current_group == OM_NO_OBJ) {
        // Nothing to draw, but the refresh was started and has to be finished to clear the
        // in-progress flag.
        displayio_display_core_finish_refresh(core);
        return true;
    } else {
        areas = displayio_group_get_refresh_areas(native_group(core->current_group), nullptr);
    }
    uint32_t buffer[DISPLAYIO_BAND_BUFFER_WORDS];
    // One bit per pixel. The worst case is depth 1, where a full buffer holds 16384 pixels; the
    // clearing below then covers 16384 / 32 + 1 = 513 words, exactly this size.
    uint32_t mask[DISPLAYIO_BAND_BUFFER_WORDS * 32 / 32 + 1];
    uint32_t p = pixels_per_word(core);
    bool failed = false;
    for (const displayio_area_t *a = areas; a != nullptr && !failed; a = a->next) {
        displayio_area_t clipped;
        if (!displayio_display_core_clip_area(core, a, &clipped)) {
            continue;
        }
        displayio_band_plan_t plan = planner(ctx, &clipped);
        for (int32_t y = clipped.y1; y < clipped.y2 && !failed; y += static_cast<int32_t>(plan.rows)) {
            for (int32_t x = clipped.x1; x < clipped.x2 && !failed; x += static_cast<int32_t>(plan.cols)) {
                displayio_area_t band = {static_cast<int16_t>(x), static_cast<int16_t>(y),
                                         static_cast<int16_t>(x + static_cast<int32_t>(plan.cols) < clipped.x2
                                                                  ? x + static_cast<int32_t>(plan.cols)
                                                                  : clipped.x2),
                                         static_cast<int16_t>(y + static_cast<int32_t>(plan.rows) < clipped.y2
                                                                  ? y + static_cast<int32_t>(plan.rows)
                                                                  : clipped.y2),
                                         nullptr};
                uint32_t pixels = displayio_area_size(&band);
                uint32_t words = (pixels + p - 1) / p;
                // A shorter band at the edge still has the whole planned length cleared. The
                // planner must keep buffer_words within DISPLAYIO_BAND_BUFFER_WORDS, as this
                // clearing does not check it.
                if (words < plan.buffer_words) {
                    words = plan.buffer_words;
                }
                // The buffer is reused, so without this, pixels no layer covers would show the
                // previous band's contents.
                memset(buffer, 0, words * sizeof(uint32_t));
                memset(mask, 0, (pixels / 32 + 1) * sizeof(uint32_t));
                displayio_display_core_fill_area(core, &band, mask, buffer);
                // A failed output stops all three loops through their conditions, after the
                // background work for this band has run.
                failed = !output(ctx, &band, buffer, pixels);
                background_callback_run_all();
            }
        }
    }
    // Reached after a failed output too, so the display can be refreshed again.
    displayio_display_core_finish_refresh(core);
    return true;
}

// The buffer is deliberately not cleared, unlike in the banded refresh.
void displayio_display_core_fill_row(displayio_display_core_t *core, uint16_t y, uint32_t *buffer) {
    displayio_area_t row = {0, static_cast<int16_t>(y), static_cast<int16_t>(core->width),
                            static_cast<int16_t>(y + 1), nullptr};
    // Sized for the widest row an area bound can express, 32767 pixels, which takes 1024 words of
    // stack. Only the part in use is cleared: 11 words for a width of 320.
    uint32_t mask[32767 / 32 + 1];
    memset(mask, 0, (core->width / 32 + 1) * sizeof(uint32_t));
    displayio_display_core_fill_area(core, &row, mask, buffer);
}
