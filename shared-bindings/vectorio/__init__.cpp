// shared-bindings/vectorio/__init__.cpp: the vectorio module: filled shapes
// drawn without a bitmap (Circle, Rectangle, Polygon).
#include "py/objmodule.h"
#include "shared-bindings/vectorio/__init__.h"

namespace {

constinit const om_rom_map_elem_t vectorio_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_vectorio)},
    {om_rom_qstr(OM_QSTR_Circle), om_rom_ptr(&vectorio_circle_type)},
    {om_rom_qstr(OM_QSTR_Polygon), om_rom_ptr(&vectorio_polygon_type)},
    {om_rom_qstr(OM_QSTR_Rectangle), om_rom_ptr(&vectorio_rectangle_type)},
};
constinit const om_obj_dict_t vectorio_module_globals = om_rom_dict(vectorio_module_globals_table);

}  // namespace

constinit const om_obj_module_t vectorio_module = om_rom_module(&vectorio_module_globals);
