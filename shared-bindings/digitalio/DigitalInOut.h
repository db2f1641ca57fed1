// shared-bindings/digitalio/DigitalInOut.h: digitalio.DigitalInOut, and the
// helper with which display buses turn a pin argument into a DigitalInOut
// of their own.
#pragma once

#include "ports/zephyr/common-hal/digitalio/DigitalInOut.h"

extern const om_obj_type_t digitalio_digitalinout_type;

// For a bus's control line: None (when `allow_none`) gives None; a free Pin
// gives a new DigitalInOut on it, as an input without pull, with *owns_pin
// set. The record is on the port heap when `use_port_allocation` (it then
// outlives the interpreter and its owner frees it), else on the collected
// heap. TypeError "'<type>' object does not support 'DigitalInOut'" for
// anything else; ValueError "<arg_name> init failed" when the pin cannot be
// configured.
om_obj_t digitalinout_protocol_from_pin(om_obj_t pin_or_none, qstr arg_name, bool allow_none,
                                        bool use_port_allocation, bool *owns_pin);
