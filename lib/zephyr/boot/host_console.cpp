// lib/zephyr/boot/host_console.cpp: the host end of the USB console.
// stdio: when stdin is a terminal it goes into raw mode (no echo, no line
// editing, no signal keys, no CR/LF translation either way), so Ctrl-C and CR
// reach the firmware as bytes; the saved mode is put back by
// host_console_restore, which the power supply calls on every way out.
// pty: a new pseudo-terminal whose terminal side is set raw once; the power
// supply keeps the master open, so the same path serves every warm reset.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "lib/zephyr/boot/sim_boot.h"

namespace {

bool saved_valid = false;
termios saved_mode;

bool make_raw(int fd) {
    termios t;
    if (tcgetattr(fd, &t) != 0) {
        return false;
    }
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool open_pty(host_console *console, std::string *error) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        *error = std::string("cannot create the console pty: ") + strerror(errno);
        return false;
    }
    const char *name = ptsname(master);
    if (name == nullptr) {
        *error = std::string("cannot name the console pty: ") + strerror(errno);
        return false;
    }
    console->pty_path = name;
    // Raw once here; a pty keeps its mode while the master stays open.
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0 || !make_raw(slave)) {
        *error = "cannot set up the console pty " + console->pty_path + ": " + strerror(errno);
        return false;
    }
    close(slave);
    console->in_fd = master;
    console->out_fd = master;
    fprintf(stderr, "tavelo-sim: console on %s\n", name);
    fflush(stderr);
    return true;
}

}  // namespace

bool host_console_open(sim_uart_host kind, host_console *console, std::string *error) {
    if (kind == sim_uart_host::pty) {
        return open_pty(console, error);
    }
    console->in_fd = 0;
    console->out_fd = 1;
    if (isatty(0) && tcgetattr(0, &saved_mode) == 0) {
        saved_valid = true;
        if (!make_raw(0)) {
            *error = std::string("cannot put the terminal in raw mode: ") + strerror(errno);
            return false;
        }
    }
    return true;
}

void host_console_restore() {
    if (saved_valid) {
        tcsetattr(0, TCSANOW, &saved_mode);
    }
}
