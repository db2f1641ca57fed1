// ports/zephyr/boards/renesas_ek_ra8d1/pins.cpp: the `board` module of the
// EK-RA8D1: the board's names for its pins and its display, in the board's
// order. Lookup is linear through this ordered table, so a name that occurs
// twice resolves to its first entry (the second SCL and SDA, on P7_04 and
// P7_05, are shadowed), and a pin prints as the first name it has here.
// Names that several boards' connectors give one pin appear once per
// connector (DISP_BLEN, DISP_INT, IIC_SDA, IIC_SCL, DISP_RST).
#include "py/objdict.h"
#include "py/objmodule.h"
#include "ports/zephyr/boards/renesas_ek_ra8d1/board_buses.h"
#include "shared-bindings/board/__init__.h"
#include "shared-module/displayio/__init__.h"

namespace {

// The pin `number` of the port with register-map number `port` (PA is 10).
constexpr om_rom_obj_t pin(unsigned port, unsigned number) {
    size_t slot = 0;
    while (MCU_PIN_PORT_NUMBERS[slot] != port) {
        slot++;
    }
    return om_rom_ptr(&mcu_pin_table.pins[mcu_pin_index(slot, number)]);
}

constinit const om_rom_map_elem_t board_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_board)},
    {om_rom_qstr(OM_QSTR_board_id), om_rom_qstr(OM_QSTR_renesas_ek_ra8d1)},
    // The display slot itself: the board display while the slot holds it,
    // an object of type NoneType (printing as None) once released.
    {om_rom_qstr(OM_QSTR_DISPLAY), om_rom_ptr(&displays[0])},
    {om_rom_qstr(OM_QSTR_AN), pin(0, 4)},
    {om_rom_qstr(OM_QSTR_PUSH_BUTTON_SWITCH_2), pin(0, 8)},
    {om_rom_qstr(OM_QSTR_PUSH_BUTTON_SWITCH_1), pin(0, 9)},
    {om_rom_qstr(OM_QSTR_INT), pin(0, 10)},
    {om_rom_qstr(OM_QSTR_LED3), pin(1, 7)},
    {om_rom_qstr(OM_QSTR_SCL), pin(4, 0)},
    {om_rom_qstr(OM_QSTR_SDA), pin(4, 1)},
    {om_rom_qstr(OM_QSTR_DISP_BLEN), pin(4, 4)},
    {om_rom_qstr(OM_QSTR_DISP_BLEN), pin(4, 4)},
    {om_rom_qstr(OM_QSTR_RX), pin(4, 8)},
    {om_rom_qstr(OM_QSTR_TX), pin(4, 9)},
    {om_rom_qstr(OM_QSTR_MISO), pin(4, 10)},
    {om_rom_qstr(OM_QSTR_MOSI), pin(4, 11)},
    {om_rom_qstr(OM_QSTR_SCK), pin(4, 12)},
    {om_rom_qstr(OM_QSTR_CS), pin(4, 13)},
    {om_rom_qstr(OM_QSTR_LED2), pin(4, 14)},
    {om_rom_qstr(OM_QSTR_RST), pin(5, 7)},
    {om_rom_qstr(OM_QSTR_DISP_INT), pin(5, 10)},
    {om_rom_qstr(OM_QSTR_DISP_INT), pin(5, 10)},
    {om_rom_qstr(OM_QSTR_IIC_SDA), pin(5, 11)},
    {om_rom_qstr(OM_QSTR_IIC_SDA), pin(5, 11)},
    {om_rom_qstr(OM_QSTR_IIC_SCL), pin(5, 12)},
    {om_rom_qstr(OM_QSTR_IIC_SCL), pin(5, 12)},
    {om_rom_qstr(OM_QSTR_LED1), pin(6, 0)},
    {om_rom_qstr(OM_QSTR_LED), pin(6, 0)},
    {om_rom_qstr(OM_QSTR_LED0), pin(6, 0)},
    {om_rom_qstr(OM_QSTR_SCL), pin(7, 4)},
    {om_rom_qstr(OM_QSTR_SDA), pin(7, 5)},
    {om_rom_qstr(OM_QSTR_PWM), pin(9, 7)},
    {om_rom_qstr(OM_QSTR_DISP_RST), pin(10, 1)},
    {om_rom_qstr(OM_QSTR_DISP_RST), pin(10, 1)},
    // The buses, from the hardware description (board_buses.cpp).
    {om_rom_qstr(OM_QSTR_IIC1), om_rom_ptr(&board_i2c_obj)},
    {om_rom_qstr(OM_QSTR_RENESAS_MIPI_I2C), om_rom_ptr(&board_i2c_obj)},
    {om_rom_qstr(OM_QSTR_DVP_20PIN_I2C), om_rom_ptr(&board_i2c_obj)},
    {om_rom_qstr(OM_QSTR_I2C), om_rom_ptr(&board_i2c_obj)},
    {om_rom_qstr(OM_QSTR_SPI1), om_rom_ptr(&board_spi_obj)},
    {om_rom_qstr(OM_QSTR_MIKROBUS_SPI), om_rom_ptr(&board_spi_obj)},
    {om_rom_qstr(OM_QSTR_SPI), om_rom_ptr(&board_spi_obj)},
    {om_rom_qstr(OM_QSTR_UART3), om_rom_ptr(&board_uart3_obj)},
    {om_rom_qstr(OM_QSTR_MIKROBUS_SERIAL), om_rom_ptr(&board_uart3_obj)},
    {om_rom_qstr(OM_QSTR_UART9), om_rom_ptr(&board_uart9_obj)},
};

}  // namespace

constinit const om_obj_dict_t board_module_globals = om_rom_dict(board_module_globals_table);
