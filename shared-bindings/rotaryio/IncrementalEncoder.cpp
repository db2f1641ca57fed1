// shared-bindings/rotaryio/IncrementalEncoder.cpp: the argument layer of
// rotaryio.IncrementalEncoder: two free pins and a divisor of 1 to 127
// transitions per step (the decoder keeps it in a signed byte, and a
// divisor below 1 would count a step on every edge, or none at all).
// Encoders are made with a finaliser: the GPIO driver holds their callback
// records, which must leave its lists before the object's memory is reused.
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

#include "ports/zephyr/port_errors.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/attr.h"
#include "shared-bindings/util/deinit.h"

namespace {

// Connects the script type to the port's encoder. Construction checks the arguments, allocates the
// object, claims the pins through the port and then sets the divisor. From then on the position
// and divisor properties go through live(), which raises once the encoder has been deinitialised.
// deinit, __exit__ and __del__ skip that check, so they can reach the port's deinit with an
// encoder that is already released.
constexpr om_int_t DIVISOR_MAX = 127;

// The range check must come before the narrowing cast: 200 would otherwise turn into -56 in a
// signed byte. The constructor and the property setter share it, so both apply the same limits.
int8_t divisor_arg(om_int_t value) {
    return static_cast<int8_t>(om_arg_validate_int_range(value, 1, DIVISOR_MAX, OM_QSTR_divisor));
}

om_obj_t encoder_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_pin_a, ARG_pin_b, ARG_divisor };
    static const om_arg_t allowed[] = {
        {OM_QSTR_pin_a, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_pin_b, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_divisor, OM_ARG_INT, {.u_int = 4}},
    };
    om_arg_val_t vals[3];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    // The pins and the divisor are all checked before the allocation, so a bad argument raises
    // without leaving an object for the finaliser.
    const mcu_pin_obj_t *pin_a = validate_obj_is_free_pin(vals[ARG_pin_a].u_obj, OM_QSTR_pin_a);
    const mcu_pin_obj_t *pin_b = validate_obj_is_free_pin(vals[ARG_pin_b].u_obj, OM_QSTR_pin_b);
    int8_t divisor = divisor_arg(vals[ARG_divisor].u_int);
    // From here on the finaliser may run on this object, even when the construct call below fails
    // and raises. The mark in pin_a therefore has to be set before that call.
    auto *self = om_obj_malloc_with_finaliser<rotaryio_incrementalencoder_obj_t>(type);
    self->pin_a = nullptr;  // not live until construction is done
    // An error code from the port becomes an exception here, so the divisor is set only on an
    // encoder that was constructed.
    raise_zephyr_error(common_hal_rotaryio_incrementalencoder_construct(self, pin_a, pin_b));
    common_hal_rotaryio_incrementalencoder_set_divisor(self, divisor);
    return self;
}

rotaryio_incrementalencoder_obj_t *live(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<rotaryio_incrementalencoder_obj_t>(self_in);
    if (common_hal_rotaryio_incrementalencoder_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

om_obj_t encoder_deinit(om_obj_t self) {
    common_hal_rotaryio_incrementalencoder_deinit(om_obj_to_ptr<rotaryio_incrementalencoder_obj_t>(self));
    return OM_NONE;
}

// Runs when a with block ends. The exception details in the other three arguments are ignored, and
// returning None lets an exception from the block carry on.
om_obj_t encoder_exit(size_t, const om_obj_t *args) { return encoder_deinit(args[0]); }

om_obj_t get_position(om_obj_t self) {
    // The position can grow beyond a small integer, so it uses the general constructor; a divisor
    // of at most 127 does not need that.
    return om_obj_new_int(common_hal_rotaryio_incrementalencoder_get_position(live(self)));
}

void set_position(om_obj_t self, om_obj_t value) {
    common_hal_rotaryio_incrementalencoder_set_position(live(self), om_obj_get_int(value));
}

om_obj_t get_divisor(om_obj_t self) {
    return om_obj_new_small_int(common_hal_rotaryio_incrementalencoder_get_divisor(live(self)));
}

void set_divisor(om_obj_t self, om_obj_t value) {
    // Checked first, so a deinitialised encoder is reported even when the new value is invalid
    // too.
    rotaryio_incrementalencoder_obj_t *encoder = live(self);
    common_hal_rotaryio_incrementalencoder_set_divisor(encoder, divisor_arg(om_obj_get_int(value)));
}

constexpr tv_attr_t ENCODER_ATTRS[] = {
    {OM_QSTR_position, get_position, set_position},
    {OM_QSTR_divisor, get_divisor, set_divisor},
};

void encoder_attr(om_obj_t self, qstr attr, om_obj_t *dest) {
    tv_attr_lookup(ENCODER_ATTRS, om_array_len(ENCODER_ATTRS), self, attr, dest);
}

constinit const om_obj_fun_builtin_fixed_t deinit_obj = om_fun_1(encoder_deinit);
// __enter__ returns the encoder itself, so the with statement can bind it to a name.
constinit const om_obj_fun_builtin_fixed_t enter_obj = om_fun_1(om_identity);
// Takes exactly four arguments: self and the three that a with statement passes.
constinit const om_obj_fun_builtin_var_t exit_obj = om_fun_var(4, 4, encoder_exit);

// __del__ shares the deinit function and is what the finaliser calls. Without this entry a
// collected encoder would leave its callback records in the GPIO driver.
constinit const om_rom_map_elem_t encoder_locals_table[] = {
    {om_rom_qstr(OM_QSTR_deinit), om_rom_ptr(&deinit_obj)},
    {om_rom_qstr(OM_QSTR___del__), om_rom_ptr(&deinit_obj)},
    {om_rom_qstr(OM_QSTR___enter__), om_rom_ptr(&enter_obj)},
    {om_rom_qstr(OM_QSTR___exit__), om_rom_ptr(&exit_obj)},
};
constinit const om_obj_dict_t encoder_locals = om_rom_dict(encoder_locals_table);

}  // namespace

OM_DEFINE_TYPE(rotaryio_incrementalencoder_type, OM_QSTR_IncrementalEncoder, 0, om_slot_make_new(encoder_make_new),
               om_slot_attr(encoder_attr), om_slot_locals_dict(&encoder_locals));
