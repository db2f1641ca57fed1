// shared-bindings/aesio/__init__.cpp: the aesio module: the AES type, its
// mode numbers and the block and key sizes.
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/aesio/AES.h"

namespace {

// Publishes the aesio module as constant tables: the AES type beside integers taken from the same
// AESIO_ constants that the type's checks use, so scripts and checks agree on modes and block
// size. The key sizes are written out by hand and must change together with the lengths key_arg
// accepts in AES.cpp.
constinit const om_rom_obj_tuple_t<3> key_sizes = {
    {&om_type_tuple}, 3, {om_rom_int(16), om_rom_int(24), om_rom_int(32)}};

constinit const om_rom_map_elem_t aesio_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_aesio)},
    {om_rom_qstr(OM_QSTR_AES), om_rom_ptr(&aesio_aes_type)},
    {om_rom_qstr(OM_QSTR_MODE_ECB), om_rom_int(AESIO_MODE_ECB)},
    {om_rom_qstr(OM_QSTR_MODE_CBC), om_rom_int(AESIO_MODE_CBC)},
    {om_rom_qstr(OM_QSTR_MODE_CTR), om_rom_int(AESIO_MODE_CTR)},
    {om_rom_qstr(OM_QSTR_block_size), om_rom_int(AESIO_BLOCK_SIZE)},
    {om_rom_qstr(OM_QSTR_key_size), om_rom_ptr(&key_sizes)},
};
constinit const om_obj_dict_t aesio_module_globals = om_rom_dict(aesio_module_globals_table);

}  // namespace

extern const om_obj_module_t om_module_aesio;
constinit const om_obj_module_t om_module_aesio = om_rom_module(&aesio_module_globals);
