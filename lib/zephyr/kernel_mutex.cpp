// lib/zephyr/kernel_mutex.cpp: recursive kernel mutexes with an owner. The
// owner may lock again; each lock needs one unlock. Not usable from
// interrupt context (-EPERM there, where the board's kernel would assert).
#include "kernel_wait.h"
#include "py/errno.h"

int k_mutex_init(k_mutex *mutex) {
    z_kernel_lock();
    *mutex = k_mutex{};
    z_kernel_unlock();
    return 0;
}

int k_mutex_lock(k_mutex *mutex, k_timeout_t timeout) {
    if (k_is_in_isr()) {
        return -OM_EPERM;
    }
    k_tid_t self = k_current_get();
    z_deadline deadline = z_deadline_from_timeout(timeout);
    z_kernel_lock();
    int result = 0;
    for (;;) {
        if (mutex->owner == nullptr || mutex->owner == self) {
            mutex->owner = self;
            mutex->lock_count++;
            break;
        }
        if (deadline.kind == z_deadline::now) {
            result = -OM_EBUSY;
            break;
        }
        if (!z_kernel_wait(deadline) && mutex->owner != nullptr && mutex->owner != self) {
            result = -OM_EAGAIN;
            break;
        }
    }
    z_kernel_unlock();
    return result;
}

int k_mutex_unlock(k_mutex *mutex) {
    if (k_is_in_isr()) {
        return -OM_EPERM;
    }
    z_kernel_lock();
    int result = 0;
    if (mutex->owner == nullptr || mutex->lock_count == 0) {
        result = -OM_EINVAL;
    } else if (mutex->owner != k_current_get()) {
        result = -OM_EPERM;
    } else if (--mutex->lock_count == 0) {
        mutex->owner = nullptr;
        z_kernel_notify_all();
    }
    z_kernel_unlock();
    return result;
}
