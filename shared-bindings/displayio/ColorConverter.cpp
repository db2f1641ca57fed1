// shared-bindings/displayio/ColorConverter.cpp: displayio.ColorConverter and
// the displayio.Colorspace enumeration (type name ColorSpace), whose members
// print as displayio.ColorSpace.NAME.
#include "py/objint.h"
#include "py/print.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/displayio/properties.h"
#include "shared-module/displayio/ColorConverter.h"

// Provides the colorspace enumeration and the converter that uses it. A colorspace_member_t begins
// with the object base, so a pointer to it can serve as a Python object; the native value and the
// printed name follow. The converter's constructor checks its colorspace argument against the
// enumeration's type and takes the native value out of it. Its other methods unwrap self, convert
// the Python arguments and pass the work to the common_hal functions. displayio_colorspace_value
// gives other code the same mapping without raising.
struct colorspace_member_t {
    om_obj_base_t base;
    uint8_t value;
    uint16_t name;
};

namespace {

// The prefix is fixed; only the last part comes from the member, widened from its 16-bit field to
// qstr for %q.
void colorspace_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    auto *self = om_obj_to_ptr<colorspace_member_t>(self_in);
    om_printf(print, "%q.%q.%q", OM_QSTR_displayio, OM_QSTR_ColorSpace, static_cast<qstr>(self->name));
}

}  // namespace

// Declared ahead of its definition to break a cycle: the locals table needs the members'
// addresses, the type needs the table, and the members need the type. extern also gives the const
// array external linkage, so it stays outside the unnamed namespaces.
extern const colorspace_member_t colorspace_members[DISPLAYIO_COLORSPACE_COUNT];

namespace {

// The indices are positions in colorspace_members, so reordering that array without this table
// would bind names to the wrong members.
constinit const om_rom_map_elem_t colorspace_locals_table[] = {
    {om_rom_qstr(OM_QSTR_RGB888), om_rom_ptr(&colorspace_members[0])},
    {om_rom_qstr(OM_QSTR_RGB565), om_rom_ptr(&colorspace_members[1])},
    {om_rom_qstr(OM_QSTR_RGB555), om_rom_ptr(&colorspace_members[2])},
    {om_rom_qstr(OM_QSTR_RGB565_SWAPPED), om_rom_ptr(&colorspace_members[3])},
    {om_rom_qstr(OM_QSTR_RGB555_SWAPPED), om_rom_ptr(&colorspace_members[4])},
    {om_rom_qstr(OM_QSTR_BGR565), om_rom_ptr(&colorspace_members[5])},
    {om_rom_qstr(OM_QSTR_BGR555), om_rom_ptr(&colorspace_members[6])},
    {om_rom_qstr(OM_QSTR_BGR565_SWAPPED), om_rom_ptr(&colorspace_members[7])},
    {om_rom_qstr(OM_QSTR_BGR555_SWAPPED), om_rom_ptr(&colorspace_members[8])},
    {om_rom_qstr(OM_QSTR_L8), om_rom_ptr(&colorspace_members[9])},
};
// Catches a colorspace added to the count but not to the table; it does not check the order of the
// entries.
static_assert(sizeof(colorspace_locals_table) / sizeof(colorspace_locals_table[0]) == DISPLAYIO_COLORSPACE_COUNT);
constinit const om_obj_dict_t colorspace_locals = om_rom_dict(colorspace_locals_table);

}  // namespace

OM_DEFINE_TYPE(displayio_colorspace_type, OM_QSTR_ColorSpace, 0, om_slot_print(colorspace_print),
               om_slot_locals_dict(&colorspace_locals));

// In the order of displayio_colorspace_t.
constinit const colorspace_member_t colorspace_members[DISPLAYIO_COLORSPACE_COUNT] = {
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB888, OM_QSTR_RGB888},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB565, OM_QSTR_RGB565},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB555, OM_QSTR_RGB555},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB565_SWAPPED, OM_QSTR_RGB565_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB555_SWAPPED, OM_QSTR_RGB555_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR565, OM_QSTR_BGR565},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR555, OM_QSTR_BGR555},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR565_SWAPPED, OM_QSTR_BGR565_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR555_SWAPPED, OM_QSTR_BGR555_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_L8, OM_QSTR_L8},
};

namespace {

displayio_colorconverter_t *converter_of(om_obj_t self_in) {
    return om_obj_to_ptr<displayio_colorconverter_t>(
        displayio_native_or_raise(self_in, &displayio_colorconverter_type));
}

// Both arguments are keyword-only and optional; without them the converter takes RGB888 input and
// does not dither.
om_obj_t colorconverter_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_dither, ARG_input_colorspace };
    static const om_arg_t allowed[] = {
        {OM_QSTR_dither, OM_ARG_BOOL | OM_ARG_KW_ONLY, {.u_bool = false}},
        {OM_QSTR_input_colorspace, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = om_rom_ptr(&colorspace_members[0])}},
    };
    om_arg_val_t vals[2];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    om_obj_t space = vals[ARG_input_colorspace].u_obj;
    // This check has to come first, because the cast further down reads value straight from the
    // object's memory.
    if (!om_obj_is_type(space, &displayio_colorspace_type)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), OM_QSTR_input_colorspace,
                                OM_QSTR_ColorSpace, om_obj_get_type_qstr(space));
    }
    auto *self = om_obj_malloc<displayio_colorconverter_t>(&displayio_colorconverter_type);
    common_hal_displayio_colorconverter_construct(
        self, vals[ARG_dither].u_bool,
        static_cast<displayio_colorspace_t>(om_obj_to_ptr<colorspace_member_t>(space)->value));
    return self;
}

// Applies no range check of its own: -1, for example, becomes 0xFFFFFFFF.
uint32_t color_arg(om_obj_t color) { return static_cast<uint32_t>(om_obj_get_int_truncated(color)); }

om_obj_t convert(om_obj_t self_in, om_obj_t color) {
    return om_obj_new_int_from_uint(common_hal_displayio_colorconverter_convert(converter_of(self_in), color_arg(color)));
}
constinit const om_obj_fun_builtin_fixed_t convert_obj = om_fun_2(convert);

// A false result means the converter refused the color, and it is turned into a Python exception
// here.
om_obj_t make_transparent(om_obj_t self_in, om_obj_t color) {
    if (!common_hal_displayio_colorconverter_make_transparent(converter_of(self_in), color_arg(color))) {
        om_raise_RuntimeError(OM_ERROR_TEXT("Only one color can be transparent at a time"));
    }
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t make_transparent_obj = om_fun_2(make_transparent);

// Unlike in make_transparent, there is no result to check here, so the caller is not told whether
// the color was the transparent one.
om_obj_t make_opaque(om_obj_t self_in, om_obj_t color) {
    common_hal_displayio_colorconverter_make_opaque(converter_of(self_in), color_arg(color));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t make_opaque_obj = om_fun_2(make_opaque);

om_obj_t dither_get(om_obj_t self) {
    return om_obj_new_bool(common_hal_displayio_colorconverter_get_dither(converter_of(self)));
}
// Accepts an object by its truth value, so 2 turns dithering on and 0 or None turns it off.
om_obj_t dither_set(om_obj_t self, om_obj_t value) {
    common_hal_displayio_colorconverter_set_dither(converter_of(self), om_obj_is_true(value));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t dither_get_obj = om_fun_1(dither_get);
constinit const om_obj_fun_builtin_fixed_t dither_set_obj = om_fun_2(dither_set);
constinit const displayio_rom_property_t dither_obj = om_rom_property_getset(&dither_get_obj, &dither_set_obj);

// Python gets no attribute for the input colorspace; among the methods here only the constructor
// sets it.
constinit const om_rom_map_elem_t colorconverter_locals_table[] = {
    {om_rom_qstr(OM_QSTR_convert), om_rom_ptr(&convert_obj)},
    {om_rom_qstr(OM_QSTR_dither), om_rom_ptr(&dither_obj)},
    {om_rom_qstr(OM_QSTR_make_opaque), om_rom_ptr(&make_opaque_obj)},
    {om_rom_qstr(OM_QSTR_make_transparent), om_rom_ptr(&make_transparent_obj)},
};
constinit const om_obj_dict_t colorconverter_locals = om_rom_dict(colorconverter_locals_table);

}  // namespace

OM_DEFINE_TYPE(displayio_colorconverter_type, OM_QSTR_ColorConverter, OM_TYPE_FLAG_HAS_ACCESSORS,
               om_slot_make_new(colorconverter_make_new), om_slot_locals_dict(&colorconverter_locals));

// -1 marks an object that is not a colorspace member. It cannot clash with a real one, since value
// is a uint8_t and stays within 0 to 255.
int displayio_colorspace_value(om_obj_t obj) {
    return om_obj_is_type(obj, &displayio_colorspace_type) ? om_obj_to_ptr<colorspace_member_t>(obj)->value : -1;
}
