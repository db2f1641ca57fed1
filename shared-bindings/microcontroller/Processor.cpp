// shared-bindings/microcontroller/Processor.cpp: the Processor type and its
// read-only properties: frequency, reset_reason, temperature, voltage, uid.
// Temperature and voltage read as None when the port has no value (NaN).
#include "shared-bindings/microcontroller/Processor.h"

#include <cmath>

#include "ports/zephyr/common_hal_mcu.h"
#include "py/objarray.h"
#include "py/objint.h"
#include "shared-bindings/util/attr.h"
#include "shared-bindings/microcontroller/ResetReason.h"

namespace {

// Serves the processor's attributes through a table of getters, each calling the port's common_hal
// layer. A lookup enters at processor_attr, which passes the table to a shared search by attribute
// name. The getters ignore self, since the one processor object carries no data beyond its type.
om_obj_t float_or_none(float value) { return std::isnan(value) ? OM_NONE : om_obj_new_float(value); }

om_obj_t get_frequency(om_obj_t) { return om_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency()); }
om_obj_t get_reset_reason(om_obj_t) {
    return mcu_reset_reason_to_obj(common_hal_mcu_processor_get_reset_reason());
}
om_obj_t get_temperature(om_obj_t) { return float_or_none(common_hal_mcu_processor_get_temperature()); }
om_obj_t get_voltage(om_obj_t) { return float_or_none(common_hal_mcu_processor_get_voltage()); }
om_obj_t get_uid(om_obj_t) {
    // The length is a constant of the port, so the bytearray has the same size on each read.
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw_id);
    return om_obj_new_bytearray(sizeof raw_id, raw_id);
}

// A new property needs its getter and a row here; the lookup takes the table's length from the
// array itself.
constexpr tv_attr_t PROCESSOR_ATTRS[] = {
    {OM_QSTR_frequency, get_frequency, nullptr},
    {OM_QSTR_reset_reason, get_reset_reason, nullptr},
    {OM_QSTR_temperature, get_temperature, nullptr},
    {OM_QSTR_uid, get_uid, nullptr},
    {OM_QSTR_voltage, get_voltage, nullptr},
};

void processor_attr(om_obj_t self, qstr attr, om_obj_t *dest) {
    tv_attr_lookup(PROCESSOR_ATTRS, om_array_len(PROCESSOR_ATTRS), self, attr, dest);
}

}  // namespace

OM_DEFINE_TYPE(mcu_processor_type, OM_QSTR_Processor, 0, om_slot_attr(processor_attr));

// The outer braces are the object and the inner ones its base, whose type pointer is all it holds.
constinit const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};
