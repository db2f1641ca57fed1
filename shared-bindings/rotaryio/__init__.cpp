// shared-bindings/rotaryio/__init__.cpp: the rotaryio module.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

namespace {

// Publishes the encoder type to Python through a chain of constant objects: this table feeds the
// globals dict, which feeds the module object.
constinit const om_rom_map_elem_t rotaryio_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_rotaryio)},
    {om_rom_qstr(OM_QSTR_IncrementalEncoder), om_rom_ptr(&rotaryio_incrementalencoder_type)},
};
constinit const om_obj_dict_t rotaryio_globals = om_rom_dict(rotaryio_globals_table);

}  // namespace

// The separate extern declaration gives the const module object external linkage.
extern const om_obj_module_t om_module_rotaryio;
constinit const om_obj_module_t om_module_rotaryio = om_rom_module(&rotaryio_globals);
