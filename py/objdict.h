// py/objdict.h: the dict record: an object header over a map.
#pragma once

#include "py/map.h"

struct om_obj_dict_t {
    om_obj_base_t base;
    om_map_t map;
};

// A dictionary over a read-only table: `static const om_obj_dict_t d = om_rom_dict(table);`
template <size_t N> constexpr om_obj_dict_t om_rom_dict(const om_rom_map_elem_t (&table)[N]) {
    return {{&om_type_dict}, om_rom_map(table)};
}

extern const om_obj_dict_t om_const_empty_dict_obj;

om_obj_t om_obj_new_dict(size_t n_args);
void om_obj_dict_init(om_obj_dict_t *dict, size_t n_args);
om_obj_t om_obj_dict_store(om_obj_t self_in, om_obj_t key, om_obj_t value);
om_obj_t om_obj_dict_get(om_obj_t self_in, om_obj_t key);
om_map_t *om_obj_dict_get_map(om_obj_t self_in);
// True for a dict or an OrderedDict (the only targets of a dict display).
bool om_obj_is_dict_or_ordereddict(om_obj_t o);
