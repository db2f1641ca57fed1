// shared-bindings/displayio/Group.cpp: displayio.Group from Python: a list of
// layers with append/insert/index/pop/remove/sort, item access by index,
// len, truth and iteration, and position, scale and hiding.
#include "py/objlist.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/displayio/properties.h"
#include "shared-module/displayio/Group.h"

namespace {

// Presents a group of layers to Python as a list-like object with a position, a scale and a hidden
// flag. Entry points unwrap self with group_of, turn Python indices into plain offsets and call
// the common_hal functions. Append and insert share one common_hal insert, while pop, remove and
// del share one common_hal pop. Sorting is different: it hands the underlying Python list to the
// list type's own sort.
displayio_group_t *group_of(om_obj_t self_in) {
    return om_obj_to_ptr<displayio_group_t>(displayio_native_or_raise(self_in, &displayio_group_type));
}

// The ranges are checked before narrowing, so x = 40000 raises instead of wrapping to -25536 in
// int16_t. Nothing is allocated for the group until the arguments have passed.
om_obj_t group_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_scale, ARG_x, ARG_y };
    static const om_arg_t allowed[] = {
        {OM_QSTR_scale, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 1}},
        {OM_QSTR_x, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
        {OM_QSTR_y, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
    };
    om_arg_val_t vals[3];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    om_int_t scale = om_arg_validate_int_range(vals[ARG_scale].u_int, 1, DISPLAYIO_GROUP_MAX_SCALE, OM_QSTR_scale);
    int16_t x = static_cast<int16_t>(om_arg_validate_int_range(vals[ARG_x].u_int, INT16_MIN, INT16_MAX, OM_QSTR_x));
    int16_t y = static_cast<int16_t>(om_arg_validate_int_range(vals[ARG_y].u_int, INT16_MIN, INT16_MAX, OM_QSTR_y));
    // The layers are kept in an ordinary Python list that starts empty; sort depends on this.
    om_obj_t members = om_obj_new_list(0, nullptr);
    auto *self = om_obj_malloc<displayio_group_t>(&displayio_group_type);
    common_hal_displayio_group_construct(self, om_obj_to_ptr<om_obj_list_t>(members), static_cast<uint32_t>(scale),
                                         x, y);
    return self;
}

// value selects the operation: OM_MARKER_OBJ loads, OM_NO_OBJ deletes, and another object replaces
// the layer at the index. The index is resolved against the current length first, so all three
// reject a bad one in the same way.
om_obj_t group_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    displayio_group_t *self = group_of(self_in);
    if (om_obj_is_type(index, &om_type_slice)) {
        om_raise_NotImplementedError(OM_ERROR_TEXT("Slices not supported"));
    }
    size_t i = om_get_index(&displayio_group_type, common_hal_displayio_group_get_len(self), index, false);
    if (value == OM_MARKER_OBJ) {
        return common_hal_displayio_group_get(self, i);
    }
    // Deleting is a pop whose result is dropped.
    if (value == OM_NO_OBJ) {
        common_hal_displayio_group_pop(self, i);
    } else {
        common_hal_displayio_group_set(self, i, value);
    }
    return OM_NONE;
}

// An empty group is false in a condition, as an empty list is. OM_NO_OBJ tells the runtime that
// the operator is not supported.
om_obj_t group_unary_op(om_unary_op_t op, om_obj_t self_in) {
    displayio_group_t *self = group_of(self_in);
    size_t len = common_hal_displayio_group_get_len(self);
    switch (op) {
    case OM_UNARY_OP_BOOL: return om_obj_new_bool(len != 0);
    case OM_UNARY_OP_LEN: return om_obj_new_small_int(static_cast<om_int_t>(len));
    default: return OM_NO_OBJ;
    }
}

om_obj_t append(om_obj_t self_in, om_obj_t layer) {
    displayio_group_t *self = group_of(self_in);
    common_hal_displayio_group_insert(self, common_hal_displayio_group_get_len(self), layer);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t append_obj = om_fun_2(append);

om_obj_t insert(om_obj_t self_in, om_obj_t index, om_obj_t layer) {
    displayio_group_t *self = group_of(self_in);
    size_t len = common_hal_displayio_group_get_len(self);
    // om_get_index accepts only positions of existing layers, so the one just past the end is
    // handled apart. With 3 layers, 3 inserts at the end, -1 resolves to 2 and inserts before the
    // last layer, and 4 is an error, whereas list.insert would clamp it. In an empty group, 0
    // takes this first branch.
    size_t i = om_obj_is_small_int(index) && om_obj_small_int_value(index) == static_cast<om_int_t>(len)
                   ? len
                   : om_get_index(&displayio_group_type, len, index, false);
    common_hal_displayio_group_insert(self, i, layer);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t insert_obj = om_fun_3(insert);

// Turns the not-found result, a negative number, into the kind of error that list.index also
// raises.
om_obj_t index(om_obj_t self_in, om_obj_t layer) {
    om_int_t i = common_hal_displayio_group_index(group_of(self_in), layer);
    if (i < 0) {
        om_raise_ValueError(OM_ERROR_TEXT("object not in sequence"));
    }
    return om_obj_new_small_int(i);
}
constinit const om_obj_fun_builtin_fixed_t index_obj = om_fun_2(index);

// n_args counts self, so a second argument is the index. The default of -1 takes the last layer:
// with 3 layers it resolves to 2. In an empty group no index is valid, and om_get_index raises
// before anything is popped.
om_obj_t pop(size_t n_args, const om_obj_t *args) {
    displayio_group_t *self = group_of(args[0]);
    om_obj_t where = n_args > 1 ? args[1] : om_obj_new_small_int(-1);
    size_t i = om_get_index(&displayio_group_type, common_hal_displayio_group_get_len(self), where, false);
    return common_hal_displayio_group_pop(self, i);
}
constinit const om_obj_fun_builtin_var_t pop_obj = om_fun_var(1, 2, pop);

om_obj_t remove(om_obj_t self_in, om_obj_t layer) {
    displayio_group_t *self = group_of(self_in);
    om_int_t i = common_hal_displayio_group_index(self, layer);
    // This must come before the cast below, since -1 as size_t would be a huge index.
    if (i < 0) {
        om_raise_ValueError(OM_ERROR_TEXT("object not in sequence"));
    }
    common_hal_displayio_group_pop(self, static_cast<size_t>(i));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t remove_obj = om_fun_2(remove);

// Passes the member list in place of self and forwards kw_args, so key and reverse work as in
// list.sort. The list is sorted in place, which reorders the group's own layers.
om_obj_t sort(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    displayio_group_t *self = group_of(args[0]);
    om_obj_t list_args[1] = {om_obj_from_ptr(self->members)};
    (void)n_args;
    return om_obj_list_sort(1, list_args, kw_args);
}
constinit const om_obj_fun_builtin_var_t sort_obj = om_fun_kw(1, sort);

om_obj_t hidden_get(om_obj_t self) { return om_obj_new_bool(common_hal_displayio_group_get_hidden(group_of(self))); }
om_obj_t hidden_set(om_obj_t self, om_obj_t v) {
    common_hal_displayio_group_set_hidden(group_of(self), om_obj_is_true(v));
    return OM_NONE;
}
om_obj_t scale_get(om_obj_t self) { return om_obj_new_small_int(common_hal_displayio_group_get_scale(group_of(self))); }
om_obj_t scale_set(om_obj_t self, om_obj_t v) {
    // This check reports a scale below 1, so the next one only matters for values above
    // DISPLAYIO_GROUP_MAX_SCALE. Both run before the cast to uint32_t, which would turn -1 into
    // 4294967295.
    om_int_t scale = om_arg_validate_int_min(om_obj_get_int(v), 1, OM_QSTR_scale);
    om_arg_validate_int_range(scale, 1, DISPLAYIO_GROUP_MAX_SCALE, OM_QSTR_scale);
    common_hal_displayio_group_set_scale(group_of(self), static_cast<uint32_t>(scale));
    return OM_NONE;
}
om_obj_t x_get(om_obj_t self) { return om_obj_new_small_int(common_hal_displayio_group_get_x(group_of(self))); }
om_obj_t x_set(om_obj_t self, om_obj_t v) {
    common_hal_displayio_group_set_x(group_of(self), displayio_arg_coord(v, OM_QSTR_x));
    return OM_NONE;
}
om_obj_t y_get(om_obj_t self) { return om_obj_new_small_int(common_hal_displayio_group_get_y(group_of(self))); }
om_obj_t y_set(om_obj_t self, om_obj_t v) {
    common_hal_displayio_group_set_y(group_of(self), displayio_arg_coord(v, OM_QSTR_y));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t hidden_get_obj = om_fun_1(hidden_get);
constinit const om_obj_fun_builtin_fixed_t hidden_set_obj = om_fun_2(hidden_set);
constinit const om_obj_fun_builtin_fixed_t scale_get_obj = om_fun_1(scale_get);
constinit const om_obj_fun_builtin_fixed_t scale_set_obj = om_fun_2(scale_set);
constinit const om_obj_fun_builtin_fixed_t x_get_obj = om_fun_1(x_get);
constinit const om_obj_fun_builtin_fixed_t x_set_obj = om_fun_2(x_set);
constinit const om_obj_fun_builtin_fixed_t y_get_obj = om_fun_1(y_get);
constinit const om_obj_fun_builtin_fixed_t y_set_obj = om_fun_2(y_set);
constinit const displayio_rom_property_t hidden_obj = om_rom_property_getset(&hidden_get_obj, &hidden_set_obj);
constinit const displayio_rom_property_t scale_obj = om_rom_property_getset(&scale_get_obj, &scale_set_obj);
constinit const displayio_rom_property_t x_obj = om_rom_property_getset(&x_get_obj, &x_set_obj);
constinit const displayio_rom_property_t y_obj = om_rom_property_getset(&y_get_obj, &y_set_obj);

// The last three entries make item access reachable by method name as well; the bracket syntax
// itself goes through the subscr slot.
constinit const om_rom_map_elem_t group_locals_table[] = {
    {om_rom_qstr(OM_QSTR_append), om_rom_ptr(&append_obj)},
    {om_rom_qstr(OM_QSTR_hidden), om_rom_ptr(&hidden_obj)},
    {om_rom_qstr(OM_QSTR_index), om_rom_ptr(&index_obj)},
    {om_rom_qstr(OM_QSTR_insert), om_rom_ptr(&insert_obj)},
    {om_rom_qstr(OM_QSTR_pop), om_rom_ptr(&pop_obj)},
    {om_rom_qstr(OM_QSTR_remove), om_rom_ptr(&remove_obj)},
    {om_rom_qstr(OM_QSTR_scale), om_rom_ptr(&scale_obj)},
    {om_rom_qstr(OM_QSTR_sort), om_rom_ptr(&sort_obj)},
    {om_rom_qstr(OM_QSTR_x), om_rom_ptr(&x_obj)},
    {om_rom_qstr(OM_QSTR_y), om_rom_ptr(&y_obj)},
    {om_rom_qstr(OM_QSTR___getitem__), om_rom_ptr(&om_op_getitem_obj)},
    {om_rom_qstr(OM_QSTR___setitem__), om_rom_ptr(&om_op_setitem_obj)},
    {om_rom_qstr(OM_QSTR___delitem__), om_rom_ptr(&om_op_delitem_obj)},
};
constinit const om_obj_dict_t group_locals = om_rom_dict(group_locals_table);

}  // namespace

// Iteration has no code of its own here: the runtime's generic subscript iterator is used, which
// relies on the subscr slot.
OM_DEFINE_TYPE(displayio_group_type, OM_QSTR_Group, OM_TYPE_FLAG_HAS_ACCESSORS | OM_TYPE_ITER_GETITER,
               om_slot_make_new(group_make_new), om_slot_subscr(group_subscr), om_slot_unary_op(group_unary_op),
               om_slot_getiter(om_obj_generic_subscript_getiter), om_slot_locals_dict(&group_locals));
