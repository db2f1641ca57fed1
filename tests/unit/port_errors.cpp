// tests/unit/port_errors.cpp: RTOS error codes: the diagnostic line on the
// RTOS console (named codes and the generic form) and the OSError number.
#include <gtest/gtest.h>

#include "ports/zephyr/port_errors.h"
#include "py/errno.h"
#include "tests/unit/port_test_doubles.h"
#include "tests/unit/rtos_console_capture.h"

namespace {

struct diag_case {
    int err;
    const char *text;
};

constexpr diag_case DIAGNOSTICS[] = {
    {-OM_EIO, "EIO\n"},
    {-OM_EINVAL, "EINVAL\n"},
    {-OM_ENOSYS, "ENOSYS\n"},
    {-OM_EALREADY, "EALREADY\n"},
    {-OM_ENOTCONN, "ENOTCONN\n"},
    {-OM_ENOTSUP, "ENOTSUP\n"},
    {-OM_ETIMEDOUT, "Zephyr error -116\n"},
    {-OM_EAGAIN, "Zephyr error -11\n"},
};

TEST(PortErrors, DiagnosticNamesTheCode) {
    for (const diag_case &c : DIAGNOSTICS) {
        rtos_console_capture console;
        print_zephyr_error(c.err);
        EXPECT_EQ(console.text(), c.text) << c.err;
    }
}

TEST(PortErrors, ZeroIsNotAnError) {
    rtos_console_capture console;
    raise_zephyr_error(0);
    EXPECT_EQ(console.text(), "");
}

#if !__has_include("py/runtime.h")
// With the OSError double (before the core's raise exists).
TEST(PortErrors, RaisesOSErrorWithThePositiveNumber) {
    rtos_console_capture console;
    jmp_buf target;
    test_raise_target = &target;
    test_raised_errno = 0;
    if (setjmp(target) == 0) {
        raise_zephyr_error(-OM_ENOTSUP);
        ADD_FAILURE() << "raise_zephyr_error returned";
    }
    EXPECT_EQ(test_raised_errno, 134);
    EXPECT_EQ(console.text(), "ENOTSUP\n");
}
#endif

}  // namespace
