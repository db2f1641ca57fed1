// shared-bindings/rainbowio/__init__.cpp: the rainbowio module: colorwheel(n).
#include <cmath>

#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/rainbowio/__init__.h"

namespace {

// Provides colorwheel(n), which converts n to a float, has the shared implementation compute the
// colour and returns it as an integer. Infinity and NaN are refused first because the
// implementation expects a finite position. A colour has at most 24 bits, 0xFFFFFF, so it fits a
// small integer and needs no allocation.
om_obj_t rainbowio_colorwheel(om_obj_t n) {
    om_float_t pos = om_obj_get_float(n);
    if (!std::isfinite(pos)) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q must be finite"), OM_QSTR_n);
    }
    return om_obj_new_small_int(static_cast<om_int_t>(common_hal_rainbowio_colorwheel(pos)));
}
constinit const om_obj_fun_builtin_fixed_t rainbowio_colorwheel_obj = om_fun_1(rainbowio_colorwheel);

constinit const om_rom_map_elem_t rainbowio_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_rainbowio)},
    {om_rom_qstr(OM_QSTR_colorwheel), om_rom_ptr(&rainbowio_colorwheel_obj)},
};
constinit const om_obj_dict_t rainbowio_module_globals = om_rom_dict(rainbowio_module_globals_table);

}  // namespace

extern const om_obj_module_t om_module_rainbowio;
constinit const om_obj_module_t om_module_rainbowio = om_rom_module(&rainbowio_module_globals);
