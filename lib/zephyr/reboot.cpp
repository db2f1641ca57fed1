// lib/zephyr/reboot.cpp: sys_reboot. The firmware process cannot restart
// itself with fresh static state, so it asks its power supply (the parent
// process, lib/zephyr/boot) to start a new one: it records the request in the
// shared supply page and ends at once; the supply sees the request whatever
// the exit status is. A cold reboot also clears the no-init RAM.
#include <unistd.h>

#include "sim_config.h"
#include <zephyr/sys/printk.h>
#include <zephyr/sys/reboot.h>

void sys_reboot(int type) {
    sim_supply_page *supply = sim_supply();
    if (supply == nullptr) {
        printk("sys_reboot(%d): no power supply, stopping\n", type);
        _exit(SIM_EXIT_REBOOT_UNSUPPLIED);
    }
    supply->reboot_request.store(type == SYS_REBOOT_COLD ? SIM_REBOOT_COLD : SIM_REBOOT_WARM,
                                 std::memory_order_release);
    _exit(0);
}
