// py/stackctrl.cpp: the native-stack depth check and the Python stack.
// The native stack grows down from stack_top; stack_limit is the usable depth.
// The Python stack is a bump region freed strictly last-in first-out.
#include "py/runtime.h"

void om_stack_ctrl_init() {
    // The caller's frame is the top: everything below it is the interpreter's.
    volatile int stack_dummy;
    OM_STATE_THREAD(stack_top) = const_cast<char *>(reinterpret_cast<volatile char *>(&stack_dummy));
}

void om_stack_set_top(void *top) { OM_STATE_THREAD(stack_top) = static_cast<char *>(top); }

void om_stack_set_limit(size_t limit) { OM_STATE_THREAD(stack_limit) = limit; }

size_t om_stack_usage() {
    volatile int stack_dummy;
    return OM_STATE_THREAD(stack_top) - const_cast<char *>(reinterpret_cast<volatile char *>(&stack_dummy));
}

void om_cstack_check() {
    if (om_stack_usage() >= OM_STATE_THREAD(stack_limit)) {
        om_raise_recursion_depth();
    }
}

void om_pystack_init(void *start, void *end) {
    OM_STATE_THREAD(pystack_start) = static_cast<uint8_t *>(start);
    OM_STATE_THREAD(pystack_end) = static_cast<uint8_t *>(end);
    OM_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(start);
}

void *om_pystack_alloc(size_t n_bytes) {
    n_bytes = (n_bytes + 7) & ~static_cast<size_t>(7);
    uint8_t *cur = OM_STATE_THREAD(pystack_cur);
    if (n_bytes > static_cast<size_t>(OM_STATE_THREAD(pystack_end) - cur)) {
        om_raise_type_arg(&om_type_RuntimeError, om_obj_new_qstr(OM_QSTR_pystack_space_exhausted));
    }
    OM_STATE_THREAD(pystack_cur) = cur + n_bytes;
    return cur;
}

void om_pystack_free(void *ptr) {
    uint8_t *p = static_cast<uint8_t *>(ptr);
    om_assert(p >= OM_STATE_THREAD(pystack_start) && p <= OM_STATE_THREAD(pystack_cur));
    OM_STATE_THREAD(pystack_cur) = p;
}

size_t om_pystack_usage() {
    return OM_STATE_THREAD(pystack_cur) - OM_STATE_THREAD(pystack_start);
}
