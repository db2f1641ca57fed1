// py/persistentcode.cpp: the compiled-module loader. It reads a file byte by
// byte through a reader, interns its strings, rebuilds its constants and its
// raw-code tree, and hands the tree to the verifier before anyone can run it.
//
// Invariants: nothing is read past the end of input (the end inside a number,
// a text or a block is an incompatible file); no count from the file sizes an
// allocation beyond what the input can hold: from memory the length is known,
// from a file texts, blocks, tuples and child tables grow as their bytes
// arrive and the two module tables are capped, so a damaged file cannot make
// a large block; every block made so far is reachable from the context,
// cm->rc or a local, so a collection during loading frees nothing in use.
// Nesting (tuples in tuples, functions in functions) is followed with explicit
// stacks on the heap, never by recursion, so no file can exhaust the native
// stack.
#include "py/persistentcode.h"

#include <cstring>

#include "py/bc.h"
#include "py/bcverify.h"
#include "py/misc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"

namespace {

// Strings this short become qstrs, as the parser makes short constants.
constexpr size_t STRING_INTERN_MAX = 10;
// Longest interned string: the qstr pools keep lengths in one byte.
constexpr size_t QSTR_LEN_MAX = 255;
// Input of unknown length is read into blocks that grow by doubling from this.
constexpr size_t READ_CHUNK = 256;
// A number in the file has at most this many 7-bit groups (32 bits).
constexpr unsigned UINT_MAX_GROUPS = 5;

struct load_t {
    om_reader_t *reader;
    size_t pos;    // bytes read so far
    size_t limit;  // total input bytes, or SIZE_MAX when the reader does not know
};

OM_NORETURN void incompatible() { om_raise_ValueError(OM_ERROR_TEXT("incompatible .omb file")); }

uint8_t read_byte(load_t *ld) {
    unichar c = ld->reader->readbyte(ld->reader->data);
    if (c == OM_READER_EOF) {
        incompatible();
    }
    ld->pos++;
    return static_cast<uint8_t>(c);
}

// A variable-length number of at most 32 bits.
size_t read_uint(load_t *ld) {
    uint32_t v = 0;
    for (unsigned i = 0; i < UINT_MAX_GROUPS; i++) {
        uint8_t b = read_byte(ld);
        if (v >> 25) {
            incompatible();  // the next group would not fit
        }
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) {
            return v;
        }
    }
    incompatible();
}

// A count of items that each take at least one byte of the input.
size_t read_count(load_t *ld, size_t cap) {
    size_t n = read_uint(ld);
    if (n > cap || (ld->limit != SIZE_MAX && n > ld->limit - ld->pos)) {
        incompatible();
    }
    return n;
}

// `len` bytes into a new unscanned block of len + extra bytes (zeroed, so
// the extra bytes hold NULs). When the input length is unknown the block
// grows as bytes arrive, so a damaged length fails at the end of input
// before it can ask for much memory.
uint8_t *read_block(load_t *ld, size_t len, size_t extra) {
    if (ld->limit != SIZE_MAX && len > ld->limit - ld->pos) {
        incompatible();
    }
    size_t total = m_size_add(len, extra);
    size_t alloc = ld->limit != SIZE_MAX || total < READ_CHUNK ? total : READ_CHUNK;
    uint8_t *buf = static_cast<uint8_t *>(m_malloc_without_collect(alloc == 0 ? 1 : alloc));
    for (size_t i = 0; i < len; i++) {
        if (i == alloc) {
            size_t grown = alloc > total / 2 ? total : alloc * 2;
            buf = static_cast<uint8_t *>(m_realloc(buf, grown));
            alloc = grown;
        }
        buf[i] = read_byte(ld);
    }
    if (alloc < total) {
        buf = static_cast<uint8_t *>(m_realloc(buf, total));
    }
    return buf;
}

// ---- Strings --------------------------------------------------------------------

// One string-table entry: a static qstr by number, or interned text.
qstr read_qstr(load_t *ld) {
    size_t v = read_uint(ld);
    size_t n = v >> 1;
    if (v & 1) {
        // Only the static pool's numbering is frozen; 0 names no string.
        if (n == 0 || n >= OM_QSTRnumber_of_static) {
            incompatible();
        }
        return static_cast<qstr>(n);
    }
    if (n > QSTR_LEN_MAX) {
        incompatible();
    }
    uint8_t text[QSTR_LEN_MAX];
    for (size_t i = 0; i < n; i++) {
        text[i] = read_byte(ld);
    }
    read_byte(ld);  // the terminating byte
    if (!utf8_check(text, n)) {
        incompatible();
    }
    return qstr_from_strn(reinterpret_cast<const char *>(text), n);
}

// ---- Objects --------------------------------------------------------------------

// A str made as the parser makes a string constant: short ones and ones
// already interned are qstrs.
om_obj_t make_str(const uint8_t *data, size_t len) {
    if (!utf8_check(data, len)) {
        incompatible();
    }
    const char *text = reinterpret_cast<const char *>(data);
    if (len <= STRING_INTERN_MAX) {
        return om_obj_new_qstr(qstr_from_strn(text, len));
    }
    return om_obj_new_str_of_type(&om_type_str, data, len);
}

// A number from its text: ints in base 10, floats and imaginary numbers as
// decimal literals. The parsers raise ValueError for malformed text.
om_obj_t make_number(uint8_t kind, const uint8_t *data, size_t len) {
    const char *text = reinterpret_cast<const char *>(data);
    if (kind == OM_PERSISTENT_OBJ_INT) {
        return om_parse_num_integer(text, len, 10, nullptr);
    }
    om_obj_t o = om_parse_num_decimal(text, len, kind == OM_PERSISTENT_OBJ_COMPLEX, false, nullptr);
    // The kind byte says which type the text must give.
    const om_obj_type_t *want = kind == OM_PERSISTENT_OBJ_COMPLEX ? &om_type_complex : &om_type_float;
    if (om_obj_get_type(o) != want) {
        incompatible();
    }
    return o;
}

// A text-carrying object: str, bytes or a number.
om_obj_t read_text_object(load_t *ld, uint8_t kind) {
    size_t len = read_uint(ld);
    bool terminated = kind == OM_PERSISTENT_OBJ_STR || kind == OM_PERSISTENT_OBJ_BYTES;
    if (kind == OM_PERSISTENT_OBJ_BYTES && len == 0) {
        read_byte(ld);
        return om_obj_from_ptr(&om_const_empty_bytes_obj);
    }
    uint8_t *buf = read_block(ld, len, 1);
    if (terminated) {
        read_byte(ld);
    }
    om_obj_t o;
    if (kind == OM_PERSISTENT_OBJ_STR) {
        o = make_str(buf, len);
    } else if (kind == OM_PERSISTENT_OBJ_BYTES) {
        o = om_obj_new_bytes(buf, len);
    } else {
        o = make_number(kind, buf, len);
    }
    m_free(buf);
    return o;
}

// A tuple being read: its items collect in a scanned buffer that grows as
// they arrive, so a damaged count fails at the end of input before it can
// ask for much memory; the tuple is made when the last item is in.
struct tuple_fill_t {
    size_t n;      // items the entry announced
    size_t len;    // items read
    size_t alloc;  // room in items
    om_obj_t *items;
};

// One object entry, with any tuples nested in it.
om_obj_t read_object(load_t *ld) {
    size_t depth = 0;
    size_t alloc = 0;
    tuple_fill_t *stack = nullptr;
    for (;;) {
        uint8_t kind = read_byte(ld);
        om_obj_t o;
        switch (kind) {
            case OM_PERSISTENT_OBJ_NONE: o = OM_NONE; break;
            case OM_PERSISTENT_OBJ_FALSE: o = OM_FALSE; break;
            case OM_PERSISTENT_OBJ_TRUE: o = OM_TRUE; break;
            case OM_PERSISTENT_OBJ_ELLIPSIS: o = OM_CONST_ELLIPSIS; break;
            case OM_PERSISTENT_OBJ_STR:
            case OM_PERSISTENT_OBJ_BYTES:
            case OM_PERSISTENT_OBJ_INT:
            case OM_PERSISTENT_OBJ_FLOAT:
            case OM_PERSISTENT_OBJ_COMPLEX:
                o = read_text_object(ld, kind);
                break;
            case OM_PERSISTENT_OBJ_TUPLE: {
                size_t n = read_count(ld, SIZE_MAX / sizeof(om_obj_t));
                if (n == 0) {
                    o = OM_CONST_EMPTY_TUPLE;
                    break;
                }
                if (depth == alloc) {
                    alloc = alloc == 0 ? 4 : alloc * 2;
                    stack = m_renew(stack, alloc);
                }
                size_t room = n < 8 ? n : 8;
                stack[depth++] = {n, 0, room, m_new<om_obj_t>(room)};
                continue;
            }
            default:
                incompatible();  // the function-table kind and unknown kinds
        }
        // o is complete: it goes into the tuple being read, which may
        // complete in turn.
        while (depth > 0) {
            tuple_fill_t &top = stack[depth - 1];
            if (top.len == top.alloc) {
                top.alloc = top.alloc > top.n / 2 ? top.n : top.alloc * 2;
                top.items = m_renew(top.items, top.alloc);
            }
            top.items[top.len++] = o;
            if (top.len < top.n) {
                break;
            }
            o = om_obj_new_tuple(top.n, top.items);
            m_free(top.items);
            depth--;
        }
        if (depth == 0) {
            m_free(stack);
            return o;
        }
    }
}

// ---- Raw code --------------------------------------------------------------------

// The scope flags the raw-code record needs (generator, async), from the F
// bits of the signature: bit 6 of each byte after the first. A signature
// that runs off the block gives whatever it has; the verifier refuses it.
uint16_t signature_scope_flags(const uint8_t *code, size_t len) {
    uint16_t flags = 0;
    for (size_t i = 0; i < len && (code[i] & 0x80) && i + 1 < len && i < 16; i++) {
        flags |= static_cast<uint16_t>(((code[i + 1] >> 6) & 1) << i);
    }
    return flags;
}

// One raw-code entry without its children: the record, and through
// *n_children how many children follow it in the file.
om_raw_code_t *read_raw_code_entry(load_t *ld, size_t *n_children) {
    size_t k = read_uint(ld);
    if ((k & OM_PERSISTENT_CODE_KIND_MASK) != 0) {
        incompatible();  // native code kinds
    }
    size_t len = k >> OM_PERSISTENT_CODE_LEN_SHIFT;
    uint8_t *code = read_block(ld, len, 0);
    *n_children = 0;
    if (k & OM_PERSISTENT_CODE_HAS_CHILDREN) {
        *n_children = read_count(ld, SIZE_MAX / sizeof(om_raw_code_t *));
    }
    om_raw_code_t *rc = om_emit_glue_new_raw_code();
    om_emit_glue_assign_bytecode(rc, code, len, nullptr, 0, signature_scope_flags(code, len));
    return rc;
}

// A function whose children are being read; the table grows as they arrive
// and is attached when the last one is in.
struct code_fill_t {
    om_raw_code_t *rc;
    size_t n;
    size_t len;
    size_t alloc;
    om_raw_code_t **children;
};

void push_code_fill(code_fill_t **stack, size_t *depth, size_t *alloc, om_raw_code_t *rc, size_t n) {
    if (*depth == *alloc) {
        *alloc = *alloc == 0 ? 8 : *alloc * 2;
        *stack = m_renew(*stack, *alloc);
    }
    size_t room = n < 8 ? n : 8;
    (*stack)[(*depth)++] = {rc, n, 0, room, m_new<om_raw_code_t *>(room)};
}

// The raw-code tree, depth-first, children in child-index order. The root
// is in cm->rc from the start and every finished child in its parent's
// table; the tables in progress are reachable from the frame stack.
void read_raw_code_tree(load_t *ld, om_compiled_module_t *cm) {
    size_t n;
    cm->rc = read_raw_code_entry(ld, &n);
    size_t depth = 0;
    size_t alloc = 0;
    code_fill_t *stack = nullptr;
    if (n > 0) {
        push_code_fill(&stack, &depth, &alloc, cm->rc, n);
    }
    while (depth > 0) {
        om_raw_code_t *child = read_raw_code_entry(ld, &n);
        code_fill_t &top = stack[depth - 1];
        if (top.len == top.alloc) {
            top.alloc = top.alloc > top.n / 2 ? top.n : top.alloc * 2;
            top.children = m_renew(top.children, top.alloc);
        }
        top.children[top.len++] = child;
        if (n > 0) {
            push_code_fill(&stack, &depth, &alloc, child, n);
            continue;
        }
        while (depth > 0 && stack[depth - 1].len == stack[depth - 1].n) {
            code_fill_t &done = stack[--depth];
            done.rc->children = done.children;
            done.rc->n_children = done.n;
        }
    }
    m_free(stack);
}

// ---- The file -----------------------------------------------------------------------

void check_header(load_t *ld) {
    uint8_t magic = read_byte(ld);
    uint8_t version = read_byte(ld);
    uint8_t features = read_byte(ld);
    uint8_t small_int_bits = read_byte(ld);
    if (magic == OM_PERSISTENT_MAGIC_OMBREL) {
        om_raise_ValueError(OM_ERROR_TEXT("Ombrel .omb file; use Tavelo omb-cross"));
    }
    if (magic != OM_PERSISTENT_MAGIC || version != OM_PERSISTENT_VERSION) {
        incompatible();
    }
    unsigned sub_version = features & 3;
    // Bits 2 to 5 and 7 name a native architecture; bit 6 alone is no
    // architecture this format knows.
    if (features & 0xbc) {
        if (sub_version == OM_PERSISTENT_SUB_VERSION && small_int_bits <= OM_PERSISTENT_SMALL_INT_BITS) {
            om_raise_ValueError(OM_ERROR_TEXT("native code in .omb unsupported"));
        }
        incompatible();
    }
    if (small_int_bits > OM_PERSISTENT_SMALL_INT_BITS || (features & 0x40)) {
        incompatible();
    }
}

void read_tables(load_t *ld, om_compiled_module_t *cm) {
    size_t n_qstr = read_count(ld, OM_PERSISTENT_TABLE_MAX);
    size_t n_obj = read_count(ld, OM_PERSISTENT_TABLE_MAX);
    if (ld->limit != SIZE_MAX && n_qstr + n_obj > ld->limit - ld->pos) {
        incompatible();
    }
    // qstr_table[0] names the source file, so the table is never empty.
    if (n_qstr == 0) {
        incompatible();
    }
    size_t qstr_bytes = (n_qstr * sizeof(qstr_short_t) + sizeof(om_obj_t) - 1) & ~(sizeof(om_obj_t) - 1);
    uint8_t *block = static_cast<uint8_t *>(m_malloc(qstr_bytes + n_obj * sizeof(om_obj_t)));
    om_module_constants_t *consts = &cm->context->constants;
    consts->qstr_table = reinterpret_cast<qstr_short_t *>(block);
    consts->obj_table = reinterpret_cast<om_obj_t *>(block + qstr_bytes);
    cm->n_qstr = n_qstr;
    cm->n_obj = n_obj;
    for (size_t i = 0; i < n_qstr; i++) {
        qstr q = read_qstr(ld);
        // A qstr_table entry holds 16 bits.
        if (q > 0xffff) {
            om_raise_msg(&om_type_MemoryError, nullptr);
        }
        consts->qstr_table[i] = static_cast<qstr_short_t>(q);
    }
    for (size_t i = 0; i < n_obj; i++) {
        consts->obj_table[i] = read_object(ld);
    }
}

void load(load_t *ld, om_compiled_module_t *cm) {
    check_header(ld);
    read_tables(ld, cm);
    read_raw_code_tree(ld, cm);
    om_bc_verify_module(cm->rc, &cm->context->constants, cm->n_qstr, cm->n_obj);
}

struct reader_guard_t {
    nlr_jump_callback_node_t node;
    om_reader_t *reader;
};

void close_guarded_reader(void *ctx) {
    om_reader_t *reader = static_cast<reader_guard_t *>(ctx)->reader;
    reader->close(reader->data);
}

void load_and_close(om_reader_t *reader, size_t limit, om_compiled_module_t *cm) {
    reader_guard_t guard;
    guard.reader = reader;
    nlr_push_jump_callback(&guard.node, close_guarded_reader);
    cm->rc = nullptr;
    cm->n_qstr = 0;
    cm->n_obj = 0;
    load_t ld = {reader, 0, limit};
    load(&ld, cm);
    nlr_pop_jump_callback(true);  // closes the reader
}

// Loading leaves on the native stack, below the caller, the addresses of
// blocks it freed (its own and the verifier's work space, which may come
// back as heap area). A conservative collection would take them for
// references once the memory is reused, so the stack loading used is
// cleared, in chunks and never past the stack limit.
constexpr size_t SCRUB_CHUNK = 512;
constexpr size_t SCRUB_CHUNKS = 8;
constexpr size_t SCRUB_MARGIN = 1024;

__attribute__((noinline)) void scrub_native_stack(size_t chunks) {
    volatile uint8_t area[SCRUB_CHUNK];
    for (size_t i = 0; i < SCRUB_CHUNK; i++) {
        area[i] = 0;
    }
    if (chunks > 1 && om_stack_usage() + SCRUB_CHUNK + SCRUB_MARGIN < OM_STATE_THREAD(stack_limit)) {
        scrub_native_stack(chunks - 1);
    }
    (void)area[0];  // keeps the call above from becoming a jump
}

// Restores the namespaces a compiled module ran in.
struct saved_namespaces_t {
    nlr_jump_callback_node_t node;
    om_obj_dict_t *globals;
    om_obj_dict_t *locals;
};

void restore_namespaces(void *ctx) {
    auto *saved = static_cast<saved_namespaces_t *>(ctx);
    OM_STATE_THREAD(dict_globals) = saved->globals;
    OM_STATE_THREAD(dict_locals) = saved->locals;
}

// A reader over bytes that stay the caller's.
struct mem_source_t {
    const uint8_t *cur;
    const uint8_t *end;
};

unichar mem_source_readbyte(void *data) {
    auto *src = static_cast<mem_source_t *>(data);
    return src->cur < src->end ? *src->cur++ : OM_READER_EOF;
}

void mem_source_close(void *) {}

}  // namespace

void om_raw_code_load(om_reader_t *reader, om_compiled_module_t *cm) {
    load_and_close(reader, SIZE_MAX, cm);
    scrub_native_stack(SCRUB_CHUNKS);
}

void om_raw_code_load_mem(const uint8_t *buf, size_t len, om_compiled_module_t *cm) {
    // The reader's state stays on the native stack: memory loads make no
    // heap block they would free again.
    mem_source_t src = {buf, buf + len};
    om_reader_t reader = {&src, mem_source_readbyte, mem_source_close};
    load_and_close(&reader, len, cm);
    scrub_native_stack(SCRUB_CHUNKS);
}

void om_raw_code_load_file(qstr filename, om_compiled_module_t *cm) {
    om_reader_t reader;
    om_reader_new_file(&reader, filename);
    om_raw_code_load(&reader, cm);
}

om_obj_t om_persistent_code_module_function(const om_compiled_module_t *cm) {
    return om_make_function_from_proto_fun(cm->rc, cm->context, nullptr);
}

om_obj_t om_persistent_code_function_from_mem(const uint8_t *buf, size_t len) {
    om_compiled_module_t cm;
    cm.context = om_module_context_new(OM_STATE_THREAD(dict_globals));
    om_raw_code_load_mem(buf, len, &cm);
    return om_persistent_code_module_function(&cm);
}

void om_persistent_code_run_file(om_obj_t module, const char *path) {
    om_obj_dict_t *globals = om_obj_to_ptr<om_obj_module_t>(module)->globals;
    om_compiled_module_t cm;
    cm.context = om_module_context_new(globals);
    om_raw_code_load_file(qstr_from_str(path), &cm);
    om_obj_t fun = om_persistent_code_module_function(&cm);
    saved_namespaces_t saved;
    saved.globals = OM_STATE_THREAD(dict_globals);
    saved.locals = OM_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&saved.node, restore_namespaces);
    OM_STATE_THREAD(dict_globals) = globals;
    OM_STATE_THREAD(dict_locals) = globals;
    om_call_function_0(fun);
    nlr_pop_jump_callback(true);  // restores the namespaces
}
