// py/obj.h: the object word, object headers, type records and the generic
// operations every type implements against.
//
// Every Python value is one 32-bit word, om_obj_t. Its low bits classify it,
// tested in this order:
//   ...iiii1            small int, value = word >> 1 (arithmetic)
//   ...pppp00           pointer to a record that starts with om_obj_base_t
//   0000 0000 0q..q0110 interned string, qstr = word >> 4 (19 bits)
//   0000 0000 0v..v1110 immediate: None 0x0e, False 0x1e, True 0x3e
//   anything else ..10  30-bit float: the IEEE single with its two lowest
//                       mantissa bits dropped, rotated so that no float word
//                       ever looks like a qstr or an immediate
// Words 0 (OM_NO_OBJ) and 4 (OM_MARKER_OBJ) are reserved and never values.
//
// A type record holds its name, flags and a packed table of the slots it
// has: slot_index[k] is 1 + the position of slot k in the table, or 0.
// Static types are built at compile time by om_type_def(), which lays the
// slots out in the order the definition lists them.
#pragma once

#include "py/config.h"
#include "py/qstr.h"

typedef void *om_obj_t;
typedef const void *om_const_obj_t;

struct om_obj_type_t;
struct om_print_t;
struct om_obj_dict_t;

// ---- The object word ------------------------------------------------------

inline uintptr_t om_obj_word(om_const_obj_t o) { return reinterpret_cast<uintptr_t>(o); }
inline om_obj_t om_obj_from_word(uintptr_t w) { return reinterpret_cast<om_obj_t>(w); }

#define OM_NO_OBJ (om_obj_from_word(0))
#define OM_MARKER_OBJ (om_obj_from_word(4))
#define OM_NONE (om_obj_from_word(0x0e))
#define OM_FALSE (om_obj_from_word(0x1e))
#define OM_TRUE (om_obj_from_word(0x3e))

constexpr om_int_t OM_SMALL_INT_MIN = -1073741824;
constexpr om_int_t OM_SMALL_INT_MAX = 1073741823;

inline bool om_obj_is_small_int(om_const_obj_t o) { return (om_obj_word(o) & 1) != 0; }
inline bool om_obj_is_obj(om_const_obj_t o) { return (om_obj_word(o) & 3) == 0; }
inline bool om_obj_is_qstr(om_const_obj_t o) { return (om_obj_word(o) & 0xff80000f) == 6; }
inline bool om_obj_is_immediate(om_const_obj_t o) { return (om_obj_word(o) & 0xff80000f) == 0x0e; }
inline bool om_obj_is_float(om_const_obj_t o) {
    return (om_obj_word(o) & 3) == 2 && (om_obj_word(o) & 0xff800007) != 6;
}
inline bool om_obj_is_bool(om_const_obj_t o) { return o == OM_FALSE || o == OM_TRUE; }

// A value fits the small form when v XOR (v << 1) has bit 31 clear.
inline bool om_small_int_fits(om_int_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    return ((u ^ (u << 1)) & 0x80000000u) == 0;
}
inline om_int_t om_obj_small_int_value(om_const_obj_t o) {
    return static_cast<om_int_t>(om_obj_word(o)) >> 1;
}
inline om_obj_t om_obj_new_small_int(om_int_t v) {
    return om_obj_from_word((static_cast<uintptr_t>(v) << 1) | 1);
}

inline qstr om_obj_qstr_value(om_const_obj_t o) { return om_obj_word(o) >> 4; }
inline om_obj_t om_obj_new_qstr(qstr q) { return om_obj_from_word((q << 4) | 6); }

inline om_obj_t om_obj_new_bool(bool b) { return b ? OM_TRUE : OM_FALSE; }

// Float words. Every NaN is stored as the one word 0x00400002, which reads back
// as the quiet NaN 0x7fc00000.
constexpr uintptr_t OM_FLOAT_NAN_WORD = 0x00400002;
// Inline: every float operation encodes and decodes.
inline uintptr_t om_float_word_from_bits(uint32_t b) {
    if (OM_UNLIKELY((b & 0x7f800000u) == 0x7f800000u && (b & 0x007fffffu) != 0)) {
        return OM_FLOAT_NAN_WORD;
    }
    return ((b & ~3u) | 2u) + 0x80800000u;
}
inline uint32_t om_float_bits_from_word(uintptr_t w) { return ((w + 0x7f800000u) & ~3u) | ((w >> 2) & 3u); }
inline om_obj_t om_obj_new_float(om_float_t f) {
    return om_obj_from_word(om_float_word_from_bits(__builtin_bit_cast(uint32_t, f)));
}
inline om_float_t om_obj_float_get(om_const_obj_t o) {
    return __builtin_bit_cast(om_float_t, om_float_bits_from_word(om_obj_word(o)));
}

template <typename T> inline T *om_obj_to_ptr(om_const_obj_t o) {
    return static_cast<T *>(const_cast<void *>(o));
}
inline om_obj_t om_obj_from_ptr(const void *p) { return const_cast<void *>(p); }

// ---- Read-only object words -------------------------------------------------
// Tables in read-only memory (fixed maps, constant tuples) hold words that are
// either a pointer or an integer pattern; this union lets both be built at
// compile time. It has the layout of om_obj_t.

struct om_rom_obj_t {
    union {
        uintptr_t u;
        const void *p;
    };
    om_rom_obj_t() = default;
    constexpr om_rom_obj_t(const void *ptr) : p(ptr) {}
    explicit constexpr om_rom_obj_t(uintptr_t word) : u(word) {}
};
static_assert(sizeof(om_rom_obj_t) == sizeof(om_obj_t));

constexpr om_rom_obj_t om_rom_qstr(qstr q) { return om_rom_obj_t(static_cast<uintptr_t>((q << 4) | 6)); }
constexpr om_rom_obj_t om_rom_int(om_int_t v) {
    return om_rom_obj_t((static_cast<uintptr_t>(v) << 1) | 1);
}
constexpr om_rom_obj_t om_rom_ptr(const void *p) { return om_rom_obj_t(p); }
// The word of a float constant (not a NaN), as om_float_word_from_bits makes it.
constexpr om_rom_obj_t om_rom_float(om_float_t f) {
    uint32_t b = __builtin_bit_cast(uint32_t, f);
    return om_rom_obj_t(static_cast<uintptr_t>(((b & ~3u) | 2u) + 0x80800000u));
}
inline constexpr om_rom_obj_t OM_ROM_NONE{static_cast<uintptr_t>(0x0e)};
inline constexpr om_rom_obj_t OM_ROM_FALSE{static_cast<uintptr_t>(0x1e)};
inline constexpr om_rom_obj_t OM_ROM_TRUE{static_cast<uintptr_t>(0x3e)};

// ---- Objects and types --------------------------------------------------------

struct om_obj_base_t {
    const om_obj_type_t *type;
};

enum om_print_kind_t {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
};

enum om_unary_op_t : uint8_t {
    OM_UNARY_OP_POSITIVE,
    OM_UNARY_OP_NEGATIVE,
    OM_UNARY_OP_INVERT,
    OM_UNARY_OP_NOT,
    OM_UNARY_OP_BOOL,
    OM_UNARY_OP_LEN,
    OM_UNARY_OP_HASH,
    OM_UNARY_OP_ABS,
    OM_UNARY_OP_INT_MAYBE,
    OM_UNARY_OP_FLOAT_MAYBE,
    OM_UNARY_OP_COMPLEX_MAYBE,
    OM_UNARY_OP_SIZEOF,
    OM_UNARY_OP_NUM,
};

// Comparisons, in-place forms, plain forms, reflected forms: plain = in-place
// + 13 and reflected = plain + 15. NOT_IN and IS_NOT exist only in the compiler.
enum om_binary_op_t : uint8_t {
    OM_BINARY_OP_LESS,
    OM_BINARY_OP_MORE,
    OM_BINARY_OP_EQUAL,
    OM_BINARY_OP_LESS_EQUAL,
    OM_BINARY_OP_MORE_EQUAL,
    OM_BINARY_OP_NOT_EQUAL,
    OM_BINARY_OP_IN,
    OM_BINARY_OP_IS,
    OM_BINARY_OP_EXCEPTION_MATCH,
    OM_BINARY_OP_INPLACE_OR,
    OM_BINARY_OP_INPLACE_XOR,
    OM_BINARY_OP_INPLACE_AND,
    OM_BINARY_OP_INPLACE_LSHIFT,
    OM_BINARY_OP_INPLACE_RSHIFT,
    OM_BINARY_OP_INPLACE_ADD,
    OM_BINARY_OP_INPLACE_SUBTRACT,
    OM_BINARY_OP_INPLACE_MULTIPLY,
    OM_BINARY_OP_INPLACE_MAT_MULTIPLY,
    OM_BINARY_OP_INPLACE_FLOOR_DIVIDE,
    OM_BINARY_OP_INPLACE_TRUE_DIVIDE,
    OM_BINARY_OP_INPLACE_MODULO,
    OM_BINARY_OP_INPLACE_POWER,
    OM_BINARY_OP_OR,
    OM_BINARY_OP_XOR,
    OM_BINARY_OP_AND,
    OM_BINARY_OP_LSHIFT,
    OM_BINARY_OP_RSHIFT,
    OM_BINARY_OP_ADD,
    OM_BINARY_OP_SUBTRACT,
    OM_BINARY_OP_MULTIPLY,
    OM_BINARY_OP_MAT_MULTIPLY,
    OM_BINARY_OP_FLOOR_DIVIDE,
    OM_BINARY_OP_TRUE_DIVIDE,
    OM_BINARY_OP_MODULO,
    OM_BINARY_OP_POWER,
    OM_BINARY_OP_DIVMOD,
    OM_BINARY_OP_CONTAINS,
    OM_BINARY_OP_REVERSE_OR,
    OM_BINARY_OP_REVERSE_XOR,
    OM_BINARY_OP_REVERSE_AND,
    OM_BINARY_OP_REVERSE_LSHIFT,
    OM_BINARY_OP_REVERSE_RSHIFT,
    OM_BINARY_OP_REVERSE_ADD,
    OM_BINARY_OP_REVERSE_SUBTRACT,
    OM_BINARY_OP_REVERSE_MULTIPLY,
    OM_BINARY_OP_REVERSE_MAT_MULTIPLY,
    OM_BINARY_OP_REVERSE_FLOOR_DIVIDE,
    OM_BINARY_OP_REVERSE_TRUE_DIVIDE,
    OM_BINARY_OP_REVERSE_MODULO,
    OM_BINARY_OP_REVERSE_POWER,
    OM_BINARY_OP_NOT_IN,
    OM_BINARY_OP_IS_NOT,
    OM_BINARY_OP_NUM_BYTECODE = OM_BINARY_OP_POWER + 1,  // operators with a bytecode form
    OM_BINARY_OP_NUM_RUNTIME = OM_BINARY_OP_NOT_IN,      // operators the runtime sees
};
static_assert(OM_BINARY_OP_ADD == OM_BINARY_OP_INPLACE_ADD + 13);
static_assert(OM_BINARY_OP_REVERSE_ADD == OM_BINARY_OP_ADD + 15);
static_assert(OM_BINARY_OP_NUM_RUNTIME == 50);

// Special-method names of the operators, as qstr numbers (0: none).
extern const uint8_t om_unary_op_method_name[OM_UNARY_OP_NUM];
extern const uint8_t om_binary_op_method_name[OM_BINARY_OP_NUM_RUNTIME];

// Buffer protocol. Access flags: bit 0 read, bit 1 write; bit 2 (om_get_buffer
// only) raise instead of answering false.
struct om_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;
};
constexpr unsigned OM_BUFFER_READ = 1;
constexpr unsigned OM_BUFFER_WRITE = 2;
constexpr unsigned OM_BUFFER_RW = 3;
constexpr unsigned OM_BUFFER_RAISE_IF_UNSUPPORTED = 4;

// Caller-provided storage in which a getiter may build a small iterator.
struct om_obj_iter_buf_t {
    om_obj_base_t base;
    om_obj_t buf[3];
};

typedef om_obj_t (*om_make_new_fun_t)(const om_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const om_obj_t *args);
typedef void (*om_print_fun_t)(const om_print_t *print, om_obj_t o, om_print_kind_t kind);
typedef om_obj_t (*om_call_fun_t)(om_obj_t fun, size_t n_args, size_t n_kw, const om_obj_t *args);
typedef om_obj_t (*om_unary_op_fun_t)(om_unary_op_t op, om_obj_t o);
typedef om_obj_t (*om_binary_op_fun_t)(om_binary_op_t op, om_obj_t lhs, om_obj_t rhs);
typedef void (*om_attr_fun_t)(om_obj_t self, qstr attr, om_obj_t *dest);
typedef om_obj_t (*om_subscr_fun_t)(om_obj_t self, om_obj_t index, om_obj_t value);
typedef om_obj_t (*om_getiter_fun_t)(om_obj_t self, om_obj_iter_buf_t *iter_buf);
typedef om_obj_t (*om_iternext_fun_t)(om_obj_t self);
typedef int (*om_buffer_fun_t)(om_obj_t obj, om_buffer_info_t *bufinfo, unsigned flags);

struct om_getiter_iternext_custom_t {
    om_getiter_fun_t getiter;
    om_iternext_fun_t iternext;
};

// The slots of a type record, in the order of the index bytes.
enum om_type_slot_kind_t : uint8_t {
    OM_SLOT_MAKE_NEW,
    OM_SLOT_PRINT,
    OM_SLOT_CALL,
    OM_SLOT_UNARY_OP,
    OM_SLOT_BINARY_OP,
    OM_SLOT_ATTR,
    OM_SLOT_SUBSCR,
    OM_SLOT_ITER,
    OM_SLOT_BUFFER,
    OM_SLOT_PROTOCOL,
    OM_SLOT_PARENT,
    OM_SLOT_LOCALS_DICT,
    OM_SLOT_NUM,
};

union om_type_slot_t {
    om_make_new_fun_t make_new;
    om_print_fun_t print;
    om_call_fun_t call;
    om_unary_op_fun_t unary_op;
    om_binary_op_fun_t binary_op;
    om_attr_fun_t attr;
    om_subscr_fun_t subscr;
    om_getiter_fun_t getiter;
    om_iternext_fun_t iternext;
    const om_getiter_iternext_custom_t *iter_pair;
    om_buffer_fun_t buffer;
    const void *protocol;
    const void *parent;       // a type, or a tuple of types
    const void *locals_dict;  // an om_obj_dict_t
};
static_assert(sizeof(om_type_slot_t) == sizeof(void *));

// Type flags.
constexpr uint16_t OM_TYPE_FLAG_HAS_SUBCLASS = 0x0001;
constexpr uint16_t OM_TYPE_FLAG_HAS_ACCESSORS = 0x0002;
constexpr uint16_t OM_TYPE_FLAG_EQ_IRREFLEXIVE = 0x0004;
constexpr uint16_t OM_TYPE_FLAG_EQ_ANY_TYPE = 0x0008;
constexpr uint16_t OM_TYPE_FLAG_EQ_NE_FIRST = 0x0010;
constexpr uint16_t OM_TYPE_FLAG_METHOD_BINDS = 0x0020;
constexpr uint16_t OM_TYPE_FLAG_NATIVE_FUN = 0x0040;
constexpr uint16_t OM_TYPE_FLAG_ITER_MASK = 0x0180;
constexpr uint16_t OM_TYPE_FLAG_USER_CLASS = 0x0200;
constexpr uint16_t OM_TYPE_FLAG_STACK_SLICE = 0x0400;
constexpr uint16_t OM_TYPE_FLAG_JSON = 0x0800;
// Iteration kinds: what the iter slot holds.
constexpr uint16_t OM_TYPE_ITER_GETITER = 0x0000;
constexpr uint16_t OM_TYPE_ITER_NEXT = 0x0080;
constexpr uint16_t OM_TYPE_ITER_PAIR = 0x0100;
constexpr uint16_t OM_TYPE_ITER_STREAM = 0x0180;

struct om_obj_type_t {
    om_obj_base_t base;  // always the type `type`
    uint16_t flags;
    uint16_t name;                     // qstr; 0 for nameless internal types
    uint8_t slot_index[OM_SLOT_NUM];   // 1-based position in the slot table, 0 = absent
    om_type_slot_t slots[];            // the present slots, packed
};
static_assert(sizeof(om_obj_type_t) == 20);
typedef om_obj_type_t om_obj_empty_type_t;

inline bool om_type_has_slot(const om_obj_type_t *t, om_type_slot_kind_t k) {
    return t->slot_index[k] != 0;
}
inline const om_type_slot_t *om_type_slot(const om_obj_type_t *t, om_type_slot_kind_t k) {
    uint8_t i = t->slot_index[k];
    return i ? &t->slots[i - 1] : nullptr;
}
inline om_make_new_fun_t om_type_make_new(const om_obj_type_t *t) {
    auto s = om_type_slot(t, OM_SLOT_MAKE_NEW); return s ? s->make_new : nullptr;
}
inline om_print_fun_t om_type_print(const om_obj_type_t *t) {
    auto s = om_type_slot(t, OM_SLOT_PRINT); return s ? s->print : nullptr;
}
inline om_call_fun_t om_type_call(const om_obj_type_t *t) {
    auto s = om_type_slot(t, OM_SLOT_CALL); return s ? s->call : nullptr;
}
inline om_unary_op_fun_t om_type_unary_op(const om_obj_type_t *t) {
    auto s = om_type_slot(t, OM_SLOT_UNARY_OP); return s ? s->unary_op : nullptr;
}
inline om_binary_op_fun_t om_type_binary_op(const om_obj_type_t *t) {
    auto s = om_type_slot(t, OM_SLOT_BINARY_OP); return s ? s->binary_op : nullptr;
}
inline om_attr_fun_t om_type_attr(const om_obj_type_t *t) {
    auto s = om_type_slot(t, OM_SLOT_ATTR); return s ? s->attr : nullptr;
}
inline om_subscr_fun_t om_type_subscr(const om_obj_type_t *t) {
    auto s = om_type_slot(t, OM_SLOT_SUBSCR); return s ? s->subscr : nullptr;
}
inline const om_type_slot_t *om_type_iter(const om_obj_type_t *t) { return om_type_slot(t, OM_SLOT_ITER); }
inline om_buffer_fun_t om_type_buffer(const om_obj_type_t *t) {
    auto s = om_type_slot(t, OM_SLOT_BUFFER); return s ? s->buffer : nullptr;
}
inline const void *om_type_protocol(const om_obj_type_t *t) {
    auto s = om_type_slot(t, OM_SLOT_PROTOCOL); return s ? s->protocol : nullptr;
}
inline const void *om_type_parent(const om_obj_type_t *t) {
    auto s = om_type_slot(t, OM_SLOT_PARENT); return s ? s->parent : nullptr;
}
inline om_obj_dict_t *om_type_locals_dict(const om_obj_type_t *t) {
    auto s = om_type_slot(t, OM_SLOT_LOCALS_DICT);
    return s ? static_cast<om_obj_dict_t *>(const_cast<void *>(s->locals_dict)) : nullptr;
}
inline uint16_t om_type_iter_kind(const om_obj_type_t *t) { return t->flags & OM_TYPE_FLAG_ITER_MASK; }

// ---- Static type definitions ------------------------------------------------
// A static type is a header followed by exactly its slots, built at compile
// time. om_type_def(name, flags, slots...) lays the slots out in the order
// given; OM_DEFINE_TYPE gives the record the symbol that the header declares
// as a plain om_obj_type_t, so every user sees one type.

struct om_slot_init_t {
    om_type_slot_kind_t kind;
    om_type_slot_t value;
};
constexpr om_slot_init_t om_slot_make_new(om_make_new_fun_t f) { return {OM_SLOT_MAKE_NEW, {.make_new = f}}; }
constexpr om_slot_init_t om_slot_print(om_print_fun_t f) { return {OM_SLOT_PRINT, {.print = f}}; }
constexpr om_slot_init_t om_slot_call(om_call_fun_t f) { return {OM_SLOT_CALL, {.call = f}}; }
constexpr om_slot_init_t om_slot_unary_op(om_unary_op_fun_t f) { return {OM_SLOT_UNARY_OP, {.unary_op = f}}; }
constexpr om_slot_init_t om_slot_binary_op(om_binary_op_fun_t f) { return {OM_SLOT_BINARY_OP, {.binary_op = f}}; }
constexpr om_slot_init_t om_slot_attr(om_attr_fun_t f) { return {OM_SLOT_ATTR, {.attr = f}}; }
constexpr om_slot_init_t om_slot_subscr(om_subscr_fun_t f) { return {OM_SLOT_SUBSCR, {.subscr = f}}; }
// The iter slot's meaning follows the iteration kind in the flags.
constexpr om_slot_init_t om_slot_getiter(om_getiter_fun_t f) { return {OM_SLOT_ITER, {.getiter = f}}; }
constexpr om_slot_init_t om_slot_iternext(om_iternext_fun_t f) { return {OM_SLOT_ITER, {.iternext = f}}; }
constexpr om_slot_init_t om_slot_iter_pair(const om_getiter_iternext_custom_t *p) {
    return {OM_SLOT_ITER, {.iter_pair = p}};
}
constexpr om_slot_init_t om_slot_buffer(om_buffer_fun_t f) { return {OM_SLOT_BUFFER, {.buffer = f}}; }
constexpr om_slot_init_t om_slot_protocol(const void *p) { return {OM_SLOT_PROTOCOL, {.protocol = p}}; }
constexpr om_slot_init_t om_slot_parent(const void *p) { return {OM_SLOT_PARENT, {.parent = p}}; }
constexpr om_slot_init_t om_slot_locals_dict(const void *d) { return {OM_SLOT_LOCALS_DICT, {.locals_dict = d}}; }

// The layout of om_obj_type_t with a fixed slot count, for static types.
template <size_t N> struct om_obj_type_def_t {
    om_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index[OM_SLOT_NUM];
    om_type_slot_t slots[N == 0 ? 1 : N];
};
static_assert(offsetof(om_obj_type_def_t<1>, slots) == offsetof(om_obj_type_t, slots));

extern const om_obj_type_t om_type_type;

template <typename... Slots>
constexpr om_obj_type_def_t<sizeof...(Slots)> om_type_def(qstr name, uint16_t flags, Slots... slots) {
    om_obj_type_def_t<sizeof...(Slots)> t{};
    t.base.type = &om_type_type;
    t.flags = flags;
    t.name = static_cast<uint16_t>(name);
    if constexpr (sizeof...(Slots) > 0) {
        const om_slot_init_t list[] = {slots...};
        for (size_t i = 0; i < sizeof...(Slots); ++i) {
            t.slot_index[list[i].kind] = static_cast<uint8_t>(i + 1);
            t.slots[i] = list[i].value;
        }
    }
    return t;
}

// Defines the type record `sym`, declared elsewhere as `extern const om_obj_type_t sym;`.
#define OM_DEFINE_TYPE(sym, ...)                                                            \
    extern constinit const decltype(om_type_def(__VA_ARGS__)) sym##_def __asm__(#sym);   \
    constinit const decltype(om_type_def(__VA_ARGS__)) sym##_def = om_type_def(__VA_ARGS__)

// The same for a definition computed by a constexpr function.
#define OM_DEFINE_TYPE_FROM(sym, def)                                                 \
    extern constinit const decltype(def) sym##_def __asm__(#sym);                     \
    constinit const decltype(def) sym##_def = def

// ---- Small shared records ---------------------------------------------------

struct om_obj_singleton_t {
    om_obj_base_t base;
    qstr name;
};

struct om_obj_cell_t {
    om_obj_base_t base;
    om_obj_t obj;
};

struct om_obj_polymorph_iter_t {
    om_obj_base_t base;
    om_iternext_fun_t iternext;
};

struct om_obj_polymorph_iter_with_finaliser_t {
    om_obj_base_t base;
    om_iternext_fun_t iternext;
    om_obj_t (*finaliser)(om_obj_t self);
};

struct om_obj_generic_subscript_it_t {
    om_obj_base_t base;
    om_iternext_fun_t iternext;
    om_obj_t obj;
    size_t cur;
};

struct om_obj_getitem_iter_t {
    om_obj_base_t base;
    om_obj_t args[3];
};

// Protocol records start with the 16-bit qstr that names the protocol.
struct om_protocol_base_t {
    uint16_t name;
};

// ---- Native functions -------------------------------------------------------

typedef om_obj_t (*om_fun_0_t)();
typedef om_obj_t (*om_fun_1_t)(om_obj_t);
typedef om_obj_t (*om_fun_2_t)(om_obj_t, om_obj_t);
typedef om_obj_t (*om_fun_3_t)(om_obj_t, om_obj_t, om_obj_t);
typedef om_obj_t (*om_fun_var_t)(size_t n_args, const om_obj_t *args);
struct om_map_t;
typedef om_obj_t (*om_fun_kw_t)(size_t n_args, const om_obj_t *args, om_map_t *kw_args);

struct om_obj_fun_builtin_fixed_t {
    om_obj_base_t base;
    union {
        om_fun_0_t _0;
        om_fun_1_t _1;
        om_fun_2_t _2;
        om_fun_3_t _3;
    } fun;
};

struct om_obj_fun_builtin_var_t {
    om_obj_base_t base;
    uint32_t sig;  // min positional << 17 | max positional << 1 | takes keywords
    union {
        om_fun_var_t var;
        om_fun_kw_t kw;
    } fun;
};

constexpr size_t OM_OBJ_FUN_ARGS_MAX = 0xffff;
constexpr uint32_t om_fun_sig(size_t n_min, size_t n_max, bool takes_kw) {
    return static_cast<uint32_t>(n_min << 17 | n_max << 1 | (takes_kw ? 1 : 0));
}

extern const om_obj_type_t om_type_fun_builtin_0;
extern const om_obj_type_t om_type_fun_builtin_1;
extern const om_obj_type_t om_type_fun_builtin_2;
extern const om_obj_type_t om_type_fun_builtin_3;
extern const om_obj_type_t om_type_fun_builtin_var;

constexpr om_obj_fun_builtin_fixed_t om_fun_0(om_fun_0_t f) { return {{&om_type_fun_builtin_0}, {._0 = f}}; }
constexpr om_obj_fun_builtin_fixed_t om_fun_1(om_fun_1_t f) { return {{&om_type_fun_builtin_1}, {._1 = f}}; }
constexpr om_obj_fun_builtin_fixed_t om_fun_2(om_fun_2_t f) { return {{&om_type_fun_builtin_2}, {._2 = f}}; }
constexpr om_obj_fun_builtin_fixed_t om_fun_3(om_fun_3_t f) { return {{&om_type_fun_builtin_3}, {._3 = f}}; }
constexpr om_obj_fun_builtin_var_t om_fun_var(size_t n_min, size_t n_max, om_fun_var_t f) {
    return {{&om_type_fun_builtin_var}, om_fun_sig(n_min, n_max, false), {.var = f}};
}
constexpr om_obj_fun_builtin_var_t om_fun_kw(size_t n_min, om_fun_kw_t f) {
    return {{&om_type_fun_builtin_var}, om_fun_sig(n_min, OM_OBJ_FUN_ARGS_MAX, true), {.kw = f}};
}

// ---- Built-in types ---------------------------------------------------------
// Types that later parts of the system define are declared here so that every
// file names them the same way.

extern const om_obj_type_t om_type_object;
extern const om_obj_type_t om_type_NoneType;
extern const om_obj_type_t om_type_bool;
extern const om_obj_type_t om_type_int;
extern const om_obj_type_t om_type_str;
extern const om_obj_type_t om_type_bytes;
extern const om_obj_type_t om_type_bytearray;
extern const om_obj_type_t om_type_memoryview;
extern const om_obj_type_t om_type_float;
extern const om_obj_type_t om_type_complex;
extern const om_obj_type_t om_type_tuple;
extern const om_obj_type_t om_type_list;
extern const om_obj_type_t om_type_dict;
extern const om_obj_type_t om_type_ordereddict;
extern const om_obj_type_t om_type_set;
extern const om_obj_type_t om_type_frozenset;
extern const om_obj_type_t om_type_range;
extern const om_obj_type_t om_type_slice;
extern const om_obj_type_t om_type_module;
extern const om_obj_type_t om_type_singleton;
extern const om_obj_type_t om_type_cell;
extern const om_obj_type_t om_type_polymorph_iter;
extern const om_obj_type_t om_type_polymorph_iter_with_finaliser;
extern const om_obj_type_t om_type_getitem_iter;
extern const om_obj_type_t om_type_bound_meth;
extern const om_obj_type_t om_type_checked_fun;
extern const om_obj_type_t om_type_property;
extern const om_obj_type_t om_type_staticmethod;
extern const om_obj_type_t om_type_classmethod;

extern const om_obj_singleton_t om_const_ellipsis_obj;
extern const om_obj_singleton_t om_const_notimplemented_obj;
#define OM_CONST_ELLIPSIS (om_obj_from_ptr(&om_const_ellipsis_obj))
#define OM_CONST_NOTIMPLEMENTED (om_obj_from_ptr(&om_const_notimplemented_obj))

// ---- Generic operations -------------------------------------------------------

const om_obj_type_t *om_obj_get_type_slow(om_const_obj_t o);
inline const om_obj_type_t *om_obj_get_type(om_const_obj_t o) {
    if (om_obj_is_obj(o)) {
        return om_obj_to_ptr<om_obj_base_t>(o)->type;
    }
    return om_obj_get_type_slow(o);
}
const char *om_obj_get_type_str(om_const_obj_t o);
qstr om_obj_get_type_qstr(om_const_obj_t o);
inline bool om_obj_is_type(om_const_obj_t o, const om_obj_type_t *t) {
    return om_obj_is_obj(o) && om_obj_to_ptr<om_obj_base_t>(o)->type == t;
}
inline bool om_obj_is_str(om_const_obj_t o) { return om_obj_is_qstr(o) || om_obj_is_type(o, &om_type_str); }

om_obj_t om_obj_malloc_helper(size_t num_bytes, const om_obj_type_t *type);
om_obj_t om_obj_malloc_with_finaliser_helper(size_t num_bytes, const om_obj_type_t *type);
template <typename T> inline T *om_obj_malloc(const om_obj_type_t *type) {
    return static_cast<T *>(om_obj_malloc_helper(sizeof(T), type));
}
template <typename T> inline T *om_obj_malloc_var(size_t extra_bytes, const om_obj_type_t *type) {
    return static_cast<T *>(om_obj_malloc_helper(sizeof(T) + extra_bytes, type));
}
template <typename T> inline T *om_obj_malloc_with_finaliser(const om_obj_type_t *type) {
    return static_cast<T *>(om_obj_malloc_with_finaliser_helper(sizeof(T), type));
}

void om_obj_print_helper(const om_print_t *print, om_obj_t o, om_print_kind_t kind);
void om_obj_print(om_obj_t o, om_print_kind_t kind);

bool om_obj_is_callable(om_obj_t o);
bool om_obj_is_true(om_obj_t o);
om_obj_t om_obj_len_maybe(om_obj_t o);
om_obj_t om_obj_len(om_obj_t o);
om_obj_t om_obj_equal_not_equal(om_binary_op_t op, om_obj_t o1, om_obj_t o2);
bool om_obj_equal(om_obj_t o1, om_obj_t o2);
om_obj_t om_obj_hash(om_obj_t o);

bool om_obj_get_int_maybe(om_const_obj_t o, om_int_t *value);
om_int_t om_obj_get_int(om_const_obj_t o);
om_int_t om_obj_get_int_truncated(om_const_obj_t o);
bool om_obj_get_float_maybe(om_obj_t o, om_float_t *value);
om_float_t om_obj_get_float(om_obj_t o);
bool om_obj_get_complex_maybe(om_obj_t o, om_float_t *real, om_float_t *imag);
void om_obj_get_complex(om_obj_t o, om_float_t *real, om_float_t *imag);
void om_obj_get_array(om_obj_t o, size_t *len, om_obj_t **items);
void om_obj_get_array_fixed_n(om_obj_t o, size_t n, om_obj_t **items);
size_t om_get_index(const om_obj_type_t *type, size_t len, om_obj_t index, bool is_slice);
om_obj_t om_obj_id(om_obj_t o);
om_obj_t om_identity(om_obj_t o);

om_obj_t om_obj_subscr(om_obj_t o, om_obj_t index, om_obj_t value);
bool om_get_buffer(om_obj_t o, om_buffer_info_t *bufinfo, unsigned flags);
void om_get_buffer_raise(om_obj_t o, om_buffer_info_t *bufinfo, unsigned flags);
const void *om_proto_get(uint16_t name, om_obj_t o);
const void *om_proto_get_or_throw(uint16_t name, om_obj_t o);

om_obj_t om_obj_generic_subscript_getiter(om_obj_t o, om_obj_iter_buf_t *iter_buf);
om_obj_t om_obj_new_getitem_iter(om_obj_t *method, om_obj_iter_buf_t *iter_buf);
om_obj_t om_obj_new_cell(om_obj_t obj);

// Contracts of the runtime's entry points (see py/runtime.h).
om_obj_t om_unary_op(om_unary_op_t op, om_obj_t o);
om_obj_t om_binary_op(om_binary_op_t op, om_obj_t lhs, om_obj_t rhs);
om_obj_t om_getiter(om_obj_t o, om_obj_iter_buf_t *iter_buf);
om_obj_t om_iternext(om_obj_t it);
om_obj_t om_iternext_allow_raise(om_obj_t it);
