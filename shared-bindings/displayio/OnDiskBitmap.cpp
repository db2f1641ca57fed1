// shared-bindings/displayio/OnDiskBitmap.cpp: displayio.OnDiskBitmap(file)
// from Python: a path or a binary file; width, height and pixel_shader.
#include "shared-bindings/displayio/OnDiskBitmap.h"

#include "py/errno.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/displayio/file_arg.h"
#include "shared-bindings/displayio/properties.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/OnDiskBitmap.h"

namespace {

// Makes a BMP file usable as a pixel source from Python. Construction resolves the argument to a
// file, lets the common_hal code read it, and turns a refusal into a Python exception through
// raise_refusal. Two further functions let callers treat in-memory and on-disk bitmaps alike:
// displayio_bitmap_source resolves an object to its native form and size, and
// displayio_bitmap_source_pixel then reads pixels from that result.
displayio_ondiskbitmap_t *ondisk_of(om_obj_t self_in) {
    return om_obj_to_ptr<displayio_ondiskbitmap_t>(displayio_native_or_raise(self_in, &displayio_ondiskbitmap_type));
}

// Each case raises and so does not fall into the next, which is why none has a break. header_size
// is used only for unsupported_header; results without a case of their own are reported as an
// invalid file argument.
OM_NORETURN void raise_refusal(displayio_ondiskbitmap_result_t res, uint32_t header_size) {
    using result_t = displayio_ondiskbitmap_result_t;
    switch (res) {
    case result_t::read_error:
        om_raise_OSError(OM_EIO);
    case result_t::unsupported_header:
        om_raise_ValueError_varg(
            OM_ERROR_TEXT("Only Windows format, uncompressed BMP supported: given header size is %d"),
            static_cast<int>(header_size));
    case result_t::compressed:
        om_raise_ValueError(OM_ERROR_TEXT("RLE-compressed BMP not supported"));
    case result_t::palette_short:
        om_raise_ValueError(OM_ERROR_TEXT("Unable to read color palette data"));
    default:
        om_arg_error_invalid(OM_QSTR_file);
    }
}

om_obj_t ondiskbitmap_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 1, 1, false);
    bool opened;
    om_obj_t file = displayio_file_arg(args[0], &opened);
    auto *self = om_obj_malloc<displayio_ondiskbitmap_t>(&displayio_ondiskbitmap_type);
    // Stays 0 unless the construct call fills it in; it is only needed for the error text.
    uint32_t header_size = 0;
    displayio_ondiskbitmap_result_t res = common_hal_displayio_ondiskbitmap_construct(self, file, &header_size);
    if (res != displayio_ondiskbitmap_result_t::ok) {
        // Only a file opened for this call is closed; a file object passed in by the caller stays
        // open. This must precede raise_refusal, which does not return.
        if (opened) {
            displayio_close_quietly(file);
        }
        raise_refusal(res, header_size);
    }
    return self;
}

om_obj_t width_get(om_obj_t self) {
    return om_obj_new_small_int(common_hal_displayio_ondiskbitmap_get_width(ondisk_of(self)));
}
om_obj_t height_get(om_obj_t self) {
    return om_obj_new_small_int(common_hal_displayio_ondiskbitmap_get_height(ondisk_of(self)));
}
om_obj_t pixel_shader_get(om_obj_t self) { return common_hal_displayio_ondiskbitmap_get_pixel_shader(ondisk_of(self)); }
constinit const om_obj_fun_builtin_fixed_t width_get_obj = om_fun_1(width_get);
constinit const om_obj_fun_builtin_fixed_t height_get_obj = om_fun_1(height_get);
constinit const om_obj_fun_builtin_fixed_t pixel_shader_get_obj = om_fun_1(pixel_shader_get);
constinit const displayio_rom_property_t width_obj = om_rom_property_get(&width_get_obj);
constinit const displayio_rom_property_t height_obj = om_rom_property_get(&height_get_obj);
constinit const displayio_rom_property_t pixel_shader_obj = om_rom_property_get(&pixel_shader_get_obj);

constinit const om_rom_map_elem_t ondiskbitmap_locals_table[] = {
    {om_rom_qstr(OM_QSTR_height), om_rom_ptr(&height_obj)},
    {om_rom_qstr(OM_QSTR_pixel_shader), om_rom_ptr(&pixel_shader_obj)},
    {om_rom_qstr(OM_QSTR_width), om_rom_ptr(&width_obj)},
};
constinit const om_obj_dict_t ondiskbitmap_locals = om_rom_dict(ondiskbitmap_locals_table);

}  // namespace

OM_DEFINE_TYPE(displayio_ondiskbitmap_type, OM_QSTR_OnDiskBitmap, OM_TYPE_FLAG_HAS_ACCESSORS,
               om_slot_make_new(ondiskbitmap_make_new), om_slot_locals_dict(&ondiskbitmap_locals));

// Tries Bitmap first, then OnDiskBitmap, and returns nullptr for anything else, leaving width and
// height unset. The cast to the native base also accepts instances of Python subclasses, so
// callers need to keep the returned object rather than the one they passed in.
om_obj_t displayio_bitmap_source(om_obj_t obj, uint16_t *width, uint16_t *height) {
    om_obj_t native = om_obj_cast_to_native_base(obj, &displayio_bitmap_type);
    if (native != nullptr) {
        auto *b = om_obj_to_ptr<displayio_bitmap_t>(native);
        *width = b->width;
        *height = b->height;
        return native;
    }
    native = om_obj_cast_to_native_base(obj, &displayio_ondiskbitmap_type);
    if (native != nullptr) {
        auto *b = om_obj_to_ptr<displayio_ondiskbitmap_t>(native);
        *width = b->width;
        *height = b->height;
    }
    return native;
}

// Expects a source returned by displayio_bitmap_source: whatever is not an OnDiskBitmap is read as
// a Bitmap without a further check.
uint32_t displayio_bitmap_source_pixel(om_obj_t source, int16_t x, int16_t y) {
    if (om_obj_is_type(source, &displayio_ondiskbitmap_type)) {
        return common_hal_displayio_ondiskbitmap_get_pixel(om_obj_to_ptr<displayio_ondiskbitmap_t>(source), x, y);
    }
    return common_hal_displayio_bitmap_get_pixel(om_obj_to_ptr<displayio_bitmap_t>(source), x, y);
}
