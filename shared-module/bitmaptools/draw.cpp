// shared-module/bitmaptools/draw.cpp: region fills, flood fill, lines and
// outlines, circles, colour replacement and copies from buffers.
#include "py/misc.h"
#include "py/runtime.h"
#include "shared-module/bitmaptools/__init__.h"
#include "supervisor/background_callback.h"

namespace {

// Draws into a bitmap through two small accessors: put, which drops points outside the bitmap, and
// get, which does not test its position. Each public operation first checks that the bitmap is
// writable and reports a rectangle covering its changes, mostly before drawing; the flood fill
// does so at the end, when its extent is known. Lines and polygons share one line routine that
// does no marking, so a polygon is marked once as a whole. Region fills and buffer copies take
// exclusive far edges, while the marking helper takes inclusive ones.
int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

void put(displayio_bitmap_t *b, int32_t x, int32_t y, uint32_t value) {
    // The test is made on the 32-bit values, before narrowing: 65541 cut to 16 bits would
    // otherwise land on column 5.
    if (x >= 0 && y >= 0 && x < b->width && y < b->height) {
        displayio_bitmap_write_pixel(b, static_cast<int16_t>(x), static_cast<int16_t>(y), value);
    }
}

uint32_t get(displayio_bitmap_t *b, int32_t x, int32_t y) {
    return common_hal_displayio_bitmap_get_pixel(b, static_cast<int16_t>(x), static_cast<int16_t>(y));
}

// Marks [x1, x2] x [y1, y2] (inclusive, any order) clipped to the bitmap.
void mark_inclusive(displayio_bitmap_t *b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x1 > x2) {
        int32_t t = x1;
        x1 = x2;
        x2 = t;
    }
    if (y1 > y2) {
        int32_t t = y1;
        y1 = y2;
        y2 = t;
    }
    // The + 1 turns inclusive ends into the exclusive ones of an area. In a bitmap 10 wide, -3 to
    // 12 becomes 0 to 10, while 12 to 15 becomes 10 to 10, which is empty and is not marked.
    displayio_area_t area = {static_cast<int16_t>(clamp(x1, 0, b->width)), static_cast<int16_t>(clamp(y1, 0, b->height)),
                             static_cast<int16_t>(clamp(x2 + 1, 0, b->width)),
                             static_cast<int16_t>(clamp(y2 + 1, 0, b->height)), nullptr};
    if (area.x1 < area.x2 && area.y1 < area.y2) {
        displayio_bitmap_set_dirty_area(b, &area);
    }
}

// A line without marking: straight runs from the smaller end, others by
// Bresenham's rule with x and y exchanged when the line is steep.
void line(displayio_bitmap_t *b, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value) {
    if (x0 == x1 || y0 == y1) {
        // The low end is clamped to 0..width and the high end to -1..width - 1, so a run wholly
        // outside gives an empty loop: with width 10, 12 to 15 becomes 10 to 9, and -5 to -2
        // becomes 0 to -1.
        int32_t xa = clamp(x0 < x1 ? x0 : x1, 0, b->width), xb = clamp(x0 < x1 ? x1 : x0, -1, b->width - 1);
        int32_t ya = clamp(y0 < y1 ? y0 : y1, 0, b->height), yb = clamp(y0 < y1 ? y1 : y0, -1, b->height - 1);
        for (int32_t y = ya; y <= yb; y++) {
            for (int32_t x = xa; x <= xb; x++) {
                put(b, x, y, value);
            }
        }
        return;
    }
    int64_t ax0 = x0, ay0 = y0, ax1 = x1, ay1 = y1;
    bool steep = (ay1 > ay0 ? ay1 - ay0 : ay0 - ay1) > (ax1 > ax0 ? ax1 - ax0 : ax0 - ax1);
    // Exchanging the axes makes x the longer one, so that each step plots one point and leaves no
    // gaps. This has to precede the ordering of the ends, which compares the axis being stepped
    // along.
    if (steep) {
        int64_t t = ax0;
        ax0 = ay0;
        ay0 = t;
        t = ax1;
        ax1 = ay1;
        ay1 = t;
    }
    if (ax0 > ax1) {
        int64_t t = ax0;
        ax0 = ax1;
        ax1 = t;
        t = ay0;
        ay0 = ay1;
        ay1 = t;
    }
    int64_t dx = ax1 - ax0;
    int64_t dy = ay1 > ay0 ? ay1 - ay0 : ay0 - ay1;
    // Starting at half of dx centres the steps. From (0, 0) to (4, 2), dx is 4, dy 2 and err 2,
    // which plots (0, 0), (1, 0), (2, 1), (3, 1) and (4, 2).
    int64_t err = dx / 2;
    int64_t ystep = ay0 < ay1 ? 1 : -1;
    int64_t y = ay0;
    for (int64_t x = ax0; x <= ax1; x++) {
        if (steep) {
            put(b, static_cast<int32_t>(y), static_cast<int32_t>(x), value);
        } else {
            put(b, static_cast<int32_t>(x), static_cast<int32_t>(y), value);
        }
        err -= dy;
        if (err < 0) {
            y += ystep;
            err += dx;
        }
    }
}

bool interrupted() { return OM_STATE_THREAD(om_pending_exception) != OM_NO_OBJ; }

// The flood fill's first-in first-out queue of points, packed x << 16 | y,
// on the collected heap; the consumed front is dropped when it grows large.
struct point_queue_t {
    uint32_t *items;
    size_t head;
    size_t tail;
    size_t alloc;
};

void queue_push(point_queue_t *q, int32_t x, int32_t y) {
    if (q->tail == q->alloc) {
        // When the array is full, either the live points move to the front or the array doubles.
        // With alloc 64, a head of 40 moves 24 points down and leaves tail at 24; a head of 10
        // grows the array to 128 and moves nothing within it. Copying upward from the head is
        // correct although the ranges may overlap, as each target lies before its source.
        if (q->head > q->alloc / 2) {
            for (size_t i = q->head; i < q->tail; i++) {
                q->items[i - q->head] = q->items[i];
            }
            q->tail -= q->head;
            q->head = 0;
        } else {
            q->alloc *= 2;
            q->items = m_renew<uint32_t>(q->items, q->alloc);
        }
    }
    // Packing needs both coordinates to be 0 to 65535; a negative y would overwrite the bits of x.
    q->items[q->tail++] = static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y);
}

}  // namespace

void common_hal_bitmaptools_fill_region(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        uint32_t value) {
    displayio_bitmap_check_writable(dest);
    // The corners may come in any order, and the larger ones are exclusive: (2, 3) to (5, 4) fills
    // columns 2, 3 and 4 of row 3. Equal coordinates on either axis fill nothing.
    displayio_area_t area = {static_cast<int16_t>(clamp(x1 < x2 ? x1 : x2, 0, dest->width)),
                             static_cast<int16_t>(clamp(y1 < y2 ? y1 : y2, 0, dest->height)),
                             static_cast<int16_t>(clamp(x1 < x2 ? x2 : x1, 0, dest->width)),
                             static_cast<int16_t>(clamp(y1 < y2 ? y2 : y1, 0, dest->height)), nullptr};
    if (area.x1 >= area.x2 || area.y1 >= area.y2) {
        return;
    }
    displayio_bitmap_set_dirty_area(dest, &area);
    for (int32_t y = area.y1; y < area.y2; y++) {
        for (int32_t x = area.x1; x < area.x2; x++) {
            displayio_bitmap_write_pixel(dest, static_cast<int16_t>(x), static_cast<int16_t>(y), value);
        }
    }
}

void common_hal_bitmaptools_boundary_fill(displayio_bitmap_t *dest, int32_t x, int32_t y, uint32_t fill_value,
                                          bitmaptools_skip_t replaced) {
    displayio_bitmap_check_writable(dest);
    uint32_t old = replaced.given ? replaced.value : get(dest, x, y);
    // Without this return the fill would not end, since a filled pixel would still match and be
    // queued again by its neighbours.
    if (old == fill_value) {
        return;
    }
    // Only points that still hold the replaced value are queued: the filled
    // set and its bounding box are those of queueing every neighbour, with a
    // queue of at most a few times the fill's front.
    point_queue_t q = {m_new<uint32_t>(64), 0, 0, 64};
    int32_t min_x = x, max_x = x, min_y = y, max_y = y;
    // The starting point is queued untested. If it does not hold the given value to replace, the
    // loop drops it, nothing is written, and only that one point is marked.
    queue_push(&q, x, y);
    while (q.head < q.tail) {
        uint32_t p = q.items[q.head++];
        int32_t px = static_cast<int32_t>(p >> 16), py = static_cast<int32_t>(p & 0xFFFF);
        if (get(dest, px, py) != old) {
            continue;  // filled since it was queued
        }
        displayio_bitmap_write_pixel(dest, static_cast<int16_t>(px), static_cast<int16_t>(py), fill_value);
        min_x = px < min_x ? px : min_x;
        max_x = px > max_x ? px : max_x;
        min_y = py < min_y ? py : min_y;
        max_y = py > max_y ? py : max_y;
        // Only the four side neighbours spread the fill, so areas that touch at a corner stay
        // separate.
        const int32_t neighbours[4][2] = {{px, py - 1}, {px - 1, py}, {px + 1, py}, {px, py + 1}};
        for (const auto &n : neighbours) {
            if (n[0] >= 0 && n[1] >= 0 && n[0] < dest->width && n[1] < dest->height && get(dest, n[0], n[1]) == old) {
                queue_push(&q, n[0], n[1]);
            }
        }
        // Run once per filled pixel, so that background work goes on during a long fill.
        background_callback_run_all();
        if (interrupted()) {
            // Pixels filled up to here keep their new value; the queue has to be released on this
            // path too.
            m_free(q.items);
            return;
        }
    }
    m_free(q.items);
    mark_inclusive(dest, min_x, min_y, max_x, max_y);
}

void common_hal_bitmaptools_draw_line(displayio_bitmap_t *dest, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                      uint32_t value) {
    displayio_bitmap_check_writable(dest);
    mark_inclusive(dest, x0, y0, x1, y1);
    line(dest, x0, y0, x1, y1, value);
}

void common_hal_bitmaptools_draw_polygon(displayio_bitmap_t *dest, const int32_t *xy, size_t count, uint32_t value,
                                         bool close) {
    displayio_bitmap_check_writable(dest);
    // Must come before the first point is read as the seed of the bounding box.
    if (count == 0) {
        return;
    }
    int32_t min_x = xy[0], max_x = xy[0], min_y = xy[1], max_y = xy[1];
    for (size_t i = 0; i < count; i++) {
        min_x = xy[2 * i] < min_x ? xy[2 * i] : min_x;
        max_x = xy[2 * i] > max_x ? xy[2 * i] : max_x;
        min_y = xy[2 * i + 1] < min_y ? xy[2 * i + 1] : min_y;
        max_y = xy[2 * i + 1] > max_y ? xy[2 * i + 1] : max_y;
    }
    mark_inclusive(dest, min_x, min_y, max_x, max_y);
    // A single point draws no line, though its position has been marked.
    for (size_t i = 0; i + 1 < count; i++) {
        line(dest, xy[2 * i], xy[2 * i + 1], xy[2 * i + 2], xy[2 * i + 3], value);
    }
    if (close && count > 1) {
        line(dest, xy[2 * count - 2], xy[2 * count - 1], xy[0], xy[1], value);
    }
}

void common_hal_bitmaptools_draw_circle(displayio_bitmap_t *dest, int32_t cx, int32_t cy, int32_t radius,
                                        uint32_t value) {
    displayio_bitmap_check_writable(dest);
    // A centre outside the bitmap moves to the nearest edge, where the edge may be width itself,
    // one past the last column. The marked box and the plotted points both depend on the moved
    // centre, so this comes first.
    cx = clamp(cx, 0, dest->width);
    cy = clamp(cy, 0, dest->height);
    mark_inclusive(dest, cx - radius, cy - radius, cx + radius, cy + radius);
    // Walks one eighth of the circle, from x = 0 until x passes y, and mirrors each point into the
    // other seven. The sign of d decides whether y shrinks. For radius 3, d runs -3, 3, 5 and the
    // offsets are (0, 3), (1, 3) and (2, 2); radius 0 plots just the centre.
    int64_t x = 0, y = radius, d = 3 - 2 * int64_t{radius};
    while (y >= x) {
        const int64_t points[8][2] = {{cx + x, cy + y}, {cx - x, cy + y}, {cx + x, cy - y}, {cx - x, cy - y},
                                      {cx + y, cy + x}, {cx - y, cy + x}, {cx + y, cy - x}, {cx - y, cy - x}};
        for (const auto &p : points) {
            put(dest, static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]), value);
        }
        if (d > 0) {
            d += 4 * (x - y) + 10;
            y -= 1;
        } else {
            d += 4 * x + 6;
        }
        x += 1;
    }
}

void common_hal_bitmaptools_replace_color(displayio_bitmap_t *dest, uint32_t old_color, uint32_t new_color) {
    displayio_bitmap_check_writable(dest);
    // The whole bitmap is marked, even if no pixel turns out to match.
    mark_inclusive(dest, 0, 0, dest->width - 1, dest->height - 1);
    for (int32_t x = 0; x < dest->width; x++) {
        for (int32_t y = 0; y < dest->height; y++) {
            if (get(dest, x, y) == old_color) {
                put(dest, x, y, new_color);
            }
        }
    }
}

void common_hal_bitmaptools_arrayblit(displayio_bitmap_t *dest, const void *data, size_t element_size, int32_t x1,
                                      int32_t y1, int32_t x2, int32_t y2, bitmaptools_skip_t skip) {
    displayio_bitmap_check_writable(dest);
    // Unlike the region fill, corners in the wrong order are not exchanged: nothing is copied.
    if (x1 >= x2 || y1 >= y2) {
        return;
    }
    mark_inclusive(dest, x1, y1, x2 - 1, y2 - 1);
    // A shift by 32 is undefined for a 32-bit value, so full depth gets its mask separately.
    uint32_t mask = dest->bits_per_value >= 32 ? 0xFFFFFFFFu : (1u << dest->bits_per_value) - 1;
    size_t i = 0;
    for (int32_t y = y1; y < y2; y++) {
        // i advances with every x, also for skipped elements and for points that put drops, so the
        // data stays in step with the rectangle. In one 3 wide, the second pixel of the second row
        // is element 4.
        for (int32_t x = x1; x < x2; x++, i++) {
            uint32_t v = element_size == 1   ? static_cast<const uint8_t *>(data)[i]
                         : element_size == 2 ? static_cast<const uint16_t *>(data)[i]
                                             : static_cast<const uint32_t *>(data)[i];
            // The comparison uses the whole element, before it is cut to the bitmap's depth.
            if (skip.given && v == skip.value) {
                continue;
            }
            put(dest, x, y, v & mask);
        }
    }
}
