// shared-bindings/microcontroller/ResetReason.cpp: the ResetReason
// enumeration, one member per mcu_reset_reason_t value.
#include "shared-bindings/microcontroller/ResetReason.h"

#include "py/objdict.h"

namespace {

// Builds the enumeration from constants: each member object ties a reset reason's number to its
// Python name, and the locals table makes the members attributes of the type.
// mcu_reset_reason_to_obj goes the other way and finds the member for a number through the type
// object.
constexpr tv_enum_obj_t reset_reason_members[] = {
    tv_enum_member(&mcu_reset_reason_type, RESET_REASON_POWER_ON, OM_QSTR_POWER_ON),
    tv_enum_member(&mcu_reset_reason_type, RESET_REASON_BROWNOUT, OM_QSTR_BROWNOUT),
    tv_enum_member(&mcu_reset_reason_type, RESET_REASON_SOFTWARE, OM_QSTR_SOFTWARE),
    tv_enum_member(&mcu_reset_reason_type, RESET_REASON_DEEP_SLEEP_ALARM, OM_QSTR_DEEP_SLEEP_ALARM),
    tv_enum_member(&mcu_reset_reason_type, RESET_REASON_RESET_PIN, OM_QSTR_RESET_PIN),
    tv_enum_member(&mcu_reset_reason_type, RESET_REASON_WATCHDOG, OM_QSTR_WATCHDOG),
    tv_enum_member(&mcu_reset_reason_type, RESET_REASON_UNKNOWN, OM_QSTR_UNKNOWN),
    tv_enum_member(&mcu_reset_reason_type, RESET_REASON_RESCUE_DEBUG, OM_QSTR_RESCUE_DEBUG),
};

// The key comes from the member's own name, so the two cannot differ. The row keeps the address of
// `m`, which must therefore be a lasting object such as an array element, never a temporary.
constexpr om_rom_map_elem_t entry(const tv_enum_obj_t &m) { return {om_rom_qstr(m.name), om_rom_ptr(&m)}; }

constinit const om_rom_map_elem_t reset_reason_locals_table[] = {
    entry(reset_reason_members[0]), entry(reset_reason_members[1]), entry(reset_reason_members[2]),
    entry(reset_reason_members[3]), entry(reset_reason_members[4]), entry(reset_reason_members[5]),
    entry(reset_reason_members[6]), entry(reset_reason_members[7]),
};
// A ninth member without a ninth row stops the build. Only the counts are compared, so a row
// listed twice in place of another would still pass.
static_assert(om_array_len(reset_reason_locals_table) == om_array_len(reset_reason_members));
constinit const om_obj_dict_t reset_reason_locals = om_rom_dict(reset_reason_locals_table);

}  // namespace

OM_DEFINE_TYPE(mcu_reset_reason_type, OM_QSTR_ResetReason, 0,
               om_slot_print(tv_enum_print<OM_QSTR_microcontroller>), om_slot_locals_dict(&reset_reason_locals));

om_obj_t mcu_reset_reason_to_obj(mcu_reset_reason_t reason) { return tv_enum_find(&mcu_reset_reason_type, reason); }
