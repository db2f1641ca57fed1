// shared-bindings/util/deinit.cpp: the use-after-deinit error.
#include "shared-bindings/util/deinit.h"

#include "py/runtime.h"

// Keeps the message in one place; control does not return to the caller.
void raise_deinited_error() {
    om_raise_ValueError(OM_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}
