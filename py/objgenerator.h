// py/objgenerator.h: generator and coroutine instances.
#pragma once

#include "py/vm.h"

struct om_obj_gen_instance_t {
    om_obj_base_t base;
    // None while suspended, OM_NO_OBJ while running, else an exception to
    // inject at the next resumption.
    om_obj_t pend_exc;
    om_code_state_t code_state;  // with its state and exception stack inline
};

extern const om_obj_type_t om_type_gen_wrap;
extern const om_obj_type_t om_type_coro_wrap;
extern const om_obj_type_t om_type_gen_instance;
extern const om_obj_type_t om_type_coro_instance;

om_vm_return_kind_t om_obj_gen_resume(om_obj_t self_in, om_obj_t send_value, om_obj_t throw_value, om_obj_t *ret_val);
