// shared-module/displayio/Group.cpp: groups: membership of layers, the
// composition of positions and scales into absolute transforms, hiding, and
// the walks of a refresh (changed areas, band filling top layer first,
// finishing).
#include "shared-module/displayio/Group.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/vectorio/draw_protocol.h"

namespace {

// A member's native object: a tile grid or a group, or null.
displayio_tilegrid_t *as_tilegrid(om_obj_t layer) {
    // The cast also finds the native part of a subclass instance. A placeholder counts as no
    // match, so callers go on to try the next kind of layer.
    om_obj_t native = om_obj_cast_to_native_base(layer, &displayio_tilegrid_type);
    return native != nullptr && !om_obj_is_native_placeholder(native) ? om_obj_to_ptr<displayio_tilegrid_t>(native)
                                                                      : nullptr;
}

displayio_group_t *as_group(om_obj_t layer) {
    om_obj_t native = om_obj_cast_to_native_base(layer, &displayio_group_type);
    return native != nullptr && !om_obj_is_native_placeholder(native) ? om_obj_to_ptr<displayio_group_t>(native)
                                                                      : nullptr;
}

// A member that draws through the draw protocol (a vector shape): its
// operations and drawing object.
struct drawn_layer_t {
    const vectorio_draw_protocol_impl_t *ops;
    void *self;
};

// The lookup fills out->self and this adds the operations. When it returns false, out->ops has not
// been set and must not be used.
bool as_drawn(om_obj_t layer, drawn_layer_t *out) {
    const vectorio_draw_protocol_t *proto = vectorio_draw_protocol_of(layer, &out->self);
    if (proto == nullptr) {
        return false;
    }
    out->ops = proto->draw_protocol_impl;
    return true;
}

// Multiplies in 64 bits so that the cap is tested on the true product: 200 * 200 = 40000 gives
// 32767.
uint32_t capped_product(uint32_t a, uint32_t b) {
    uint64_t p = static_cast<uint64_t>(a) * b;
    return p > DISPLAYIO_GROUP_MAX_SCALE ? DISPLAYIO_GROUP_MAX_SCALE : static_cast<uint32_t>(p);
}

// Scales a signed step and keeps its direction. The cap works on unsigned numbers, so the sign is
// taken off first and put back afterwards: -2 with scale 3 gives -6.
int32_t capped_signed(int32_t direction_and_scale, uint32_t scale) {
    int32_t sign = direction_and_scale < 0 ? -1 : 1;
    uint32_t magnitude = static_cast<uint32_t>(direction_and_scale < 0 ? -direction_and_scale : direction_and_scale);
    return sign * static_cast<int32_t>(capped_product(magnitude, scale));
}

// Positions beyond this never reach a display; keeping them here keeps every
// later product within 32 bits... and within int64 in the tile grid maths.
int32_t clamp_origin(int64_t v) {
    // The limit is 16777216 in either direction, so an origin of -20000000 becomes -16777216.
    constexpr int64_t LIMIT = 1 << 24;
    return static_cast<int32_t>(v < -LIMIT ? -LIMIT : v > LIMIT ? LIMIT : v);
}

// Derives the group's absolute transform from its parent's. The position counts in parent units,
// so it is multiplied by the parent's step and not by the group's own scale. With parent x 10 and
// dx 2, a group at x 5 with scale 3 gets x 20 and dx 6.
void compute_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent) {
    displayio_buffer_transform_t *abs = &self->absolute_transform;
    // When the parent swaps the axes, the group's y moves it along the absolute x axis and its x
    // along the absolute y axis.
    int64_t along_x = parent->transpose_xy ? self->y : self->x;
    int64_t along_y = parent->transpose_xy ? self->x : self->y;
    abs->x = clamp_origin(parent->x + along_x * parent->dx);
    abs->y = clamp_origin(parent->y + along_y * parent->dy);
    abs->dx = capped_signed(parent->dx, self->scale);
    abs->dy = capped_signed(parent->dy, self->scale);
    abs->scale = capped_product(parent->scale, self->scale);
    abs->transpose_xy = parent->transpose_xy;
    abs->mirror_x = parent->mirror_x;
    abs->mirror_y = parent->mirror_y;
}

// Hands the absolute transform down one level; a nested group recomputes its own and repeats this
// for its members. It has to run after a change to absolute_transform, or the layers keep the old
// place and scale.
void update_members(displayio_group_t *self) {
    for (size_t i = 0; i < self->members->len; i++) {
        om_obj_t layer = self->members->items[i];
        if (displayio_tilegrid_t *grid = as_tilegrid(layer)) {
            displayio_tilegrid_update_transform(grid, &self->absolute_transform);
        } else if (displayio_group_t *group = as_group(layer)) {
            displayio_group_update_transform(group, &self->absolute_transform);
        } else if (drawn_layer_t d; as_drawn(layer, &d)) {
            d.ops->draw_update_transform(d.self, &self->absolute_transform);
        }
    }
}

// Whether `needle` is `group` or lies anywhere below it.
bool subtree_contains(displayio_group_t *group, displayio_group_t *needle) {
    // Counting the group itself as a match also refuses an attempt to put a group directly into
    // itself.
    if (group == needle) {
        return true;
    }
    // The recursion ends because the existing tree has no loops, a rule that add_layer upholds.
    for (size_t i = 0; i < group->members->len; i++) {
        displayio_group_t *sub = as_group(group->members->items[i]);
        if (sub != nullptr && subtree_contains(sub, needle)) {
            return true;
        }
    }
    return false;
}

// Checks a layer and ties it to this group, but leaves the members list to the caller. A refusal
// raises before the layer's transform is touched, so callers run this before they change the list.
void add_layer(displayio_group_t *self, om_obj_t layer) {
    displayio_group_check_writable(self);
    // The layer has to be hidden whether this group hides itself or an ancestor hides it.
    bool hidden = self->hidden || self->hidden_by_parent;
    if (displayio_tilegrid_t *grid = as_tilegrid(layer)) {
        if (grid->in_group) {
            om_raise_ValueError(OM_ERROR_TEXT("Layer already in a group"));
        }
        displayio_tilegrid_update_transform(grid, &self->absolute_transform);
        displayio_tilegrid_set_hidden_by_parent(grid, hidden);
        return;
    }
    if (displayio_group_t *group = as_group(layer)) {
        // A group inside its own subtree would make every walk endless.
        if (group->in_group || subtree_contains(group, self)) {
            om_raise_ValueError(OM_ERROR_TEXT("Layer already in a group"));
        }
        // A non-null parent also sets the nested group's in_group, which makes a later attempt to
        // add it elsewhere fail.
        displayio_group_update_transform(group, &self->absolute_transform);
        displayio_group_set_hidden_by_parent(group, hidden);
        return;
    }
    if (drawn_layer_t d; as_drawn(layer, &d)) {
        // Marks the shape as taken and reports whether it already was, so the test and the claim
        // are one call.
        if (d.ops->draw_set_in_group(d.self, true)) {
            om_raise_ValueError(OM_ERROR_TEXT("Layer already in a group"));
        }
        // No hidden state is passed to a shape; displayio_group_fill_area skips the members of a
        // hidden group instead.
        d.ops->draw_update_transform(d.self, &self->absolute_transform);
        return;
    }
    om_raise_ValueError(OM_ERROR_TEXT("Layer must be a Group or TileGrid subclass"));
}

// Unties a layer and remembers the area it leaves behind, so that the next refresh repaints it.
// The members list is not changed here.
void remove_layer(displayio_group_t *self, om_obj_t layer) {
    displayio_area_t vacated;
    bool had_area = false;
    if (displayio_tilegrid_t *grid = as_tilegrid(layer)) {
        displayio_tilegrid_update_transform(grid, nullptr);
        had_area = displayio_tilegrid_get_previous_area(grid, &vacated);
    } else if (displayio_group_t *group = as_group(layer)) {
        // A null parent just clears in_group. The group's own members stay attached to it, so
        // their previous areas can still be collected on the next line.
        displayio_group_update_transform(group, nullptr);
        had_area = displayio_group_get_previous_area(group, &vacated);
    } else if (drawn_layer_t d; as_drawn(layer, &d)) {
        // The area is taken while the shape still has its place in the group and its old
        // transform.
        had_area = d.ops->draw_get_dirty_area(d.self, &vacated);
        d.ops->draw_set_in_group(d.self, false);
        d.ops->draw_update_transform(d.self, nullptr);
    }
    // A layer that reports no area leaves nothing to repaint.
    if (!had_area) {
        return;
    }
    // Several layers may go before one refresh, so later areas are merged into the first. Without
    // item_removed, dirty_area holds nothing valid and has to be overwritten, not merged.
    if (self->item_removed) {
        displayio_area_union(&self->dirty_area, &vacated, &self->dirty_area);
    } else {
        displayio_area_copy(&vacated, &self->dirty_area);
    }
    self->item_removed = true;
}

}  // namespace

// Keeps the given list itself, not a copy. The scale must be 1 to DISPLAYIO_GROUP_MAX_SCALE: it is
// narrowed to 16 bits here, and the setters later divide by it.
void common_hal_displayio_group_construct(displayio_group_t *self, om_obj_list_t *members, uint32_t scale,
                                          int16_t x, int16_t y) {
    self->members = members;
    self->x = x;
    self->y = y;
    self->scale = static_cast<uint16_t>(scale);
    self->item_removed = self->in_group = self->hidden = self->hidden_by_parent = self->readonly = false;
    self->dirty_area = {0, 0, 0, 0, nullptr};
    // Until a parent supplies a transform, the group is placed as if it sat directly under the
    // identity transform, so the setters have valid values to work from.
    compute_transform(self, &displayio_identity_transform);
}

void displayio_group_check_writable(displayio_group_t *self) {
    // Raising leaves the calling function, so callers make this check before their first change.
    if (self->readonly) {
        om_raise_RuntimeError(OM_ERROR_TEXT("Read-only"));
    }
}

// Reports the group's own flag; a group inside a hidden parent can still give false here.
bool common_hal_displayio_group_get_hidden(displayio_group_t *self) { return self->hidden; }

// Tells the direct members that the group's effective visibility changed. Nested groups carry it
// further down themselves.
static void pass_hidden_down(displayio_group_t *self, bool hidden) {
    for (size_t i = 0; i < self->members->len; i++) {
        om_obj_t layer = self->members->items[i];
        if (displayio_tilegrid_t *grid = as_tilegrid(layer)) {
            displayio_tilegrid_set_hidden_by_parent(grid, hidden);
        } else if (displayio_group_t *group = as_group(layer)) {
            displayio_group_set_hidden_by_parent(group, hidden);
        } else if (drawn_layer_t d; as_drawn(layer, &d)) {
            d.ops->draw_set_dirty(d.self);  // shapes have no hidden-by-parent state
        }
    }
}

void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden) {
    displayio_group_check_writable(self);
    if (self->hidden == hidden) {
        return;
    }
    self->hidden = hidden;
    // If an ancestor already hides the group, its members are hidden either way and the new flag
    // changes nothing for them.
    if (!self->hidden_by_parent) {
        pass_hidden_down(self, hidden);
    }
}

void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden) {
    if (self->hidden_by_parent == hidden) {
        return;
    }
    self->hidden_by_parent = hidden;
    // A group hidden by its own flag has already hidden its members. Stopping here also keeps them
    // hidden when the parent is shown again.
    if (!self->hidden) {
        pass_hidden_down(self, hidden);
    }
}

uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self) { return self->scale; }

// The parent is not stored, so its factors are recovered by dividing the old scale out of the
// absolute ones. With dx 6 and scale 2 the parent's dx is 3, and a new scale of 4 gives 12. The
// origin stays, because a group's own scale does not move it.
void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale) {
    displayio_group_check_writable(self);
    if (self->scale == scale) {
        return;
    }
    displayio_buffer_transform_t *abs = &self->absolute_transform;
    // These divisions need the old scale, so they come before self->scale is overwritten.
    uint32_t parent_scale = abs->scale / self->scale;
    int32_t parent_dx = abs->dx / static_cast<int32_t>(self->scale);
    int32_t parent_dy = abs->dy / static_cast<int32_t>(self->scale);
    self->scale = static_cast<uint16_t>(scale);
    abs->dx = capped_signed(parent_dx, scale);
    abs->dy = capped_signed(parent_dy, scale);
    // The floor of 1 keeps the absolute scale from becoming zero.
    abs->scale = capped_product(parent_scale > 0 ? parent_scale : 1, scale);
    update_members(self);
}

int16_t common_hal_displayio_group_get_x(displayio_group_t *self) { return self->x; }

// Shifts the absolute origin by the change in x times the parent's step. With dx 6 and scale 2 the
// parent's step is 3, so moving from x 5 to 8 adds 9.
void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x) {
    displayio_group_check_writable(self);
    if (self->x == x) {
        return;
    }
    displayio_buffer_transform_t *abs = &self->absolute_transform;
    // The difference of two 16-bit positions can exceed 16 bits, and its product with the step is
    // also formed in 64 bits.
    int64_t delta = static_cast<int64_t>(x) - self->x;
    if (abs->transpose_xy) {
        abs->y = clamp_origin(abs->y + abs->dy / static_cast<int32_t>(self->scale) * delta);
    } else {
        abs->x = clamp_origin(abs->x + abs->dx / static_cast<int32_t>(self->scale) * delta);
    }
    self->x = x;
    update_members(self);
}

int16_t common_hal_displayio_group_get_y(displayio_group_t *self) { return self->y; }

// Works like the x setter with the axes exchanged: under a transposed parent, a change in y moves
// the absolute x.
void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y) {
    displayio_group_check_writable(self);
    if (self->y == y) {
        return;
    }
    displayio_buffer_transform_t *abs = &self->absolute_transform;
    int64_t delta = static_cast<int64_t>(y) - self->y;
    if (abs->transpose_xy) {
        abs->x = clamp_origin(abs->x + abs->dx / static_cast<int32_t>(self->scale) * delta);
    } else {
        abs->y = clamp_origin(abs->y + abs->dy / static_cast<int32_t>(self->scale) * delta);
    }
    self->y = y;
    update_members(self);
}

size_t common_hal_displayio_group_get_len(displayio_group_t *self) { return self->members->len; }

// Tying comes first, so a refused layer raises before the list is altered.
void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, om_obj_t layer) {
    add_layer(self, layer);
    om_obj_list_insert(self->members, index, layer);
}

om_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index) {
    displayio_group_check_writable(self);
    // The layer is fetched and untied while it still sits at this index; the list entry goes last.
    om_obj_t layer = self->members->items[index];
    remove_layer(self, layer);
    return om_obj_list_pop(self->members, index);
}

om_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index) { return self->members->items[index]; }

// The new layer is tied first, so a refusal leaves the old one in place. A group assigned to the
// slot it already occupies is refused, because it is still marked in_group.
void common_hal_displayio_group_set(displayio_group_t *self, size_t index, om_obj_t layer) {
    add_layer(self, layer);
    remove_layer(self, self->members->items[index]);
    self->members->items[index] = layer;
}

om_int_t common_hal_displayio_group_index(displayio_group_t *self, om_obj_t layer) {
    for (size_t i = 0; i < self->members->len; i++) {
        // Compares object identity, not equality of value.
        if (self->members->items[i] == layer) {
            return static_cast<om_int_t>(i);
        }
    }
    return -1;
}

// Attaches the group when given a parent and recomputes the whole subtree. A null parent detaches
// it and leaves the last transform in place.
void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent) {
    self->in_group = parent != nullptr;
    if (parent != nullptr) {
        compute_transform(self, parent);
        update_members(self);
    }
}

// Writes *area just when it returns true; otherwise the caller's area is left as it was.
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area) {
    bool found = false;
    for (size_t i = 0; i < self->members->len; i++) {
        om_obj_t layer = self->members->items[i];
        displayio_area_t layer_area;
        bool has = false;
        if (displayio_tilegrid_t *grid = as_tilegrid(layer)) {
            has = displayio_tilegrid_get_previous_area(grid, &layer_area);
        } else if (displayio_group_t *group = as_group(layer)) {
            has = displayio_group_get_previous_area(group, &layer_area);
        } else if (drawn_layer_t d; as_drawn(layer, &d)) {
            has = d.ops->draw_get_dirty_area(d.self, &layer_area);
        }
        if (has) {
            // The first area found is copied, since *area holds nothing meaningful before that;
            // later ones are merged into it.
            if (found) {
                displayio_area_union(area, &layer_area, area);
            } else {
                displayio_area_copy(&layer_area, area);
            }
            found = true;
        }
    }
    // Includes what removed members left behind, so a parent that drops this group before the next
    // refresh repaints that too.
    if (self->item_removed) {
        if (found) {
            displayio_area_union(area, &self->dirty_area, area);
        } else {
            displayio_area_copy(&self->dirty_area, area);
        }
        found = true;
    }
    return found;
}

// Builds a linked list from the back: each source puts its areas in front of tail and returns the
// new head. An unchanged group returns the tail it was given.
const displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, const displayio_area_t *tail) {
    if (self->item_removed) {
        // The list links to the field inside the group, so dirty_area must stay untouched while
        // the areas are being drawn.
        self->dirty_area.next = tail;
        tail = &self->dirty_area;
    }
    for (size_t i = self->members->len; i-- > 0;) {
        om_obj_t layer = self->members->items[i];
        if (displayio_tilegrid_t *grid = as_tilegrid(layer)) {
            if (!displayio_tilegrid_get_rendered_hidden(grid)) {
                tail = displayio_tilegrid_get_refresh_areas(grid, tail);
            }
        } else if (displayio_group_t *group = as_group(layer)) {
            tail = displayio_group_get_refresh_areas(group, tail);
        } else if (drawn_layer_t d; as_drawn(layer, &d)) {
            tail = d.ops->draw_get_refresh_areas(d.self, tail);
        }
    }
    return tail;
}

// Closes a refresh for the whole subtree. Clearing item_removed drops the vacated area, so this
// belongs after the refresh areas have been used.
void displayio_group_finish_refresh(displayio_group_t *self) {
    self->item_removed = false;
    for (size_t i = self->members->len; i-- > 0;) {
        om_obj_t layer = self->members->items[i];
        if (displayio_tilegrid_t *grid = as_tilegrid(layer)) {
            displayio_tilegrid_finish_refresh(grid);
        } else if (displayio_group_t *group = as_group(layer)) {
            displayio_group_finish_refresh(group);
        } else if (drawn_layer_t d; as_drawn(layer, &d)) {
            d.ops->draw_finish_refresh(d.self);
        }
    }
}

// Fills the area from the top layer down, with mask and buffer shared by the whole walk. Returns
// true as soon as one layer reports the area covered, which spares the layers beneath it.
bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    // A hidden group reports the area as not covered, so the layers beneath it still get drawn.
    if (self->hidden || self->hidden_by_parent) {
        return false;
    }
    // The last member is the topmost one, so the walk starts at the end of the list.
    for (size_t i = self->members->len; i-- > 0;) {
        om_obj_t layer = self->members->items[i];
        bool covered = false;
        if (displayio_tilegrid_t *grid = as_tilegrid(layer)) {
            covered = displayio_tilegrid_fill_area(grid, colorspace, area, mask, buffer);
        } else if (displayio_group_t *group = as_group(layer)) {
            covered = displayio_group_fill_area(group, colorspace, area, mask, buffer);
        } else if (drawn_layer_t d; as_drawn(layer, &d)) {
            covered = d.ops->draw_fill_area(d.self, colorspace, area, mask, buffer);
        }
        if (covered) {
            return true;
        }
    }
    return false;
}
