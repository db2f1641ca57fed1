// shared-bindings/busio/__init__.cpp: the busio module: I2C, SPI and UART.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

namespace {

constinit const om_rom_map_elem_t busio_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_busio)},
    {om_rom_qstr(OM_QSTR_I2C), om_rom_ptr(&busio_i2c_type)},
    {om_rom_qstr(OM_QSTR_SPI), om_rom_ptr(&busio_spi_type)},
    {om_rom_qstr(OM_QSTR_UART), om_rom_ptr(&busio_uart_type)},
};
constinit const om_obj_dict_t busio_globals = om_rom_dict(busio_globals_table);

}  // namespace

extern const om_obj_module_t om_module_busio;
constinit const om_obj_module_t om_module_busio = om_rom_module(&busio_globals);
