// ports/zephyr/boards/renesas_ek_ra8d1/board_buses.h: the board's bus
// singletons, made on first use from the hardware description and kept until
// power-off: board.I2C() (IIC1), board.SPI() (SPI1), board.UART3() and
// board.UART9(), with their aliases in the board table.
#pragma once

#include "py/obj.h"

extern const om_obj_fun_builtin_fixed_t board_i2c_obj;
extern const om_obj_fun_builtin_fixed_t board_spi_obj;
extern const om_obj_fun_builtin_fixed_t board_uart3_obj;
extern const om_obj_fun_builtin_fixed_t board_uart9_obj;

// At the end of a run: gives back the bus locks the program still held, so
// that a program stopped between try_lock and unlock does not keep the
// display refresh (which waits for a free bus) off the bus for good.
void board_buses_reset();
