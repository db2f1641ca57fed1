// lib/zephyr/boot/host_usb.cpp: the host end of the USB link: a listening
// Unix socket made once by the power supply, so that its path stays the
// same across warm resets (each firmware process serves it in turn) and is
// removed when the simulator ends.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "lib/zephyr/boot/sim_boot.h"

namespace {

std::string bound_path;

}  // namespace

bool host_usb_open(const std::string &path, int *listen_fd, std::string *error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        *error = "the USB socket path is too long: " + path;
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A socket left by an earlier simulator is replaced; anything else is kept.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error = path + " exists and is not a socket";
            return false;
        }
        unlink(path.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        *error = "cannot listen on " + path + ": " + strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    bound_path = path;
    *listen_fd = fd;
    fprintf(stderr, "tavelo-sim: usb drive on %s\n", path.c_str());
    fflush(stderr);
    return true;
}

void host_usb_remove() {
    if (!bound_path.empty()) {
        unlink(bound_path.c_str());
    }
}
