// lib/zephyr/kernel_msgq.cpp: message queues of fixed-size messages in a
// caller-supplied ring buffer. Put and get with K_NO_WAIT are safe from
// interrupt context; from there any other timeout counts as K_NO_WAIT.
#include <cstring>

#include "kernel_wait.h"
#include "py/errno.h"

namespace {

// Indexes may run past the end and wrap here: with 4 slots, read index 3 and 2 messages used, the
// next write is index 5, which is slot 1.
char *slot(k_msgq *q, uint32_t index) { return q->buffer_start + (index % q->max_msgs) * q->msg_size; }

// Evaluated once per call, before the wait loop, so wake-ups meant for others do not restart the
// timeout.
z_deadline deadline_for(k_timeout_t timeout) {
    return k_is_in_isr() ? z_deadline{z_deadline::now, {}} : z_deadline_from_timeout(timeout);
}

}  // namespace

void k_msgq_init(k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs) {
    z_kernel_lock();
    *msgq = k_msgq{buffer, msg_size, max_msgs, 0, 0};
    z_kernel_unlock();
}

int k_msgq_put(k_msgq *msgq, const void *data, k_timeout_t timeout) {
    z_deadline deadline = deadline_for(timeout);
    z_kernel_lock();
    int result = 0;
    while (msgq->used_msgs >= msgq->max_msgs) {
        // A get may free a slot just as the deadline comes, so fullness is checked again before
        // giving up. After a true return the loop tests it too, as another putter may have taken
        // the slot.
        if (!z_kernel_wait(deadline) && msgq->used_msgs >= msgq->max_msgs) {
            // A call that would not wait reports -OM_ENOMSG; one whose wait ran out reports
            // -OM_EAGAIN.
            result = deadline.kind == z_deadline::now ? -OM_ENOMSG : -OM_EAGAIN;
            break;
        }
    }
    if (result == 0) {
        memcpy(slot(msgq, msgq->read_index + msgq->used_msgs), data, msgq->msg_size);
        msgq->used_msgs++;
        z_kernel_notify_all();
    }
    z_kernel_unlock();
    return result;
}

int k_msgq_get(k_msgq *msgq, void *data, k_timeout_t timeout) {
    z_deadline deadline = deadline_for(timeout);
    z_kernel_lock();
    int result = 0;
    while (msgq->used_msgs == 0) {
        if (!z_kernel_wait(deadline) && msgq->used_msgs == 0) {
            result = deadline.kind == z_deadline::now ? -OM_ENOMSG : -OM_EAGAIN;
            break;
        }
    }
    if (result == 0) {
        memcpy(data, slot(msgq, msgq->read_index), msgq->msg_size);
        // Moving the read index up while the count goes down leaves their sum, the next write
        // position, unchanged modulo the queue size.
        msgq->read_index = (msgq->read_index + 1) % msgq->max_msgs;
        msgq->used_msgs--;
        z_kernel_notify_all();
    }
    z_kernel_unlock();
    return result;
}

int k_msgq_peek(k_msgq *msgq, void *data) {
    z_kernel_lock();
    int result = -OM_ENOMSG;
    if (msgq->used_msgs > 0) {
        // The read index and count stay as they are, so the next get returns this same message.
        memcpy(data, slot(msgq, msgq->read_index), msgq->msg_size);
        result = 0;
    }
    z_kernel_unlock();
    return result;
}

void k_msgq_purge(k_msgq *msgq) {
    z_kernel_lock();
    msgq->read_index = 0;
    msgq->used_msgs = 0;
    // Putters blocked on a full queue wake, find room and store their messages.
    z_kernel_notify_all();
    z_kernel_unlock();
}

uint32_t k_msgq_num_used_get(k_msgq *msgq) {
    z_kernel_lock();
    // A snapshot: other threads may change the count once the lock is released.
    uint32_t n = msgq->used_msgs;
    z_kernel_unlock();
    return n;
}

uint32_t k_msgq_num_free_get(k_msgq *msgq) {
    z_kernel_lock();
    uint32_t n = msgq->max_msgs - msgq->used_msgs;
    z_kernel_unlock();
    return n;
}
