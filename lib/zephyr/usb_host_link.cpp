// lib/zephyr/usb_host_link.cpp: the simulated USB host's link to the board:
// a Unix stream socket whose requests stand for what a computer's USB stack
// sends the device. One connection is served at a time, on the board's
// mass-storage thread ("usbd_msc"), so the disk callbacks run there as on
// the board. A request is one line; numbers are decimal; every answer starts
// with a line "OK ..." or "ERR <sense>":
//
//   STATUS                   OK READY | OK WRITE-PROTECTED | OK NO-MEDIA
//   CAPACITY                 OK <sectors> <sector size>
//   READ <lba> <count>       OK <bytes>, then that many bytes
//   WRITE <lba> <bytes>      followed by <bytes> bytes of whole sectors; OK
//   SYNC                     OK (the host's SYNCHRONIZE CACHE)
//   DETACH, ATTACH           OK: unplugs or plugs the cable (bus power)
//   DESCRIBE                 OK <n>, then n lines: the device, its strings,
//                            configurations, classes and logical units
//
// Senses: NOT-CONNECTED (the device is not on the bus or offers no mass
// storage), NO-MEDIA, WRITE-PROTECTED, MEDIUM-ERROR, WRITE-ERROR and
// BAD-REQUEST (malformed, unknown, or over 128 sectors). A malformed WRITE
// ends the connection, since its data cannot be told from the next request.
// The board resetting ends every connection; the socket itself stays.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "kernel_thread.h"
#include "usbd_internal.h"
#include <zephyr/sim/usb_sim.h>

namespace {

constexpr size_t MAX_LINE = 128;
constexpr size_t MAX_WRITE_BYTES = MSC_MAX_TRANSFER_SECTORS * 4096;

struct connection {
    int fd;
    std::string in;  // received and not yet consumed

    // False at the end of the stream or on an error.
    bool fill() {
        char buf[4096];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                in.append(buf, static_cast<size_t>(n));
                return true;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
    }

    // One request line without its end; false when the stream ended or the
    // line is too long.
    bool line(std::string *out) {
        for (;;) {
            size_t nl = in.find('\n');
            if (nl != std::string::npos) {
                *out = in.substr(0, nl);
                in.erase(0, nl + 1);
                if (!out->empty() && out->back() == '\r') {
                    out->pop_back();
                }
                return out->size() <= MAX_LINE;
            }
            if (in.size() > MAX_LINE || !fill()) {
                return false;
            }
        }
    }

    bool bytes(size_t n, std::string *out) {
        while (in.size() < n) {
            if (!fill()) {
                return false;
            }
        }
        *out = in.substr(0, n);
        in.erase(0, n);
        return true;
    }

    bool send(const std::string &s) {
        size_t done = 0;
        while (done < s.size()) {
            ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }
};

// The words of a request line.
std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') {
            i++;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ') {
            i++;
        }
        if (i > start) {
            out.push_back(line.substr(start, i - start));
        }
    }
    return out;
}

bool number(const std::string &s, uint32_t *out) {
    if (s.empty() || s.size() > 10) {
        return false;
    }
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && end == s.data() + s.size();
}

std::string answer(msc_sense sense, const std::string &rest = "") {
    if (sense != msc_sense::ok) {
        return std::string("ERR ") + msc_sense_name(sense) + "\n";
    }
    return rest.empty() ? "OK\n" : "OK " + rest + "\n";
}

// Serves one request; false when the connection must end.
bool serve_one(connection *c, const std::vector<std::string> &w) {
    const std::string &op = w[0];
    uint32_t a = 0, b = 0;
    if (op == "STATUS" && w.size() == 1) {
        const char *state = "";
        msc_sense s = sim_msc_status(&state);
        return c->send(answer(s, state));
    }
    if (op == "CAPACITY" && w.size() == 1) {
        msc_sense s = sim_msc_capacity(&a, &b);
        return c->send(answer(s, std::to_string(a) + " " + std::to_string(b)));
    }
    if (op == "READ" && w.size() == 3 && number(w[1], &a) && number(w[2], &b)) {
        std::string data;
        msc_sense s = sim_msc_read(a, b, &data);
        return c->send(answer(s, std::to_string(data.size())) + (s == msc_sense::ok ? data : ""));
    }
    if (op == "WRITE") {
        if (w.size() != 3 || !number(w[1], &a) || !number(w[2], &b) || b > MAX_WRITE_BYTES) {
            c->send(answer(msc_sense::bad_request));
            return false;
        }
        std::string data;
        if (!c->bytes(b, &data)) {
            return false;
        }
        return c->send(answer(sim_msc_write(a, data)));
    }
    if (op == "SYNC" && w.size() == 1) {
        return c->send(answer(sim_msc_sync()));
    }
    if ((op == "DETACH" || op == "ATTACH") && w.size() == 1) {
        sim_usbd_set_cable(op == "ATTACH");
        return c->send(answer(msc_sense::ok));
    }
    if (op == "DESCRIBE" && w.size() == 1) {
        std::string lines;
        sim_usbd_describe(&lines);
        size_t n = 0;
        for (char ch : lines) {
            n += ch == '\n';
        }
        return c->send(answer(msc_sense::ok, std::to_string(n)) + lines);
    }
    return c->send(answer(msc_sense::bad_request));
}

void serve_connection(int fd) {
    connection c{fd, {}};
    std::string line;
    while (c.line(&line)) {
        std::vector<std::string> w = words(line);
        if (w.empty()) {
            continue;
        }
        if (!serve_one(&c, w)) {
            break;
        }
    }
}

void serve(int listen_fd) {
    z_thread_register("usbd_msc", -3);
    for (;;) {
        int fd = accept(listen_fd, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        serve_connection(fd);
        close(fd);
    }
}

}  // namespace

void sim_usb_host_attach(int listen_fd) { std::thread(serve, listen_fd).detach(); }
