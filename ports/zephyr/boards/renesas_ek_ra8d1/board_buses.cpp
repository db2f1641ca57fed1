// ports/zephyr/boards/renesas_ek_ra8d1/board_buses.cpp: the bus singletons.
// Each lives in static storage (they outlast every interpreter run) and is
// constructed by the first call of its board function; later calls return
// the same object. The UARTs' receive queues are static 128-byte buffers.
#include "ports/zephyr/boards/renesas_ek_ra8d1/board_buses.h"

#include <zephyr/device.h>

#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

namespace {

// Hands out the board's I2C, SPI and UART objects, building each one on demand. All of them sit in
// one static struct beside a flag that records whether construction has happened; a board function
// tests its flag, constructs if needed, and returns a pointer into the struct. The end-of-run
// reset releases locks but leaves the flags set, so the next run gets the same objects back.
constexpr size_t UART_RX_BUFFER_SIZE = 128;

struct board_buses_t {
    busio_i2c_obj_t i2c;
    busio_spi_obj_t spi;
    busio_uart_obj_t uart3;
    busio_uart_obj_t uart9;
    uint8_t uart3_rx[UART_RX_BUFFER_SIZE];
    uint8_t uart9_rx[UART_RX_BUFFER_SIZE];
    bool i2c_made, spi_made, uart3_made, uart9_made;
};
// Static storage starts zeroed, so all four made flags begin false without an initialiser.
board_buses_t buses;

om_obj_t board_i2c() {
    if (!buses.i2c_made) {
        buses.i2c.base.type = &busio_i2c_type;
        // DEVICE_DT_GET resolves the devicetree node at build time, so no lookup by name can fail
        // here at run time.
        common_hal_busio_i2c_construct_from_device(&buses.i2c, DEVICE_DT_GET(DT_NODELABEL(iic1)));
        // Set last, so the flag is true only once construction has returned.
        buses.i2c_made = true;
    }
    return om_obj_from_ptr(&buses.i2c);
}

om_obj_t board_spi() {
    if (!buses.spi_made) {
        buses.spi.base.type = &busio_spi_type;
        common_hal_busio_spi_construct_from_device(&buses.spi, DEVICE_DT_GET(DT_NODELABEL(spi1)));
        buses.spi_made = true;
    }
    return om_obj_from_ptr(&buses.spi);
}

// Shared by both UARTs: the caller passes the object together with its own flag and buffer, and
// these must belong to the same port. The buffer has to hold UART_RX_BUFFER_SIZE bytes, as that
// length is passed on unchecked.
om_obj_t make_uart(busio_uart_obj_t *uart, bool *made, const device *dev, uint8_t *rx) {
    if (!*made) {
        uart->base.type = &busio_uart_type;
        uart->hold_when_full = false;
        common_hal_busio_uart_construct_from_device(uart, dev, rx, UART_RX_BUFFER_SIZE);
        *made = true;
    }
    return om_obj_from_ptr(uart);
}

om_obj_t board_uart3() {
    return make_uart(&buses.uart3, &buses.uart3_made, DEVICE_DT_GET(DT_NODELABEL(uart3)), buses.uart3_rx);
}

om_obj_t board_uart9() {
    return make_uart(&buses.uart9, &buses.uart9_made, DEVICE_DT_GET(DT_NODELABEL(uart9)), buses.uart9_rx);
}

}  // namespace

constinit const om_obj_fun_builtin_fixed_t board_i2c_obj = om_fun_0(board_i2c);
constinit const om_obj_fun_builtin_fixed_t board_spi_obj = om_fun_0(board_spi);
constinit const om_obj_fun_builtin_fixed_t board_uart3_obj = om_fun_0(board_uart3);
constinit const om_obj_fun_builtin_fixed_t board_uart9_obj = om_fun_0(board_uart9);

// Touches only buses that were constructed, and may be called repeatedly, since a bus with no lock
// held is left as it is.
void board_buses_reset() {
    if (buses.i2c_made) {
        common_hal_busio_i2c_release_all(&buses.i2c);
    }
    if (buses.spi_made) {
        common_hal_busio_spi_release_all(&buses.spi);
    }
}
