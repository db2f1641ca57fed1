// zephyr/autoconf.h: the build configuration of the simulated board, in the
// RTOS's CONFIG_ form. CONFIG_ARCH_POSIX marks the simulator: firmware code
// tests it only for simulator-only hooks.
#pragma once

#define CONFIG_ARCH_POSIX 1
#define CONFIG_BOARD "ek_ra8d1"
#define CONFIG_SYS_CLOCK_TICKS_PER_SEC 10000
#define CONFIG_TIMEOUT_64BIT 1
#define CONFIG_THREAD_STACK_INFO 1
#define CONFIG_MAIN_STACK_SIZE 24288
#define CONFIG_MAIN_THREAD_PRIORITY 0
#define CONFIG_LOG_DEFAULT_LEVEL 3
#define CONFIG_UART_INTERRUPT_DRIVEN 1
#define CONFIG_UART_LINE_CTRL 1
#define CONFIG_FLASH_PAGE_LAYOUT 1
// The board's USB identity (the device stack's vendor and product ids).
#define CONFIG_TAVELO_USB_VID 0x045B
#define CONFIG_TAVELO_USB_PID 0x8D1A
