// shared-module/rotaryio/IncrementalEncoder.h: the software quadrature
// decoder. A state is (A << 1) | B; each change of state is a transition of
// +1, -1 or 0 (no move, or a skipped state that gives no direction), and
// `divisor` transitions in one direction make one step of the position.
#pragma once

#include "ports/zephyr/common-hal/rotaryio/IncrementalEncoder.h"

// Starts from the resting state `quiescent_state` with no transitions counted.
void shared_module_softencoder_state_init(rotaryio_incrementalencoder_obj_t *self, uint8_t quiescent_state);
// One new pin state (interrupt context).
void shared_module_softencoder_state_update(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state);
