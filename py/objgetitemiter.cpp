// py/objgetitemiter.cpp: the iterator over an object that only has __getitem__:
// successive indexes from 0 until the call raises StopIteration or IndexError.
#include "py/runtime.h"

// Keeps the whole call, method pair plus current index, in one args array laid out for
// om_call_method_n_kw, so a step needs only that array.
static om_obj_t getitem_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<om_obj_getitem_iter_t>(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        om_obj_t value = om_call_method_n_kw(1, 0, self->args);
        // Advances only after the call returns: if index 2 raises, args[2] stays 2 and a further
        // step asks for 2 again.
        self->args[2] = om_obj_new_small_int(om_obj_small_int_value(self->args[2]) + 1);
        // The handler record lives in this stack frame, so it must be unlinked before returning.
        nlr_pop();
        return value;
    }
    om_obj_t exc = static_cast<om_obj_t>(nlr.ret_val);
    if (om_obj_exception_match(exc, &om_type_StopIteration) || om_obj_exception_match(exc, &om_type_IndexError)) {
        return OM_NO_OBJ;
    }
    nlr_jump(exc);
}

OM_DEFINE_TYPE(om_type_getitem_iter, OM_QSTR_iterator, OM_TYPE_ITER_NEXT, om_slot_iternext(getitem_iternext));

om_obj_t om_obj_new_getitem_iter(om_obj_t *method, om_obj_iter_buf_t *iter_buf) {
    // The iterator is built inside the caller's buffer without allocating, so it must fit there
    // and is valid only as long as that buffer.
    static_assert(sizeof(om_obj_getitem_iter_t) <= sizeof(om_obj_iter_buf_t));
    auto *it = reinterpret_cast<om_obj_getitem_iter_t *>(iter_buf);
    it->base.type = &om_type_getitem_iter;
    it->args[0] = method[0];
    it->args[1] = method[1];
    it->args[2] = om_obj_new_small_int(0);
    return it;
}
