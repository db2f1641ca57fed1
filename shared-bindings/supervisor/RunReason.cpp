// shared-bindings/supervisor/RunReason.cpp: supervisor.RunReason, the
// enumeration of why the current run started. Its members are static
// objects of the type itself, one per run reason, compared by identity; a
// member prints as supervisor.RunReason.NAME.
#include "py/objdict.h"
#include "py/print.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"

namespace {

// Gives each run reason one constant object and converts the C enumeration value to it. The
// members array is kept in enumeration order, so a value serves directly as an index, both in the
// type's attribute table and in supervisor_run_reason_obj. Both hand out the same addresses, which
// is what makes an identity comparison in Python work.
struct run_reason_obj_t {
    om_obj_base_t base;
    supervisor_run_reason_t reason;
    uint16_t name;
};

// In run-reason order.
constinit const run_reason_obj_t members[] = {
    {{&supervisor_run_reason_type}, RUN_REASON_STARTUP, OM_QSTR_STARTUP},
    {{&supervisor_run_reason_type}, RUN_REASON_AUTO_RELOAD, OM_QSTR_AUTO_RELOAD},
    {{&supervisor_run_reason_type}, RUN_REASON_SUPERVISOR_RELOAD, OM_QSTR_SUPERVISOR_RELOAD},
    {{&supervisor_run_reason_type}, RUN_REASON_REPL_RELOAD, OM_QSTR_REPL_RELOAD},
};
// This checks the number of rows, not their order. A reason inserted before RUN_REASON_REPL_RELOAD
// raises that value by one and stops the build until a row is added; one placed after it would go
// unnoticed.
static_assert(om_array_len(members) == RUN_REASON_REPL_RELOAD + 1, "one member per run reason");

void run_reason_print(const om_print_t *print, om_obj_t self, om_print_kind_t) {
    const auto *member = om_obj_to_ptr<const run_reason_obj_t>(self);
    om_printf(print, "%q.%q.%q", OM_QSTR_supervisor, OM_QSTR_RunReason, static_cast<qstr>(member->name));
}

constinit const om_rom_map_elem_t run_reason_locals_table[] = {
    {om_rom_qstr(OM_QSTR_STARTUP), om_rom_ptr(&members[RUN_REASON_STARTUP])},
    {om_rom_qstr(OM_QSTR_AUTO_RELOAD), om_rom_ptr(&members[RUN_REASON_AUTO_RELOAD])},
    {om_rom_qstr(OM_QSTR_SUPERVISOR_RELOAD), om_rom_ptr(&members[RUN_REASON_SUPERVISOR_RELOAD])},
    {om_rom_qstr(OM_QSTR_REPL_RELOAD), om_rom_ptr(&members[RUN_REASON_REPL_RELOAD])},
};
constinit const om_obj_dict_t run_reason_locals = om_rom_dict(run_reason_locals_table);

}  // namespace

OM_DEFINE_TYPE(supervisor_run_reason_type, OM_QSTR_RunReason, 0, om_slot_print(run_reason_print),
               om_slot_locals_dict(&run_reason_locals));

om_obj_t supervisor_run_reason_obj(supervisor_run_reason_t reason) {
    // A value above the last reason falls back to STARTUP, so the index stays inside members.
    return om_obj_from_ptr(&members[reason <= RUN_REASON_REPL_RELOAD ? reason : RUN_REASON_STARTUP]);
}
