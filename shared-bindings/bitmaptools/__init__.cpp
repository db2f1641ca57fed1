// shared-bindings/bitmaptools/__init__.cpp: the bitmaptools module from
// Python: argument checks of every operation and the BlendMode and
// DitherAlgorithm enumerations (members print as bitmaptools.TYPE.NAME).
//
// Coordinates given to the drawing operations are held to 16 bits, so no
// loop can run for billions of steps and no error term can overflow.
#include "py/binary.h"
#include "py/mathf.h"
#include "py/misc.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/bitmaptools/__init__.h"

// Checks what Python passes to the bitmap operations and hands plain C values to the common_hal
// functions that touch the pixels. An entry function typically parses its arguments into an array
// indexed by a local enum, resolves the bitmaps, compares sizes and depths, narrows the numbers
// and then makes one call. Small helpers hold the rules they share: value ranges by bitmap depth,
// limits on coordinates, optional skip values and enumeration members. The enumerations are
// constant objects whose stored number is cast to the matching C enum, so the two sets of numbers
// must agree.
struct bitmaptools_enum_member_t {
    om_obj_base_t base;
    uint8_t value;
    uint16_t name;
};

namespace {

// Takes the type's name from the object itself, so one printer serves both enumerations;
// BlendMode.Screen comes out as bitmaptools.BlendMode.Screen.
void enum_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    auto *self = om_obj_to_ptr<bitmaptools_enum_member_t>(self_in);
    // The names pass through a variadic call, where a 16-bit field would arrive as an int; the
    // casts give %q the qstr it reads.
    om_printf(print, "%q.%q.%q", OM_QSTR_bitmaptools, static_cast<qstr>(om_obj_get_type(self_in)->name),
              static_cast<qstr>(self->name));
}

}  // namespace

// Types and members refer to each other: a type's table points at its members, and each member
// points back at its type. Declaring all four first breaks that circle, and extern makes these
// const objects visible to other source files.
extern const om_obj_type_t bitmaptools_blendmode_type;
extern const om_obj_type_t bitmaptools_dither_algorithm_type;
extern const bitmaptools_enum_member_t blendmode_members[2];
extern const bitmaptools_enum_member_t dither_algorithm_members[2];

namespace {

// Members are found as attributes of the type through this table, so a new mode needs an entry
// here as well as one in blendmode_members.
constinit const om_rom_map_elem_t blendmode_locals_table[] = {
    {om_rom_qstr(OM_QSTR_Normal), om_rom_ptr(&blendmode_members[0])},
    {om_rom_qstr(OM_QSTR_Screen), om_rom_ptr(&blendmode_members[1])},
};
constinit const om_obj_dict_t blendmode_locals = om_rom_dict(blendmode_locals_table);

constinit const om_rom_map_elem_t dither_algorithm_locals_table[] = {
    {om_rom_qstr(OM_QSTR_Atkinson), om_rom_ptr(&dither_algorithm_members[0])},
    {om_rom_qstr(OM_QSTR_FloydStenberg), om_rom_ptr(&dither_algorithm_members[1])},
};
constinit const om_obj_dict_t dither_algorithm_locals = om_rom_dict(dither_algorithm_locals_table);

}  // namespace

// No constructor slot is given, so the constant members below are the values a script has to
// choose from.
OM_DEFINE_TYPE(bitmaptools_blendmode_type, OM_QSTR_BlendMode, 0, om_slot_print(enum_print),
               om_slot_locals_dict(&blendmode_locals));
OM_DEFINE_TYPE(bitmaptools_dither_algorithm_type, OM_QSTR_DitherAlgorithm, 0, om_slot_print(enum_print),
               om_slot_locals_dict(&dither_algorithm_locals));

// The second field is cast straight to bitmaptools_blendmode_t in alphablend, so it must follow
// the numbering of that enum. Entry 0 is also the default blend mode.
constinit const bitmaptools_enum_member_t blendmode_members[2] = {
    {{&bitmaptools_blendmode_type}, 0, OM_QSTR_Normal},
    {{&bitmaptools_blendmode_type}, 1, OM_QSTR_Screen},
};
// dither casts these numbers in the same way, and entry 0, Atkinson, is its default.
constinit const bitmaptools_enum_member_t dither_algorithm_members[2] = {
    {{&bitmaptools_dither_algorithm_type}, 0, OM_QSTR_Atkinson},
    {{&bitmaptools_dither_algorithm_type}, 1, OM_QSTR_FloydStenberg},
};

namespace {

// ---- Argument helpers ----

displayio_bitmap_t *bitmap_arg(om_obj_t obj, qstr name) {
    // Accepts instances of Python subclasses by taking the native bitmap inside them.
    // Uninitialised and released bitmaps are refused here, so the callers can read width, height
    // and depth straight away.
    om_obj_t native = om_obj_cast_to_native_base(obj, &displayio_bitmap_type);
    if (native == nullptr) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), name, OM_QSTR_Bitmap,
                                om_obj_get_type_qstr(obj));
    }
    om_obj_assert_native_inited(native);
    auto *b = om_obj_to_ptr<displayio_bitmap_t>(native);
    if (common_hal_displayio_bitmap_deinited(b)) {
        raise_deinited_error();
    }
    return b;
}

// Whether v can be stored in the bitmap.
bool value_fits(displayio_bitmap_t *b, om_int_t v) {
    // The largest value is 255 at 8 bits and 65535 at 16. From 31 bits on the limit is fixed at
    // INT32_MAX, because shifting 1 that far would overflow an om_int_t of 32 bits.
    om_int_t max = b->bits_per_value >= 31 ? INT32_MAX : (om_int_t{1} << b->bits_per_value) - 1;
    return v >= 0 && v <= max;
}

uint32_t value_arg(displayio_bitmap_t *b, om_obj_t v, om_rom_error_text_t message) {
    om_int_t value = om_obj_get_int(v);
    // Compares before narrowing, so a value such as -1 is refused and does not turn into a large
    // unsigned number. The message comes from the caller because the operations word this error
    // differently.
    if (!value_fits(b, value)) {
        om_raise_ValueError(message);
    }
    return static_cast<uint32_t>(value);
}

int32_t coord_arg(om_obj_t v, qstr name) {
    // Checks only the magnitude, equally far on both sides of zero, and not the bitmap's size.
    // Points outside the bitmap, negative ones included, get through to the drawing functions.
    return static_cast<int32_t>(om_arg_validate_int_range(om_obj_get_int(v), -BITMAPTOOLS_MAX_COORD,
                                                          BITMAPTOOLS_MAX_COORD, name));
}

bitmaptools_skip_t skip_arg(om_obj_t v) {
    // Whether a value was given is kept apart from the value itself, since 0 is a perfectly good
    // pixel value to skip.
    if (v == OM_NONE) {
        return {false, 0};
    }
    // Truncates without raising a range error, so -1 becomes 4294967295. No comparison with the
    // bitmap's depth is made here.
    return {true, static_cast<uint32_t>(om_obj_get_int_truncated(v))};
}

// x1 an int in 0..max; x2 None (max) or an int in x1..max.
void coord_range_pair(om_obj_t lo, om_obj_t hi, int32_t max, qstr lo_name, qstr hi_name, int32_t *out_lo,
                      int32_t *out_hi) {
    *out_lo = static_cast<int32_t>(om_arg_validate_int_range(om_arg_validate_type_int(lo, lo_name), 0, max, lo_name));
    // The low end must be settled first, as it is the lower limit for the high end. Equal ends are
    // allowed and give an empty range, so hi - lo is never negative for the callers.
    if (hi == OM_NONE) {
        *out_hi = max;
        return;
    }
    *out_hi = static_cast<int32_t>(
        om_arg_validate_int_range(om_arg_validate_type_int(hi, hi_name), *out_lo, max, hi_name));
}

// Passes NaN and infinities through; callers that cannot use them test the result themselves.
om_float_t float_arg(om_obj_t v, om_float_t absent) { return v == OM_NONE ? absent : om_obj_get_float(v); }

int enum_value(om_obj_t v, const om_obj_type_t *type, qstr name) {
    // The cast below is valid only for this type. The check also keeps the two enumerations apart,
    // so a DitherAlgorithm is not accepted as a blend mode.
    if (!om_obj_is_type(v, type)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), name,
                                static_cast<qstr>(type->name), om_obj_get_type_qstr(v));
    }
    return om_obj_to_ptr<bitmaptools_enum_member_t>(v)->value;
}

// ---- readinto ----

om_obj_t readinto(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_bitmap, ARG_file, ARG_bits_per_pixel, ARG_element_size, ARG_reverse_pixels_in_element,
           ARG_swap_bytes_in_element, ARG_reverse_rows };
    // Each entry sits at the index its ARG_ name has in the enum above, and the literal 7 below
    // must match the number of entries. The same rule holds for the argument tables of the other
    // functions.
    static const om_arg_t allowed[] = {
        {OM_QSTR_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_file, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_bits_per_pixel, OM_ARG_INT | OM_ARG_REQUIRED, {.u_int = 0}},
        {OM_QSTR_element_size, OM_ARG_INT, {.u_int = 1}},
        {OM_QSTR_reverse_pixels_in_element, OM_ARG_BOOL, {.u_bool = false}},
        {OM_QSTR_swap_bytes_in_element, OM_ARG_BOOL, {.u_bool = false}},
        {OM_QSTR_reverse_rows, OM_ARG_BOOL, {.u_bool = false}},
    };
    om_arg_val_t args[7];
    om_arg_parse_all(n_args, pos_args, kw_args, 7, allowed, args);
    displayio_bitmap_t *bitmap = bitmap_arg(args[ARG_bitmap].u_obj, OM_QSTR_bitmap);
    // Any object that offers a read stream will do, not just a file. Checking now raises the error
    // before the bitmap is touched.
    om_get_stream_raise(args[ARG_file].u_obj, OM_STREAM_OP_READ);
    om_int_t element_size = args[ARG_element_size].u_int;
    if (element_size != 1 && element_size != 2 && element_size != 4) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("invalid element_size %d, must be, 1, 2, or 4"),
                                 static_cast<int>(element_size));
    }
    om_int_t bpp = args[ARG_bits_per_pixel].u_int;
    const om_int_t depths[] = {1, 2, 4, 8, 16, 24, 32};
    bool known = false;
    // The accepted depths include 24, which is no power of two, so a plain list is searched.
    for (om_int_t d : depths) {
        known = known || d == bpp;
    }
    if (!known) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("invalid bits_per_pixel %d, must be, 1, 2, 4, 8, 16, 24, or 32"),
                                 static_cast<int>(bpp));
    }
    // A 24-bit pixel is three bytes and does not fit evenly into elements of 2 or 4 bytes, so only
    // single-byte elements make sense.
    if (bpp == 24 && element_size != 1) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("invalid element size %d for bits_per_pixel %d\r\n"),
                                 static_cast<int>(element_size), static_cast<int>(bpp));
    }
    // Filled by position, so the order must follow the fields of bitmaptools_readinto_args_t. The
    // casts to unsigned come after the checks above have left only small positive numbers.
    bitmaptools_readinto_args_t a = {static_cast<uint32_t>(bpp), static_cast<uint32_t>(element_size),
                                     args[ARG_reverse_pixels_in_element].u_bool,
                                     args[ARG_swap_bytes_in_element].u_bool, args[ARG_reverse_rows].u_bool};
    int result = common_hal_bitmaptools_readinto(bitmap, args[ARG_file].u_obj, &a);
    // The result has three meanings: negative for data that ended too early, positive for an error
    // number that goes into the OSError, and 0 for success.
    if (result < 0) {
        om_raise_type_arg(&om_type_EOFError, OM_NO_OBJ);
    }
    if (result > 0) {
        om_raise_OSError(result);
    }
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t readinto_obj = om_fun_kw(3, readinto);

// ---- rotozoom ----

// A clip point: None for the default, else an (x, y) pair.
void clip_point(om_obj_t v, int32_t def_x, int32_t def_y, int32_t *x, int32_t *y) {
    if (v == OM_NONE) {
        *x = def_x;
        *y = def_y;
        return;
    }
    // Starting from a length of 0 means that an object that is neither tuple nor list falls into
    // the same error as one of the wrong length.
    size_t len = 0;
    om_obj_t *items = nullptr;
    if (om_obj_is_type(v, &om_type_tuple) || om_obj_is_type(v, &om_type_list)) {
        om_obj_get_array(v, &len, &items);
    }
    if (len != 2) {
        om_raise_ValueError(OM_ERROR_TEXT("clip point must be (x,y) tuple"));
    }
    *x = coord_arg(items[0], OM_QSTR_x);
    *y = coord_arg(items[1], OM_QSTR_y);
}

// Clip corners in order, limited to a w x h bitmap.
void order_clip(int32_t *c, int32_t w, int32_t h) {
    // The array holds x0, y0, x1, y1, so c[i] and c[i + 2] are the two ends on one axis: i = 0 is
    // x and i = 1 is y.
    for (int i = 0; i < 2; i++) {
        // Swapping lets a script name any two opposite corners, in either order.
        if (c[i] > c[i + 2]) {
            int32_t t = c[i];
            c[i] = c[i + 2];
            c[i + 2] = t;
        }
        int32_t limit = i == 0 ? w : h;
        // The limit itself is allowed, because the far corner defaults to the full width and
        // height. With w = 100, ends of 120 and -5 are swapped to -5 and 120 and then held to 0
        // and 100. Ends of 120 and 150 both become 100, an empty range.
        c[i] = c[i] < 0 ? 0 : c[i] > limit ? limit : c[i];
        c[i + 2] = c[i + 2] < 0 ? 0 : c[i + 2] > limit ? limit : c[i + 2];
    }
}

om_obj_t rotozoom(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_dest, ARG_source, ARG_ox, ARG_oy, ARG_dest_clip0, ARG_dest_clip1, ARG_px, ARG_py,
           ARG_source_clip0, ARG_source_clip1, ARG_angle, ARG_scale, ARG_skip_index };
    static const om_arg_t allowed[] = {
        {OM_QSTR_dest_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_source_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_ox, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_oy, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_dest_clip0, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_dest_clip1, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_px, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_py, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_source_clip0, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_source_clip1, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_angle, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_scale, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_skip_index, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[13];
    om_arg_parse_all(n_args, pos_args, kw_args, 13, allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OM_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(args[ARG_source].u_obj, OM_QSTR_source_bitmap);
    // Source values are meant to be stored in dest as they are, so dest needs at least as many
    // bits per value.
    if (dest->bits_per_value < source->bits_per_value) {
        om_raise_ValueError(OM_ERROR_TEXT("source palette too large"));
    }
    bitmaptools_rotozoom_args_t a;
    // Both anchors default to the middle of their bitmaps, rounded down: a width of 5 gives 2.
    // Given anchors may lie outside the bitmap, within the limit of coord_arg.
    a.ox = args[ARG_ox].u_obj == OM_NONE ? dest->width / 2 : coord_arg(args[ARG_ox].u_obj, OM_QSTR_ox);
    a.oy = args[ARG_oy].u_obj == OM_NONE ? dest->height / 2 : coord_arg(args[ARG_oy].u_obj, OM_QSTR_oy);
    a.px = args[ARG_px].u_obj == OM_NONE ? source->width / 2 : coord_arg(args[ARG_px].u_obj, OM_QSTR_px);
    a.py = args[ARG_py].u_obj == OM_NONE ? source->height / 2 : coord_arg(args[ARG_py].u_obj, OM_QSTR_py);
    // The near corner defaults to the origin and the far one to the bitmap's size, so leaving out
    // both selects everything. Giving one corner keeps the default for the other.
    clip_point(args[ARG_dest_clip0].u_obj, 0, 0, &a.dest_clip[0], &a.dest_clip[1]);
    clip_point(args[ARG_dest_clip1].u_obj, dest->width, dest->height, &a.dest_clip[2], &a.dest_clip[3]);
    clip_point(args[ARG_source_clip0].u_obj, 0, 0, &a.source_clip[0], &a.source_clip[1]);
    clip_point(args[ARG_source_clip1].u_obj, source->width, source->height, &a.source_clip[2], &a.source_clip[3]);
    // Has to follow all four clip_point calls, since it compares the two corners of a region with
    // each other.
    order_clip(a.dest_clip, dest->width, dest->height);
    order_clip(a.source_clip, source->width, source->height);
    a.angle = float_arg(args[ARG_angle].u_obj, 0.0f);
    a.scale = float_arg(args[ARG_scale].u_obj, 1.0f);
    // A negative scale is replaced by 1 and not refused, and minus infinity goes the same way. NaN
    // compares false here and is left for the finite test below.
    if (a.scale < 0) {
        a.scale = 1.0f;
    }
    // A zero scale would divide by zero; infinities and NaN have no pixels.
    if (!om_isfinitef(a.angle)) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q must be finite"), OM_QSTR_angle);
    }
    if (!om_isfinitef(a.scale) || a.scale == 0) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q must be finite and not 0"), OM_QSTR_scale);
    }
    // Keeps None distinct from index 0, so pixels of value 0 are skipped only when the script asks
    // for it.
    a.skip_index = skip_arg(args[ARG_skip_index].u_obj);
    common_hal_bitmaptools_rotozoom(dest, source, &a);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t rotozoom_obj = om_fun_kw(2, rotozoom);

// ---- arrayblit ----

om_obj_t arrayblit(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_bitmap, ARG_data, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_index };
    static const om_arg_t allowed[] = {
        {OM_QSTR_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_data, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_x1, OM_ARG_OBJ, {.u_rom_obj = om_rom_int(0)}},
        {OM_QSTR_y1, OM_ARG_OBJ, {.u_rom_obj = om_rom_int(0)}},
        {OM_QSTR_x2, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_y2, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_skip_index, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[7];
    om_arg_parse_all(n_args, pos_args, kw_args, 7, allowed, args);
    displayio_bitmap_t *bitmap = bitmap_arg(args[ARG_bitmap].u_obj, OM_QSTR_bitmap);
    om_buffer_info_t info;
    om_get_buffer_raise(args[ARG_data].u_obj, &info, OM_BUFFER_READ);
    int32_t x1, x2, y1, y2;
    // The far ends may equal the width and height, and those are the defaults, so a call without
    // coordinates covers the whole bitmap.
    coord_range_pair(args[ARG_x1].u_obj, args[ARG_x2].u_obj, bitmap->width, OM_QSTR_x1, OM_QSTR_x2, &x1, &x2);
    coord_range_pair(args[ARG_y1].u_obj, args[ARG_y2].u_obj, bitmap->height, OM_QSTR_y1, OM_QSTR_y2, &y1, &y2);
    // The element width comes from the buffer's own type code, so the script does not have to
    // state it as it does for readinto.
    size_t element_size = om_binary_get_size('@', static_cast<char>(info.typecode), nullptr);
    if (element_size != 1 && element_size != 2 && element_size != 4) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("invalid element_size %d, must be, 1, 2, or 4"),
                                 static_cast<int>(element_size));
    }
    // coord_range_pair has ensured x2 >= x1 and y2 >= y1, so neither difference can wrap when made
    // unsigned.
    size_t needed = static_cast<size_t>(x2 - x1) * static_cast<size_t>(y2 - y1);
    // Compares whole elements, and a partial one at the end does not count. A 4 x 3 area needs 12
    // elements; with 2-byte elements a buffer of 23 bytes holds 11 and is refused. An empty area
    // needs none, so even an empty buffer passes.
    if (info.len / element_size < needed) {
        om_raise_IndexError(OM_ERROR_TEXT("index out of range"));
    }
    common_hal_bitmaptools_arrayblit(bitmap, info.buf, element_size, x1, y1, x2, y2,
                                     skip_arg(args[ARG_skip_index].u_obj));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t arrayblit_obj = om_fun_kw(2, arrayblit);

// ---- alphablend ----

bool colorspace_is_565(int space) {
    // Groups the RGB and BGR orders, each with and without swapped bytes. alphablend and dither
    // both rely on it to recognise the spaces with 16-bit pixels.
    return space == DISPLAYIO_COLORSPACE_RGB565 || space == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
           space == DISPLAYIO_COLORSPACE_BGR565 || space == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
}

om_obj_t alphablend(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_dest, ARG_source1, ARG_source2, ARG_colorspace, ARG_factor1, ARG_factor2, ARG_blendmode,
           ARG_skip1, ARG_skip2 };
    static const om_arg_t allowed[] = {
        {OM_QSTR_dest_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_source_bitmap_1, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_source_bitmap_2, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_colorspace, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_factor_1, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_factor_2, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_blendmode, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = om_rom_ptr(&blendmode_members[0])}},
        {OM_QSTR_skip_source1_index, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_skip_source2_index, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[9];
    om_arg_parse_all(n_args, pos_args, kw_args, 9, allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OM_QSTR_dest_bitmap);
    displayio_bitmap_t *s1 = bitmap_arg(args[ARG_source1].u_obj, OM_QSTR_source_bitmap_1);
    displayio_bitmap_t *s2 = bitmap_arg(args[ARG_source2].u_obj, OM_QSTR_source_bitmap_2);
    // Makes all three depths equal, which is why testing dest alone against the colour space
    // further down is enough.
    bool same = dest->width == s1->width && dest->width == s2->width && dest->height == s1->height &&
                dest->height == s2->height && dest->bits_per_value == s1->bits_per_value &&
                dest->bits_per_value == s2->bits_per_value;
    if (!same) {
        om_raise_ValueError(OM_ERROR_TEXT("Bitmap size and bits per value must match"));
    }
    int space = displayio_colorspace_value(args[ARG_colorspace].u_obj);
    // Must precede the depth test, which takes anything other than L8 to be a 16-bit space.
    if (space != DISPLAYIO_COLORSPACE_L8 && !colorspace_is_565(space)) {
        om_raise_ValueError(OM_ERROR_TEXT("Unsupported colorspace"));
    }
    // The pixels are read as the colour space's elements: 8 bits for grey,
    // 16 for the 565 spaces.
    if (dest->bits_per_value != (space == DISPLAYIO_COLORSPACE_L8 ? 8 : 16)) {
        om_raise_ValueError(OM_ERROR_TEXT("Bitmap bits per value do not match the colorspace"));
    }
    om_float_t f1 = float_arg(args[ARG_factor1].u_obj, 0.5f);
    // Depends on f1, so the order of these two lines matters. With only factor_1 = 0.25 given,
    // factor_2 becomes 0.75 and the weights add up to 1; with neither given, both are 0.5.
    om_float_t f2 = float_arg(args[ARG_factor2].u_obj, 1.0f - f1);
    // Factors may be negative or above 1, but not beyond a million either way.
    if (!om_isfinitef(f1) || !om_isfinitef(f2) || f1 < -1e6f || f1 > 1e6f || f2 < -1e6f || f2 > 1e6f) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q must be finite"), OM_QSTR_factor_1);
    }
    // The default is a member object from the argument table, so an omitted blend mode passes
    // through the same type check as a given one.
    auto mode = static_cast<bitmaptools_blendmode_t>(
        enum_value(args[ARG_blendmode].u_obj, &bitmaptools_blendmode_type, OM_QSTR_blendmode));
    common_hal_bitmaptools_alphablend(dest, s1, s2, static_cast<displayio_colorspace_t>(space), f1, f2, mode,
                                      skip_arg(args[ARG_skip1].u_obj), skip_arg(args[ARG_skip2].u_obj));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t alphablend_obj = om_fun_kw(4, alphablend);

// ---- replace_color, fill_region, boundary_fill ----

om_obj_t replace_color(om_obj_t bitmap_in, om_obj_t old_in, om_obj_t new_in) {
    displayio_bitmap_t *bitmap = bitmap_arg(bitmap_in, OM_QSTR_bitmap);
    om_int_t old_color = om_obj_get_int(old_in), new_color = om_obj_get_int(new_in);
    // Both colours must be storable at the bitmap's depth: on an 8-bit bitmap 256 is refused,
    // whether it is the colour sought or the replacement.
    if (!value_fits(bitmap, old_color) || !value_fits(bitmap, new_color)) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q out of range"), OM_QSTR_color);
    }
    common_hal_bitmaptools_replace_color(bitmap, static_cast<uint32_t>(old_color), static_cast<uint32_t>(new_color));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t replace_color_obj = om_fun_3(replace_color);

om_obj_t fill_region(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_dest, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_value };
    static const om_arg_t allowed[] = {
        {OM_QSTR_dest_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_x1, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_y1, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_x2, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_y2, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_value, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[6];
    om_arg_parse_all(n_args, pos_args, kw_args, 6, allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OM_QSTR_dest_bitmap);
    // Checked against the depth of this bitmap before any pixel is written, so a refused value
    // leaves the bitmap unchanged.
    uint32_t value = value_arg(dest, args[ARG_value].u_obj, OM_ERROR_TEXT("out of range of target"));
    // Corners are not compared with the bitmap's size or with each other here; coord_arg only caps
    // how far out they may lie.
    common_hal_bitmaptools_fill_region(dest, coord_arg(args[ARG_x1].u_obj, OM_QSTR_x1),
                                       coord_arg(args[ARG_y1].u_obj, OM_QSTR_y1),
                                       coord_arg(args[ARG_x2].u_obj, OM_QSTR_x2),
                                       coord_arg(args[ARG_y2].u_obj, OM_QSTR_y2), value);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t fill_region_obj = om_fun_kw(6, fill_region);

om_obj_t boundary_fill(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_dest, ARG_x, ARG_y, ARG_fill, ARG_replaced };
    static const om_arg_t allowed[] = {
        {OM_QSTR_dest_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_x, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_y, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_fill_color_value, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_replaced_color_value, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[5];
    om_arg_parse_all(n_args, pos_args, kw_args, 5, allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OM_QSTR_dest_bitmap);
    uint32_t fill = value_arg(dest, args[ARG_fill].u_obj, OM_ERROR_TEXT("value out of range of target"));
    // The not-given state tells the fill to take the colour found at the starting point as the one
    // to replace.
    bitmaptools_skip_t replaced = {false, 0};
    om_obj_t replaced_in = args[ARG_replaced].u_obj;
    // 2147483647, the documented default, also means "the value at (x, y)".
    if (replaced_in != OM_NONE && om_obj_get_int_truncated(replaced_in) != INT32_MAX) {
        replaced = {true, value_arg(dest, replaced_in, OM_ERROR_TEXT("background value out of range of target"))};
    }
    om_int_t x = om_obj_get_int(args[ARG_x].u_obj), y = om_obj_get_int(args[ARG_y].u_obj);
    // The start must be a real pixel, so x equal to the width is refused. The test uses the full
    // integers, before they are narrowed to 32 bits for the call.
    if (x < 0 || x >= dest->width || y < 0 || y >= dest->height) {
        om_raise_ValueError(OM_ERROR_TEXT("out of range of target"));
    }
    common_hal_bitmaptools_boundary_fill(dest, static_cast<int32_t>(x), static_cast<int32_t>(y), fill, replaced);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t boundary_fill_obj = om_fun_kw(4, boundary_fill);

// ---- draw_line, draw_polygon, draw_circle ----

om_obj_t draw_line(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_dest, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_value };
    static const om_arg_t allowed[] = {
        {OM_QSTR_dest_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_x1, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_y1, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_x2, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_y2, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_value, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[6];
    om_arg_parse_all(n_args, pos_args, kw_args, 6, allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OM_QSTR_dest_bitmap);
    uint32_t value = value_arg(dest, args[ARG_value].u_obj, OM_ERROR_TEXT("out of range of target"));
    // Either end may lie outside the bitmap, so a line can enter or leave the visible area;
    // coord_arg bounds its length.
    common_hal_bitmaptools_draw_line(dest, coord_arg(args[ARG_x1].u_obj, OM_QSTR_x1),
                                     coord_arg(args[ARG_y1].u_obj, OM_QSTR_y1),
                                     coord_arg(args[ARG_x2].u_obj, OM_QSTR_x2),
                                     coord_arg(args[ARG_y2].u_obj, OM_QSTR_y2), value);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t draw_line_obj = om_fun_kw(6, draw_line);

// The i-th signed element of a coordinate buffer.
int32_t coordinate_at(const om_buffer_info_t &b, size_t size, size_t i) {
    // draw_polygon lets through only sizes 1, 2 and 4, so the default case stands for 4 bytes. The
    // index counts elements, not bytes.
    switch (size) {
    case 1: return static_cast<const int8_t *>(b.buf)[i];
    case 2: return static_cast<const int16_t *>(b.buf)[i];
    default: return static_cast<const int32_t *>(b.buf)[i];
    }
}

om_obj_t draw_polygon(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_dest, ARG_xs, ARG_ys, ARG_value, ARG_close };
    static const om_arg_t allowed[] = {
        {OM_QSTR_dest_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_xs, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_ys, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_value, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_close, OM_ARG_BOOL, {.u_bool = true}},
    };
    om_arg_val_t args[5];
    om_arg_parse_all(n_args, pos_args, kw_args, 5, allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OM_QSTR_dest_bitmap);
    om_buffer_info_t xs, ys;
    om_get_buffer_raise(args[ARG_xs].u_obj, &xs, OM_BUFFER_READ);
    om_get_buffer_raise(args[ARG_ys].u_obj, &ys, OM_BUFFER_READ);
    size_t xsize = om_binary_get_size('@', static_cast<char>(xs.typecode), nullptr);
    size_t ysize = om_binary_get_size('@', static_cast<char>(ys.typecode), nullptr);
    // Only the element sizes need to agree, since one size is used to read both arrays.
    if (xsize != ysize) {
        om_raise_ValueError(OM_ERROR_TEXT("Coordinate arrays types have different sizes"));
    }
    // Must stand before the division below, where a size of 0 would divide by zero. Testing xsize
    // alone is enough now that both sizes are equal.
    if (xsize != 1 && xsize != 2 && xsize != 4) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("invalid element_size %d, must be, 1, 2, or 4"),
                                 static_cast<int>(xsize));
    }
    size_t count = xs.len / xsize;
    // Every x needs its y, so the arrays must hold the same number of elements.
    if (count != ys.len / ysize) {
        om_raise_ValueError(OM_ERROR_TEXT("Coordinate arrays have different lengths"));
    }
    uint32_t value = value_arg(dest, args[ARG_value].u_obj, OM_ERROR_TEXT("out of range of target"));
    // Holds the points as x0, y0, x1, y1 and so on in 32 bits, whatever the width of the input.
    // The extra element keeps the request above zero when there are no points: three points take 7
    // elements and none takes 1.
    int32_t *xy = m_new<int32_t>(2 * count + 1);
    for (size_t i = 0; i < count; i++) {
        xy[2 * i] = coordinate_at(xs, xsize, i);
        xy[2 * i + 1] = coordinate_at(ys, ysize, i);
        // The validator is called only for a value already known to be out of range, where its job
        // is to raise the error naming xs. Points within the limit are spared the call.
        if (xy[2 * i] < -BITMAPTOOLS_MAX_COORD || xy[2 * i] > BITMAPTOOLS_MAX_COORD) {
            om_arg_validate_int_range(xy[2 * i], -BITMAPTOOLS_MAX_COORD, BITMAPTOOLS_MAX_COORD, OM_QSTR_xs);
        }
        // The same test for the second array, kept separate so that the error names ys.
        if (xy[2 * i + 1] < -BITMAPTOOLS_MAX_COORD || xy[2 * i + 1] > BITMAPTOOLS_MAX_COORD) {
            om_arg_validate_int_range(xy[2 * i + 1], -BITMAPTOOLS_MAX_COORD, BITMAPTOOLS_MAX_COORD, OM_QSTR_ys);
        }
    }
    // Gets the number of points, not the number of integers in xy, which is twice as many.
    common_hal_bitmaptools_draw_polygon(dest, xy, count, value, args[ARG_close].u_bool);
    m_free(xy);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t draw_polygon_obj = om_fun_kw(4, draw_polygon);

om_obj_t draw_circle(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_dest, ARG_x, ARG_y, ARG_radius, ARG_value };
    static const om_arg_t allowed[] = {
        {OM_QSTR_dest_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_x, OM_ARG_INT | OM_ARG_REQUIRED, {.u_int = 0}},
        {OM_QSTR_y, OM_ARG_INT | OM_ARG_REQUIRED, {.u_int = 0}},
        {OM_QSTR_radius, OM_ARG_INT | OM_ARG_REQUIRED, {.u_int = 0}},
        {OM_QSTR_value, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[5];
    om_arg_parse_all(n_args, pos_args, kw_args, 5, allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OM_QSTR_dest_bitmap);
    uint32_t value = value_arg(dest, args[ARG_value].u_obj, OM_ERROR_TEXT("out of range of target"));
    // The centre must lie on the bitmap or just past its edge: x may equal the width, unlike in
    // boundary_fill, where the start has to be a pixel.
    om_int_t x = om_arg_validate_int_range(args[ARG_x].u_int, 0, dest->width, OM_QSTR_x);
    om_int_t y = om_arg_validate_int_range(args[ARG_y].u_int, 0, dest->height, OM_QSTR_y);
    // A negative radius is refused here, and the next line adds the upper limit that coordinates
    // also have. A radius of 0 is accepted.
    om_int_t radius = om_arg_validate_int_min(args[ARG_radius].u_int, 0, OM_QSTR_radius);
    om_arg_validate_int_range(radius, 0, BITMAPTOOLS_MAX_COORD, OM_QSTR_radius);
    common_hal_bitmaptools_draw_circle(dest, static_cast<int32_t>(x), static_cast<int32_t>(y),
                                       static_cast<int32_t>(radius), value);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t draw_circle_obj = om_fun_kw(5, draw_circle);

// ---- blit ----

om_obj_t blit(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_dest, ARG_source, ARG_x, ARG_y, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_source, ARG_skip_dest };
    static const om_arg_t allowed[] = {
        {OM_QSTR_dest_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_source_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_x, OM_ARG_INT | OM_ARG_REQUIRED, {.u_int = 0}},
        {OM_QSTR_y, OM_ARG_INT | OM_ARG_REQUIRED, {.u_int = 0}},
        {OM_QSTR_x1, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = om_rom_int(0)}},
        {OM_QSTR_y1, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = om_rom_int(0)}},
        {OM_QSTR_x2, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_y2, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_skip_source_index, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_skip_dest_index, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[10];
    om_arg_parse_all(n_args, pos_args, kw_args, 10, allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OM_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(args[ARG_source].u_obj, OM_QSTR_source_bitmap);
    // Refuses a read-only destination before any of the remaining arguments are examined. The
    // source is not asked for this, since it is only copied from.
    displayio_bitmap_check_writable(dest);
    // The position may equal the width or height, one past the last pixel, but may not be
    // negative.
    om_int_t x = om_arg_validate_int_range(args[ARG_x].u_int, 0, dest->width, OM_QSTR_x);
    om_int_t y = om_arg_validate_int_range(args[ARG_y].u_int, 0, dest->height, OM_QSTR_y);
    int32_t x1, x2, y1, y2;
    // Selects the source area, measured against the source and not the destination. Without
    // corners it is the whole source bitmap.
    coord_range_pair(args[ARG_x1].u_obj, args[ARG_x2].u_obj, source->width, OM_QSTR_x1, OM_QSTR_x2, &x1, &x2);
    coord_range_pair(args[ARG_y1].u_obj, args[ARG_y2].u_obj, source->height, OM_QSTR_y1, OM_QSTR_y2, &y1, &y2);
    // Values are copied without conversion, so a source with more bits per value than the
    // destination is refused.
    if (dest->bits_per_value < source->bits_per_value) {
        om_raise_ValueError(OM_ERROR_TEXT("source palette too large"));
    }
    bitmaptools_skip_t skip_source = skip_arg(args[ARG_skip_source].u_obj);
    bitmaptools_skip_t skip_dest = skip_arg(args[ARG_skip_dest].u_obj);
    // The blit function takes flags that say no skip value is set, the opposite sense of given,
    // hence the negations. For skip_source_index=None, given is false, so it receives the value 0
    // together with true, and the 0 is not to be used.
    common_hal_displayio_bitmap_blit(dest, static_cast<int16_t>(x), static_cast<int16_t>(y), source,
                                     static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                                     static_cast<int16_t>(y2), skip_source.value, !skip_source.given,
                                     skip_dest.value, !skip_dest.given);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t blit_obj = om_fun_kw(4, blit);

// ---- dither ----

om_obj_t dither(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_dest, ARG_source, ARG_colorspace, ARG_algorithm };
    static const om_arg_t allowed[] = {
        {OM_QSTR_dest_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_source_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_source_colorspace, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_algorithm, OM_ARG_OBJ, {.u_rom_obj = om_rom_ptr(&dither_algorithm_members[0])}},
    };
    om_arg_val_t args[4];
    om_arg_parse_all(n_args, pos_args, kw_args, 4, allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OM_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(args[ARG_source].u_obj, OM_QSTR_source_bitmap);
    // Pixels correspond one to one, with no scaling or clipping, so both dimensions must be equal.
    if (dest->width != source->width || dest->height != source->height) {
        om_raise_TypeError(OM_ERROR_TEXT("bitmap sizes must match"));
    }
    // The output is either black and white at 1 bit or 16 bits per value. The message speaks of
    // value counts, 2 and 65536, which are the same two depths.
    if (dest->bits_per_value != 1 && dest->bits_per_value != 16) {
        om_raise_TypeError(OM_ERROR_TEXT("dest_bitmap must have value_count of 2 or 65536"));
    }
    int space = displayio_colorspace_value(args[ARG_colorspace].u_obj);
    // Ties the source's depth to its colour space: 16 bits for the 565 family and 8 for grey.
    // Every other space ends in the last branch, so the cast further down sees only supported
    // ones.
    if (colorspace_is_565(space)) {
        if (source->bits_per_value != 16) {
            om_raise_TypeError(OM_ERROR_TEXT("source_bitmap must have value_count of 65536"));
        }
    } else if (space == DISPLAYIO_COLORSPACE_L8) {
        if (source->bits_per_value != 8) {
            om_raise_TypeError(OM_ERROR_TEXT("source_bitmap must have value_count of 256"));
        }
    } else {
        om_raise_TypeError(OM_ERROR_TEXT("unsupported colorspace for dither"));
    }
    // Casts the member's stored number, which enum_value returns only after checking that the
    // object is a DitherAlgorithm.
    auto algorithm = static_cast<bitmaptools_dither_algorithm_t>(
        enum_value(args[ARG_algorithm].u_obj, &bitmaptools_dither_algorithm_type, OM_QSTR_algorithm));
    common_hal_bitmaptools_dither(dest, source, static_cast<displayio_colorspace_t>(space), algorithm);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t dither_obj = om_fun_kw(3, dither);

// What a script can reach in the module is what is listed here; a new operation needs its function
// object added to this table.
constinit const om_rom_map_elem_t module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_bitmaptools)},
    {om_rom_qstr(OM_QSTR_BlendMode), om_rom_ptr(&bitmaptools_blendmode_type)},
    {om_rom_qstr(OM_QSTR_DitherAlgorithm), om_rom_ptr(&bitmaptools_dither_algorithm_type)},
    {om_rom_qstr(OM_QSTR_alphablend), om_rom_ptr(&alphablend_obj)},
    {om_rom_qstr(OM_QSTR_arrayblit), om_rom_ptr(&arrayblit_obj)},
    {om_rom_qstr(OM_QSTR_blit), om_rom_ptr(&blit_obj)},
    {om_rom_qstr(OM_QSTR_boundary_fill), om_rom_ptr(&boundary_fill_obj)},
    {om_rom_qstr(OM_QSTR_dither), om_rom_ptr(&dither_obj)},
    {om_rom_qstr(OM_QSTR_draw_circle), om_rom_ptr(&draw_circle_obj)},
    {om_rom_qstr(OM_QSTR_draw_line), om_rom_ptr(&draw_line_obj)},
    {om_rom_qstr(OM_QSTR_draw_polygon), om_rom_ptr(&draw_polygon_obj)},
    {om_rom_qstr(OM_QSTR_fill_region), om_rom_ptr(&fill_region_obj)},
    {om_rom_qstr(OM_QSTR_readinto), om_rom_ptr(&readinto_obj)},
    {om_rom_qstr(OM_QSTR_replace_color), om_rom_ptr(&replace_color_obj)},
    {om_rom_qstr(OM_QSTR_rotozoom), om_rom_ptr(&rotozoom_obj)},
};
constinit const om_obj_dict_t module_globals = om_rom_dict(module_globals_table);

}  // namespace

// Without this declaration the const definition below would stay local to this source file, as C++
// gives namespace-scope constants internal linkage.
extern const om_obj_module_t bitmaptools_module;
constinit const om_obj_module_t bitmaptools_module = om_rom_module(&module_globals);
