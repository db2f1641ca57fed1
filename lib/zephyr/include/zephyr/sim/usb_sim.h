// zephyr/sim/usb_sim.h: the simulated USB host. It reaches the board's USB
// device through a Unix stream socket (tavelo-sim --usb-socket PATH); the
// requests it may send are listed in lib/zephyr/usb_host_link.cpp and in
// docs/usb-drive.md. Simulator and tests only.
#pragma once

// Serves the host's connections, one at a time, arriving on the listening
// socket `listen_fd`, on the board's mass-storage thread.
void sim_usb_host_attach(int listen_fd);
