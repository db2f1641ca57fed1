// shared-bindings/digitalio/Direction.cpp: the Direction enumeration.
#include "shared-bindings/digitalio/Direction.h"

#include "py/objdict.h"

// Builds digitalio.Direction wholly from constant data: each member carries its type, numeric
// value and printed name, and the type's locals dictionary maps the names to the members. Members
// and type refer to each other, which works because the header declares them all first.
constinit const tv_enum_obj_t digitalio_direction_input_obj =
    tv_enum_member(&digitalio_direction_type, DIRECTION_INPUT, OM_QSTR_INPUT);
constinit const tv_enum_obj_t digitalio_direction_output_obj =
    tv_enum_member(&digitalio_direction_type, DIRECTION_OUTPUT, OM_QSTR_OUTPUT);

namespace {
constinit const om_rom_map_elem_t direction_locals_table[] = {
    {om_rom_qstr(OM_QSTR_INPUT), om_rom_ptr(&digitalio_direction_input_obj)},
    {om_rom_qstr(OM_QSTR_OUTPUT), om_rom_ptr(&digitalio_direction_output_obj)},
};
constinit const om_obj_dict_t direction_locals = om_rom_dict(direction_locals_table);
}  // namespace

OM_DEFINE_TYPE(digitalio_direction_type, OM_QSTR_Direction, 0, om_slot_print(tv_enum_print<OM_QSTR_digitalio>),
               om_slot_locals_dict(&direction_locals));
