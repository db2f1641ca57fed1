// lib/zephyr/rtos_console.cpp: the RTOS console, where printk and the logger
// write: stderr, or the --log file. Each call is written with one write(2)
// under a lock, so lines from different threads do not interleave, and
// nothing is buffered in the process (a crash loses no diagnostics).
#include <atomic>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <unistd.h>

#include <zephyr/kernel.h>
#include <zephyr/logging/log.h>
#include <zephyr/sim/test_hooks.h>
#include <zephyr/sys/printk.h>

namespace {

std::atomic<int> console_fd{2};
pthread_mutex_t console_mutex = PTHREAD_MUTEX_INITIALIZER;

void write_all(const char *data, size_t len) {
    // Read once, so a message that takes several writes stays in one file even if the descriptor
    // is swapped meanwhile.
    int fd = console_fd.load(std::memory_order_relaxed);
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n <= 0) {
            return;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
}

void append_vformat(std::string *out, const char *fmt, va_list ap) {
    char small[256];
    // vsnprintf uses up the list it is given; measuring with a copy keeps `ap` fresh for the
    // second pass.
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) {
        return;
    }
    // `n` leaves out the terminating NUL, so 255 characters still fit in `small` and 256 take the
    // longer path.
    if (static_cast<size_t>(n) < sizeof small) {
        out->append(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(big.data(), big.size(), fmt, ap);
    out->append(big.data(), static_cast<size_t>(n));
}

void emit(const std::string &text) {
    pthread_mutex_lock(&console_mutex);
    write_all(text.data(), text.size());
    pthread_mutex_unlock(&console_mutex);
}

constexpr const char *LEVEL_NAMES[] = {"none", "err", "wrn", "inf", "dbg"};
// z_log_printf indexes the names by level, so a new level needs a name here.
static_assert(sizeof LEVEL_NAMES / sizeof LEVEL_NAMES[0] == LOG_LEVEL_DBG + 1);

}  // namespace

// Returns the previous descriptor so that the caller can put it back.
int sim_rtos_console_set_fd(int fd) { return console_fd.exchange(fd); }

void vprintk(const char *fmt, va_list ap) {
    std::string text;
    append_vformat(&text, fmt, ap);
    emit(text);
}

void printk(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintk(fmt, ap);
    va_end(ap);
}

void z_log_printf(const z_log_module *module, int level, const char *fmt, ...) {
    // One tick is 100 microseconds: 37,230,045 ticks are 3,723,004,500 us, printed as
    // [01:02:03.004,500].
    int64_t us = k_uptime_ticks() * 100;
    char prefix[64];
    snprintf(prefix, sizeof prefix, "[%02lld:%02lld:%02lld.%03lld,%03lld] <%s> ",
             static_cast<long long>(us / 3600000000), static_cast<long long>(us / 60000000 % 60),
             static_cast<long long>(us / 1000000 % 60), static_cast<long long>(us / 1000 % 1000),
             static_cast<long long>(us % 1000), LEVEL_NAMES[level]);
    // The whole line is built first and emitted once, so another thread's output cannot land
    // between prefix and message.
    std::string text = prefix;
    text += module->name;
    text += ": ";
    va_list ap;
    va_start(ap, fmt);
    append_vformat(&text, fmt, ap);
    va_end(ap);
    text += '\n';
    emit(text);
}
