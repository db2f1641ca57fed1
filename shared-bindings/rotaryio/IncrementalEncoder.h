// shared-bindings/rotaryio/IncrementalEncoder.h: rotaryio.IncrementalEncoder.
#pragma once

#include "ports/zephyr/common-hal/rotaryio/IncrementalEncoder.h"

// Makes the encoder's type object visible to the module table.
extern const om_obj_type_t rotaryio_incrementalencoder_type;
