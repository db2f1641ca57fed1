// tests/unit/rtos_console_capture.h: collects what printk and the logger
// write while an instance lives, so tests can check the diagnostics.
#pragma once

#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include <zephyr/sim/test_hooks.h>

class rtos_console_capture {
public:
    rtos_console_capture() : fd_(memfd_create("rtos-console", 0)), old_(sim_rtos_console_set_fd(fd_)) {}
    ~rtos_console_capture() {
        sim_rtos_console_set_fd(old_);
        close(fd_);
    }
    rtos_console_capture(const rtos_console_capture &) = delete;
    rtos_console_capture &operator=(const rtos_console_capture &) = delete;

    std::string text() const {
        std::string out;
        char buf[4096];
        off_t at = 0;
        ssize_t n;
        while ((n = pread(fd_, buf, sizeof buf, at)) > 0) {
            out.append(buf, static_cast<size_t>(n));
            at += n;
        }
        return out;
    }

private:
    int fd_;
    int old_;
};
