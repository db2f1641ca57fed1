// shared-module/displayio/display_core.h: what every display kind shares:
// geometry, rotation and colour space, the root group, refresh bookkeeping
// and the banded refresh of changed areas.
//
// `area` is the whole display memory in native (unrotated) coordinates;
// changed areas are computed in those, so clipping and output use them as
// they are. `width` and `height` are the size Python code sees, after
// rotation.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_group_t;

struct displayio_display_core_t {
    om_obj_t current_group;  // the root group as given (may be a Group subclass instance), or OM_NO_OBJ
    uint64_t last_refresh;   // supervisor milliseconds
    displayio_buffer_transform_t transform;
    displayio_area_t area;
    uint16_t width;
    uint16_t height;
    uint16_t rotation;
    _displayio_colorspace_t colorspace;
    bool full_refresh;
    bool refresh_in_progress;
};

// Band buffers live on the refresh call's stack: at most this many words of
// pixels, however wide a display is (wider rows are cut into column chunks).
constexpr uint32_t DISPLAYIO_BAND_BUFFER_WORDS = 512;

void displayio_display_core_construct(displayio_display_core_t *core, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word);
// Stores rotation mod 360 and rebuilds the transform and the native area.
void displayio_display_core_set_rotation(displayio_display_core_t *core, int rotation);
// False when the group is already shown elsewhere or inside another group.
bool displayio_display_core_set_root_group(displayio_display_core_t *core, om_obj_t root_group);
// Makes `root_group` the root whatever holds it now: used at the end of a run
// to put the built-in terminal group back.
void displayio_display_core_force_root_group(displayio_display_core_t *core, om_obj_t root_group);
uint16_t displayio_display_core_get_width(displayio_display_core_t *core);
uint16_t displayio_display_core_get_height(displayio_display_core_t *core);
bool displayio_display_core_start_refresh(displayio_display_core_t *core);
void displayio_display_core_finish_refresh(displayio_display_core_t *core);
bool displayio_display_core_clip_area(displayio_display_core_t *core, const displayio_area_t *area,
                                      displayio_area_t *clipped);
bool displayio_display_core_fill_area(displayio_display_core_t *core, const displayio_area_t *area, uint32_t *mask,
                                      uint32_t *buffer);
void release_display_core(displayio_display_core_t *core);
void displayio_display_core_collect_ptrs(displayio_display_core_t *core);
// A display's rotation set from Python: width and height swap when the
// transposition changes, the root group takes the new transform, the next
// refresh redraws everything, and the terminal is restarted at the new size
// when the display is the primary one.
void displayio_display_core_change_rotation(displayio_display_core_t *core, int rotation, bool is_primary);
// Whether exactly one of two rotations (in degrees, already mod 360) is a
// transposing one.
bool displayio_display_core_rotation_swaps(int old_rotation, int new_rotation);

// How one clipped area is cut into bands, as a display kind decides it.
struct displayio_band_plan_t {
    uint32_t rows;          // rows per band (the last band may be shorter)
    uint32_t cols;          // columns per band: the area's width unless rows are too wide for the buffer
    uint32_t buffer_words;  // words of pixels to clear before each band
};

// The output step of a display kind: pixels of `band` are in `buffer`; false
// ends the refresh.
typedef bool (*displayio_band_output_t)(void *ctx, const displayio_area_t *band, uint32_t *buffer,
                                        uint32_t pixels);
// Plans the bands of one clipped area.
typedef displayio_band_plan_t (*displayio_band_planner_t)(void *ctx, const displayio_area_t *area);

// The refresh pipeline shared by every kind: the changed areas (all of the
// display after a full-refresh request), each clipped and cut into bands,
// filled and handed to `output`, with background work between bands.
// Returns false when the refresh could not start (one is already running).
bool displayio_display_core_refresh(displayio_display_core_t *core, displayio_band_planner_t planner,
                                    displayio_band_output_t output, void *ctx);
// The plan of the common rule: `capacity` pixels per band, at least one row,
// rows in multiples of `row_multiple`; columns cut, in multiples of
// `col_multiple`, so that a band never holds more than `max_pixels` (what
// the stack buffer takes in the output's form).
displayio_band_plan_t displayio_display_core_plan_bands(const displayio_display_core_t *core,
                                                        const displayio_area_t *area, uint32_t capacity,
                                                        uint32_t row_multiple, uint32_t col_multiple,
                                                        uint32_t max_pixels);
// The pixels of the display's depth that the band buffer holds.
uint32_t displayio_display_core_buffer_pixels(const displayio_display_core_t *core);

// Renders row y of the scene, (0, y) to (width, y + 1), into `buffer` with a
// fresh mask; pixels no layer covers keep their old bytes. The buffer holds
// at least ceil(width / 2) words.
void displayio_display_core_fill_row(displayio_display_core_t *core, uint16_t y, uint32_t *buffer);
