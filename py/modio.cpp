// py/modio.cpp: the io module: open, the file types of FAT volumes and the
// in-memory streams.
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objmodule.h"
#include "py/objstringio.h"
#include "py/runtime.h"

// Gathers objects defined elsewhere into one read-only name table, which a dict and then the
// module record wrap; no function is implemented here.
static constinit const om_rom_map_elem_t io_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_io)},
    {om_rom_qstr(OM_QSTR_open), om_rom_ptr(&om_builtin_open_obj)},
    {om_rom_qstr(OM_QSTR_FileIO), om_rom_ptr(&om_type_vfs_fat_fileio)},
    {om_rom_qstr(OM_QSTR_TextIOWrapper), om_rom_ptr(&om_type_vfs_fat_textio)},
    {om_rom_qstr(OM_QSTR_StringIO), om_rom_ptr(&om_type_stringio)},
    {om_rom_qstr(OM_QSTR_BytesIO), om_rom_ptr(&om_type_bytesio)},
};
static constinit const om_obj_dict_t io_module_globals = om_rom_dict(io_module_globals_table);

// Without this extern declaration the const definition below could have internal linkage, and
// other source files could not refer to it.
extern const om_obj_module_t om_module_io;
constinit const om_obj_module_t om_module_io = om_rom_module(&io_module_globals);
