// py/nlr.h: non-local return, the exception mechanism of all native code.
// nlr_push() marks a protected region in the caller's frame; nlr_jump() from
// anywhere below unwinds to the innermost region, where nlr_push() returns a
// second time with non-zero and buf.ret_val holding the raised object.
// Buffers and jump callbacks live in native stack frames and form chains
// headed in the thread state. Because a jump skips every frame between, no
// object with a non-trivial destructor may be alive across a call that can
// raise, and locals changed inside the region must be volatile if read after
// a jump.
#pragma once

#include <setjmp.h>

#include "py/config.h"

// The compiler's own setjmp keeps only the frame and stack pointers and the
// resume address (the compiler spills every register that is live across it),
// so a region costs a few words and no library call. Under AddressSanitizer
// the library's form is used, because the sanitizer must see each jump to
// clean up the stack it leaves.
#if defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
typedef void *nlr_regs_t[5];
#define OM_NLR_SETJMP(regs) __builtin_setjmp(regs)
#define OM_NLR_LONGJMP(regs) __builtin_longjmp(regs, 1)
#elif defined(__GLIBC__)
typedef jmp_buf nlr_regs_t;
#define OM_NLR_SETJMP(regs) _setjmp(regs)
#define OM_NLR_LONGJMP(regs) _longjmp(regs, 1)
#else
typedef jmp_buf nlr_regs_t;
#define OM_NLR_SETJMP(regs) setjmp(regs)
#define OM_NLR_LONGJMP(regs) longjmp(regs, 1)
#endif

struct nlr_buf_t {
    nlr_buf_t *prev;
    void *ret_val;     // the raised object (an om_obj_t)
    nlr_regs_t regs;   // saved machine state
    void *pystack;     // Python-stack top when the region was entered
};

typedef void (*nlr_jump_callback_fun_t)(void *ctx);

struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

void nlr_push_tail(nlr_buf_t *buf);
void nlr_pop();
OM_NORETURN void nlr_jump(void *val);
// Called when a jump finds no handler at all; never returns.
OM_NORETURN void nlr_jump_fail(void *val);

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);

// setjmp must run in the frame that the jump returns to, so this one stays a
// macro. The signal mask is never saved: it is not ours to restore.
#define nlr_push(buf) (nlr_push_tail(buf), OM_NLR_SETJMP((buf)->regs))

#define nlr_raise(val) nlr_jump(val)
