// shared-bindings/displayio/display_common.cpp: argument checks and the
// attribute slot common to the display kinds (see display_common.h).
#include "shared-bindings/displayio/display_common.h"

#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/displayio/properties.h"

namespace {

// 1000 / fps milliseconds; None or a value of 0 or less means none (0).
uint32_t frame_ms(om_obj_t fps) {
    // Tested first because None cannot be converted to a float.
    if (fps == OM_NONE) {
        return 0;
    }
    om_float_t f = om_obj_get_float(fps);
    // Written as a negated comparison so that NaN, for which every comparison is false, also
    // counts as no rate.
    if (!(f > 0)) {
        return 0;
    }
    // The fraction is dropped in the conversion below: 60 frames per second is 16.67 ms and
    // becomes 16.
    om_float_t ms = 1000.0f / f;
    // Very low rates give more milliseconds than uint32_t can hold, and converting such a float is
    // undefined, so they are capped. The limit is the largest single-precision value below 2^32.
    return ms >= 4294967040.0f ? UINT32_MAX : static_cast<uint32_t>(ms);
}

// An unset group is held as OM_NO_OBJ, which is not a Python value, so it is shown as None.
om_obj_t root_group_of(displayio_display_core_t *core) {
    return core->current_group == OM_NO_OBJ ? OM_NONE : core->current_group;
}

// None is let through to clear the display. For anything else the native lookup is made only for
// its type check: its result is dropped and the object itself is passed on.
void set_root_group(displayio_display_core_t *core, om_obj_t group) {
    if (group != OM_NONE) {
        displayio_native_or_raise(group, &displayio_group_type);
    }
    if (!displayio_display_core_set_root_group(core, group)) {
        om_raise_ValueError(OM_ERROR_TEXT("Group already used"));
    }
}

}  // namespace

// Parses the arguments for all display kinds and leaves the drawing to ops->refresh. self is
// parsed as the first argument, so args must include it.
om_obj_t displayio_display_refresh(const displayio_display_ops_t *ops, size_t n_args, const om_obj_t *args,
                                   om_map_t *kw_args) {
    enum { ARG_self, ARG_target_frames_per_second, ARG_minimum_frames_per_second };
    static const om_arg_t allowed[] = {
        {OM_QSTR_self, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_target_frames_per_second, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_minimum_frames_per_second, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = om_rom_int(0)}},
    };
    om_arg_val_t vals[3];
    om_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    uint32_t target = frame_ms(vals[ARG_target_frames_per_second].u_obj);
    // A minimum rate becomes a maximum time per frame: 10 frames per second allows 100 ms. The
    // default of 0 sets no limit.
    uint32_t maximum = frame_ms(vals[ARG_minimum_frames_per_second].u_obj);
    return om_obj_new_bool(ops->refresh(vals[ARG_self].u_obj, target, maximum));
}

void displayio_display_show_removed() {
    om_raise_AttributeError(OM_ERROR_TEXT(".show(x) removed. Use .root_group = x"));
}

// Handles loads and stores in one call. An empty dest[0] means a load, answered in dest[0];
// otherwise dest[1] holds the value to store, and clearing dest[0] reports success.
void displayio_display_attr(const displayio_display_ops_t *ops, om_obj_t self, qstr attr, om_obj_t *dest) {
    displayio_display_core_t *core = ops->core(self);
    if (dest[0] == OM_NO_OBJ) {
        switch (attr) {
        case OM_QSTR_auto_refresh: dest[0] = om_obj_new_bool(ops->get_auto_refresh(self)); return;
        case OM_QSTR_width: dest[0] = om_obj_new_small_int(core->width); return;
        case OM_QSTR_height: dest[0] = om_obj_new_small_int(core->height); return;
        case OM_QSTR_rotation: dest[0] = om_obj_new_small_int(core->rotation); return;
        case OM_QSTR_root_group: dest[0] = root_group_of(core); return;
        case OM_QSTR_brightness: {
            om_float_t value;
            if (!ops->get_brightness(self, &value)) {
                om_raise_RuntimeError(OM_ERROR_TEXT("Brightness not adjustable"));
            }
            dest[0] = om_obj_new_float(value);
            return;
        }
        // Marks the name as not handled here, so no value is given for it.
        default: dest[1] = OM_MARKER_OBJ; return;
        }
    }
    if (dest[1] == OM_NO_OBJ) {
        return;  // deleting: refused by the caller
    }
    om_obj_t value = dest[1];
    switch (attr) {
    case OM_QSTR_auto_refresh: ops->set_auto_refresh(self, om_obj_is_true(value)); break;
    case OM_QSTR_rotation: {
        om_int_t rotation = om_obj_get_int(value);
        // Any multiple of 90 passes. 450 is reduced to 90, while -90 stays -90, because the C++
        // remainder keeps the sign.
        if (rotation % 90 != 0) {
            om_raise_ValueError(OM_ERROR_TEXT("Display rotation must be in 90 degree increments"));
        }
        ops->set_rotation(self, static_cast<int>(rotation % 360));
        break;
    }
    case OM_QSTR_root_group: set_root_group(core, value); break;
    case OM_QSTR_brightness: {
        om_float_t b = om_obj_get_float(value);
        // Phrased so that NaN fails as well as values outside 0 to 1.
        if (!(b >= 0.0f && b <= 1.0f)) {
            om_raise_ValueError_varg(OM_ERROR_TEXT("%q must be %d-%d"), OM_QSTR_brightness, 0, 1);
        }
        if (!ops->set_brightness(self, b)) {
            om_raise_RuntimeError(OM_ERROR_TEXT("Brightness not adjustable"));
        }
        break;
    }
    default: return;  // not ours: the caller raises
    }
    // Reached only after a store succeeded; unknown names return earlier and leave dest[0] set.
    dest[0] = OM_NO_OBJ;
}

// Writes one row of the display into the caller's buffer and returns that same object. All checks
// come first, so a refused call leaves the buffer untouched.
om_obj_t displayio_display_fill_row(const displayio_display_ops_t *ops, om_obj_t self, om_obj_t y, om_obj_t buffer) {
    displayio_display_core_t *core = ops->core(self);
    if (ops->fill_row_needs_bytearray && !displayio_is_bytearray(buffer)) {
        om_raise_ValueError(OM_ERROR_TEXT("Buffer is not a bytearray."));
    }
    if (core->colorspace.depth != 16) {
        om_raise_ValueError(OM_ERROR_TEXT("Display must have a 16 bit colorspace."));
    }
    om_buffer_info_t info;
    om_get_buffer_raise(buffer, &info, OM_BUFFER_WRITE);
    // Pixels are 16 bits and the row is written as 32-bit words, so an odd width is rounded up: 5
    // pixels need 3 words, or 12 bytes.
    if (info.len < static_cast<size_t>((core->width + 1) / 2) * 4) {
        om_raise_ValueError(OM_ERROR_TEXT("Buffer too small"));
    }
    om_int_t row = om_arg_validate_int_range(om_obj_get_int(y), 0, core->height - 1, OM_QSTR_y);
    displayio_display_core_fill_row(core, static_cast<uint16_t>(row), static_cast<uint32_t *>(info.buf));
    return buffer;
}
