// py/objcell.cpp: cells, the holders of closed-over variables (nameless type).
#include "py/runtime.h"

OM_DEFINE_TYPE(om_type_cell, OM_QSTRnull, 0);

om_obj_t om_obj_new_cell(om_obj_t obj) {
    om_obj_cell_t *cell = om_obj_malloc<om_obj_cell_t>(&om_type_cell);
    cell->obj = obj;
    return cell;
}
