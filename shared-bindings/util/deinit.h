// shared-bindings/util/deinit.h: the error every hardware object raises when
// it is used after deinit().
#pragma once

#include "py/obj.h"

// ValueError "Object has been deinitialized and can no longer be used.
// Create a new object."
OM_NORETURN void raise_deinited_error();
