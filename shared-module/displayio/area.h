// shared-module/displayio/area.h: rectangles of display memory and the
// transform that maps a scene object's coordinates into display memory.
// An area is half-open, [x1, x2) by [y1, y2); it is empty when x1 == x2 or
// y1 == y2. Areas link into lists through `next` without allocation: each
// scene object owns the records it links, and a record is in at most one
// list at a time (the list of one refresh).
#pragma once

#include <cstdint>

struct displayio_area_t {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
    const displayio_area_t *next;
};

// The transform of a scene object onto display memory. dx and dy carry the
// direction (+/-) times the accumulated group scale; `scale` is the product
// of the group scales. Wider than the byte fields a minimal build would use,
// so that any group scale up to 32767 composes without wrapping.
struct displayio_buffer_transform_t {
    int32_t x;
    int32_t y;
    int32_t dx;
    int32_t dy;
    uint32_t scale;
    uint16_t width;
    uint16_t height;
    bool mirror_x;
    bool mirror_y;
    bool transpose_xy;
};

// The identity: origin (0, 0), dx = dy = 1, scale 1.
extern const displayio_buffer_transform_t displayio_identity_transform;

void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst);
void displayio_area_shift(displayio_area_t *area, int16_t dx, int16_t dy);
bool displayio_area_empty(const displayio_area_t *a);
// Orders each pair of bounds so that x1 <= x2 and y1 <= y2.
void displayio_area_canon(displayio_area_t *a);
// The bounding box of a and b; an empty operand gives the other one.
void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *u);
// True and the intersection when a and b overlap; false otherwise (then
// `overlap` may be partly written).
bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b,
                                    displayio_area_t *overlap);
uint16_t displayio_area_width(const displayio_area_t *a);
uint16_t displayio_area_height(const displayio_area_t *a);
uint32_t displayio_area_size(const displayio_area_t *a);
bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b);
// Maps `area`, which lies inside `whole`, through mirroring and then
// transposition about `whole`.
void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy, const displayio_area_t *area,
                                     const displayio_area_t *whole, displayio_area_t *transformed);
// Saturates a 32-bit coordinate into an area bound.
int16_t displayio_area_clamp_coord(int64_t v);
