// lib/zephyr/uart_serial_sim.cpp: the board's hardware UARTs (uart3, uart9)
// in interrupt mode, with their far end chosen by the simulator's command
// line (zephyr/sim/bus_sim.h): nothing, a loop from the transmitter to the
// receiver, a pty, or a Unix socket.
// Each UART with a far end has an interrupt thread: it reads what the far end
// sends into a 64-byte receive FIFO and raises the receive interrupt while
// the FIFO holds bytes that arrived since the last one. The far end is read
// only while the FIFO has room, so bytes wait in the pty's or socket's buffer
// rather than being lost here; losing them when the firmware's own queue is
// full is the firmware's business, as on the board.
// Sending: a looped UART puts the byte into its own FIFO (waiting a moment
// for room); a pty or socket gets it written (and loses it when nobody is
// connected); with nothing connected the byte is lost.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>
#include <zephyr/sim/bus_sim.h>
#include <zephyr/sim/irq.h>

#include "kernel_thread.h"
#include "py/errno.h"

namespace {

constexpr size_t RX_FIFO_SIZE = 64;
constexpr int HANGUP_POLL_MS = 20;
constexpr int LOOP_ROOM_WAIT_MS = 100;

struct serial_uart {
    explicit serial_uart(const char *name) : label(name) {}
    const char *label;
    std::mutex lock;
    sim_serial_host kind = sim_serial_host::none;
    int data_fd = -1;    // the pty master or the connected socket
    int listen_fd = -1;  // the listening socket
    int wake[2] = {-1, -1};
    bool thread_started = false;
    std::deque<uint8_t> rx;
    bool rx_fresh = false;
    bool rx_irq = false;
    uart_irq_callback_user_data_t cb = nullptr;
    void *user_data = nullptr;
};

serial_uart uart3_state("uart3");
serial_uart uart9_state("uart9");

serial_uart *state_of(const device *dev) { return static_cast<serial_uart *>(dev->data); }

void poke(serial_uart *s) {
    if (s->thread_started) {
        char c = 0;
        (void)!write(s->wake[1], &c, 1);
    }
}

struct dispatch {
    const device *dev;
    serial_uart *s;
};

void run_callback(void *arg) {
    auto *d = static_cast<dispatch *>(arg);
    uart_irq_callback_user_data_t cb;
    void *user;
    {
        std::lock_guard<std::mutex> g(d->s->lock);
        cb = d->s->cb;
        user = d->s->user_data;
    }
    if (cb != nullptr) {
        cb(d->dev, user);
    }
}

// Reads what the far end sent into the FIFO; a socket that closed is dropped.
void take_input(serial_uart *s) {
    uint8_t buf[RX_FIFO_SIZE];
    size_t room;
    int fd;
    {
        std::lock_guard<std::mutex> g(s->lock);
        room = RX_FIFO_SIZE - s->rx.size();
        fd = s->data_fd;
    }
    if (room == 0 || fd < 0) {
        return;
    }
    ssize_t n = read(fd, buf, room);
    std::lock_guard<std::mutex> g(s->lock);
    if (n > 0) {
        s->rx.insert(s->rx.end(), buf, buf + n);
        s->rx_fresh = true;
    } else if ((n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) && s->kind == sim_serial_host::unix_socket) {
        close(s->data_fd);
        s->data_fd = -1;
    }
}

void accept_connection(serial_uart *s) {
    int fd = accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
        std::lock_guard<std::mutex> g(s->lock);
        s->data_fd = fd;
    }
}

// A pty master reports a hang-up while nobody has the terminal side open.
bool pty_hung_up(int fd) {
    pollfd p{fd, 0, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

void interrupt_thread(const device *dev) {
    serial_uart *s = state_of(dev);
    z_thread_register(dev->name, -15);
    for (;;) {
        bool raise;
        bool want_input;
        int data_fd;
        int listen_fd;
        {
            std::lock_guard<std::mutex> g(s->lock);
            raise = s->rx_irq && s->rx_fresh && !s->rx.empty();
            if (raise) {
                s->rx_fresh = false;
            }
            want_input = s->rx.size() < RX_FIFO_SIZE;
            data_fd = s->data_fd;
            listen_fd = s->data_fd < 0 ? s->listen_fd : -1;
        }
        if (raise) {
            dispatch d{dev, s};
            sim_irq_run(run_callback, &d);
        }
        int timeout = -1;
        if (data_fd >= 0 && s->kind == sim_serial_host::pty && pty_hung_up(data_fd)) {
            want_input = false;
            timeout = HANGUP_POLL_MS;
        }
        pollfd fds[3] = {{s->wake[0], POLLIN, 0},
                         {want_input ? data_fd : -1, POLLIN, 0},
                         {listen_fd, POLLIN, 0}};
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            char drain[64];
            (void)!read(s->wake[0], drain, sizeof drain);
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            take_input(s);
        }
        if (fds[2].revents & POLLIN) {
            accept_connection(s);
        }
    }
}

void start_thread(const device *dev) {
    serial_uart *s = state_of(dev);
    if (s->thread_started || pipe2(s->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    s->thread_started = true;
    std::thread(interrupt_thread, dev).detach();
}

void send_far(serial_uart *s, uint8_t c) {
    int fd;
    {
        std::lock_guard<std::mutex> g(s->lock);
        fd = s->data_fd;
    }
    if (fd < 0 || (s->kind == sim_serial_host::pty && pty_hung_up(fd))) {
        return;
    }
    for (;;) {
        ssize_t n = write(fd, &c, 1);
        if (n == 1 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            return;
        }
        if (n < 0 && errno == EAGAIN) {
            // The far end is not reading; wait a little, then lose the byte.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, HANGUP_POLL_MS) <= 0) {
                return;
            }
        }
    }
}

void send_loop(serial_uart *s, uint8_t c) {
    for (int waited = 0;; waited++) {
        {
            std::lock_guard<std::mutex> g(s->lock);
            if (s->rx.size() < RX_FIFO_SIZE) {
                s->rx.push_back(c);
                s->rx_fresh = true;
                break;
            }
        }
        if (waited >= LOOP_ROOM_WAIT_MS) {
            return;  // an overrun: the receiver was not serviced
        }
        poke(s);
        k_msleep(1);
    }
    poke(s);
}

void api_poll_out(const device *dev, unsigned char c) {
    serial_uart *s = state_of(dev);
    switch (s->kind) {
    case sim_serial_host::loop:
        send_loop(s, c);
        break;
    case sim_serial_host::pty:
    case sim_serial_host::unix_socket:
        send_far(s, c);
        break;
    case sim_serial_host::none:
        break;
    }
}

int api_poll_in(const device *dev, unsigned char *c) {
    serial_uart *s = state_of(dev);
    std::lock_guard<std::mutex> g(s->lock);
    if (s->rx.empty()) {
        return -1;
    }
    *c = s->rx.front();
    s->rx.pop_front();
    return 0;
}

int api_fifo_read(const device *dev, uint8_t *data, int size) {
    serial_uart *s = state_of(dev);
    int n = 0;
    {
        std::lock_guard<std::mutex> g(s->lock);
        while (n < size && !s->rx.empty()) {
            data[n++] = s->rx.front();
            s->rx.pop_front();
        }
    }
    if (n > 0) {
        poke(s);  // room again
    }
    return n;
}

int api_fifo_fill(const device *dev, const uint8_t *data, int size) {
    for (int i = 0; i < size; i++) {
        api_poll_out(dev, data[i]);
    }
    return size > 0 ? size : 0;
}

void set_rx_irq(const device *dev, bool on) {
    serial_uart *s = state_of(dev);
    {
        std::lock_guard<std::mutex> g(s->lock);
        if (on && !s->rx_irq) {
            s->rx_fresh = true;  // bytes already waiting raise it now
        }
        s->rx_irq = on;
    }
    poke(s);
}

void api_irq_rx_enable(const device *dev) { set_rx_irq(dev, true); }
void api_irq_rx_disable(const device *dev) { set_rx_irq(dev, false); }

int api_irq_rx_ready(const device *dev) {
    serial_uart *s = state_of(dev);
    std::lock_guard<std::mutex> g(s->lock);
    return s->rx.empty() ? 0 : 1;
}

int api_irq_tx_ready(const device *) { return 0; }
int api_irq_update(const device *) { return 1; }

int api_irq_callback_set(const device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    serial_uart *s = state_of(dev);
    std::lock_guard<std::mutex> g(s->lock);
    s->cb = cb;
    s->user_data = user_data;
    return 0;
}

int api_line_ctrl_get(const device *, uint32_t ctrl, uint32_t *val) {
    if (ctrl == UART_LINE_CTRL_BAUD_RATE) {
        *val = 115200;
        return 0;
    }
    return -OM_ENOTSUP;
}

const uart_driver_api serial_api = {
    api_poll_in,       api_poll_out,      api_fifo_fill, api_fifo_read,    nullptr,
    nullptr,           api_irq_tx_ready,  api_irq_rx_enable, api_irq_rx_disable, api_irq_rx_ready,
    api_irq_update,    api_irq_callback_set, api_line_ctrl_get,
};

bool open_pty(serial_uart *s, std::string *error) {
    int master = -1;
    int slave = -1;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        *error = std::string("cannot make a pty: ") + strerror(errno);
        return false;
    }
    // Raw bytes both ways: no echo, no line editing, no CR/LF changes.
    termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    close(slave);  // hung up until someone opens the terminal side
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    s->data_fd = master;
    fprintf(stderr, "tavelo-sim: %s on %s\n", s->label, name);
    return true;
}

bool open_socket(serial_uart *s, const std::string &path, std::string *error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        *error = "bad socket path '" + path + "'";
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        *error = "cannot listen on " + path + ": " + strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    s->listen_fd = fd;
    return true;
}

}  // namespace

extern const device DEVICE_DT_NAME_GET(DT_NODELABEL(uart3)) = {"uart3", &serial_api, &uart3_state, nullptr};
extern const device DEVICE_DT_NAME_GET(DT_NODELABEL(uart9)) = {"uart9", &serial_api, &uart9_state, nullptr};

bool sim_serial_attach(const device *dev, sim_serial_host kind, const std::string &path, std::string *error) {
    serial_uart *s = state_of(dev);
    s->kind = kind;
    switch (kind) {
    case sim_serial_host::none:
        return true;
    case sim_serial_host::loop:
        break;
    case sim_serial_host::pty:
        if (!open_pty(s, error)) {
            return false;
        }
        break;
    case sim_serial_host::unix_socket:
        if (!open_socket(s, path, error)) {
            return false;
        }
        break;
    }
    return true;
}

void sim_serial_start(const device *dev) {
    if (state_of(dev)->kind != sim_serial_host::none) {
        start_thread(dev);
    }
}
