// py/config.h: build-wide types and settings of the Ombrel core.
// The core is written for a 32-bit machine: an object word, a pointer, a size
// and a machine integer are all exactly 32 bits, on the board and in the
// simulator alike. Nothing here may depend on the host.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void *) == 4, "the object word is 32 bits: build with -m32");
static_assert(sizeof(size_t) == 4, "size_t must be 32 bits");
static_assert(sizeof(float) == 4, "float must be IEEE single precision");

// Machine integers: the width of a register.
typedef intptr_t om_int_t;
typedef uintptr_t om_uint_t;
// Floats are single precision everywhere.
typedef float om_float_t;

// The interpreter loop dispatches through a table of handler addresses (a
// compiler extension); 1 builds it with a plain switch instead.
#ifndef OM_VM_SWITCH_DISPATCH
#define OM_VM_SWITCH_DISPATCH 0
#endif

#ifndef OM_GC_STRESS
#define OM_GC_STRESS 0
#endif

// Internal invariants: checked in Debug and sanitizer builds, never on input.
#ifdef NDEBUG
#define om_assert(cond) ((void)0)
#else
[[noreturn]] void om_assert_fail(const char *cond, const char *file, int line);
#define om_assert(cond) ((cond) ? (void)0 : om_assert_fail(#cond, __FILE__, __LINE__))
#endif

#define OM_UNREACHABLE() __builtin_unreachable()
#define OM_LIKELY(x) __builtin_expect(!!(x), 1)
#define OM_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define OM_NORETURN [[noreturn]]

template <typename T, size_t N> constexpr size_t om_array_len(const T (&)[N]) { return N; }
