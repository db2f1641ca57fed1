// lib/zephyr/fatal.cpp: CPU faults of the simulated board. The fault
// signals are caught on an alternate stack (a stack overflow must still be
// reported) and handled on the main thread, as the board's one core would:
// a fault that a signal delivers to another thread is passed on to the main
// thread, and that thread then waits for the end. The handler calls
// k_sys_fatal_error_handler, which normally resets the board; if it returns
// the fault stands and the process ends with the signal.
#include <csignal>
#include <pthread.h>
#include <unistd.h>

#include <zephyr/fatal.h>
#include <zephyr/sim/fatal_sim.h>
#include <zephyr/sys/printk.h>

namespace {

constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t ALT_STACK_SIZE = 64 * 1024;

struct fatal_state {
    pthread_t main_thread;
};
fatal_state fatal{};
alignas(16) char alt_stack[ALT_STACK_SIZE];

void on_fault(int sig) {
    if (!pthread_equal(pthread_self(), fatal.main_thread)) {
        pthread_kill(fatal.main_thread, sig);
        for (;;) {
            pause();
        }
    }
    k_sys_fatal_error_handler(K_ERR_CPU_EXCEPTION, nullptr);
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

__attribute__((weak)) void k_sys_fatal_error_handler(unsigned int reason, const struct arch_esf *) {
    printk(">>> FATAL ERROR %u: CPU exception, halting\n", reason);
}

void sim_fatal_signals_install() {
    fatal.main_thread = pthread_self();
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_handler = on_fault;
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : FAULT_SIGNALS) {
        sigaction(sig, &sa, nullptr);
    }
}
