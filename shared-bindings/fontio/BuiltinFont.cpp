// shared-bindings/fontio/BuiltinFont.cpp: fontio.BuiltinFont from Python: the
// glyph bitmap, the cell size and glyph lookup. Fonts of this type are built
// into the firmware; Python code cannot make one.
#include "py/runtime.h"
#include "shared-bindings/displayio/properties.h"
#include "shared-bindings/fontio/__init__.h"
#include "shared-module/fontio/BuiltinFont.h"

namespace {

// Exposes a built-in font to Python by passing each call on to the common_hal_fontio functions
// with the object cast to its native struct. The bitmap is reached as a read-only property, while
// the bounding box and glyph lookup are methods. The type has no make_new slot, so scripts receive
// fonts that already exist.
const fontio_builtinfont_t *font_of(om_obj_t self) { return om_obj_to_ptr<fontio_builtinfont_t>(self); }

om_obj_t bitmap_get(om_obj_t self) { return common_hal_fontio_builtinfont_get_bitmap(font_of(self)); }
constinit const om_obj_fun_builtin_fixed_t bitmap_get_obj = om_fun_1(bitmap_get);
constinit const displayio_rom_property_t bitmap_obj = om_rom_property_get(&bitmap_get_obj);

om_obj_t get_bounding_box(om_obj_t self) { return common_hal_fontio_builtinfont_get_bounding_box(font_of(self)); }
constinit const om_obj_fun_builtin_fixed_t get_bounding_box_obj = om_fun_1(get_bounding_box);

om_obj_t get_glyph(om_obj_t self, om_obj_t codepoint) {
    om_int_t cp = om_arg_validate_type_int(codepoint, OM_QSTR_codepoint);
    // This test must precede the unsigned cast, which would turn -1 into 4294967295. A negative
    // code point answers None and does not raise.
    if (cp < 0) {
        return OM_NONE;
    }
    return common_hal_fontio_builtinfont_get_glyph(font_of(self), static_cast<uint32_t>(cp));
}
constinit const om_obj_fun_builtin_fixed_t get_glyph_obj = om_fun_2(get_glyph);

constinit const om_rom_map_elem_t builtinfont_locals_table[] = {
    {om_rom_qstr(OM_QSTR_bitmap), om_rom_ptr(&bitmap_obj)},
    {om_rom_qstr(OM_QSTR_get_bounding_box), om_rom_ptr(&get_bounding_box_obj)},
    {om_rom_qstr(OM_QSTR_get_glyph), om_rom_ptr(&get_glyph_obj)},
};
constinit const om_obj_dict_t builtinfont_locals = om_rom_dict(builtinfont_locals_table);

}  // namespace

// The accessor flag is required because the dictionary holds a property, bitmap.
OM_DEFINE_TYPE(fontio_builtinfont_type, OM_QSTR_BuiltinFont, OM_TYPE_FLAG_HAS_ACCESSORS,
               om_slot_locals_dict(&builtinfont_locals));
