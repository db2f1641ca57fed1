// shared-module/rotaryio/IncrementalEncoder.cpp: the quadrature transition
// table and the step count. Turning one way runs the states 0, 2, 3, 1, 0
// (+1 each); the other way runs them backwards (-1 each).
#include "shared-module/rotaryio/IncrementalEncoder.h"

namespace {

// Indexed by old state * 4 + new state.
constexpr int8_t TRANSITIONS[16] = {
    0,  -1, +1, 0,   // from 0
    +1, 0,  0,  -1,  // from 1
    -1, 0,  0,  +1,  // from 2
    0,  +1, -1, 0,   // from 3
};

}  // namespace

void shared_module_softencoder_state_init(rotaryio_incrementalencoder_obj_t *self, uint8_t quiescent_state) {
    self->state = quiescent_state & 3;
    self->sub_count = 0;
    self->position = 0;
}

void shared_module_softencoder_state_update(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state) {
    new_state &= 3;
    int sub = self->sub_count + TRANSITIONS[self->state * 4 + new_state];
    self->state = new_state;
    // The divisor is at least 1 (the argument layer sees to it), so a step
    // never comes from a count that did not move.
    if (sub >= self->divisor) {
        self->position = self->position + 1;
        sub = 0;
    } else if (sub <= -self->divisor) {
        self->position = self->position - 1;
        sub = 0;
    }
    self->sub_count = static_cast<int8_t>(sub);
}
