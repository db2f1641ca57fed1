// shared/sys_stdio.h: sys.stdin, sys.stdout and sys.stderr: three static
// console stream objects (type TextIOWrapper, distinct from the file type of
// that name) holding the descriptors 0, 1 and 2.
#pragma once

#include "py/obj.h"

struct sys_stdio_obj_t {
    om_obj_base_t base;
    int fd;
};

extern const om_obj_type_t sys_stdio_type;
extern const sys_stdio_obj_t om_sys_stdin_obj;
extern const sys_stdio_obj_t om_sys_stdout_obj;
extern const sys_stdio_obj_t om_sys_stderr_obj;
