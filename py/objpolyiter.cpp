// py/objpolyiter.cpp: iterators of any shape built by native code from a stored
// iternext function, optionally with a finaliser, and the generic iterator over
// objects with a length and integer subscripts.
#include "py/objdict.h"
#include "py/runtime.h"

static om_obj_t polymorph_it_iternext(om_obj_t self_in) {
    return om_obj_to_ptr<om_obj_polymorph_iter_t>(self_in)->iternext(self_in);
}

OM_DEFINE_TYPE(om_type_polymorph_iter, OM_QSTR_iterator, OM_TYPE_ITER_NEXT, om_slot_iternext(polymorph_it_iternext));

static om_obj_t polymorph_it_del(om_obj_t self_in) {
    return om_obj_to_ptr<om_obj_polymorph_iter_with_finaliser_t>(self_in)->finaliser(self_in);
}
static constinit const om_obj_fun_builtin_fixed_t polymorph_it_del_obj = om_fun_1(polymorph_it_del);
static constinit const om_rom_map_elem_t polymorph_it_locals_table[] = {
    {om_rom_qstr(OM_QSTR___del__), om_rom_ptr(&polymorph_it_del_obj)},
};
static constinit const om_obj_dict_t polymorph_it_locals = om_rom_dict(polymorph_it_locals_table);

OM_DEFINE_TYPE(om_type_polymorph_iter_with_finaliser, OM_QSTR_iterator, OM_TYPE_ITER_NEXT,
               om_slot_iternext(polymorph_it_iternext), om_slot_locals_dict(&polymorph_it_locals));

static om_obj_t generic_subscript_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<om_obj_generic_subscript_it_t>(self_in);
    // The length is asked afresh each step, so a shrinking object ends early.
    om_obj_t len = om_type_unary_op(om_obj_get_type(self->obj))(OM_UNARY_OP_LEN, self->obj);
    if (self->cur >= static_cast<size_t>(om_obj_small_int_value(len))) {
        return OM_NO_OBJ;
    }
    om_obj_t item = om_obj_subscr(self->obj, om_obj_new_small_int(static_cast<om_int_t>(self->cur)), OM_MARKER_OBJ);
    self->cur++;
    return item;
}

om_obj_t om_obj_generic_subscript_getiter(om_obj_t o, om_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(om_obj_generic_subscript_it_t) <= sizeof(om_obj_iter_buf_t));
    auto *it = reinterpret_cast<om_obj_generic_subscript_it_t *>(iter_buf);
    it->base.type = &om_type_polymorph_iter;
    it->iternext = generic_subscript_iternext;
    it->obj = o;
    it->cur = 0;
    return it;
}
