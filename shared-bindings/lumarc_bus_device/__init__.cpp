// shared-bindings/lumarc_bus_device/__init__.cpp: the lumarc_bus_device
// package and its two submodules, i2c_device and spi_device. The submodules
// are also in the built-in module table under their dotted names, and the
// package's fixed globals hold them, so both `import
// lumarc_bus_device.i2c_device` and `from lumarc_bus_device import
// spi_device` find them.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/lumarc_bus_device/i2c_device/I2CDevice.h"
#include "shared-bindings/lumarc_bus_device/spi_device/SPIDevice.h"

extern const om_obj_module_t om_module_lumarc_bus_device;
extern const om_obj_module_t om_module_lumarc_bus_device_i2c_device;
extern const om_obj_module_t om_module_lumarc_bus_device_spi_device;

namespace {

constinit const om_rom_map_elem_t i2c_device_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_lumarc_bus_device_dot_i2c_device)},
    {om_rom_qstr(OM_QSTR_I2CDevice), om_rom_ptr(&lumarc_bus_device_i2cdevice_type)},
};
constinit const om_obj_dict_t i2c_device_globals = om_rom_dict(i2c_device_globals_table);

constinit const om_rom_map_elem_t spi_device_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_lumarc_bus_device_dot_spi_device)},
    {om_rom_qstr(OM_QSTR_SPIDevice), om_rom_ptr(&lumarc_bus_device_spidevice_type)},
};
constinit const om_obj_dict_t spi_device_globals = om_rom_dict(spi_device_globals_table);

constinit const om_rom_map_elem_t package_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_lumarc_bus_device)},
    {om_rom_qstr(OM_QSTR_i2c_device), om_rom_ptr(&om_module_lumarc_bus_device_i2c_device)},
    {om_rom_qstr(OM_QSTR_spi_device), om_rom_ptr(&om_module_lumarc_bus_device_spi_device)},
};
constinit const om_obj_dict_t package_globals = om_rom_dict(package_globals_table);

}  // namespace

constinit const om_obj_module_t om_module_lumarc_bus_device_i2c_device = om_rom_module(&i2c_device_globals);
constinit const om_obj_module_t om_module_lumarc_bus_device_spi_device = om_rom_module(&spi_device_globals);
constinit const om_obj_module_t om_module_lumarc_bus_device = om_rom_module(&package_globals);
