// shared-bindings/digitalio/DigitalInOut.cpp: the argument layer of
// DigitalInOut: the constructor, switch_to_output/switch_to_input, the
// context manager, and the direction, value, drive_mode and pull properties,
// each refused once the object is deinitialised.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "ports/zephyr/port.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/attr.h"
#include "shared-bindings/util/deinit.h"

namespace {

digitalio_digitalinout_obj_t *live(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<digitalio_digitalinout_obj_t>(self_in);
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

digitalio_drive_mode_t drive_mode_from_obj(om_obj_t obj) {
    // Anything but OPEN_DRAIN means push-pull.
    return obj == om_obj_from_ptr(&digitalio_drive_mode_open_drain_obj) ? DRIVE_MODE_OPEN_DRAIN
                                                                          : DRIVE_MODE_PUSH_PULL;
}

void check_result(digitalinout_result_t result) {
    switch (result) {
    case DIGITALINOUT_OK:
        return;
    case DIGITALINOUT_PIN_BUSY:
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q in use"), OM_QSTR_Pin);
    case DIGITALINOUT_INVALID_PULL:
        om_arg_error_invalid(OM_QSTR_pull);
    }
}

om_obj_t digitalinout_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 1, 1, false);
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[0], OM_QSTR_pin);
    auto *self = om_obj_malloc<digitalio_digitalinout_obj_t>(type);
    // A DigitalInOut is made even when the pin could not be configured.
    common_hal_digitalio_digitalinout_construct(self, pin);
    return self;
}

om_obj_t digitalinout_deinit(om_obj_t self_in) {
    common_hal_digitalio_digitalinout_deinit(om_obj_to_ptr<digitalio_digitalinout_obj_t>(self_in));
    return OM_NONE;
}

om_obj_t digitalinout_exit(size_t, const om_obj_t *args) { return digitalinout_deinit(args[0]); }

om_obj_t digitalinout_switch_to_output(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_value, ARG_drive_mode };
    static const om_arg_t allowed[] = {
        {OM_QSTR_value, OM_ARG_BOOL, {.u_bool = false}},
        {OM_QSTR_drive_mode, OM_ARG_OBJ, {.u_rom_obj = om_rom_ptr(&digitalio_drive_mode_push_pull_obj)}},
    };
    digitalio_digitalinout_obj_t *self = live(pos_args[0]);
    om_arg_val_t args[2];
    om_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 2, allowed, args);
    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, args[ARG_value].u_bool,
                                                                    drive_mode_from_obj(args[ARG_drive_mode].u_obj)));
    return OM_NONE;
}

om_obj_t digitalinout_switch_to_input(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_pull };
    static const om_arg_t allowed[] = {
        {OM_QSTR_pull, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    digitalio_digitalinout_obj_t *self = live(pos_args[0]);
    om_arg_val_t args[1];
    om_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 1, allowed, args);
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, digitalio_pull_from_obj(args[ARG_pull].u_obj)));
    return OM_NONE;
}

// ---- Properties ----------------------------------------------------------------------

om_obj_t get_direction(om_obj_t self_in) {
    return common_hal_digitalio_digitalinout_get_direction(live(self_in)) == DIRECTION_OUTPUT
               ? om_obj_from_ptr(&digitalio_direction_output_obj)
               : om_obj_from_ptr(&digitalio_direction_input_obj);
}

void set_direction(om_obj_t self_in, om_obj_t value) {
    digitalio_digitalinout_obj_t *self = live(self_in);
    if (value == om_obj_from_ptr(&digitalio_direction_input_obj)) {
        common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE);
    } else if (value == om_obj_from_ptr(&digitalio_direction_output_obj)) {
        common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL);
    } else {
        om_arg_error_invalid(OM_QSTR_direction);
    }
}

om_obj_t get_value(om_obj_t self_in) {
    return om_obj_new_bool(common_hal_digitalio_digitalinout_get_value(live(self_in)));
}

void set_value(om_obj_t self_in, om_obj_t value) {
    digitalio_digitalinout_obj_t *self = live(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        om_raise_AttributeError(OM_ERROR_TEXT("Cannot set value when direction is input."));
    }
    common_hal_digitalio_digitalinout_set_value(self, om_obj_is_true(value));
}

digitalio_digitalinout_obj_t *live_output(om_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        om_raise_AttributeError(OM_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    return self;
}

om_obj_t get_drive_mode(om_obj_t self_in) {
    return common_hal_digitalio_digitalinout_get_drive_mode(live_output(self_in)) == DRIVE_MODE_OPEN_DRAIN
               ? om_obj_from_ptr(&digitalio_drive_mode_open_drain_obj)
               : om_obj_from_ptr(&digitalio_drive_mode_push_pull_obj);
}

void set_drive_mode(om_obj_t self_in, om_obj_t value) {
    digitalio_digitalinout_obj_t *self = live_output(self_in);
    check_result(common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode_from_obj(value)));
}

digitalio_digitalinout_obj_t *live_input(om_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        om_raise_AttributeError(OM_ERROR_TEXT("Pull not used when direction is output."));
    }
    return self;
}

om_obj_t get_pull(om_obj_t self_in) {
    return digitalio_pull_to_obj(common_hal_digitalio_digitalinout_get_pull(live_input(self_in)));
}

void set_pull(om_obj_t self_in, om_obj_t value) {
    digitalio_digitalinout_obj_t *self = live_input(self_in);
    check_result(common_hal_digitalio_digitalinout_set_pull(self, digitalio_pull_from_obj(value)));
}

constexpr tv_attr_t DIGITALINOUT_ATTRS[] = {
    {OM_QSTR_direction, get_direction, set_direction},
    {OM_QSTR_value, get_value, set_value},
    {OM_QSTR_drive_mode, get_drive_mode, set_drive_mode},
    {OM_QSTR_pull, get_pull, set_pull},
};

void digitalinout_attr(om_obj_t self, qstr attr, om_obj_t *dest) {
    tv_attr_lookup(DIGITALINOUT_ATTRS, om_array_len(DIGITALINOUT_ATTRS), self, attr, dest);
}

constinit const om_obj_fun_builtin_fixed_t deinit_obj = om_fun_1(digitalinout_deinit);
constinit const om_obj_fun_builtin_fixed_t enter_obj = om_fun_1(om_identity);
constinit const om_obj_fun_builtin_var_t exit_obj = om_fun_var(4, 4, digitalinout_exit);
constinit const om_obj_fun_builtin_var_t switch_to_output_obj = om_fun_kw(1, digitalinout_switch_to_output);
constinit const om_obj_fun_builtin_var_t switch_to_input_obj = om_fun_kw(1, digitalinout_switch_to_input);

constinit const om_rom_map_elem_t digitalinout_locals_table[] = {
    {om_rom_qstr(OM_QSTR_deinit), om_rom_ptr(&deinit_obj)},
    {om_rom_qstr(OM_QSTR___enter__), om_rom_ptr(&enter_obj)},
    {om_rom_qstr(OM_QSTR___exit__), om_rom_ptr(&exit_obj)},
    {om_rom_qstr(OM_QSTR_switch_to_output), om_rom_ptr(&switch_to_output_obj)},
    {om_rom_qstr(OM_QSTR_switch_to_input), om_rom_ptr(&switch_to_input_obj)},
};
constinit const om_obj_dict_t digitalinout_locals = om_rom_dict(digitalinout_locals_table);

}  // namespace

OM_DEFINE_TYPE(digitalio_digitalinout_type, OM_QSTR_DigitalInOut, 0, om_slot_make_new(digitalinout_make_new),
               om_slot_attr(digitalinout_attr), om_slot_locals_dict(&digitalinout_locals));

om_obj_t digitalinout_protocol_from_pin(om_obj_t pin_or_none, qstr arg_name, bool allow_none,
                                        bool use_port_allocation, bool *owns_pin) {
    *owns_pin = false;
    if (allow_none && pin_or_none == OM_NONE) {
        return OM_NONE;
    }
    if (!om_obj_is_type(pin_or_none, &mcu_pin_type)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("'%q' object does not support '%q'"), om_obj_get_type_qstr(pin_or_none),
                                OM_QSTR_DigitalInOut);
    }
    const mcu_pin_obj_t *pin = om_obj_to_ptr<mcu_pin_obj_t>(pin_or_none);
    assert_pin_free(pin);
    digitalio_digitalinout_obj_t *self;
    if (use_port_allocation) {
        self = static_cast<digitalio_digitalinout_obj_t *>(port_malloc(sizeof(digitalio_digitalinout_obj_t), false));
        if (self == nullptr) {
            om_raise_msg_varg(&om_type_MemoryError, OM_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                              static_cast<unsigned>(sizeof(digitalio_digitalinout_obj_t)));
        }
        self->base.type = &digitalio_digitalinout_type;
    } else {
        self = om_obj_malloc<digitalio_digitalinout_obj_t>(&digitalio_digitalinout_type);
    }
    *owns_pin = true;
    if (common_hal_digitalio_digitalinout_construct(self, pin) != DIGITALINOUT_OK) {
        *owns_pin = false;
        if (use_port_allocation) {
            port_free(self);
        }
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q init failed"), arg_name);
    }
    return self;
}
