// py/persistentcode.cpp: compiled-module files. The loader is not part of this
// build yet, so a compiled module cannot be imported.
#include "py/persistentcode.h"

#include "py/runtime.h"

void om_persistent_code_run_file(om_obj_t, const char *) {
    om_raise_msg(&om_type_ImportError, OM_ERROR_TEXT("compiled modules are not supported by this build"));
}
