// lib/zephyr/uart_cdc_acm.cpp: the USB CDC-ACM functions as UART devices in
// interrupt mode, with the host end on the terminal or a pty (uart_sim.h).
// Each attached device has an interrupt thread, its "USB controller": it
// reads host bytes into a 64-byte receive FIFO (one full-speed packet) and
// raises the receive interrupt when new bytes arrived; while the transmit
// interrupt is enabled it raises that one too. Host input stops being read
// while the FIFO is full, so bytes wait in the host's buffer as they wait in
// the USB host's when the device NAKs.
// Sending goes straight to the host descriptor; with no host connected
// (DTR clear) sent bytes are dropped, as a CDC-ACM port with no terminal
// does, so nothing stale shows up when a terminal connects later.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "kernel_thread.h"
#include "py/errno.h"
#include <zephyr/drivers/uart.h>
#include <zephyr/sim/irq.h>
#include <zephyr/sim/uart_sim.h>

namespace {

constexpr size_t RX_FIFO_SIZE = 64;
constexpr int HANGUP_POLL_MS = 20;

struct cdc_acm {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    sim_uart_host kind = sim_uart_host::none;
    int in_fd = -1;
    int out_fd = -1;
    int wake[2] = {-1, -1};
    bool thread_started = false;
    bool input_ended = false;
    uint8_t rx[RX_FIFO_SIZE] = {};
    size_t rx_len = 0;
    bool rx_fresh = false;  // bytes arrived since the last receive interrupt
    bool rx_irq = false;
    bool tx_irq = false;
    uart_irq_callback_user_data_t cb = nullptr;
    void *user_data = nullptr;
};

cdc_acm *state_of(const device *dev) { return static_cast<cdc_acm *>(dev->data); }

void poke(cdc_acm *s) {
    if (s->thread_started) {
        char c = 0;
        (void)!write(s->wake[1], &c, 1);
    }
}

bool connected(cdc_acm *s) {
    switch (s->kind) {
    case sim_uart_host::stdio:
        return true;
    case sim_uart_host::pty: {
        pollfd p{s->in_fd, 0, 0};
        return poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
    }
    case sim_uart_host::none:
        break;
    }
    return false;
}

struct dispatch {
    const device *dev;
    cdc_acm *s;
};

void run_callback(void *arg) {
    dispatch *d = static_cast<dispatch *>(arg);
    pthread_mutex_lock(&d->s->lock);
    uart_irq_callback_user_data_t cb = d->s->cb;
    void *user = d->s->user_data;
    pthread_mutex_unlock(&d->s->lock);
    if (cb != nullptr) {
        cb(d->dev, user);
    }
}

// Reads what the host sent into the FIFO; notes end of input and hang-ups.
void take_input(cdc_acm *s) {
    pthread_mutex_lock(&s->lock);
    size_t room = RX_FIFO_SIZE - s->rx_len;
    pthread_mutex_unlock(&s->lock);
    if (room == 0) {
        return;
    }
    uint8_t buf[RX_FIFO_SIZE];
    ssize_t n = read(s->in_fd, buf, room);
    pthread_mutex_lock(&s->lock);
    if (n > 0) {
        memcpy(s->rx + s->rx_len, buf, static_cast<size_t>(n));
        s->rx_len += static_cast<size_t>(n);
        s->rx_fresh = true;
    } else if (n == 0 && s->kind == sim_uart_host::stdio) {
        s->input_ended = true;
    }
    pthread_mutex_unlock(&s->lock);
}

void *interrupt_thread(void *arg) {
    const device *dev = static_cast<const device *>(arg);
    cdc_acm *s = state_of(dev);
    z_thread_register(dev->name, -15);
    for (;;) {
        pthread_mutex_lock(&s->lock);
        bool raise = (s->rx_irq && s->rx_fresh && s->rx_len > 0) || s->tx_irq;
        if (raise) {
            s->rx_fresh = false;
        }
        bool want_input = s->in_fd >= 0 && !s->input_ended && s->rx_len < RX_FIFO_SIZE;
        bool tx_busy = s->tx_irq;
        pthread_mutex_unlock(&s->lock);
        if (raise) {
            dispatch d{dev, s};
            sim_irq_run(run_callback, &d);
        }
        pollfd fds[2] = {{s->wake[0], POLLIN, 0}, {want_input ? s->in_fd : -1, POLLIN, 0}};
        int timeout = tx_busy ? 0 : -1;
        if (s->kind == sim_uart_host::pty && want_input) {
            pollfd probe{s->in_fd, 0, 0};
            if (poll(&probe, 1, 0) > 0 && (probe.revents & POLLHUP) != 0) {
                // Nobody has the terminal open: poll would report the hang-up
                // at once, forever. Look again a little later.
                fds[1].fd = -1;
                timeout = tx_busy ? 0 : HANGUP_POLL_MS;
            }
        }
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
            return nullptr;
        }
        if (fds[0].revents & POLLIN) {
            char drain[64];
            (void)!read(s->wake[0], drain, sizeof drain);
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            take_input(s);
        }
    }
}

void write_host(cdc_acm *s, const uint8_t *data, size_t len) {
    if (s->out_fd < 0 || !connected(s)) {
        return;
    }
    while (len > 0) {
        ssize_t n = write(s->out_fd, data, len);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            // The terminal is not reading: wait for room, unless it went away.
            pollfd p{s->out_fd, POLLOUT, 0};
            poll(&p, 1, HANGUP_POLL_MS);
            if (!connected(s)) {
                return;
            }
            continue;
        }
        return;  // the host end is gone (EPIPE, EIO): the bytes are lost
    }
}

int api_poll_in(const device *dev, unsigned char *p_char) {
    cdc_acm *s = state_of(dev);
    pthread_mutex_lock(&s->lock);
    int result = -1;
    if (s->rx_len > 0) {
        *p_char = s->rx[0];
        memmove(s->rx, s->rx + 1, --s->rx_len);
        result = 0;
    }
    pthread_mutex_unlock(&s->lock);
    if (result == 0) {
        poke(s);
    }
    return result;
}

void api_poll_out(const device *dev, unsigned char c) { write_host(state_of(dev), &c, 1); }

int api_fifo_fill(const device *dev, const uint8_t *data, int size) {
    if (size <= 0) {
        return 0;
    }
    write_host(state_of(dev), data, static_cast<size_t>(size));
    return size;
}

int api_fifo_read(const device *dev, uint8_t *data, int size) {
    cdc_acm *s = state_of(dev);
    pthread_mutex_lock(&s->lock);
    size_t n = size > 0 ? static_cast<size_t>(size) : 0;
    n = n < s->rx_len ? n : s->rx_len;
    memcpy(data, s->rx, n);
    memmove(s->rx, s->rx + n, s->rx_len - n);
    s->rx_len -= n;
    pthread_mutex_unlock(&s->lock);
    if (n > 0) {
        poke(s);  // room again: read more of the host's input
    }
    return static_cast<int>(n);
}

void set_irq(const device *dev, bool cdc_acm::*flag, bool on) {
    cdc_acm *s = state_of(dev);
    pthread_mutex_lock(&s->lock);
    bool changed = s->*flag != on;
    s->*flag = on;
    if (on && flag == &cdc_acm::rx_irq && changed) {
        s->rx_fresh = true;  // bytes already waiting raise the interrupt now
    }
    pthread_mutex_unlock(&s->lock);
    poke(s);
}

void api_irq_tx_enable(const device *dev) { set_irq(dev, &cdc_acm::tx_irq, true); }
void api_irq_tx_disable(const device *dev) { set_irq(dev, &cdc_acm::tx_irq, false); }
void api_irq_rx_enable(const device *dev) { set_irq(dev, &cdc_acm::rx_irq, true); }
void api_irq_rx_disable(const device *dev) { set_irq(dev, &cdc_acm::rx_irq, false); }

int api_irq_tx_ready(const device *dev) {
    cdc_acm *s = state_of(dev);
    pthread_mutex_lock(&s->lock);
    int ready = s->tx_irq ? 1 : 0;
    pthread_mutex_unlock(&s->lock);
    return ready;
}

int api_irq_rx_ready(const device *dev) {
    cdc_acm *s = state_of(dev);
    pthread_mutex_lock(&s->lock);
    int ready = s->rx_len > 0 ? 1 : 0;
    pthread_mutex_unlock(&s->lock);
    return ready;
}

int api_irq_update(const device *) { return 1; }

int api_irq_callback_set(const device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    cdc_acm *s = state_of(dev);
    pthread_mutex_lock(&s->lock);
    s->cb = cb;
    s->user_data = user_data;
    pthread_mutex_unlock(&s->lock);
    return 0;
}

int api_line_ctrl_get(const device *dev, uint32_t ctrl, uint32_t *val) {
    cdc_acm *s = state_of(dev);
    switch (ctrl) {
    case UART_LINE_CTRL_DTR:
    case UART_LINE_CTRL_DCD:
    case UART_LINE_CTRL_DSR:
        *val = connected(s) ? 1 : 0;
        return 0;
    case UART_LINE_CTRL_BAUD_RATE:
        *val = 115200;
        return 0;
    default:
        return -OM_ENOTSUP;
    }
}

const uart_driver_api cdc_acm_api = {
    api_poll_in,       api_poll_out,       api_fifo_fill,     api_fifo_read,
    api_irq_tx_enable, api_irq_tx_disable, api_irq_tx_ready,  api_irq_rx_enable,
    api_irq_rx_disable, api_irq_rx_ready,  api_irq_update,    api_irq_callback_set,
    api_line_ctrl_get,
};

cdc_acm console_state;
cdc_acm data_state;

}  // namespace

extern const device DEVICE_DT_NAME_GET(DT_NODELABEL(cdc_acm_uart0)) = {
    "cdc_acm_uart0", &cdc_acm_api, &console_state, nullptr};
extern const device DEVICE_DT_NAME_GET(DT_NODELABEL(cdc_acm_uart1)) = {
    "cdc_acm_uart1", &cdc_acm_api, &data_state, nullptr};

void sim_uart_attach(const device *dev, sim_uart_host kind, int in_fd, int out_fd) {
    cdc_acm *s = state_of(dev);
    pthread_mutex_lock(&s->lock);
    s->kind = kind;
    s->in_fd = in_fd;
    s->out_fd = out_fd;
    s->input_ended = false;
    bool start = !s->thread_started && kind != sim_uart_host::none && pipe2(s->wake, O_CLOEXEC | O_NONBLOCK) == 0;
    pthread_mutex_unlock(&s->lock);
    if (kind == sim_uart_host::pty && out_fd >= 0) {
        fcntl(out_fd, F_SETFL, fcntl(out_fd, F_GETFL) | O_NONBLOCK);
    }
    if (start) {
        pthread_t thread;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        s->thread_started = pthread_create(&thread, &attr, interrupt_thread,
                                           const_cast<device *>(dev)) == 0;
        pthread_attr_destroy(&attr);
    } else {
        poke(s);
    }
}
