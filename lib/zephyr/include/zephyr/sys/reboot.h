// zephyr/sys/reboot.h: rebooting the board. A warm reboot restarts the
// firmware with its RAM state fresh except the no-init area; a cold reboot is
// a power cycle.
#pragma once

#define SYS_REBOOT_WARM 0
#define SYS_REBOOT_COLD 1

[[noreturn]] void sys_reboot(int type);
