// shared-bindings/bitmapfilter/__init__.cpp: the bitmapfilter module from
// Python: argument checks of the filters, the tables they build from Python
// functions, and the four weight records of mix() (tuples with named
// fields, told apart by their field tables).
//
// Every filter writes the bitmap's storage directly, so a read-only bitmap
// is refused up front and a mask must have the bitmap's size.
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/bitmapfilter/__init__.h"
#include "shared-module/displayio/Palette.h"

namespace {

// ---- Weight records ----

constinit const qstr channel_scale_fields[] = {OM_QSTR_r, OM_QSTR_g, OM_QSTR_b};
// Starts with the same names as the plain scale record, yet it is an array with an address of its
// own, and that address is what tells the kinds apart. The order is that of the positional
// arguments and pairs entry by entry with slot in record_kinds.
constinit const qstr channel_scale_offset_fields[] = {OM_QSTR_r, OM_QSTR_g, OM_QSTR_b,
                                                      OM_QSTR_r_add, OM_QSTR_g_add, OM_QSTR_b_add};
// The first letter picks the matrix row and the second the column: gb is field 5 and goes to slot
// 6, which is row 1, column 2.
constinit const qstr channel_mixer_fields[] = {OM_QSTR_rr, OM_QSTR_rg, OM_QSTR_rb, OM_QSTR_gr, OM_QSTR_gg,
                                               OM_QSTR_gb, OM_QSTR_br, OM_QSTR_bg, OM_QSTR_bb};
// Runs through the matrix row by row with the add term last in each row, which is why its slots
// simply count from 0 to 11.
constinit const qstr channel_mixer_offset_fields[] = {OM_QSTR_rr, OM_QSTR_rg, OM_QSTR_rb, OM_QSTR_r_add,
                                                      OM_QSTR_gr, OM_QSTR_gg, OM_QSTR_gb, OM_QSTR_g_add,
                                                      OM_QSTR_br, OM_QSTR_bg, OM_QSTR_bb, OM_QSTR_b_add};

// A record kind: its fields and where each lands in the 3 x 4 matrix.
struct record_kind_t {
    qstr name;
    // Doubles as the identity of the kind: record_kind_of compares this pointer, not the names
    // behind it.
    const qstr *fields;
    // Number of fields, and so the number of entries of slot that mean anything.
    uint8_t n;
    // For field i, the matrix index row * 4 + column. Entries from n on are zero filler and are
    // not read.
    uint8_t slot[12];
};

// The constructor functions below pick their entry by position, so reordering these rows would
// make them build the wrong record. Slots 0, 5 and 10 are the diagonal; 3, 7 and 11 are the last
// column. For example, g_add of ChannelScaleOffset is field 4 and lands in slot 7, row 1, column
// 3.
constinit const record_kind_t record_kinds[] = {
    {OM_QSTR_ChannelScale, channel_scale_fields, 3, {0, 5, 10}},
    {OM_QSTR_ChannelScaleOffset, channel_scale_offset_fields, 6, {0, 5, 10, 3, 7, 11}},
    {OM_QSTR_ChannelMixer, channel_mixer_fields, 9, {0, 1, 2, 4, 5, 6, 8, 9, 10}},
    {OM_QSTR_ChannelMixerOffset, channel_mixer_offset_fields, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
};

// Builds a record of `kind` from positional and keyword arguments (floats).
om_obj_t make_record(const record_kind_t &kind, size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    // Tested up front because the loop below stops at kind.n and would pass over surplus arguments
    // without a word.
    if (n_args > kind.n) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                static_cast<int>(kind.n), static_cast<int>(n_args));
    }
    // Room for the largest kind, ChannelMixerOffset with 12 fields. A bigger record would need
    // this, slot and the matrix in mix to grow.
    om_obj_t items[12];
    for (size_t i = 0; i < kind.n; i++) {
        // Positional values fill the fields from the front and keywords supply the rest, as in
        // ChannelScale(0.5, g=1, b=2). A field found in neither place stays OM_NO_OBJ and is
        // reported by name.
        om_obj_t v = OM_NO_OBJ;
        if (i < n_args) {
            v = args[i];
        } else if (om_map_elem_t *e = om_map_lookup(kw_args, om_obj_new_qstr(kind.fields[i]), OM_MAP_LOOKUP)) {
            v = e->value;
        }
        if (v == OM_NO_OBJ) {
            om_raise_TypeError_varg(OM_ERROR_TEXT("'%q' argument required"), kind.fields[i]);
        }
        // Converting here stores ints as floats and makes a value that is no number fail when the
        // record is built, not later in mix.
        items[i] = om_obj_new_float(om_obj_get_float(v));
    }
    // Hands over the static field table itself; record_kind_of later reads that pointer back out
    // of the record.
    return om_obj_new_attrtuple(kind.fields, kind.n, items);
}

om_obj_t channel_scale(size_t n, const om_obj_t *a, om_map_t *kw) { return make_record(record_kinds[0], n, a, kw); }
om_obj_t channel_scale_offset(size_t n, const om_obj_t *a, om_map_t *kw) {
    return make_record(record_kinds[1], n, a, kw);
}
om_obj_t channel_mixer(size_t n, const om_obj_t *a, om_map_t *kw) { return make_record(record_kinds[2], n, a, kw); }
om_obj_t channel_mixer_offset(size_t n, const om_obj_t *a, om_map_t *kw) {
    return make_record(record_kinds[3], n, a, kw);
}
// Registered with a count of 0, so a call made purely with keywords reaches make_record, which
// does the check for missing fields.
constinit const om_obj_fun_builtin_var_t channel_scale_obj = om_fun_kw(0, channel_scale);
constinit const om_obj_fun_builtin_var_t channel_scale_offset_obj = om_fun_kw(0, channel_scale_offset);
constinit const om_obj_fun_builtin_var_t channel_mixer_obj = om_fun_kw(0, channel_mixer);
constinit const om_obj_fun_builtin_var_t channel_mixer_offset_obj = om_fun_kw(0, channel_mixer_offset);

// The kind of a weight record, or null.
const record_kind_t *record_kind_of(om_obj_t obj) {
    // Has to come first: the read one place past the items below is valid only for an attrtuple.
    if (!om_obj_is_type(obj, &om_type_attrtuple)) {
        return nullptr;
    }
    auto *t = om_obj_to_ptr<om_obj_tuple_t>(obj);
    // An attrtuple keeps the pointer to its field table right after its last item, so items[len]
    // is that pointer and not an overrun.
    const void *fields = om_obj_to_ptr<const void>(t->items[t->len]);
    for (const record_kind_t &kind : record_kinds) {
        // Addresses are compared, so an attrtuple made elsewhere with the same field names is not
        // taken for a weight record.
        if (fields == kind.fields) {
            return &kind;
        }
    }
    return nullptr;
}

// ---- Argument helpers ----

displayio_bitmap_t *bitmap_arg(om_obj_t obj, qstr name) {
    // Finds the native bitmap inside obj, so an instance of a Python subclass of Bitmap is
    // accepted too. The checks that follow refuse one that was not initialised or was already
    // released, before a caller reads its fields.
    om_obj_t native = om_obj_cast_to_native_base(obj, &displayio_bitmap_type);
    if (native == nullptr) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), name, OM_QSTR_Bitmap,
                                om_obj_get_type_qstr(obj));
    }
    om_obj_assert_native_inited(native);
    auto *b = om_obj_to_ptr<displayio_bitmap_t>(native);
    if (common_hal_displayio_bitmap_deinited(b)) {
        raise_deinited_error();
    }
    return b;
}

// A bitmap the filters may write: 16 bits per value, writable storage.
displayio_bitmap_t *target_arg(om_obj_t obj, qstr name) {
    displayio_bitmap_t *b = bitmap_arg(obj, name);
    if (b->bits_per_value != 16) {
        om_raise_ValueError(OM_ERROR_TEXT("unsupported bitmap depth"));
    }
    // Asked only of the bitmap being changed. Masks and the blend sources go through bitmap_arg
    // alone, so read-only ones are accepted there.
    displayio_bitmap_check_writable(b);
    return b;
}

displayio_bitmap_t *mask_arg(om_obj_t obj, displayio_bitmap_t *bitmap) {
    // None becomes a null mask for the filter. For a real mask only the size is compared; its
    // depth is not tested here.
    if (obj == OM_NONE) {
        return nullptr;
    }
    displayio_bitmap_t *mask = bitmap_arg(obj, OM_QSTR_mask);
    if (mask->width != bitmap->width || mask->height != bitmap->height) {
        om_raise_ValueError(OM_ERROR_TEXT("mask size must match bitmap size"));
    }
    return mask;
}

// Runs the script's function once. Its result may be whatever om_obj_get_float converts, so a
// function returning an int works as well.
om_float_t call_float(om_obj_t f, om_float_t a) { return om_obj_get_float(om_call_function_1(f, om_obj_new_float(a))); }

// ---- The filters ----

om_obj_t morph(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_bitmap, ARG_weights, ARG_mul, ARG_add, ARG_threshold, ARG_offset, ARG_invert, ARG_mask };
    // The entries must stand in the order of the enum above, because the parsed values are looked
    // up by those indexes. A new argument also means changing the size of args and the count given
    // to the parser.
    static const om_arg_t allowed[] = {
        {OM_QSTR_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_weights, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_mul, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_add, OM_ARG_OBJ, {.u_rom_obj = om_rom_int(0)}},
        {OM_QSTR_threshold, OM_ARG_BOOL, {.u_bool = false}},
        {OM_QSTR_offset, OM_ARG_OBJ, {.u_rom_obj = om_rom_int(0)}},
        {OM_QSTR_invert, OM_ARG_BOOL, {.u_bool = false}},
        {OM_QSTR_mask, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[8];
    om_arg_parse_all(n_args, pos_args, kw_args, 8, allowed, args);
    displayio_bitmap_t *bitmap = target_arg(args[ARG_bitmap].u_obj, OM_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_arg(args[ARG_mask].u_obj, bitmap);
    om_obj_t weights = args[ARG_weights].u_obj;
    // Asks weights just for a length and for indexing, so a list, a tuple or an array will do. An
    // object without a length gives OM_NO_OBJ here, which lets the error name the argument.
    om_obj_t len_obj = om_obj_len_maybe(weights);
    if (len_obj == OM_NO_OBJ) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), OM_QSTR_weights, OM_QSTR_Sequence,
                                om_obj_get_type_qstr(weights));
    }
    om_int_t len = om_obj_get_int(len_obj);
    int32_t n = 1;
    // Steps through the odd numbers to find the side of the kernel. A length of 9 stops at n = 3
    // and is accepted; 16 stops at 5, and 25 != 16 is refused. An empty sequence leaves n at 1 and
    // is refused too, as 1 != 0.
    while (n * n < len) {
        n += 2;
    }
    if (n * n != len) {
        om_raise_ValueError(
            OM_ERROR_TEXT("weights must be a sequence with an odd square number of elements (usually 9 or 25)"));
    }
    int32_t *w = m_new<int32_t>(static_cast<size_t>(len));
    // Wider than the weights, so adding up many large 32-bit values does not overflow the sum.
    int64_t sum = 0;
    for (om_int_t i = 0; i < len; i++) {
        w[i] = static_cast<int32_t>(om_obj_get_int(om_obj_subscr(weights, om_obj_new_small_int(i), OM_MARKER_OBJ)));
        sum += w[i];
    }
    bitmapfilter_morph_args_t a;
    a.weights = w;
    a.n = n;
    // Without a given mul the result is divided by the sum of the weights, which keeps the overall
    // brightness: nine ones give 1/9. Weights that cancel out, such as eight of -1 around an 8,
    // sum to 0 and use 1 instead, avoiding a division by zero.
    a.mul = args[ARG_mul].u_obj != OM_NONE ? om_obj_get_float(args[ARG_mul].u_obj)
            : sum != 0                     ? 1.0f / static_cast<om_float_t>(sum)
                                           : 1.0f;
    a.add = om_obj_get_float(args[ARG_add].u_obj);
    a.threshold = args[ARG_threshold].u_bool;
    a.offset = om_obj_get_float(args[ARG_offset].u_obj);
    a.invert = args[ARG_invert].u_bool;
    common_hal_bitmapfilter_morph(bitmap, mask, &a);
    m_free(w);
    return args[ARG_bitmap].u_obj;
}
constinit const om_obj_fun_builtin_var_t morph_obj = om_fun_kw(2, morph);

om_obj_t mix(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_bitmap, ARG_weights, ARG_mask };
    static const om_arg_t allowed[] = {
        {OM_QSTR_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_weights, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_mask, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[3];
    om_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, args);
    displayio_bitmap_t *bitmap = target_arg(args[ARG_bitmap].u_obj, OM_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_arg(args[ARG_mask].u_obj, bitmap);
    om_obj_t weights = args[ARG_weights].u_obj;
    const record_kind_t *kind = record_kind_of(weights);
    if (kind == nullptr) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("weights must be an object of type %q, %q, %q, or %q, not %q"),
                                 OM_QSTR_ChannelScale, OM_QSTR_ChannelScaleOffset, OM_QSTR_ChannelMixer,
                                 OM_QSTR_ChannelMixerOffset, om_obj_get_type_qstr(weights));
    }
    // Starts at zero because most kinds fill only part of the matrix; the slots a record does not
    // name must add nothing.
    om_float_t w[12] = {};
    auto *t = om_obj_to_ptr<om_obj_tuple_t>(weights);
    // Spreads the record over the 3 x 4 matrix. ChannelScale(0.5, 1, 2) gives w[0] = 0.5, w[5] = 1
    // and w[10] = 2, with zeros elsewhere.
    for (size_t i = 0; i < kind->n; i++) {
        w[kind->slot[i]] = om_obj_get_float(t->items[i]);
    }
    common_hal_bitmapfilter_mix(bitmap, mask, w);
    return args[ARG_bitmap].u_obj;
}
constinit const om_obj_fun_builtin_var_t mix_obj = om_fun_kw(2, mix);

om_obj_t solarize(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_bitmap, ARG_threshold, ARG_mask };
    static const om_arg_t allowed[] = {
        {OM_QSTR_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_threshold, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_mask, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[3];
    om_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, args);
    displayio_bitmap_t *bitmap = target_arg(args[ARG_bitmap].u_obj, OM_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_arg(args[ARG_mask].u_obj, bitmap);
    // The default is applied here and not in the argument table, so an explicit None means 0.5 as
    // well.
    om_float_t threshold = args[ARG_threshold].u_obj == OM_NONE ? 0.5f : om_obj_get_float(args[ARG_threshold].u_obj);
    common_hal_bitmapfilter_solarize(bitmap, mask, threshold);
    return args[ARG_bitmap].u_obj;
}
constinit const om_obj_fun_builtin_var_t solarize_obj = om_fun_kw(1, solarize);

om_obj_t false_color(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_bitmap, ARG_palette, ARG_mask };
    static const om_arg_t allowed[] = {
        {OM_QSTR_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_palette, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_mask, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[3];
    om_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, args);
    displayio_bitmap_t *bitmap = target_arg(args[ARG_bitmap].u_obj, OM_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_arg(args[ARG_mask].u_obj, bitmap);
    om_obj_t palette_in = args[ARG_palette].u_obj;
    om_obj_t native = om_obj_cast_to_native_base(palette_in, &displayio_palette_type);
    if (native == nullptr) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), OM_QSTR_palette, OM_QSTR_Palette,
                                om_obj_get_type_qstr(palette_in));
    }
    auto *palette = om_obj_to_ptr<displayio_palette_t>(native);
    // Exactly 256 entries are needed, since the loop below reads that many whatever the palette
    // holds.
    om_arg_validate_length(static_cast<om_int_t>(common_hal_displayio_palette_get_len(palette)), 256, OM_QSTR_palette);
    uint32_t colors[256];
    // Copies the colours into a plain array, so the filter gets a simple table and does not deal
    // with the palette object.
    for (uint32_t i = 0; i < 256; i++) {
        colors[i] = common_hal_displayio_palette_get_color(palette, i);
    }
    common_hal_bitmapfilter_false_color(bitmap, mask, colors);
    return args[ARG_bitmap].u_obj;
}
constinit const om_obj_fun_builtin_var_t false_color_obj = om_fun_kw(2, false_color);

// A channel curve: table[i] = round(top * f(i / top)), held to 0..top.
void curve(om_obj_t f, uint8_t *table, int32_t top) {
    // The bound is inclusive, so the table needs top + 1 entries and f sees both ends, exactly 0.0
    // and 1.0.
    for (int32_t i = 0; i <= top; i++) {
        om_float_t v = __builtin_roundf(top * call_float(f, static_cast<om_float_t>(i) / top));
        // Writing the test as !(v > 0) sends NaN to 0 along with the negatives. Limits are applied
        // to the float, since converting one that does not fit the integer type is undefined. With
        // top = 31, a result of 0.5 gives 15.5 and rounds to 16, while 2.0 gives 62 and is held to
        // 31.
        table[i] = static_cast<uint8_t>(!(v > 0) ? 0 : v > top ? top : static_cast<int32_t>(v));
    }
}

om_obj_t lookup(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_bitmap, ARG_lookup, ARG_mask };
    static const om_arg_t allowed[] = {
        {OM_QSTR_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_lookup, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_mask, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[3];
    om_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, args);
    displayio_bitmap_t *bitmap = target_arg(args[ARG_bitmap].u_obj, OM_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_arg(args[ARG_mask].u_obj, bitmap);
    om_obj_t f = args[ARG_lookup].u_obj;
    // One function serves all three channels unless a tuple replaces it below.
    om_obj_t fr = f, fg = f, fb = f;
    // Only a tuple is split into one function per channel, and it must have three items. Anything
    // else is kept as a single function.
    if (om_obj_is_type(f, &om_type_tuple)) {
        size_t len;
        om_obj_t *items;
        om_obj_tuple_get(f, &len, &items);
        om_arg_validate_length(static_cast<om_int_t>(len), 3, OM_QSTR_lookup);
        fr = items[0];
        fg = items[1];
        fb = items[2];
    }
    // One entry for each value of a 5-bit red, 6-bit green and 5-bit blue channel. The sizes must
    // stay one more than the top passed to curve. Filling them calls Python 128 times in all, even
    // when one function serves every channel.
    uint8_t red[32], green[64], blue[32];
    curve(fr, red, 31);
    curve(fg, green, 63);
    curve(fb, blue, 31);
    common_hal_bitmapfilter_lookup(bitmap, mask, red, green, blue);
    return args[ARG_bitmap].u_obj;
}
constinit const om_obj_fun_builtin_var_t lookup_obj = om_fun_kw(2, lookup);

// One byte for each pair of 6-bit inputs, 4096 in total. Tables given by the caller must have
// exactly this size.
constexpr size_t BLEND_TABLE_SIZE = 64 * 64;

void precompute(om_obj_t f, uint8_t *table) {
    // Calls f for every pair of levels, with i as the first argument and j as the second, both
    // scaled to 0..1. The result for i = 1, j = 2 goes to index 66. That is 4096 Python calls,
    // which is why a script may want to keep the table and reuse it.
    for (int32_t i = 0; i < 64; i++) {
        for (int32_t j = 0; j < 64; j++) {
            om_obj_t a[2] = {om_obj_new_float(i / 63.0f), om_obj_new_float(j / 63.0f)};
            om_float_t v = om_obj_get_float(om_call_function_n_kw(f, 2, 0, a));
            // NaN and values up to 0 become 0, and values above 1 become 63, before the conversion
            // to an integer. A result of 0.5 gives 31.5 and is stored as 32.
            table[i * 64 + j] = static_cast<uint8_t>(!(v > 0)  ? 0
                                                     : v > 1 ? 63
                                                             : static_cast<int32_t>(__builtin_roundf(v * 63)));
        }
    }
}

om_obj_t blend_precompute(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_lookup, ARG_table };
    static const om_arg_t allowed[] = {
        {OM_QSTR_lookup, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_table, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[2];
    om_arg_parse_all(n_args, pos_args, kw_args, 2, allowed, args);
    om_obj_t table = args[ARG_table].u_obj;
    om_buffer_info_t info;
    // A new table then passes through the same buffer check as one supplied by the caller; that
    // check is also what fills in info.
    if (table == OM_NONE) {
        table = om_obj_new_bytearray_of_zeros(BLEND_TABLE_SIZE);
    }
    // A wrong length gets the same TypeError as an object that is no writable buffer. Nothing has
    // been written to the table at this point.
    if (!om_get_buffer(table, &info, OM_BUFFER_WRITE) || info.len != BLEND_TABLE_SIZE) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q or %q, not %q"), OM_QSTR_table,
                                OM_QSTR_NoneType, OM_QSTR_WritableBuffer, om_obj_get_type_qstr(table));
    }
    precompute(args[ARG_lookup].u_obj, static_cast<uint8_t *>(info.buf));
    // Returns the caller's own object if one was given, else the new bytearray; either can be
    // passed to blend as its lookup.
    return table;
}
constinit const om_obj_fun_builtin_var_t blend_precompute_obj = om_fun_kw(1, blend_precompute);

om_obj_t blend(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_dest, ARG_src1, ARG_src2, ARG_lookup, ARG_mask };
    static const om_arg_t allowed[] = {
        {OM_QSTR_dest, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_src1, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_src2, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_lookup, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_mask, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[5];
    om_arg_parse_all(n_args, pos_args, kw_args, 5, allowed, args);
    displayio_bitmap_t *dest = target_arg(args[ARG_dest].u_obj, OM_QSTR_dest);
    displayio_bitmap_t *src1 = bitmap_arg(args[ARG_src1].u_obj, OM_QSTR_src1);
    displayio_bitmap_t *src2 = bitmap_arg(args[ARG_src2].u_obj, OM_QSTR_src2);
    // Only the sources need a depth test here, since target_arg has already held dest to 16 bits.
    bool same = dest->width == src1->width && dest->width == src2->width && dest->height == src1->height &&
                dest->height == src2->height && src1->bits_per_value == 16 && src2->bits_per_value == 16;
    if (!same) {
        om_raise_ValueError(OM_ERROR_TEXT("bitmap size and depth must match"));
    }
    displayio_bitmap_t *mask = mask_arg(args[ARG_mask].u_obj, dest);
    om_obj_t f = args[ARG_lookup].u_obj;
    om_buffer_info_t info;
    const uint8_t *table;
    // Set only when blend builds the table itself, so the end of the function knows whether there
    // is something to free.
    uint8_t *made = nullptr;
    // A callable is turned into a temporary table for this one call. A buffer is used where it
    // lies, without a copy, which skips the 4096 Python calls.
    if (om_obj_is_callable(f)) {
        made = m_new<uint8_t>(BLEND_TABLE_SIZE);
        precompute(f, made);
        table = made;
    } else if (om_get_buffer(f, &info, OM_BUFFER_READ) && info.len == BLEND_TABLE_SIZE) {
        table = static_cast<const uint8_t *>(info.buf);
    } else {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q or %q, not %q"), OM_QSTR_lookup,
                                OM_QSTR_callable, OM_QSTR_ReadableBuffer, om_obj_get_type_qstr(f));
    }
    common_hal_bitmapfilter_blend(dest, src1, src2, mask, table);
    // A table that came from the caller belongs to the caller and must not be freed here.
    if (made != nullptr) {
        m_free(made);
    }
    return args[ARG_dest].u_obj;
}
constinit const om_obj_fun_builtin_var_t blend_obj = om_fun_kw(4, blend);

constinit const om_rom_map_elem_t module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_bitmapfilter)},
    {om_rom_qstr(OM_QSTR_ChannelMixer), om_rom_ptr(&channel_mixer_obj)},
    {om_rom_qstr(OM_QSTR_ChannelMixerOffset), om_rom_ptr(&channel_mixer_offset_obj)},
    {om_rom_qstr(OM_QSTR_ChannelScale), om_rom_ptr(&channel_scale_obj)},
    {om_rom_qstr(OM_QSTR_ChannelScaleOffset), om_rom_ptr(&channel_scale_offset_obj)},
    {om_rom_qstr(OM_QSTR_blend), om_rom_ptr(&blend_obj)},
    {om_rom_qstr(OM_QSTR_blend_precompute), om_rom_ptr(&blend_precompute_obj)},
    {om_rom_qstr(OM_QSTR_false_color), om_rom_ptr(&false_color_obj)},
    {om_rom_qstr(OM_QSTR_lookup), om_rom_ptr(&lookup_obj)},
    {om_rom_qstr(OM_QSTR_mix), om_rom_ptr(&mix_obj)},
    {om_rom_qstr(OM_QSTR_morph), om_rom_ptr(&morph_obj)},
    {om_rom_qstr(OM_QSTR_solarize), om_rom_ptr(&solarize_obj)},
};
constinit const om_obj_dict_t module_globals = om_rom_dict(module_globals_table);

}  // namespace

// A const object at namespace scope is private to its source file in C++; declaring it extern
// first lets other files link to it.
extern const om_obj_module_t bitmapfilter_module;
constinit const om_obj_module_t bitmapfilter_module = om_rom_module(&module_globals);
