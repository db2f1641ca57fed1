// shared-bindings/gifio/OnDiskGif.cpp: gifio.OnDiskGif from Python: a path
// or binary file, use_palette; the canvas, palette, timing properties,
// next_frame(), deinit() and the context manager.
#include "py/objfloat.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/displayio/file_arg.h"
#include "shared-bindings/displayio/properties.h"
#include "shared-bindings/gifio/__init__.h"
#include "shared-module/gifio/OnDiskGif.h"

namespace {

// Plays a GIF from a file for Python. The constructor opens or accepts a byte stream and hands it
// to the native decoder, next_frame advances and answers a delay, and the properties read the
// canvas, palette and timing from the same native object. These accessors pass through this check,
// so using them after deinit raises instead of touching released state. Times are kept in
// milliseconds inside and shown to Python as float seconds.
gifio_ondiskgif_t *gif_of(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<gifio_ondiskgif_t>(self_in);
    if (common_hal_gifio_ondiskgif_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Converting before the division keeps the fraction: 250 ms gives 0.25, where an integer division
// would give 0.
om_obj_t seconds(uint32_t ms) { return om_obj_new_float(static_cast<om_float_t>(ms) / 1000); }

om_obj_t ondiskgif_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_filename, ARG_use_palette };
    static const om_arg_t allowed[] = {
        {OM_QSTR_filename, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_use_palette, OM_ARG_BOOL | OM_ARG_KW_ONLY, {.u_bool = false}},
    };
    om_arg_val_t vals[2];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    bool opened;
    // Despite the argument's name, an open binary stream is accepted as well as a path.
    om_obj_t file = displayio_file_arg(vals[ARG_filename].u_obj, &opened);
    auto *self = om_obj_malloc<gifio_ondiskgif_t>(&gifio_ondiskgif_type);
    // The opened flag is passed along so that the decoder knows whether the stream belongs to it;
    // deinit later gives back what has to be closed.
    gif_result_t res = common_hal_gifio_ondiskgif_construct(self, file, opened, vals[ARG_use_palette].u_bool);
    if (res != GIF_OK) {
        // A refused file is closed before raising, but only if it was opened here. The quiet close
        // keeps a second error from replacing the one raised below.
        if (opened) {
            displayio_close_quietly(file);
        }
        // A canvas that is too wide gets a message with the limit; every other failure is reported
        // as an invalid file argument.
        if (res == GIF_TOO_WIDE) {
            om_raise_ValueError_varg(OM_ERROR_TEXT("%q must be <= %d"), OM_QSTR_width, GIF_MAX_WIDTH);
        }
        om_arg_error_invalid(OM_QSTR_file);
    }
    return self;
}

// Takes the object without the gif_of check, so this layer raises nothing if a script calls deinit
// and then leaves a with block.
om_obj_t deinit(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<gifio_ondiskgif_t>(self_in);
    om_obj_t to_close = common_hal_gifio_ondiskgif_deinit(self);
    // The native deinit returns the stream to close, or None when there is nothing to close here.
    // Errors from closing are ignored, unlike in GifWriter, where a failing deinit raises OSError.
    if (to_close != OM_NONE) {
        displayio_close_quietly(to_close);
    }
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t deinit_obj = om_fun_1(deinit);

// Returns the object itself, so "with OnDiskGif(path) as gif" binds the decoder.
om_obj_t enter(om_obj_t self) { return self; }
constinit const om_obj_fun_builtin_fixed_t enter_obj = om_fun_1(enter);
// The exception values that follow self are ignored, and the None that deinit returns lets an
// exception from the with block continue.
om_obj_t exit(size_t, const om_obj_t *args) { return deinit(args[0]); }
constinit const om_obj_fun_builtin_var_t exit_obj = om_fun_var(4, 4, exit);

// The native call answers milliseconds, so a result of 100 reaches Python as 0.1, which a script
// can pass to a sleep between frames.
om_obj_t next_frame(om_obj_t self) { return seconds(common_hal_gifio_ondiskgif_next_frame(gif_of(self))); }
constinit const om_obj_fun_builtin_fixed_t next_frame_obj = om_fun_1(next_frame);

om_obj_t width_get(om_obj_t self) { return om_obj_new_small_int(common_hal_gifio_ondiskgif_get_width(gif_of(self))); }
om_obj_t height_get(om_obj_t self) {
    return om_obj_new_small_int(common_hal_gifio_ondiskgif_get_height(gif_of(self)));
}
// Hands out the decoder's own bitmap object; no copy is made here, so repeated reads give the same
// object as long as the decoder keeps it.
om_obj_t bitmap_get(om_obj_t self) { return gif_of(self)->bitmap; }
om_obj_t palette_get(om_obj_t self) {
    gifio_ondiskgif_t *g = gif_of(self);
    // A null pointer is not a valid Python object, so a decoder without a palette answers None.
    return g->palette != nullptr ? static_cast<om_obj_t>(g->palette) : OM_NONE;
}
// The duration and the two delay limits are fields already held by the decoder, so reading them
// does not touch the file.
om_obj_t duration_get(om_obj_t self) { return seconds(gif_of(self)->duration_ms); }
om_obj_t frame_count_get(om_obj_t self) {
    return om_obj_new_small_int(static_cast<om_int_t>(gif_of(self)->frame_count));
}
om_obj_t min_delay_get(om_obj_t self) { return seconds(gif_of(self)->min_delay_ms); }
om_obj_t max_delay_get(om_obj_t self) { return seconds(gif_of(self)->max_delay_ms); }

// Each getter is wrapped twice: first as a one-argument function object, then as a property with
// neither setter nor deleter. A new property needs both wrappers and an entry in the table below.
constinit const om_obj_fun_builtin_fixed_t width_get_obj = om_fun_1(width_get);
constinit const om_obj_fun_builtin_fixed_t height_get_obj = om_fun_1(height_get);
constinit const om_obj_fun_builtin_fixed_t bitmap_get_obj = om_fun_1(bitmap_get);
constinit const om_obj_fun_builtin_fixed_t palette_get_obj = om_fun_1(palette_get);
constinit const om_obj_fun_builtin_fixed_t duration_get_obj = om_fun_1(duration_get);
constinit const om_obj_fun_builtin_fixed_t frame_count_get_obj = om_fun_1(frame_count_get);
constinit const om_obj_fun_builtin_fixed_t min_delay_get_obj = om_fun_1(min_delay_get);
constinit const om_obj_fun_builtin_fixed_t max_delay_get_obj = om_fun_1(max_delay_get);
// These objects are constant-initialised, so they need no start-up code and can refer to each
// other by address.
constinit const displayio_rom_property_t width_obj = om_rom_property_get(&width_get_obj);
constinit const displayio_rom_property_t height_obj = om_rom_property_get(&height_get_obj);
constinit const displayio_rom_property_t bitmap_obj = om_rom_property_get(&bitmap_get_obj);
constinit const displayio_rom_property_t palette_obj = om_rom_property_get(&palette_get_obj);
constinit const displayio_rom_property_t duration_obj = om_rom_property_get(&duration_get_obj);
constinit const displayio_rom_property_t frame_count_obj = om_rom_property_get(&frame_count_get_obj);
constinit const displayio_rom_property_t min_delay_obj = om_rom_property_get(&min_delay_get_obj);
constinit const displayio_rom_property_t max_delay_obj = om_rom_property_get(&max_delay_get_obj);

constinit const om_rom_map_elem_t ondiskgif_locals_table[] = {
    {om_rom_qstr(OM_QSTR___enter__), om_rom_ptr(&enter_obj)},
    {om_rom_qstr(OM_QSTR___exit__), om_rom_ptr(&exit_obj)},
    {om_rom_qstr(OM_QSTR_bitmap), om_rom_ptr(&bitmap_obj)},
    {om_rom_qstr(OM_QSTR_deinit), om_rom_ptr(&deinit_obj)},
    {om_rom_qstr(OM_QSTR_duration), om_rom_ptr(&duration_obj)},
    {om_rom_qstr(OM_QSTR_frame_count), om_rom_ptr(&frame_count_obj)},
    {om_rom_qstr(OM_QSTR_height), om_rom_ptr(&height_obj)},
    {om_rom_qstr(OM_QSTR_max_delay), om_rom_ptr(&max_delay_obj)},
    {om_rom_qstr(OM_QSTR_min_delay), om_rom_ptr(&min_delay_obj)},
    {om_rom_qstr(OM_QSTR_next_frame), om_rom_ptr(&next_frame_obj)},
    {om_rom_qstr(OM_QSTR_palette), om_rom_ptr(&palette_obj)},
    {om_rom_qstr(OM_QSTR_width), om_rom_ptr(&width_obj)},
};
constinit const om_obj_dict_t ondiskgif_locals = om_rom_dict(ondiskgif_locals_table);

}  // namespace

// The accessor flag belongs with the properties in the dictionary. No finaliser is listed there,
// so scripts should call deinit or use a with block to close the file promptly.
OM_DEFINE_TYPE(gifio_ondiskgif_type, OM_QSTR_OnDiskGif, OM_TYPE_FLAG_HAS_ACCESSORS,
               om_slot_make_new(ondiskgif_make_new), om_slot_locals_dict(&ondiskgif_locals));
