// py/modcollections.cpp: the collections module: OrderedDict, deque and
// namedtuple. A file collections.py on the drive takes its place.
#include "py/objdeque.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"

static constinit const om_rom_map_elem_t collections_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_collections)},
    {om_rom_qstr(OM_QSTR_OrderedDict), om_rom_ptr(&om_type_ordereddict)},
    {om_rom_qstr(OM_QSTR_deque), om_rom_ptr(&om_type_deque)},
    {om_rom_qstr(OM_QSTR_namedtuple), om_rom_ptr(&om_collections_namedtuple_obj)},
};
static constinit const om_obj_dict_t collections_globals = om_rom_dict(collections_globals_table);
constinit const om_obj_module_t om_module_collections = om_rom_module(&collections_globals);
