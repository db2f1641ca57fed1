// shared-bindings/microcontroller/RunMode.cpp: the RunMode enumeration.
#include "shared-bindings/microcontroller/RunMode.h"

#include "py/objdict.h"

namespace {

// Builds the RunMode enumeration from constant tables: the member objects pair a mcu_runmode_t
// value with a name, and the locals table publishes those same objects as attributes of the type.
// In the other direction, mcu_runmode_from_obj turns a member passed by a script back into its C
// value.
constexpr tv_enum_obj_t runmode_members[] = {
    tv_enum_member(&mcu_runmode_type, RUNMODE_UF2, OM_QSTR_UF2),
    tv_enum_member(&mcu_runmode_type, RUNMODE_NORMAL, OM_QSTR_NORMAL),
    tv_enum_member(&mcu_runmode_type, RUNMODE_SAFE_MODE, OM_QSTR_SAFE_MODE),
    tv_enum_member(&mcu_runmode_type, RUNMODE_BOOTLOADER, OM_QSTR_BOOTLOADER),
};

constexpr om_rom_map_elem_t entry(const tv_enum_obj_t &m) { return {om_rom_qstr(m.name), om_rom_ptr(&m)}; }

constinit const om_rom_map_elem_t runmode_locals_table[] = {
    entry(runmode_members[0]),
    entry(runmode_members[1]),
    entry(runmode_members[2]),
    entry(runmode_members[3]),
};
// Stops the build if a member is added above without a locals entry to make it reachable by name.
static_assert(om_array_len(runmode_locals_table) == om_array_len(runmode_members));
constinit const om_obj_dict_t runmode_locals = om_rom_dict(runmode_locals_table);

}  // namespace

OM_DEFINE_TYPE(mcu_runmode_type, OM_QSTR_RunMode, 0, om_slot_print(tv_enum_print<OM_QSTR_microcontroller>),
               om_slot_locals_dict(&runmode_locals));

// Writes *runmode only on success, so callers must test the result before using it.
bool mcu_runmode_from_obj(om_obj_t obj, mcu_runmode_t *runmode) {
    int value;
    if (!tv_enum_value_of(obj, &mcu_runmode_type, &value)) {
        return false;
    }
    *runmode = static_cast<mcu_runmode_t>(value);
    return true;
}
