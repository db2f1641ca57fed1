// shared-bindings/terminalio/Terminal.cpp: terminalio.Terminal from Python:
// construction with its checks, write through the stream protocol, and the
// cursor. The terminal is a write-only stream: polling reports it writable
// while it has a scroll area and never readable.
#include "py/errno.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/displayio/properties.h"
#include "shared-bindings/fontio/__init__.h"
#include "shared-bindings/terminalio/__init__.h"
#include "shared-module/terminalio/Terminal.h"

namespace {

// Checks the arguments of a new terminal and connects the native object to the stream protocol and
// two read-only cursor properties. Construction passes native tile grids and a font to the shared
// module, which does the drawing and tracks the cursor. A write from Python goes through the
// generic stream method to terminal_write and on to the shared module. terminal_of converts the
// pointer and nothing more, so it relies on being given a Terminal.
terminalio_terminal_obj_t *terminal_of(om_obj_t self) { return om_obj_to_ptr<terminalio_terminal_obj_t>(self); }

// A TileGrid (or subclass) argument; TypeError "%q must be of type %q, not %q".
displayio_tilegrid_t *tilegrid_arg(om_obj_t obj, qstr name) {
    // The cast finds the native TileGrid inside an instance of a Python subclass, and gives null
    // for an unrelated object.
    om_obj_t native = om_obj_cast_to_native_base(obj, &displayio_tilegrid_type);
    if (native == nullptr) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), name, OM_QSTR_TileGrid,
                                om_obj_get_type_qstr(obj));
    }
    // A subclass instance can exist before its native part has been constructed, so this must pass
    // before the grid's fields are read.
    om_obj_assert_native_inited(native);
    return om_obj_to_ptr<displayio_tilegrid_t>(native);
}

om_obj_t terminal_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_scroll_area, ARG_font, ARG_status_bar };
    static const om_arg_t allowed[] = {
        {OM_QSTR_scroll_area, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_font, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_status_bar, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t vals[3];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    displayio_tilegrid_t *scroll_area = tilegrid_arg(vals[ARG_scroll_area].u_obj, OM_QSTR_scroll_area);
    displayio_tilegrid_t *status_bar = nullptr;
    // The status bar is optional; leaving it out passes a null pointer to the construct function.
    if (vals[ARG_status_bar].u_obj != OM_NONE) {
        status_bar = tilegrid_arg(vals[ARG_status_bar].u_obj, OM_QSTR_status_bar);
    }
    om_obj_t font = vals[ARG_font].u_obj;
    // This asks for the built-in font type itself, so unlike the tile grids a font is not
    // unwrapped from a subclass.
    if (!om_obj_is_type(font, &fontio_builtinfont_type)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("unsupported %q type"), OM_QSTR_font);
    }
    // One factor is widened first so that the product is computed in unsigned 32 bits. A grid of
    // 40 by 10 tiles gives 400 cells, while a single tile gives 1 and is refused by the minimum of
    // 2.
    uint32_t cells = static_cast<uint32_t>(scroll_area->width_in_tiles) * scroll_area->height_in_tiles;
    om_arg_validate_int_min(static_cast<om_int_t>(cells), 2, OM_QSTR_scroll_area_area);
    // Allocation waits until the checks have passed, so a refused argument creates no half-built
    // terminal.
    auto *self = om_obj_malloc<terminalio_terminal_obj_t>(type);
    common_hal_terminalio_terminal_construct(self, scroll_area, font, status_bar);
    return self;
}

// Returning 0 bytes reads as end of stream, so a reader gets an empty result instead of an error.
om_uint_t terminal_read(om_obj_t, void *, om_uint_t, int *) { return 0; }

om_uint_t terminal_write(om_obj_t self, const void *buf, om_uint_t size, int *) {
    return common_hal_terminalio_terminal_write(terminal_of(self), static_cast<const uint8_t *>(buf), size);
}

om_uint_t terminal_ioctl(om_obj_t self, om_uint_t request, uintptr_t arg, int *errcode) {
    if (request == OM_STREAM_POLL) {
        bool writable = common_hal_terminalio_terminal_ready_to_tx(terminal_of(self));
        // The mask reports the write bit only if the caller asked for it: a poll for reading and
        // writing gets writing alone, and a poll for reading gets 0.
        return writable ? (arg & OM_STREAM_POLL_WR) : 0;
    }
    *errcode = OM_EINVAL;
    // Requests other than polling end here, with the reason left in errcode beside the error
    // return.
    return OM_STREAM_ERROR;
}

constinit const om_stream_p_t terminal_stream_p = {0, terminal_read, terminal_write, terminal_ioctl, 0};

om_obj_t cursor_x_get(om_obj_t self) {
    return om_obj_new_small_int(common_hal_terminalio_terminal_get_cursor_x(terminal_of(self)));
}
constinit const om_obj_fun_builtin_fixed_t cursor_x_get_obj = om_fun_1(cursor_x_get);
constinit const displayio_rom_property_t cursor_x_obj = om_rom_property_get(&cursor_x_get_obj);

om_obj_t cursor_y_get(om_obj_t self) {
    return om_obj_new_small_int(common_hal_terminalio_terminal_get_cursor_y(terminal_of(self)));
}
constinit const om_obj_fun_builtin_fixed_t cursor_y_get_obj = om_fun_1(cursor_y_get);
constinit const displayio_rom_property_t cursor_y_obj = om_rom_property_get(&cursor_y_get_obj);

constinit const om_rom_map_elem_t terminal_locals_table[] = {
    {om_rom_qstr(OM_QSTR_cursor_x), om_rom_ptr(&cursor_x_obj)},
    {om_rom_qstr(OM_QSTR_cursor_y), om_rom_ptr(&cursor_y_obj)},
    {om_rom_qstr(OM_QSTR_write), om_rom_ptr(&om_stream_write_obj)},
};
constinit const om_obj_dict_t terminal_locals = om_rom_dict(terminal_locals_table);

}  // namespace

// The accessor flag goes with the property objects in the locals table, so that reading cursor_x
// runs its getter instead of returning the property.
OM_DEFINE_TYPE(terminalio_terminal_type, OM_QSTR_Terminal, OM_TYPE_FLAG_HAS_ACCESSORS | OM_TYPE_ITER_STREAM,
               om_slot_make_new(terminal_make_new), om_slot_protocol(&terminal_stream_p),
               om_slot_locals_dict(&terminal_locals));
