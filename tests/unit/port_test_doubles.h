// tests/unit/port_test_doubles.h: what the test doubles record.
#pragma once

#include <csetjmp>

// The OSError double stores its error number here and jumps to the target.
extern int test_raised_errno;
extern jmp_buf *test_raise_target;
