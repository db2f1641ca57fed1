// lib/zephyr/kernel_poll_signal.cpp: poll signals, a flag and a result that a
// driver raises (often from interrupt context) and a thread checks.
#include "kernel_wait.h"

void k_poll_signal_init(k_poll_signal *sig) {
    z_kernel_lock();
    *sig = k_poll_signal{};
    z_kernel_unlock();
}

int k_poll_signal_raise(k_poll_signal *sig, int result) {
    z_kernel_lock();
    sig->result = result;
    sig->signaled = 1;
    z_kernel_notify_all();
    z_kernel_unlock();
    return 0;
}

void k_poll_signal_check(k_poll_signal *sig, unsigned int *signaled, int *result) {
    z_kernel_lock();
    *signaled = sig->signaled;
    *result = sig->result;
    z_kernel_unlock();
}

void k_poll_signal_reset(k_poll_signal *sig) {
    z_kernel_lock();
    sig->signaled = 0;
    z_kernel_unlock();
}
