// shared-bindings/lvfontio/OnDiskFont.cpp: lvfontio.OnDiskFont(file_path,
// max_glyphs=100) from Python: the glyph slot bitmap and the cell size.
#include "py/misc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/displayio/properties.h"
#include "shared-bindings/lvfontio/__init__.h"
#include "shared-module/lvfontio/OnDiskFont.h"

namespace {

// Loads a font from a path and gives Python its glyph bitmap and cell size. Construction checks
// the path and the slot count, then turns the loader's result into either the object or an
// exception. The two getters reach the font through a check that raises once it has been deinited,
// while the finaliser goes straight to deinit without that check.
lvfontio_ondiskfont_t *font_of(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<lvfontio_ondiskfont_t>(self_in);
    if (common_hal_lvfontio_ondiskfont_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

om_obj_t ondiskfont_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_file_path, ARG_max_glyphs };
    static const om_arg_t allowed[] = {
        {OM_QSTR_file_path, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_max_glyphs, OM_ARG_INT, {.u_int = 100}},
    };
    om_arg_val_t vals[2];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    om_obj_t path = vals[ARG_file_path].u_obj;
    if (!om_obj_is_str(path)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), OM_QSTR_file_path, OM_QSTR_str,
                                om_obj_get_type_qstr(path));
    }
    // The limits make the later cast to uint16_t lossless. 0 is refused, and so is 65535, although
    // it would fit in 16 bits.
    om_int_t max_glyphs = om_arg_validate_int_range(vals[ARG_max_glyphs].u_int, 1, 65534, OM_QSTR_max_glyphs);
    // The finaliser is what gets `__del__` called on collection. The object exists before loading
    // starts, so a failed load leaves it to the collector, and deinit has to cope with a font that
    // was never fully constructed.
    auto *self = om_obj_malloc_with_finaliser<lvfontio_ondiskfont_t>(&lvfontio_ondiskfont_type);
    lvfontio_result_t res = common_hal_lvfontio_ondiskfont_construct(self, om_obj_str_get_str(path),
                                                                     static_cast<uint16_t>(max_glyphs), true);
    // The failing cases raise and do not return, which is why none of them needs a break.
    switch (res) {
    case lvfontio_result_t::ok:
        return self;
    case lvfontio_result_t::not_found:
        om_raise_ValueError(OM_ERROR_TEXT("File not found"));
    case lvfontio_result_t::no_memory:
        m_malloc_fail(0);
    // Any other result is reported as an invalid file, so a result code added later lands here
    // unless it gets its own case.
    default:
        om_arg_error_invalid(OM_QSTR_file);
    }
}

// The collector's call: only the file needs closing.
om_obj_t del(om_obj_t self_in) {
    // font_of is avoided on purpose: it would raise for a font that is already deinited.
    common_hal_lvfontio_ondiskfont_deinit(om_obj_to_ptr<lvfontio_ondiskfont_t>(self_in));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t del_obj = om_fun_1(del);

// The order is width, then height, both taken from 16-bit values.
om_obj_t get_bounding_box(om_obj_t self_in) {
    uint16_t w, h;
    common_hal_lvfontio_ondiskfont_get_dimensions(font_of(self_in), &w, &h);
    om_obj_t items[2] = {om_obj_new_small_int(w), om_obj_new_small_int(h)};
    return om_obj_new_tuple(2, items);
}
constinit const om_obj_fun_builtin_fixed_t get_bounding_box_obj = om_fun_1(get_bounding_box);

om_obj_t bitmap_get(om_obj_t self_in) { return common_hal_lvfontio_ondiskfont_get_bitmap(font_of(self_in)); }
constinit const om_obj_fun_builtin_fixed_t bitmap_get_obj = om_fun_1(bitmap_get);
// Built from a getter alone, so the property offers no way to assign the bitmap.
constinit const displayio_rom_property_t bitmap_obj = om_rom_property_get(&bitmap_get_obj);

constinit const om_rom_map_elem_t ondiskfont_locals_table[] = {
    {om_rom_qstr(OM_QSTR___del__), om_rom_ptr(&del_obj)},
    {om_rom_qstr(OM_QSTR_bitmap), om_rom_ptr(&bitmap_obj)},
    {om_rom_qstr(OM_QSTR_get_bounding_box), om_rom_ptr(&get_bounding_box_obj)},
};
constinit const om_obj_dict_t ondiskfont_locals = om_rom_dict(ondiskfont_locals_table);

}  // namespace

// The accessor flag goes with the `bitmap` property in the locals table, the one entry that is a
// property and not a plain method.
OM_DEFINE_TYPE(lvfontio_ondiskfont_type, OM_QSTR_OnDiskFont, OM_TYPE_FLAG_HAS_ACCESSORS,
               om_slot_make_new(ondiskfont_make_new), om_slot_locals_dict(&ondiskfont_locals));
