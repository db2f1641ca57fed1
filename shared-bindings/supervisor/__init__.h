// shared-bindings/supervisor/__init__.h: the supervisor module's static
// objects and types.
#pragma once

#include "py/obj.h"
#include "supervisor/reload.h"

extern const om_obj_type_t supervisor_runtime_type;
extern const om_obj_type_t supervisor_status_bar_type;
extern const om_obj_type_t supervisor_run_reason_type;

// supervisor.runtime and supervisor.status_bar.
extern const om_obj_base_t supervisor_runtime_obj;
extern const om_obj_base_t supervisor_status_bar_obj;

// The RunReason member for a run reason.
om_obj_t supervisor_run_reason_obj(supervisor_run_reason_t reason);
