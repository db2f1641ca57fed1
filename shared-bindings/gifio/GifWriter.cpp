// shared-bindings/gifio/GifWriter.cpp: gifio.GifWriter from Python: the
// file (a path opened "wb" and owned, or a binary stream), size, colour
// space, loop and dither; add_frame(bitmap, delay); deinit() and the context
// manager.
#include "extmod/vfs.h"
#include "py/misc.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/displayio/file_arg.h"
#include "shared-bindings/gifio/__init__.h"
#include "shared-module/gifio/GifWriter.h"

namespace {

// Lets Python write animated GIFs: the constructor validates the settings and obtains a byte
// stream, add_frame hands over one picture at a time, and deinit or leaving a with block finishes
// the writer. The native layer reports failures as numbers, which are turned into exceptions here.
// Frames come either as a Bitmap or as a raw buffer, and both are checked against the writer's
// size before any pixel is passed on. The collector takes a separate path that leaves the stream
// alone.
constexpr om_int_t MAX_DELAY_SECONDS = 655;

// Gives the native writer for calls that need a live one, and raises once it has been
// deinitialised.
gifio_gifwriter_t *writer_of(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<gifio_gifwriter_t>(self_in);
    if (common_hal_gifio_gifwriter_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Zero means success; any other value is raised as the error number of an OSError.
void check_error(int err) {
    if (err != 0) {
        om_raise_OSError(err);
    }
}

// The writing counterpart of displayio_file_arg: same handling of paths and the same error text,
// but with mode "wb" and a test for a write function instead of read.
om_obj_t writable_file_arg(om_obj_t file, bool *opened) {
    *opened = false;
    if (om_obj_is_str(file)) {
        om_obj_t args[2] = {file, om_obj_new_qstr(OM_QSTR_wb)};
        file = om_call_function_n_kw(const_cast<om_obj_fun_builtin_var_t *>(&om_builtin_open_obj), 2, 0, args);
        *opened = true;
    }
    const om_stream_p_t *proto = om_get_stream(file);
    // A stream opened by the caller in text mode is refused too, because GIF data is bytes.
    if (proto == nullptr || proto->write == nullptr || proto->is_text) {
        om_raise_TypeError(OM_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    return file;
}

om_obj_t gifwriter_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_file, ARG_width, ARG_height, ARG_colorspace, ARG_loop, ARG_dither };
    static const om_arg_t allowed[] = {
        {OM_QSTR_file, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_width, OM_ARG_INT | OM_ARG_REQUIRED, {.u_int = 0}},
        {OM_QSTR_height, OM_ARG_INT | OM_ARG_REQUIRED, {.u_int = 0}},
        {OM_QSTR_colorspace, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_loop, OM_ARG_BOOL, {.u_bool = true}},
        {OM_QSTR_dither, OM_ARG_BOOL, {.u_bool = false}},
    };
    om_arg_val_t vals[6];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 6, allowed, vals);
    // The limits keep both sizes positive and make the later casts to uint16_t lossless.
    om_int_t width = om_arg_validate_int_range(vals[ARG_width].u_int, 1, 32767, OM_QSTR_width);
    om_int_t height = om_arg_validate_int_range(vals[ARG_height].u_int, 1, 32767, OM_QSTR_height);
    om_obj_t space = vals[ARG_colorspace].u_obj;
    int space_value = displayio_colorspace_value(space);
    // A negative value means that the argument is not a ColorSpace member; the message names the
    // type that was passed.
    if (space_value < 0) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), OM_QSTR_colorspace,
                                OM_QSTR_ColorSpace, om_obj_get_type_qstr(space));
    }
    auto colorspace = static_cast<displayio_colorspace_t>(space_value);
    // A genuine ColorSpace may still be one that the writer cannot encode, which gets its own
    // message.
    if (!common_hal_gifio_gifwriter_colorspace_supported(colorspace)) {
        om_raise_TypeError(OM_ERROR_TEXT("unsupported colorspace for GifWriter"));
    }
    bool opened;
    // The file is opened after the other arguments have been checked, because mode "wb" empties an
    // existing file; a wrong width or colour space therefore leaves it untouched.
    om_obj_t file = writable_file_arg(vals[ARG_file].u_obj, &opened);
    // The finaliser makes the collector call __del__, which releases the writer's buffer if the
    // script never calls deinit.
    auto *self = om_obj_malloc_with_finaliser<gifio_gifwriter_t>(&gifio_gifwriter_type);
    int err = common_hal_gifio_gifwriter_construct(self, file, static_cast<uint16_t>(width),
                                                   static_cast<uint16_t>(height), colorspace, vals[ARG_loop].u_bool,
                                                   vals[ARG_dither].u_bool, opened);
    // A negative result is reported as a failed allocation of self->size bytes, whereas a positive
    // one is an error number for check_error. The stream reference is dropped first, and the
    // stream is closed only if it was opened here; a caller's stream stays open.
    if (err < 0) {
        self->file = OM_NONE;
        if (opened) {
            displayio_close_quietly(file);
        }
        m_malloc_fail(self->size);
    }
    check_error(err);
    return self;
}

om_obj_t add_frame(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_self, ARG_bitmap, ARG_delay };
    static const om_arg_t allowed[] = {
        {OM_QSTR_self, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_delay, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t vals[3];
    om_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, vals);
    gifio_gifwriter_t *self = writer_of(vals[ARG_self].u_obj);
    om_obj_t delay_obj = vals[ARG_delay].u_obj;
    // Leaving delay out and passing None mean the same: 0.1 seconds, stored as 10 hundredths.
    om_float_t delay = delay_obj == OM_NONE ? 0.1f : om_arg_validate_obj_float_non_negative(delay_obj, 0.1f, OM_QSTR_delay);
    // The limit keeps the hundredths within 16 bits: 655 seconds make 65500, but 656 would make
    // 65600, above 65535.
    if (delay > static_cast<om_float_t>(MAX_DELAY_SECONDS)) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q must be <= %d"), OM_QSTR_delay, static_cast<int>(MAX_DELAY_SECONDS));
    }
    // A Bitmap is read value by value, since its rows are padded to whole words.
    om_obj_t native = om_obj_cast_to_native_base(vals[ARG_bitmap].u_obj, &displayio_bitmap_type);
    displayio_bitmap_t *bitmap = nullptr;
    const uint8_t *pixels = nullptr;
    // Exactly one of bitmap and pixels is set from here on, and the other stays null, which tells
    // the native call which source to read.
    if (native != nullptr) {
        bitmap = om_obj_to_ptr<displayio_bitmap_t>(native);
        if (common_hal_displayio_bitmap_deinited(bitmap)) {
            raise_deinited_error();
        }
        // A larger Bitmap is accepted: a 320x240 writer takes one of 400x300 but refuses one of
        // 319x240.
        if (bitmap->width < self->width || bitmap->height < self->height) {
            om_raise_msg_varg(&om_type_IndexError, OM_ERROR_TEXT("%q out of range"), OM_QSTR_index);
        }
    } else {
        om_buffer_info_t info;
        om_get_buffer_raise(vals[ARG_bitmap].u_obj, &info, OM_BUFFER_READ);
        // A raw buffer has no dimensions to compare, so its byte length is checked instead; extra
        // bytes at the end are allowed.
        if (info.len < common_hal_gifio_gifwriter_frame_bytes(self)) {
            om_raise_msg_varg(&om_type_IndexError, OM_ERROR_TEXT("%q out of range"), OM_QSTR_index);
        }
        pixels = static_cast<const uint8_t *>(info.buf);
    }
    // The cast drops fractions of a hundredth, so 0.125 seconds becomes 12.
    auto delay_cs = static_cast<uint16_t>(delay * 100);
    check_error(common_hal_gifio_gifwriter_add_frame(self, pixels, bitmap, delay_cs));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t add_frame_obj = om_fun_kw(2, add_frame);

// Does not go through writer_of, so this layer raises no deinited error when a with block ends
// after an explicit deinit.
om_obj_t deinit(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<gifio_gifwriter_t>(self_in);
    check_error(common_hal_gifio_gifwriter_deinit(self));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t deinit_obj = om_fun_1(deinit);

// The collector's call: the stream may be gone already, so only the buffer is freed.
om_obj_t del(om_obj_t self_in) {
    common_hal_gifio_gifwriter_release(om_obj_to_ptr<gifio_gifwriter_t>(self_in));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t del_obj = om_fun_1(del);

om_obj_t enter(om_obj_t self) { return self; }
constinit const om_obj_fun_builtin_fixed_t enter_obj = om_fun_1(enter);
// The four arguments are self and the three exception values. Returning None lets an exception
// from the with block carry on.
om_obj_t exit(size_t, const om_obj_t *args) { return deinit(args[0]); }
constinit const om_obj_fun_builtin_var_t exit_obj = om_fun_var(4, 4, exit);

constinit const om_rom_map_elem_t gifwriter_locals_table[] = {
    {om_rom_qstr(OM_QSTR___del__), om_rom_ptr(&del_obj)},
    {om_rom_qstr(OM_QSTR___enter__), om_rom_ptr(&enter_obj)},
    {om_rom_qstr(OM_QSTR___exit__), om_rom_ptr(&exit_obj)},
    {om_rom_qstr(OM_QSTR_add_frame), om_rom_ptr(&add_frame_obj)},
    {om_rom_qstr(OM_QSTR_deinit), om_rom_ptr(&deinit_obj)},
};
constinit const om_obj_dict_t gifwriter_locals = om_rom_dict(gifwriter_locals_table);

}  // namespace

OM_DEFINE_TYPE(gifio_gifwriter_type, OM_QSTR_GifWriter, 0, om_slot_make_new(gifwriter_make_new),
               om_slot_locals_dict(&gifwriter_locals));
