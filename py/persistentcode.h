// py/persistentcode.h: compiled-module (.omb) files.
#pragma once

#include "py/obj.h"

// Loads the compiled module in `path` into `module` and runs it.
void om_persistent_code_run_file(om_obj_t module, const char *path);
