// py/nlr.cpp: the non-local return chain. Buffers are linked by nlr_push and
// unlinked by nlr_pop or by the jump itself; jump callbacks registered inside
// the region being left run before the jump lands.
#include "py/nlr.h"

#include "py/state.h"

void nlr_push_tail(nlr_buf_t *buf) {
    buf->prev = OM_STATE_THREAD(nlr_top);
    buf->pystack = OM_STATE_THREAD(pystack_cur);
    OM_STATE_THREAD(nlr_top) = buf;
}

void nlr_pop() {
    OM_STATE_THREAD(nlr_top) = OM_STATE_THREAD(nlr_top)->prev;
}

void nlr_jump(void *val) {
    nlr_buf_t *top = OM_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    // Callbacks whose nodes lie below the buffer on the native stack belong to
    // frames the jump is about to discard.
    nlr_jump_callback_node_t *node = OM_STATE_THREAD(nlr_jump_callback_top);
    while (node != nullptr && reinterpret_cast<uintptr_t>(node) < reinterpret_cast<uintptr_t>(top)) {
        OM_STATE_THREAD(nlr_jump_callback_top) = node->prev;
        node->fun(node);
        node = OM_STATE_THREAD(nlr_jump_callback_top);
    }
    OM_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(top->pystack);
    OM_STATE_THREAD(nlr_top) = top->prev;
    OM_NLR_LONGJMP(top->regs);
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = OM_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    OM_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *node = OM_STATE_THREAD(nlr_jump_callback_top);
    OM_STATE_THREAD(nlr_jump_callback_top) = node->prev;
    if (run_callback) {
        node->fun(node);
    }
}
