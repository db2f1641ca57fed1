// shared-bindings/digitalio/DriveMode.cpp: the DriveMode enumeration.
#include "shared-bindings/digitalio/DriveMode.h"

#include "py/objdict.h"

// Lays out the two output drive modes as constant objects that Python reaches as attributes of the
// type. A new mode needs a value in the header's enumeration, a member object here and an entry in
// the locals table, since nothing links the three automatically.
constinit const tv_enum_obj_t digitalio_drive_mode_push_pull_obj =
    tv_enum_member(&digitalio_drive_mode_type, DRIVE_MODE_PUSH_PULL, OM_QSTR_PUSH_PULL);
constinit const tv_enum_obj_t digitalio_drive_mode_open_drain_obj =
    tv_enum_member(&digitalio_drive_mode_type, DRIVE_MODE_OPEN_DRAIN, OM_QSTR_OPEN_DRAIN);

namespace {
constinit const om_rom_map_elem_t drive_mode_locals_table[] = {
    {om_rom_qstr(OM_QSTR_PUSH_PULL), om_rom_ptr(&digitalio_drive_mode_push_pull_obj)},
    {om_rom_qstr(OM_QSTR_OPEN_DRAIN), om_rom_ptr(&digitalio_drive_mode_open_drain_obj)},
};
constinit const om_obj_dict_t drive_mode_locals = om_rom_dict(drive_mode_locals_table);
}  // namespace

OM_DEFINE_TYPE(digitalio_drive_mode_type, OM_QSTR_DriveMode, 0, om_slot_print(tv_enum_print<OM_QSTR_digitalio>),
               om_slot_locals_dict(&drive_mode_locals));
