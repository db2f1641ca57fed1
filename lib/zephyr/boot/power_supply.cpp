// lib/zephyr/boot/power_supply.cpp: the simulator's power supply. The first
// process parses the command line and owns what must outlive a firmware run:
// the console's host end, the flash image (a shared mapping), the RTOS log
// and the supply page (reboot requests and the no-init RAM). It runs the
// firmware in a forked child, so every start begins with the firmware's
// static state exactly as loaded. A child that asked for a reboot in the
// supply page is replaced by a fresh one, whatever its exit status;
// otherwise this process ends as the child did: same exit status, or the
// same signal. The terminal mode is restored on every way out.
// Signals: SIGUSR1 is the reset button (the child is killed and restarted,
// no-init RAM kept); SIGINT, SIGTERM, SIGHUP and SIGQUIT stop the child and
// then this process with the same signal. While it waits, the supply looks at
// the panel every POLL_MS for --display FILE.png, and writes its last image
// on the way out.
#include <csignal>
#include <ctime>
#include <cstdio>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/zephyr/boot/sim_boot.h"
#include <zephyr/sim/lcd_sim.h>

namespace {

constexpr long POLL_MS = 40;

int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

constexpr int HANDLED_SIGNALS[] = {SIGCHLD, SIGUSR1, SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : HANDLED_SIGNALS) {
        sigaddset(&set, s);
    }
    return set;
}

[[noreturn]] void end_like(int status) {
    host_console_restore();
    host_usb_remove();
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(sig);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// Waits for the child to end; handles the signals that come meanwhile.
// Returns its wait status.
int supervise(pid_t child, bool *reset_pressed) {
    sigset_t set = handled_set();
    for (;;) {
        int status;
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            return status;
        }
        // Without an image file to keep up to date there is nothing to poll for.
        const timespec poll = {0, POLL_MS * 1000000};
        int sig = sim_display_png_path() != nullptr ? sigtimedwait(&set, nullptr, &poll)
                                                    : sigwaitinfo(&set, nullptr);
        if (sig < 0) {
            sim_lcd_supply_poll(now_ms());
        } else if (sig == SIGUSR1) {
            *reset_pressed = true;
            kill(child, SIGKILL);
        } else if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            sim_lcd_supply_final();
            host_console_restore();
            host_usb_remove();
            signal(sig, SIG_DFL);
            sigprocmask(SIG_UNBLOCK, &set, nullptr);
            raise(sig);
            _exit(128 + sig);
        }
    }
}

// The signal mask from before power_supply_hold_signals: the firmware child
// runs with it.
sigset_t original_mask;
bool signals_held = false;

}  // namespace

void power_supply_hold_signals() {
    if (!signals_held) {
        sigset_t set = handled_set();
        sigprocmask(SIG_BLOCK, &set, &original_mask);
        signals_held = true;
    }
}

void power_supply_run() {
    void *mem = mmap(nullptr, sizeof(sim_supply_page), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        perror("tavelo-sim: supply page");
        host_console_restore();
        host_usb_remove();
        _exit(SIM_EXIT_USAGE);
    }
    sim_supply_page *page = new (mem) sim_supply_page{};
    sim_supply_attach(page);

    power_supply_hold_signals();
    pid_t parent = getpid();
    for (;;) {
        fflush(nullptr);
        pid_t child = fork();
        if (child < 0) {
            perror("tavelo-sim: fork");
            host_console_restore();
            host_usb_remove();
            _exit(1);
        }
        if (child == 0) {
            // The firmware must not outlive its supply (a killed simulator
            // is a power cut).
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) {
                _exit(1);
            }
            sigprocmask(SIG_SETMASK, &original_mask, nullptr);
            return;
        }
        bool reset_pressed = false;
        int status = supervise(child, &reset_pressed);
        uint32_t request = page->reboot_request.exchange(SIM_REBOOT_NONE);
        if (!reset_pressed && request == SIM_REBOOT_NONE) {
            sim_lcd_supply_final();
            end_like(status);
        }
        if (request == SIM_REBOOT_COLD) {  // a power cycle: the no-init RAM loses its contents
            for (uint32_t &w : page->noinit) {
                w = 0;
            }
        }
        page->boot_count++;
    }
}
