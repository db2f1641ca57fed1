// ports/zephyr/port_errors.cpp: RTOS error codes turned into OSError, with a
// diagnostic line on the RTOS console (never on the Python console).
#include <zephyr/sys/printk.h>

#include "ports/zephyr/port_errors.h"
#include "py/errno.h"

#if __has_include("py/runtime.h")
#include "py/runtime.h"
#else
// py/runtime.h: raises OSError(errno_value); does not return.
[[noreturn]] void om_raise_OSError(int errno_value);
#endif

namespace {

struct error_name {
    int errno_value;
    const char *name;
};

constexpr error_name NAMED_ERRORS[] = {
    {OM_EIO, "EIO"},
    {OM_EINVAL, "EINVAL"},
    {OM_ENOSYS, "ENOSYS"},
    {OM_EADDRINUSE, "EADDRINUSE"},
    {OM_EALREADY, "EALREADY"},
    {OM_EDESTADDRREQ, "EDESTADDRREQ"},
    {OM_EMSGSIZE, "EMSGSIZE"},
    {OM_EPROTONOSUPPORT, "EPROTONOSUPPORT"},
    {OM_EADDRNOTAVAIL, "EADDRNOTAVAIL"},
    {OM_ENETRESET, "ENETRESET"},
    {OM_EISCONN, "EISCONN"},
    {OM_ENOTCONN, "ENOTCONN"},
    {OM_ENOTSUP, "ENOTSUP"},
};

}  // namespace

void print_zephyr_error(int err) {
    for (const error_name &e : NAMED_ERRORS) {
        if (-err == e.errno_value) {
            printk("%s\n", e.name);
            return;
        }
    }
    printk("Zephyr error %d\n", err);
}

void raise_zephyr_error(int err) {
    if (err == 0) {
        return;
    }
    print_zephyr_error(err);
    om_raise_OSError(-err);
}
