// shared-bindings/jpegio/JpegDecoder.cpp: jpegio.JpegDecoder from Python:
// open(source) from a path, a binary stream or a readable buffer, and
// decode(bitmap, ...) with scale, position, clip rectangle and skip values.
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/displayio/file_arg.h"
#include "shared-bindings/jpegio/__init__.h"
#include "shared-module/jpegio/JpegDecoder.h"

namespace {

// Turns Python calls on a JPEG decoder into calls of the common_hal layer, checking arguments on
// the way in and result codes on the way out. open() releases what the object held before, hands
// over the new source and returns the image size. decode() asks for that size again to bound the
// clip rectangle, gathers its arguments in an options struct and passes it on with the target
// bitmap. Both send their result through check_result, so a decoder failure reaches Python as a
// RuntimeError.
jpegio_jpegdecoder_obj_t *decoder_of(om_obj_t self_in) {
    return om_obj_to_ptr<jpegio_jpegdecoder_obj_t>(self_in);
}

// The message of each decoder result, by its number.
constexpr om_rom_error_text_t RESULT_MESSAGES[] = {
    nullptr,
    OM_ERROR_TEXT("Interrupted by output function"),
    OM_ERROR_TEXT("Device error or wrong termination of input stream"),
    OM_ERROR_TEXT("Insufficient memory pool for the image"),
    OM_ERROR_TEXT("Insufficient stream input buffer"),
    OM_ERROR_TEXT("Parameter error"),
    OM_ERROR_TEXT("Data format error (may be broken data)"),
    OM_ERROR_TEXT("Right format but not supported"),
    OM_ERROR_TEXT("Unsupported JPEG (may be progressive)"),
};
// The messages are looked up by result number, so nine entries go with a JPEG_PROGRESSIVE of 8. An
// entry added or dropped without a matching change of the enumeration stops the build; the order
// of the entries is not checked.
static_assert(sizeof(RESULT_MESSAGES) / sizeof(RESULT_MESSAGES[0]) == JPEG_PROGRESSIVE + 1);

// The code is used directly as an index, so it must lie between JPEG_OK and JPEG_PROGRESSIVE. A
// failure leaves by exception, and callers can go on after this call as on success.
void check_result(jpeg_result_t res) {
    if (res != JPEG_OK) {
        om_raise_RuntimeError(RESULT_MESSAGES[res]);
    }
}

// The lower layer gives up its source and hands back the object that still has to be closed, or
// None if nothing does. The closing itself is done here.
void release(jpegio_jpegdecoder_obj_t *self) {
    om_obj_t to_close = common_hal_jpegio_jpegdecoder_release(self);
    if (to_close != OM_NONE) {
        displayio_close_quietly(to_close);
    }
}

// The type passed in is ignored: the new object has the decoder type itself. Any argument at all,
// positional or keyword, is refused.
om_obj_t jpegdecoder_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *) {
    om_arg_check_num(n_args, n_kw, 0, 0, false);
    auto *self = om_obj_malloc<jpegio_jpegdecoder_obj_t>(&jpegio_jpegdecoder_type);
    common_hal_jpegio_jpegdecoder_construct(self);
    return self;
}

// Both sizes are 16-bit, so at most 65535 each, and go out in the order width, height.
om_obj_t size_tuple(jpegio_jpegdecoder_obj_t *self) {
    uint16_t w, h;
    common_hal_jpegio_jpegdecoder_get_size(self, &w, &h);
    om_obj_t items[2] = {om_obj_new_small_int(w), om_obj_new_small_int(h)};
    return om_obj_new_tuple(2, items);
}

// The old source is released before the new one is looked at, so a wrong type or a broken image
// leaves the decoder without its earlier source too.
om_obj_t open(om_obj_t self_in, om_obj_t source) {
    jpegio_jpegdecoder_obj_t *self = decoder_of(self_in);
    release(self);
    om_buffer_info_t info;
    jpeg_result_t res;
    // Strings and streams share one path because displayio_file_arg takes both; `opened` tells
    // whether the stream was opened here or belongs to the caller.
    if (om_obj_is_str(source) || displayio_is_binary_stream(source)) {
        bool opened;
        om_obj_t stream = displayio_file_arg(source, &opened);
        res = common_hal_jpegio_jpegdecoder_open_stream(self, stream, opened);
        // Only a stream opened by this call is closed on failure; one that the caller passed in
        // stays theirs to close. This has to come before check_result, which raises and would skip
        // it.
        if (res != JPEG_OK && opened) {
            displayio_close_quietly(stream);
        }
    } else if (om_get_buffer(source, &info, OM_BUFFER_READ)) {
        res = common_hal_jpegio_jpegdecoder_open_buffer(self, source, static_cast<const uint8_t *>(info.buf), info.len);
    } else {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, %q, or %q, not %q"), OM_QSTR_source,
                                OM_QSTR_str, OM_QSTR_FileIO, OM_QSTR_ReadableBuffer, om_obj_get_type_qstr(source));
    }
    check_result(res);
    return size_tuple(self);
}
constinit const om_obj_fun_builtin_fixed_t open_obj = om_fun_2(open);

// An optional int, or None.
void skip_arg(om_obj_t value, uint32_t *out, bool *none) {
    *none = value == OM_NONE;
    *out = *none ? 0 : static_cast<uint32_t>(om_obj_get_int_truncated(value));
}

// Checks run from the bitmap to the scale to the clip rectangle, since each later bound is
// computed from an earlier value. Nothing is decoded until all of them have passed.
om_obj_t decode(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    // These names index `vals`, so their order must match the rows of `allowed`, and the 11 below
    // must grow with both.
    enum { ARG_self, ARG_bitmap, ARG_scale, ARG_x, ARG_y, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_source_index,
           ARG_skip_dest_index };
    static const om_arg_t allowed[] = {
        {OM_QSTR_self, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_scale, OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_x, OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_y, OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_x1, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
        {OM_QSTR_y1, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
        {OM_QSTR_x2, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_y2, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_skip_source_index, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_skip_dest_index, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t vals[11];
    om_arg_parse_all(n_args, pos_args, kw_args, 11, allowed, vals);
    jpegio_jpegdecoder_obj_t *self = decoder_of(vals[ARG_self].u_obj);
    // The cast to the native base also lets in an instance of a Python subclass of Bitmap; null
    // means the object is no bitmap at all.
    om_obj_t native = om_obj_cast_to_native_base(vals[ARG_bitmap].u_obj, &displayio_bitmap_type);
    if (native == nullptr) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), OM_QSTR_bitmap, OM_QSTR_Bitmap,
                                om_obj_get_type_qstr(vals[ARG_bitmap].u_obj));
    }
    auto *bitmap = om_obj_to_ptr<displayio_bitmap_t>(native);
    // This comes before width and height are read below as bounds for x and y.
    if (common_hal_displayio_bitmap_deinited(bitmap)) {
        raise_deinited_error();
    }
    displayio_bitmap_check_writable(bitmap);
    jpegio_decode_options_t o = {};
    // The scale is checked before it is narrowed to 8 bits and before it is used to compute the
    // scaled size.
    o.scale = static_cast<uint8_t>(om_arg_validate_int_range(vals[ARG_scale].u_int, 0, JPEG_MAX_SCALE, OM_QSTR_scale));
    o.x = om_arg_validate_int_range(vals[ARG_x].u_int, 0, bitmap->width, OM_QSTR_x);
    o.y = om_arg_validate_int_range(vals[ARG_y].u_int, 0, bitmap->height, OM_QSTR_y);
    uint16_t w, h;
    common_hal_jpegio_jpegdecoder_get_size(self, &w, &h);
    // The clip rectangle is measured in pixels of the scaled image, not of the original, so its
    // limits come from the size after scaling.
    om_int_t sw = jpeg_scaled_size(w, o.scale), sh = jpeg_scaled_size(h, o.scale);
    o.x1 = om_arg_validate_int_range(vals[ARG_x1].u_int, 0, sw, OM_QSTR_x1);
    o.y1 = om_arg_validate_int_range(vals[ARG_y1].u_int, 0, sh, OM_QSTR_y1);
    // x2 arrives as an object so that None, meaning the full scaled width, differs from a given 0.
    // Its lower bound is x1, which keeps the rectangle from being inverted: with sw 160 and x1 40,
    // an x2 of 30 raises, and an omitted one becomes 160. y2 follows the same rule with y1 and sh.
    o.x2 = vals[ARG_x2].u_obj == OM_NONE ? sw
                                         : om_arg_validate_int_range(om_obj_get_int(vals[ARG_x2].u_obj), o.x1, sw,
                                                                     OM_QSTR_x2);
    o.y2 = vals[ARG_y2].u_obj == OM_NONE ? sh
                                         : om_arg_validate_int_range(om_obj_get_int(vals[ARG_y2].u_obj), o.y1, sh,
                                                                     OM_QSTR_y2);
    // None gives index 0 with its flag set, while an explicit 0 leaves the flag clear, so the flag
    // must be tested before the index is used.
    skip_arg(vals[ARG_skip_source_index].u_obj, &o.skip_source_index, &o.skip_source_index_none);
    skip_arg(vals[ARG_skip_dest_index].u_obj, &o.skip_dest_index, &o.skip_dest_index_none);
    check_result(common_hal_jpegio_jpegdecoder_decode(self, bitmap, &o));
    return OM_NONE;
}
// The minimum of 2 counts self and the bitmap.
constinit const om_obj_fun_builtin_var_t decode_obj = om_fun_kw(2, decode);

constinit const om_rom_map_elem_t jpegdecoder_locals_table[] = {
    {om_rom_qstr(OM_QSTR_decode), om_rom_ptr(&decode_obj)},
    {om_rom_qstr(OM_QSTR_open), om_rom_ptr(&open_obj)},
};
constinit const om_obj_dict_t jpegdecoder_locals = om_rom_dict(jpegdecoder_locals_table);

}  // namespace

OM_DEFINE_TYPE(jpegio_jpegdecoder_type, OM_QSTR_JpegDecoder, 0, om_slot_make_new(jpegdecoder_make_new),
               om_slot_locals_dict(&jpegdecoder_locals));
