// shared-bindings/microcontroller/Pin.cpp: the Pin type (no constructor:
// the pins are the board's constant records), its printed name and the pin
// argument checks.
#include "shared-bindings/microcontroller/Pin.h"

#include "py/objdict.h"
#include "py/print.h"
#include "py/runtime.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/microcontroller/__init__.h"

namespace {

// The first key of `table` whose value is `pin`, in table order, skipping
// keys that an earlier entry of the same name shadows (looking that name up
// gives another object); 0 if none.
qstr first_name_in(const om_obj_dict_t &table, const mcu_pin_obj_t *pin) {
    const om_map_elem_t *elems = table.map.table;
    for (size_t i = 0; i < table.map.used; i++) {
        if (elems[i].value != om_obj_from_ptr(pin)) {
            continue;
        }
        size_t first = 0;
        while (elems[first].key != elems[i].key) {
            first++;
        }
        if (first == i || elems[first].value == elems[i].value) {
            return om_obj_qstr_value(elems[i].key);
        }
    }
    return OM_QSTRnull;
}

void pin_print(const om_print_t *print, om_obj_t self, om_print_kind_t) {
    bool on_board;
    qstr name = mcu_pin_get_name(om_obj_to_ptr<mcu_pin_obj_t>(self), &on_board);
    if (on_board) {
        om_printf(print, "%q.%q", OM_QSTR_board, name);
    } else {
        om_printf(print, "%q.%q.%q", OM_QSTR_microcontroller, OM_QSTR_pin, name);
    }
}

}  // namespace

OM_DEFINE_TYPE(mcu_pin_type, OM_QSTR_Pin, 0, om_slot_print(pin_print));

qstr mcu_pin_get_name(const mcu_pin_obj_t *pin, bool *on_board) {
    qstr name = first_name_in(board_module_globals, pin);
    *on_board = name != OM_QSTRnull;
    return *on_board ? name : first_name_in(mcu_pin_globals, pin);
}

const mcu_pin_obj_t *validate_obj_is_pin(om_obj_t obj, qstr arg_name) {
    if (!om_obj_is_type(obj, &mcu_pin_type)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, OM_QSTR_Pin,
                                om_obj_get_type_qstr(obj));
    }
    return om_obj_to_ptr<mcu_pin_obj_t>(obj);
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    if (pin != nullptr && !common_hal_mcu_pin_is_free(pin)) {
        bool on_board;
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q in use"), mcu_pin_get_name(pin, &on_board));
    }
}

const mcu_pin_obj_t *validate_obj_is_free_pin(om_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    assert_pin_free(pin);
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(om_obj_t obj, qstr arg_name) {
    return obj == OM_NONE ? nullptr : validate_obj_is_free_pin(obj, arg_name);
}
