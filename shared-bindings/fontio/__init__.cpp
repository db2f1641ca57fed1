// shared-bindings/fontio/__init__.cpp: the fontio module: BuiltinFont and the
// Glyph named tuple that a font's get_glyph answers.
#include "py/objnamedtuple.h"
#include "shared-bindings/fontio/__init__.h"

namespace {

// Builds the fontio module table and the Glyph named tuple type. The order of these names fixes
// the tuple's positions, so code that creates a Glyph must supply its values in the same order.
constexpr qstr glyph_fields[] = {OM_QSTR_bitmap, OM_QSTR_tile_index, OM_QSTR_width,   OM_QSTR_height,
                                 OM_QSTR_dx,     OM_QSTR_dy,         OM_QSTR_shift_x, OM_QSTR_shift_y};

}  // namespace

// From the order above, glyph[0] is the bitmap, glyph[1] the tile index and glyph[7] shift_y.
OM_DEFINE_TYPE_FROM(fontio_glyph_type, om_namedtuple_type_def(OM_QSTR_Glyph, glyph_fields));

namespace {

constinit const om_rom_map_elem_t fontio_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_fontio)},
    {om_rom_qstr(OM_QSTR_BuiltinFont), om_rom_ptr(&fontio_builtinfont_type)},
    {om_rom_qstr(OM_QSTR_Glyph), om_rom_ptr(&fontio_glyph_type)},
};
constinit const om_obj_dict_t fontio_module_globals = om_rom_dict(fontio_module_globals_table);

}  // namespace

constinit const om_obj_module_t fontio_module = om_rom_module(&fontio_module_globals);
