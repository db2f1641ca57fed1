// shared-bindings/busio/UART.h: busio.UART, the type of the board's UARTs.
#pragma once

#include "ports/zephyr/common-hal/busio/UART.h"

extern const om_obj_type_t busio_uart_type;
