// lib/zephyr/gpio_control.cpp: the pin control socket, through which a test
// (or a person with socat) plays the circuit around the board: it drives
// input pins and reads what pins do. The commands are in zephyr/sim/gpio_sim.h.
// Each command has taken effect when its answer is written, so the firmware's
// next read of the pin sees it. The listening socket belongs to the power
// supply and outlives a warm reset; connections belong to one firmware
// process and end with it.
#include <cerrno>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <zephyr/sim/gpio_sim.h>

namespace {

constexpr size_t MAX_LINE = 256;

struct parsed_command {
    std::string verb;
    const device *port = nullptr;
    unsigned pin = 0;
    std::vector<std::string> rest;
};

std::string error(const std::string &why) { return "error " + why; }

std::string drive(const parsed_command &c) {
    if (c.rest.size() != 1 || (c.rest[0] != "0" && c.rest[0] != "1")) {
        return error("drive takes a pin and 0 or 1");
    }
    sim_gpio_drive_input(c.port, c.pin, c.rest[0] == "1");
    return "ok";
}

std::string release(const parsed_command &c) {
    if (!c.rest.empty()) {
        return error("release takes a pin");
    }
    sim_gpio_release_input(c.port, c.pin);
    return "ok";
}

std::string read(const parsed_command &c) {
    if (!c.rest.empty()) {
        return error("read takes a pin");
    }
    sim_pin_view v = sim_gpio_view(c.port, c.pin);
    return "ok " + std::to_string(v.level) + " " + v.what;
}

struct command_entry {
    const char *verb;
    std::string (*run)(const parsed_command &);
};

const command_entry COMMANDS[] = {
    {"drive", drive},
    {"release", release},
    {"read", read},
};

void write_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

std::string sim_gpio_control_command(const std::string &line) {
    std::istringstream words(line);
    parsed_command c;
    std::string pin_name;
    words >> c.verb >> pin_name;
    for (std::string w; words >> w;) {
        c.rest.push_back(w);
    }
    for (const command_entry &e : COMMANDS) {
        if (c.verb != e.verb) {
            continue;
        }
        if (!sim_gpio_pin_by_name(pin_name, &c.port, &c.pin)) {
            return error(pin_name.empty() ? "no pin given" : "no pin " + pin_name);
        }
        return e.run(c);
    }
    return error(c.verb.empty() ? "empty command" : "unknown command " + c.verb);
}

void sim_gpio_control_serve(int fd) {
    std::string pending;
    char buf[256];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        pending.append(buf, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            write_all(fd, sim_gpio_control_command(line) + "\n");
        }
        if (pending.size() > MAX_LINE) {
            write_all(fd, error("line too long") + "\n");
            break;
        }
    }
    close(fd);
}

void sim_gpio_control_start(int listen_fd) {
    std::thread([listen_fd] {
        for (;;) {
            int fd = accept(listen_fd, nullptr, nullptr);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                return;
            }
            std::thread(sim_gpio_control_serve, fd).detach();
        }
    }).detach();
}
