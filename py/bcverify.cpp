// py/bcverify.cpp: the load-time bytecode verifier (see py/bcverify.h for
// what it guarantees).
//
// For each function: the prelude is decoded with bounds; a linear scan
// decodes every instruction and checks its operands against the tables; a
// depth-first walk from the first instruction orders the reachable
// instructions (reverse postorder); then one abstract interpretation pass in
// that order computes, for each instruction, the value stack as a list of
// kinds and the stack of handler blocks.
//
// Stack states are shared, hashed nodes (a kind on top of a parent node), so
// a state is one number and equal stacks are equal numbers. Blocks are nodes
// too, one pair per SETUP instruction (protected, and running once control
// reaches the handler). An instruction's state is the join of what its
// predecessors earlier in the order deliver; an edge that arrives after the
// instruction was processed (a loop's back edge) must bring a state already
// covered, otherwise the function is refused. Joins may differ only near the
// top of the stack. Together with a budget on stack operations this keeps the
// work linear in the code size.
//
// The interpreter decides between "protected" and "running" blocks by
// comparing handler addresses with the current instruction; the analysis
// keeps that status in the block nodes and checks at every instruction that
// the addresses agree, so the verifier's walks of returns and unwinding jumps
// take the same decisions as the interpreter. A return or jump that must run
// a finally block first continues from that block's END_FINALLY, whose stack
// is known only there: such continuations are recorded on the block and
// played when its END_FINALLY is processed (one such END_FINALLY per block).
#include "py/bcverify.h"

#include <cstring>

#include "ports/zephyr/port.h"

#include "py/bc.h"
#include "py/misc.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

OM_NORETURN void reject() { om_raise_ValueError(OM_ERROR_TEXT("incompatible .omb file")); }

inline void require(bool ok) {
    if (!ok) {
        reject();
    }
}

// ---- Limits -------------------------------------------------------------------------

// Six counts of 16 bits fit in 17 signature bytes.
constexpr size_t SIGNATURE_MAX_BYTES = 20;
constexpr size_t SIZES_MAX_BYTES = 8;
constexpr size_t UINT_MAX_BYTES = 5;
// The frame's n_state and exception-stack index are 16-bit fields.
constexpr size_t FRAME_FIELD_MAX = 0xffff;
// Handler nesting: UNWIND_JUMP's count has 7 bits, and the compiler stops there.
constexpr size_t BLOCKS_MAX = OM_BC_UNWIND_DEPTH_MASK;
// Joined states may differ in at most this many slots from the top.
constexpr size_t JOIN_DEPTH_MAX = 32;
// Stack operations allowed per byte of code.
constexpr size_t WORK_PER_BYTE = 16;
constexpr size_t ITER_SLOTS = 4;
constexpr uint32_t NONE32 = 0xffffffffu;

// ---- Kinds of stack slots ---------------------------------------------------------------

// The low byte is the tag; the rest a parameter (a tuple's length, or the
// protected block node a handler value belongs to).
typedef uint32_t kind_t;

enum kind_tag_t : uint8_t {
    K_ANY,  // poppable, never read (a join of unlike things)
    K_NULL,
    K_VALUE_OR_NULL,
    // Values: words that are objects.
    K_VALUE,
    K_NONE,
    K_EXC,  // an exception instance
    K_EXC_OR_NONE,
    K_QSTR,  // an interned string: what keyword names must be
    K_CELL,
    K_LIST,
    K_DICT,
    K_SET,
    K_TUPLE,       // of known length
    K_BASEEXC,     // the global BaseException
    K_TOKEN_COPY,  // a copy of a handler value of block e
    K_TOKEN_TEST,  // whether that copy is an exception
    // The four slots of an iterator buffer, bottom to top.
    K_ITER0,
    K_ITER1,
    K_ITER2,
    K_ITER3,
    // What the interpreter pushes on entering the finally handler of block e:
    // an exception, or an unwind or return marker over its payload (so it
    // may stand for two slots). The _N form may also be None (normal exit).
    K_TOKEN,
    K_TOKEN_N,
    // The two slots of a marker and its payload, once told apart.
    K_PAYLOAD,
    K_MARKER,
};

constexpr kind_t mk(kind_tag_t t, uint32_t param = 0) { return t | param << 8; }
inline kind_tag_t tag(kind_t k) { return static_cast<kind_tag_t>(k & 0xff); }
inline uint32_t param(kind_t k) { return k >> 8; }
constexpr uint32_t PARAM_MAX = 0xffffff;

inline bool is_value(kind_t k) { return tag(k) >= K_VALUE && tag(k) <= K_TOKEN_TEST; }
inline bool is_value_or_null(kind_t k) { return is_value(k) || tag(k) == K_NULL || tag(k) == K_VALUE_OR_NULL; }
inline bool is_token(kind_t k) { return tag(k) == K_TOKEN || tag(k) == K_TOKEN_N; }
inline bool is_poppable(kind_t k) { return tag(k) < K_TOKEN; }
inline bool is_movable(kind_t k) { return is_value_or_null(k) || tag(k) == K_PAYLOAD || tag(k) == K_MARKER; }
// What the interpreter may drop as "the value the finally block was entered
// with" (one abstract slot; a marker's payload is hidden below it).
inline bool is_handler_value(kind_t k) {
    return is_token(k) || tag(k) == K_EXC || tag(k) == K_NONE || tag(k) == K_EXC_OR_NONE;
}
// Slots taken at run time: a token may hide its payload.
inline uint32_t weight(kind_t k) { return is_token(k) ? 2 : 1; }

// The least kind covering both, or false when none is safe.
bool join_kind(kind_t a, kind_t b, kind_t *out) {
    if (a == b) {
        *out = a;
        return true;
    }
    kind_tag_t ta = tag(a), tb = tag(b);
    if (tb == K_TOKEN || tb == K_TOKEN_N) {
        kind_t t = a;
        a = b;
        b = t;
        ta = tag(a);
        tb = tag(b);
    }
    if (ta == K_TOKEN || ta == K_TOKEN_N) {
        // A handler value joins with what it may be; None widens it.
        uint32_t e = param(a);
        if (is_token(b) && param(b) == e) {
            *out = mk(K_TOKEN_N, e);
            return true;
        }
        if (tb == K_EXC) {
            *out = a;
            return true;
        }
        if (tb == K_NONE || tb == K_EXC_OR_NONE) {
            *out = mk(K_TOKEN_N, e);
            return true;
        }
        return false;
    }
    if (ta == K_PAYLOAD || ta == K_MARKER || tb == K_PAYLOAD || tb == K_MARKER) {
        return false;
    }
    if (is_value(a) && is_value(b)) {
        bool exc_or_none_a = ta == K_EXC || ta == K_NONE || ta == K_EXC_OR_NONE;
        bool exc_or_none_b = tb == K_EXC || tb == K_NONE || tb == K_EXC_OR_NONE;
        *out = exc_or_none_a && exc_or_none_b ? mk(K_EXC_OR_NONE) : mk(K_VALUE);
        return true;
    }
    if (is_value_or_null(a) && is_value_or_null(b)) {
        *out = mk(K_VALUE_OR_NULL);
        return true;
    }
    *out = mk(K_ANY);
    return true;
}

// ---- Work space -----------------------------------------------------------------------

// The verifier's tables live on the port heap, not the collected heap: they
// hold no objects, and stale copies of their addresses left on the native
// stack must not keep later objects alive that reuse freed heap blocks. Every
// block is on one list, so a refusal (a non-local return) frees them all.
struct ws_block_t {
    ws_block_t *prev;
    ws_block_t *next;
};

struct workspace_t {
    nlr_jump_callback_node_t node;
    ws_block_t *blocks;
};

void *ws_alloc(workspace_t *ws, size_t n) {
    size_t total = m_size_add(sizeof(ws_block_t), n);
    auto *b = static_cast<ws_block_t *>(port_malloc(total, false));
    if (b == nullptr) {
        m_malloc_fail(total);
    }
    memset(b, 0, total);
    b->next = ws->blocks;
    b->prev = nullptr;
    if (b->next != nullptr) {
        b->next->prev = b;
    }
    ws->blocks = b;
    return b + 1;
}

void ws_free(workspace_t *ws, void *p) {
    if (p == nullptr) {
        return;
    }
    ws_block_t *b = static_cast<ws_block_t *>(p) - 1;
    if (b->prev != nullptr) {
        b->prev->next = b->next;
    } else {
        ws->blocks = b->next;
    }
    if (b->next != nullptr) {
        b->next->prev = b->prev;
    }
    port_free(b);
}

void ws_release(void *ctx) {
    auto *ws = static_cast<workspace_t *>(ctx);
    while (ws->blocks != nullptr) {
        ws_block_t *next = ws->blocks->next;
        port_free(ws->blocks);
        ws->blocks = next;
    }
}

// A growable array of plain records.
template <typename T> struct vec_t {
    T *items = nullptr;
    size_t len = 0;
    size_t alloc = 0;

    size_t push(workspace_t *ws, const T &v) {
        if (len == alloc) {
            size_t grown = alloc == 0 ? 16 : m_size_mul(alloc, 2);
            T *p = static_cast<T *>(ws_alloc(ws, m_size_mul(grown, sizeof(T))));
            if (len > 0) {
                memcpy(p, items, len * sizeof(T));
            }
            ws_free(ws, items);
            items = p;
            alloc = grown;
        }
        items[len] = v;
        return len++;
    }
    T &operator[](size_t i) { return items[i]; }
    void release(workspace_t *ws) {
        ws_free(ws, items);
        items = nullptr;
        len = alloc = 0;
    }
};

// n zeroed records.
template <typename T> T *new_array(workspace_t *ws, size_t n) {
    return static_cast<T *>(ws_alloc(ws, m_size_mul(n, sizeof(T))));
}

// ---- The prelude ----------------------------------------------------------------------

struct prelude_t {
    om_bc_signature_t sig;  // as the interpreter decodes it
    size_t n_info;
    size_t n_cell;
    const uint8_t *cells;  // n_cell local slots
    const uint8_t *code;   // the first instruction
    size_t code_len;
};

// The end of a variable-length number starting at p, within [p, end) and at
// most max_bytes long; null when it does not end there.
const uint8_t *uint_end(const uint8_t *p, const uint8_t *end, size_t max_bytes) {
    for (size_t i = 0; i < max_bytes && p < end; i++) {
        if (!(*p++ & 0x80)) {
            return p;
        }
    }
    return nullptr;
}

// A string-table index at *p within [*p, end).
void check_qstr_index(const uint8_t **p, const uint8_t *end, size_t n_qstr) {
    const uint8_t *after = uint_end(*p, end, UINT_MAX_BYTES);
    require(after != nullptr);
    require(om_decode_uint(p) < n_qstr);
}

// Decodes and checks the prelude of a function data block; false when the
// block is malformed.
void decode_prelude(const om_raw_code_t *rc, size_t n_qstr, prelude_t *out) {
    const uint8_t *p = rc->fun_data;
    const uint8_t *end = p + rc->fun_data_len;
    require(rc->fun_data_len > 0 && rc->fun_data != nullptr);
    // The signature: its bytes chain through bit 7.
    const uint8_t *sig_end = p;
    for (size_t i = 0;; i++) {
        require(i < SIGNATURE_MAX_BYTES && sig_end < end);
        if (!(*sig_end++ & 0x80)) {
            break;
        }
    }
    const uint8_t *sizes = om_bc_decode_signature(p, &out->sig);
    om_assert(sizes == sig_end);
    const om_bc_signature_t &sig = out->sig;
    require(sig.n_state >= 1 && sig.n_state <= FRAME_FIELD_MAX);
    require(sig.n_exc_stack <= FRAME_FIELD_MAX);
    require(sig.n_pos_args <= FRAME_FIELD_MAX && sig.n_kwonly_args <= FRAME_FIELD_MAX);
    require(sig.n_def_pos_args <= sig.n_pos_args);
    const uint8_t *sizes_end = uint_end(sizes, end, SIZES_MAX_BYTES);
    require(sizes_end != nullptr);
    const uint8_t *info = om_bc_decode_sizes(sizes, &out->n_info, &out->n_cell);
    om_assert(info == sizes_end);
    require(out->n_info <= static_cast<size_t>(end - info));
    const uint8_t *info_end = info + out->n_info;
    require(out->n_cell <= static_cast<size_t>(end - info_end));
    out->cells = info_end;
    out->code = info_end + out->n_cell;
    out->code_len = static_cast<size_t>(end - out->code);
    require(out->code_len > 0);
    // The simple name and the parameter names.
    check_qstr_index(&info, info_end, n_qstr);
    for (size_t i = 0; i < sig.n_pos_args + sig.n_kwonly_args; i++) {
        check_qstr_index(&info, info_end, n_qstr);
    }
    // The line-number table: whole entries up to the cell list.
    while (info < info_end) {
        if (*info & 0x80) {
            require(info_end - info >= 2);
            info += 2;
        } else {
            info += 1;
        }
    }
}

// ---- One function ------------------------------------------------------------------

enum block_kind_t : uint8_t { B_WITH, B_EXCEPT, B_FINALLY };  // ORDER: SETUP_WITH, SETUP_EXCEPT, SETUP_FINALLY

struct snode_t {
    uint32_t parent;
    kind_t kind;
    uint32_t depth;
    uint32_t weight;  // slots taken at run time, this one and all below
};

struct bnode_t {
    uint32_t parent;
    uint32_t handler;
    uint32_t setup_depth;    // the stack depth the handler is entered at
    uint32_t prefix;         // the stack node at that depth
    uint32_t twin;           // the other status of the same block
    uint32_t count;          // blocks in this chain
    uint32_t floor;          // setup depth of the nearest protected block, 0 if none
    uint32_t min_protected;  // smallest handler over protected blocks in the chain
    uint32_t max_running;    // largest handler over running blocks in the chain
    uint8_t kind;
    uint8_t running;
    // On the protected node: the returns and jumps that wait for this block's
    // END_FINALLY, and what is known of it.
    uint32_t cont_head;
    uint32_t end_off;
    uint32_t end_stack;  // the stack below the handler value there
    uint32_t end_blocks;
};

struct cont_t {
    uint32_t next;
    uint32_t target;  // NONE32 for a return
    uint8_t levels;
    bool for_iter;
};

// Per-offset flags.
constexpr uint8_t F_START = 1;
constexpr uint8_t F_VISITED = 2;
constexpr uint8_t F_STATE = 4;
constexpr uint8_t F_DONE = 8;
constexpr uint8_t F_LATE = 16;

// A decoded instruction.
struct insn_t {
    uint8_t op;
    uint32_t arg;     // the number, string index or jump offset's target
    uint8_t extra;    // MAKE_CLOSURE's count, UNWIND_JUMP's levels and bit
    uint32_t next;    // offset of the next instruction
    uint32_t target;  // jump target offset
};

// What the verifier knows of a child from its parent's instructions: the
// cells it is made with, and its signature, decoded once.
constexpr uint16_t CLOSED_UNSET = 0xffff;

struct child_t {
    uint16_t closed;
    bool decoded;
    om_bc_signature_t sig;
};

struct flow_t {
    workspace_t *ws;
    // The function.
    const om_raw_code_t *rc;
    const om_module_constants_t *consts;
    size_t n_qstr;
    size_t n_obj;
    prelude_t pre;
    const uint8_t *code;
    uint32_t len;
    size_t n_closed;
    child_t *children;

    // Per offset.
    uint8_t *flags;
    uint32_t *st_stack;
    uint32_t *st_blocks;
    uint32_t *order;
    // Reverse postorder of the reachable instructions.
    uint32_t *rpo;
    uint32_t n_rpo;
    uint32_t cursor;
    vec_t<uint32_t> late;

    // States.
    vec_t<snode_t> snodes;
    uint32_t *shash;  // open addressing: node + 1, 0 empty
    size_t shash_alloc;
    vec_t<bnode_t> bnodes;
    vec_t<cont_t> conts;
    vec_t<uint32_t> pending_conts;  // (block, cont) pairs to play

    // Findings.
    size_t max_weight;
    size_t max_slot;  // one more than the highest local slot used
    uint8_t is_cell[256];  // cell-list slots (the list holds bytes)
    size_t work;
    size_t work_budget;

    // ---- Stack nodes ----

    void count_work(size_t n) {
        work += n;
        require(work <= work_budget);
    }

    static uint32_t hash2(uint32_t parent, kind_t kind) {
        uint32_t h = parent * 0x9e3779b1u ^ (kind + 0x7f4a7c15u) * 0x85ebca77u;
        return h ^ (h >> 15);
    }

    void rehash(size_t alloc) {
        uint32_t *table = new_array<uint32_t>(ws, alloc);
        for (size_t i = 1; i < snodes.len; i++) {
            size_t j = hash2(snodes[i].parent, snodes[i].kind) & (alloc - 1);
            while (table[j] != 0) {
                j = (j + 1) & (alloc - 1);
            }
            table[j] = static_cast<uint32_t>(i + 1);
        }
        ws_free(ws, shash);
        shash = table;
        shash_alloc = alloc;
    }

    uint32_t push(uint32_t s, kind_t k) {
        count_work(1);
        size_t j = hash2(s, k) & (shash_alloc - 1);
        while (shash[j] != 0) {
            const snode_t &n = snodes[shash[j] - 1];
            if (n.parent == s && n.kind == k) {
                return shash[j] - 1;
            }
            j = (j + 1) & (shash_alloc - 1);
        }
        snode_t node = {s, k, snodes[s].depth + 1, snodes[s].weight + weight(k)};
        require(node.depth <= FRAME_FIELD_MAX);
        if (node.weight > max_weight) {
            max_weight = node.weight;
        }
        uint32_t id = static_cast<uint32_t>(snodes.push(ws, node));
        shash[j] = id + 1;
        if (snodes.len * 2 > shash_alloc) {
            rehash(shash_alloc * 2);
        }
        return id;
    }

    uint32_t depth(uint32_t s) { return snodes[s].depth; }
    kind_t top(uint32_t s) { return snodes[s].kind; }
    // The kind i slots below the top (0 is the top); the stack is deep enough.
    kind_t peek(uint32_t s, size_t i) {
        count_work(i);
        while (i-- > 0) {
            s = snodes[s].parent;
        }
        return snodes[s].kind;
    }
    uint32_t pop(uint32_t s, size_t n = 1) {
        count_work(n);
        require(snodes[s].depth >= n);
        while (n-- > 0) {
            s = snodes[s].parent;
        }
        return s;
    }

    // Pops the n top slots, each of which must satisfy pred, keeping above
    // the floor of the blocks.
    template <typename P> uint32_t take(uint32_t s, uint32_t b, size_t n, P pred) {
        require(depth(s) >= n && depth(s) - n >= bnodes[b].floor);
        count_work(n);
        while (n-- > 0) {
            require(pred(snodes[s].kind));
            s = snodes[s].parent;
        }
        return s;
    }
    uint32_t take_values(uint32_t s, uint32_t b, size_t n) { return take(s, b, n, is_value); }

    // The join of two states of equal depth that differ only near the top.
    uint32_t join_stack(uint32_t a, uint32_t b) {
        if (a == b) {
            return a;
        }
        require(depth(a) == depth(b));
        kind_t joined[JOIN_DEPTH_MAX];
        size_t n = 0;
        while (a != b) {
            require(n < JOIN_DEPTH_MAX);
            require(join_kind(snodes[a].kind, snodes[b].kind, &joined[n]));
            n++;
            a = snodes[a].parent;
            b = snodes[b].parent;
        }
        count_work(n);
        while (n-- > 0) {
            a = push(a, joined[n]);
        }
        return a;
    }

    // ---- Blocks ----

    uint32_t new_block(uint32_t parent, uint32_t handler, uint32_t s, uint8_t kind) {
        const bnode_t &p = bnodes[parent];
        bnode_t prot = {};
        prot.parent = parent;
        prot.handler = handler;
        prot.setup_depth = depth(s);
        prot.prefix = s;
        prot.count = p.count + 1;
        prot.kind = kind;
        prot.cont_head = NONE32;
        prot.end_off = NONE32;
        bnode_t run = prot;
        prot.running = 0;
        prot.floor = depth(s);
        prot.min_protected = handler < p.min_protected ? handler : p.min_protected;
        prot.max_running = p.max_running;
        run.running = 1;
        run.floor = p.floor;
        run.min_protected = p.min_protected;
        run.max_running = handler > p.max_running ? handler : p.max_running;
        uint32_t id = static_cast<uint32_t>(bnodes.push(ws, prot));
        uint32_t rid = static_cast<uint32_t>(bnodes.push(ws, run));
        bnodes[id].twin = rid;
        bnodes[rid].twin = id;
        require(rid <= PARAM_MAX);
        return id;
    }

    // The protected node of a block, which names it in handler values.
    uint32_t block_name(uint32_t b) { return bnodes[b].running ? bnodes[b].twin : b; }
    bool is_finally_kind(uint32_t b) { return bnodes[b].kind != B_EXCEPT; }

    // ---- Edges ----

    void deliver(uint32_t t, uint32_t s, uint32_t b) {
        require(t < len && (flags[t] & F_START) && (flags[t] & F_VISITED));
        // Reaching a protected block's handler starts running it.
        if (b != 0 && !bnodes[b].running && bnodes[b].handler == t) {
            b = bnodes[b].twin;
        }
        if (flags[t] & F_DONE) {
            // Too late to widen: the state must already cover this one.
            require(st_blocks[t] == b);
            uint32_t have = st_stack[t];
            require(join_stack(s, have) == have);
            return;
        }
        if (flags[t] & F_STATE) {
            require(st_blocks[t] == b);
            st_stack[t] = join_stack(st_stack[t], s);
        } else {
            flags[t] |= F_STATE;
            st_stack[t] = s;
            st_blocks[t] = b;
        }
        if (order[t] < cursor && !(flags[t] & F_LATE)) {
            flags[t] |= F_LATE;
            late.push(ws, t);
        }
    }

    void fall_through(const insn_t &in, uint32_t s, uint32_t b) {
        require(in.next < len);
        deliver(in.next, s, b);
    }

    // ---- Returns and unwinding jumps ----

    // Drops the value a running finally block was entered with, which is
    // just below the top `above` slots; answers the stack without it (and
    // without a marker's payload), the `above` slots back on top.
    uint32_t drop_handler_value(uint32_t s, uint32_t b, size_t above) {
        kind_t keep[2];
        for (size_t i = 0; i < above; i++) {
            keep[i] = top(s);
            s = pop(s);
        }
        kind_t k = top(s);
        size_t n = 1;
        if (tag(k) == K_MARKER) {
            require(depth(s) >= 2 && tag(peek(s, 1)) == K_PAYLOAD);
            n = 2;
        } else {
            require(is_handler_value(k));
        }
        require(depth(s) >= n && depth(s) - n >= bnodes[b].floor);
        s = pop(s, n);
        while (above-- > 0) {
            s = push(s, keep[above]);
        }
        return s;
    }

    // A return leaving the blocks b from the top, with the value on top of s.
    void walk_return(uint32_t s, uint32_t b) {
        require(depth(s) >= 1 && is_value(top(s)));
        while (b != 0) {
            const bnode_t &e = bnodes[b];
            if (e.kind == B_EXCEPT) {
                b = e.parent;
                continue;
            }
            if (!e.running) {
                // The finally block runs; the return resumes at its END_FINALLY.
                add_cont(b, NONE32, 0, false);
                return;
            }
            s = drop_handler_value(s, b, 1);
            b = e.parent;
        }
    }

    // An unwinding jump leaving `levels` blocks of b, then the iterator
    // buffer when for_iter, to target; the stack is s.
    void walk_unwind(uint32_t s, uint32_t b, size_t levels, bool for_iter, uint32_t target) {
        // The target and the count are on the stack while it unwinds.
        if (weight_of(s) + 2 > max_weight) {
            max_weight = weight_of(s) + 2;
        }
        for (size_t i = 0; i < levels; i++) {
            require(b != 0);
            const bnode_t &e = bnodes[b];
            if (e.kind == B_EXCEPT) {
                b = e.parent;
                continue;
            }
            if (!e.running) {
                // The finally handler is entered with the stack as it was at
                // its SETUP, the jump's target and count on top.
                require(s == e.prefix);
                add_cont(b, target, static_cast<uint8_t>(levels - i - 1), for_iter);
                return;
            }
            s = drop_handler_value(s, b, 0);
            b = e.parent;
        }
        if (for_iter) {
            s = take(s, b, ITER_SLOTS, is_poppable);
        }
        deliver(target, s, b);
    }

    uint32_t weight_of(uint32_t s) { return snodes[s].weight; }

    void add_cont(uint32_t block, uint32_t target, uint8_t levels, bool for_iter) {
        uint32_t name = block_name(block);
        cont_t c = {bnodes[name].cont_head, target, levels, for_iter};
        uint32_t id = static_cast<uint32_t>(conts.push(ws, c));
        bnodes[name].cont_head = id;
        if (bnodes[name].end_off != NONE32) {
            pending_conts.push(ws, name);
            pending_conts.push(ws, id);
        }
    }

    // A continuation resuming at the END_FINALLY of block `name`.
    void play_cont(uint32_t name, uint32_t id) {
        const cont_t c = conts[id];
        const bnode_t &e = bnodes[name];
        if (c.target == NONE32) {
            walk_return(push(e.end_stack, mk(K_VALUE)), e.end_blocks);
        } else {
            walk_unwind(e.end_stack, e.end_blocks, c.levels, c.for_iter, c.target);
        }
    }

    void play_pending() {
        while (pending_conts.len > 0) {
            uint32_t id = pending_conts[--pending_conts.len];
            uint32_t name = pending_conts[--pending_conts.len];
            play_cont(name, id);
        }
    }

    // The END_FINALLY of block `b` (running), seen at `off` with the stack
    // below its handler value: now the waiting continuations can be played.
    void end_site(uint32_t b, uint32_t off, uint32_t below) {
        uint32_t name = block_name(b);
        bnode_t &e = bnodes[name];
        if (e.end_off != NONE32) {
            require(e.end_off == off);
            return;
        }
        e.end_off = off;
        e.end_stack = below;
        e.end_blocks = bnodes[b].parent;
        for (uint32_t id = e.cont_head; id != NONE32; id = conts[id].next) {
            pending_conts.push(ws, name);
            pending_conts.push(ws, id);
        }
    }

    // ---- Decoding ----

    insn_t decode(uint32_t off) {
        insn_t in = {};
        const uint8_t *p = code + off;
        in.op = *p++;
        switch (om_bc_opcode_format(in.op)) {
            case om_bc_format_t::BYTE:
                break;
            case om_bc_format_t::QSTR:
            case om_bc_format_t::VAR_UINT:
                if (in.op == OM_BC_LOAD_CONST_SMALL_INT) {
                    in.arg = static_cast<uint32_t>(om_decode_int(&p));
                } else {
                    in.arg = static_cast<uint32_t>(om_decode_uint(&p));
                }
                break;
            case om_bc_format_t::OFFSET: {
                om_int_t offset = om_bc_decode_jump(in.op, &p);
                in.target = static_cast<uint32_t>((p - code) + offset);
                break;
            }
        }
        if (om_bc_opcode_has_extra_byte(in.op)) {
            in.extra = *p++;
        }
        in.next = static_cast<uint32_t>(p - code);
        return in;
    }

    // The linear scan: instruction boundaries and operand checks.
    void scan() {
        uint32_t off = 0;
        while (off < len) {
            flags[off] |= F_START;
            const uint8_t *p = code + off;
            const uint8_t *end = code + len;
            uint8_t op = *p++;
            require(om_bc_is_opcode(op));
            switch (om_bc_opcode_format(op)) {
                case om_bc_format_t::BYTE:
                    break;
                case om_bc_format_t::QSTR:
                case om_bc_format_t::VAR_UINT:
                    p = uint_end(p, end, UINT_MAX_BYTES);
                    require(p != nullptr);
                    break;
                case om_bc_format_t::OFFSET:
                    require(p < end);
                    p += (*p & OM_BC_JUMP_2BYTE_FLAG) ? 2 : 1;
                    require(p <= end);
                    break;
            }
            if (om_bc_opcode_has_extra_byte(op)) {
                require(p < end);
                p++;
            }
            check_operands(decode(off));
            off = static_cast<uint32_t>(p - code);
        }
    }

    void use_slot(size_t slot) {
        require(slot < pre.sig.n_state);
        if (slot + 1 > max_slot) {
            max_slot = slot + 1;
        }
    }

    void check_operands(const insn_t &in) {
        uint8_t op = in.op;
        if (om_bc_opcode_format(op) == om_bc_format_t::QSTR) {
            require(in.arg < n_qstr);
            return;
        }
        switch (op) {
            case OM_BC_LOAD_CONST_OBJ:
                require(in.arg < n_obj);
                break;
            case OM_BC_LOAD_CONST_SMALL_INT:
                require(om_small_int_fits(static_cast<om_int_t>(in.arg)));
                break;
            case OM_BC_MAKE_FUNCTION:
            case OM_BC_MAKE_FUNCTION_DEFARGS:
            case OM_BC_MAKE_CLOSURE:
            case OM_BC_MAKE_CLOSURE_DEFARGS:
                require(in.arg < rc->n_children);
                break;
            case OM_BC_LOAD_FAST_N:
            case OM_BC_STORE_FAST_N:
            case OM_BC_DELETE_FAST:
            case OM_BC_LOAD_DEREF:
            case OM_BC_STORE_DEREF:
            case OM_BC_DELETE_DEREF:
                use_slot(in.arg);
                break;
            case OM_BC_BUILD_SLICE:
                require(in.arg == 2 || in.arg == 3);
                break;
            case OM_BC_BUILD_MAP:
                // Only a size hint, but one the interpreter allocates.
                require(in.arg <= len);
                break;
            case OM_BC_STORE_COMP:
                require((in.arg & 3) <= OM_BC_STORE_COMP_SET);
                break;
            case OM_BC_CALL_FUNCTION_VAR_KW:
            case OM_BC_CALL_METHOD_VAR_KW:
                // The star-call helper reads only 8 bits of the keyword count.
                require((in.arg >> 8) <= 0xff);
                break;
            default:
                if (op >= OM_BC_LOAD_FAST_MULTI && op < OM_BC_LOAD_FAST_MULTI + OM_BC_FAST_MULTI_NUM) {
                    use_slot(op - OM_BC_LOAD_FAST_MULTI);
                } else if (op >= OM_BC_STORE_FAST_MULTI && op < OM_BC_STORE_FAST_MULTI + OM_BC_FAST_MULTI_NUM) {
                    use_slot(op - OM_BC_STORE_FAST_MULTI);
                }
                break;
        }
    }

    // Successors for the ordering walk (the analysis checks each edge again).
    size_t successors(uint32_t off, uint32_t out[2]) {
        insn_t in = decode(off);
        size_t n = 0;
        auto add = [&](uint32_t t) {
            require(t < len && (flags[t] & F_START));
            out[n++] = t;
        };
        switch (in.op) {
            case OM_BC_JUMP:
            case OM_BC_POP_EXCEPT_JUMP:
            case OM_BC_UNWIND_JUMP:
                add(in.target);
                break;
            case OM_BC_RETURN_VALUE:
            case OM_BC_RAISE_LAST:
            case OM_BC_RAISE_OBJ:
            case OM_BC_RAISE_FROM:
                break;
            default:
                if (in.next < len) {
                    out[n++] = in.next;
                }
                if (om_bc_opcode_format(in.op) == om_bc_format_t::OFFSET) {
                    add(in.target);
                }
                break;
        }
        return n;
    }

    // Reverse postorder of the instructions reachable from offset 0.
    void order_instructions(size_t n_insns) {
        uint32_t *stack = new_array<uint32_t>(ws, n_insns);
        uint8_t *next_succ = new_array<uint8_t>(ws, n_insns);
        uint32_t *post = rpo;
        size_t n_post = 0;
        size_t sp = 0;
        stack[sp] = 0;
        next_succ[sp++] = 0;
        flags[0] |= F_VISITED;
        while (sp > 0) {
            uint32_t off = stack[sp - 1];
            uint32_t succ[2];
            size_t n = successors(off, succ);
            if (next_succ[sp - 1] < n) {
                uint32_t t = succ[next_succ[sp - 1]++];
                if (!(flags[t] & F_VISITED)) {
                    flags[t] |= F_VISITED;
                    stack[sp] = t;
                    next_succ[sp++] = 0;
                }
                continue;
            }
            post[n_post++] = off;
            sp--;
        }
        // Reverse in place.
        for (size_t i = 0; i < n_post / 2; i++) {
            uint32_t t = post[i];
            post[i] = post[n_post - 1 - i];
            post[n_post - 1 - i] = t;
        }
        n_rpo = static_cast<uint32_t>(n_post);
        for (uint32_t i = 0; i < n_rpo; i++) {
            order[rpo[i]] = i;
        }
        ws_free(ws, stack);
        ws_free(ws, next_succ);
    }

    // ---- The instructions ----

    // The child made by a MAKE_* instruction with n cells and its defaults
    // (pos: a tuple of the positional defaults or null; kw: the keyword
    // defaults dict or null; both null without defaults).
    void make_child(size_t index, size_t n_cells, kind_t pos, kind_t kw) {
        child_t &child = children[index];
        require(child.closed == CLOSED_UNSET || child.closed == n_cells);
        child.closed = static_cast<uint16_t>(n_cells);
        if (!child.decoded) {
            prelude_t cp;
            decode_prelude(rc->children[index], n_qstr, &cp);
            child.sig = cp.sig;
            child.decoded = true;
        }
        const om_bc_signature_t &sig = child.sig;
        require(n_cells <= sig.n_pos_args);
        // The interpreter reads as many positional defaults as the signature
        // declares, and the keyword defaults right after them.
        if (tag(pos) == K_TUPLE) {
            require(param(pos) == sig.n_def_pos_args);
        } else {
            require(tag(pos) == K_NULL && sig.n_def_pos_args == 0);
        }
        require(tag(kw) == K_DICT || tag(kw) == K_NULL);
        if (sig.scope_flags & SCOPE_FLAG_DEFKWARGS) {
            require(tag(kw) == K_DICT);
        }
    }

    // The call instructions: [fun (, self)] args, keyword pairs (, mask).
    uint32_t take_call(uint32_t s, uint32_t b, const insn_t &in, bool method, bool star) {
        size_t n_pos = in.arg & 0xff;
        size_t n_kw = in.arg >> 8;
        if (star) {
            s = take_values(s, b, 1);
        }
        for (size_t i = 0; i < n_kw; i++) {
            s = take_values(s, b, 1);
            // Names are interned strings; a star call's ** pairs have none.
            s = take(s, b, 1, [star](kind_t k) { return tag(k) == K_QSTR || (star && tag(k) == K_NULL); });
        }
        s = take_values(s, b, n_pos);
        if (method) {
            s = take(s, b, 1, is_value_or_null);
        }
        s = take_values(s, b, 1);
        return push(s, mk(K_VALUE));
    }

    kind_t const_kind(size_t index) {
        om_obj_t o = consts->obj_table[index];
        if (om_obj_is_type(o, &om_type_tuple)) {
            size_t n = om_obj_to_ptr<om_obj_tuple_t>(o)->len;
            return n <= PARAM_MAX ? mk(K_TUPLE, static_cast<uint32_t>(n)) : mk(K_VALUE);
        }
        return mk(K_VALUE);
    }

    bool is_cell_slot(size_t slot) { return slot < n_closed || (slot < sizeof(is_cell) && is_cell[slot]); }

    kind_t load_fast_kind(size_t slot) { return is_cell_slot(slot) ? mk(K_CELL) : mk(K_VALUE); }

    void step(uint32_t off) {
        uint32_t s = st_stack[off];
        uint32_t b = st_blocks[off];
        const bnode_t &blocks = bnodes[b];
        // The interpreter tells protected from running blocks by address.
        require(blocks.min_protected > off && blocks.max_running <= off);
        insn_t in = decode(off);
        uint8_t op = in.op;

        if (op >= OM_BC_LOAD_CONST_SMALL_INT_MULTI && op < OM_BC_LOAD_FAST_MULTI) {
            fall_through(in, push(s, mk(K_VALUE)), b);
            return;
        }
        if (op >= OM_BC_LOAD_FAST_MULTI && op < OM_BC_LOAD_FAST_MULTI + OM_BC_FAST_MULTI_NUM) {
            fall_through(in, push(s, load_fast_kind(op - OM_BC_LOAD_FAST_MULTI)), b);
            return;
        }
        if (op >= OM_BC_STORE_FAST_MULTI && op < OM_BC_STORE_FAST_MULTI + OM_BC_FAST_MULTI_NUM) {
            require(!is_cell_slot(op - OM_BC_STORE_FAST_MULTI));
            fall_through(in, take_values(s, b, 1), b);
            return;
        }
        if (op >= OM_BC_UNARY_OP_MULTI && op < OM_BC_UNARY_OP_MULTI + OM_BC_UNARY_OP_MULTI_NUM) {
            fall_through(in, push(take_values(s, b, 1), mk(K_VALUE)), b);
            return;
        }
        if (op >= OM_BC_BINARY_OP_MULTI && op < OM_BC_BINARY_OP_MULTI + OM_BC_BINARY_OP_MULTI_NUM) {
            kind_t result = mk(K_VALUE);
            if (op - OM_BC_BINARY_OP_MULTI == OM_BINARY_OP_EXCEPTION_MATCH && depth(s) >= 2 &&
                tag(top(s)) == K_BASEEXC && tag(peek(s, 1)) == K_TOKEN_COPY) {
                result = mk(K_TOKEN_TEST, param(peek(s, 1)));
            }
            fall_through(in, push(take_values(s, b, 2), result), b);
            return;
        }
        step_family(off, in, s, b);
    }

    void step_family(uint32_t off, const insn_t &in, uint32_t s, uint32_t b) {
        switch (in.op) {
            // ---- Loads and stores ----
            case OM_BC_LOAD_CONST_STRING:
                fall_through(in, push(s, mk(K_QSTR)), b);
                return;
            case OM_BC_LOAD_NAME:
            case OM_BC_LOAD_BUILD_CLASS:
            case OM_BC_LOAD_CONST_FALSE:
            case OM_BC_LOAD_CONST_TRUE:
            case OM_BC_LOAD_CONST_SMALL_INT:
                fall_through(in, push(s, mk(K_VALUE)), b);
                return;
            case OM_BC_LOAD_GLOBAL:
                fall_through(in, push(s, consts->qstr_table[in.arg] == OM_QSTR_BaseException ? mk(K_BASEEXC)
                                                                                              : mk(K_VALUE)),
                             b);
                return;
            case OM_BC_LOAD_CONST_NONE:
                fall_through(in, push(s, mk(K_NONE)), b);
                return;
            case OM_BC_LOAD_CONST_OBJ:
                fall_through(in, push(s, const_kind(in.arg)), b);
                return;
            case OM_BC_LOAD_NULL:
                fall_through(in, push(s, mk(K_NULL)), b);
                return;
            case OM_BC_LOAD_FAST_N:
                fall_through(in, push(s, load_fast_kind(in.arg)), b);
                return;
            case OM_BC_STORE_FAST_N:
                require(!is_cell_slot(in.arg));
                fall_through(in, take_values(s, b, 1), b);
                return;
            case OM_BC_DELETE_FAST:
                require(!is_cell_slot(in.arg));
                fall_through(in, s, b);
                return;
            case OM_BC_LOAD_DEREF:
                require(is_cell_slot(in.arg));
                fall_through(in, push(s, mk(K_VALUE)), b);
                return;
            case OM_BC_STORE_DEREF:
                require(is_cell_slot(in.arg));
                fall_through(in, take_values(s, b, 1), b);
                return;
            case OM_BC_DELETE_DEREF:
                require(is_cell_slot(in.arg));
                fall_through(in, s, b);
                return;
            case OM_BC_STORE_NAME:
            case OM_BC_STORE_GLOBAL:
            case OM_BC_IMPORT_STAR:
                fall_through(in, take_values(s, b, 1), b);
                return;
            case OM_BC_DELETE_NAME:
            case OM_BC_DELETE_GLOBAL:
                fall_through(in, s, b);
                return;
            case OM_BC_LOAD_ATTR:
            case OM_BC_GET_ITER:
                fall_through(in, push(take_values(s, b, 1), mk(K_VALUE)), b);
                return;
            case OM_BC_LOAD_METHOD:
                fall_through(in, push(push(take_values(s, b, 1), mk(K_VALUE)), mk(K_VALUE_OR_NULL)), b);
                return;
            case OM_BC_LOAD_SUPER_METHOD:
                fall_through(in, push(push(take_values(s, b, 3), mk(K_VALUE)), mk(K_VALUE_OR_NULL)), b);
                return;
            case OM_BC_STORE_ATTR:
                // [value or null (a delete), object]
                s = take_values(s, b, 1);
                fall_through(in, take(s, b, 1, is_value_or_null), b);
                return;
            case OM_BC_LOAD_SUBSCR:
                fall_through(in, push(take_values(s, b, 2), mk(K_VALUE)), b);
                return;
            case OM_BC_STORE_SUBSCR:
                // [value or null (a delete), base, index]
                s = take_values(s, b, 2);
                fall_through(in, take(s, b, 1, is_value_or_null), b);
                return;
            case OM_BC_IMPORT_NAME:
                fall_through(in, push(take_values(s, b, 2), mk(K_VALUE)), b);
                return;
            case OM_BC_IMPORT_FROM:
                require(depth(s) >= 1 && is_value(top(s)));
                fall_through(in, push(s, mk(K_VALUE)), b);
                return;

            // ---- Stack shuffles ----
            case OM_BC_DUP_TOP: {
                require(depth(s) >= 1);
                kind_t k = top(s);
                if (is_token(k)) {
                    k = mk(K_TOKEN_COPY, param(k));
                } else {
                    require(is_value_or_null(k));
                }
                fall_through(in, push(s, k), b);
                return;
            }
            case OM_BC_DUP_TOP_TWO: {
                require(depth(s) >= 2);
                kind_t k0 = top(s), k1 = peek(s, 1);
                require(is_value_or_null(k0) && is_value_or_null(k1));
                fall_through(in, push(push(s, k1), k0), b);
                return;
            }
            case OM_BC_POP_TOP:
                fall_through(in, take(s, b, 1, is_poppable), b);
                return;
            case OM_BC_ROT_TWO: {
                require(depth(s) >= 2);
                kind_t k0 = top(s), k1 = peek(s, 1);
                s = take(s, b, 2, is_movable);
                fall_through(in, push(push(s, k0), k1), b);
                return;
            }
            case OM_BC_ROT_THREE: {
                require(depth(s) >= 3);
                kind_t k0 = top(s), k1 = peek(s, 1), k2 = peek(s, 2);
                s = take(s, b, 3, is_movable);
                fall_through(in, push(push(push(s, k0), k2), k1), b);
                return;
            }

            // ---- Building ----
            case OM_BC_BUILD_TUPLE:
                fall_through(in, push(take_values(s, b, in.arg), mk(K_TUPLE, in.arg)), b);
                return;
            case OM_BC_BUILD_LIST:
                fall_through(in, push(take_values(s, b, in.arg), mk(K_LIST)), b);
                return;
            case OM_BC_BUILD_SET:
                fall_through(in, push(take_values(s, b, in.arg), mk(K_SET)), b);
                return;
            case OM_BC_BUILD_MAP:
                fall_through(in, push(s, mk(K_DICT)), b);
                return;
            case OM_BC_BUILD_SLICE:
                fall_through(in, push(take_values(s, b, in.arg), mk(K_VALUE)), b);
                return;
            case OM_BC_STORE_MAP:
                // [dict, value, key]: the interpreter checks the dict's type.
                s = take_values(s, b, 2);
                require(depth(s) >= 1 && is_value(top(s)));
                fall_through(in, s, b);
                return;
            case OM_BC_STORE_COMP: {
                size_t kind = in.arg & 3;
                size_t n = kind == OM_BC_STORE_COMP_DICT ? 2 : 1;
                size_t at = in.arg >> 2;
                // The container sits `at` slots below the top, under the items.
                require(at >= n && at < depth(s));
                kind_t want = kind == OM_BC_STORE_COMP_LIST ? mk(K_LIST)
                              : kind == OM_BC_STORE_COMP_DICT ? mk(K_DICT) : mk(K_SET);
                require(peek(s, at) == want);
                fall_through(in, take_values(s, b, n), b);
                return;
            }
            case OM_BC_UNPACK_SEQUENCE:
            case OM_BC_UNPACK_EX: {
                size_t n = in.op == OM_BC_UNPACK_SEQUENCE ? in.arg : (in.arg & 0xff) + ((in.arg >> 8) & 0xff) + 1;
                s = take_values(s, b, 1);
                for (size_t i = 0; i < n; i++) {
                    s = push(s, mk(K_VALUE));
                }
                fall_through(in, s, b);
                return;
            }

            // ---- Functions and calls ----
            case OM_BC_MAKE_FUNCTION:
                make_child(in.arg, 0, mk(K_NULL), mk(K_NULL));
                fall_through(in, push(s, mk(K_VALUE)), b);
                return;
            case OM_BC_MAKE_FUNCTION_DEFARGS: {
                require(depth(s) >= 2);
                make_child(in.arg, 0, peek(s, 1), top(s));
                fall_through(in, push(take(s, b, 2, is_value_or_null), mk(K_VALUE)), b);
                return;
            }
            case OM_BC_MAKE_CLOSURE:
            case OM_BC_MAKE_CLOSURE_DEFARGS: {
                bool defaults = in.op == OM_BC_MAKE_CLOSURE_DEFARGS;
                size_t n = in.extra;
                require(depth(s) >= n + (defaults ? 2 : 0));
                kind_t pos = defaults ? peek(s, n + 1) : mk(K_NULL);
                kind_t kw = defaults ? peek(s, n) : mk(K_NULL);
                make_child(in.arg, n, pos, kw);
                s = take(s, b, n, [](kind_t k) { return tag(k) == K_CELL; });
                if (defaults) {
                    s = take(s, b, 2, is_value_or_null);
                }
                fall_through(in, push(s, mk(K_VALUE)), b);
                return;
            }
            case OM_BC_CALL_FUNCTION:
                fall_through(in, take_call(s, b, in, false, false), b);
                return;
            case OM_BC_CALL_METHOD:
                fall_through(in, take_call(s, b, in, true, false), b);
                return;
            case OM_BC_CALL_FUNCTION_VAR_KW:
                fall_through(in, take_call(s, b, in, false, true), b);
                return;
            case OM_BC_CALL_METHOD_VAR_KW:
                fall_through(in, take_call(s, b, in, true, true), b);
                return;
            case OM_BC_RETURN_VALUE:
                walk_return(s, b);
                return;
            case OM_BC_YIELD_VALUE:
                require(pre.sig.scope_flags & (SCOPE_FLAG_GENERATOR | SCOPE_FLAG_ASYNC));
                fall_through(in, push(take_values(s, b, 1), mk(K_VALUE)), b);
                return;
            case OM_BC_YIELD_FROM:
                require(pre.sig.scope_flags & (SCOPE_FLAG_GENERATOR | SCOPE_FLAG_ASYNC));
                fall_through(in, push(take_values(s, b, 2), mk(K_VALUE)), b);
                return;

            // ---- Raising ----
            case OM_BC_RAISE_LAST:
                return;
            case OM_BC_RAISE_OBJ:
                take_values(s, b, 1);
                return;
            case OM_BC_RAISE_FROM:
                take_values(s, b, 2);
                return;

            default:
                step_jump(off, in, s, b);
                return;
        }
    }

    void step_jump(uint32_t off, const insn_t &in, uint32_t s, uint32_t b) {
        switch (in.op) {
            case OM_BC_JUMP:
                deliver(in.target, s, b);
                return;
            case OM_BC_POP_JUMP_IF_TRUE:
            case OM_BC_POP_JUMP_IF_FALSE: {
                require(depth(s) >= 1);
                kind_t test = top(s);
                s = take_values(s, b, 1);
                uint32_t taken = s, not_taken = s;
                if (tag(test) == K_TOKEN_TEST && depth(s) >= 1 && top(s) == mk(K_TOKEN, param(test))) {
                    // Whether a finally block's handler value is an exception
                    // tells an exception (one slot) from a marker over its payload.
                    uint32_t e = param(test);
                    uint32_t under = pop(s);
                    uint32_t exc = push(under, mk(K_EXC));
                    uint32_t marker = push(push(under, mk(K_PAYLOAD, e)), mk(K_MARKER, e));
                    taken = in.op == OM_BC_POP_JUMP_IF_TRUE ? exc : marker;
                    not_taken = in.op == OM_BC_POP_JUMP_IF_TRUE ? marker : exc;
                }
                deliver(in.target, taken, b);
                fall_through(in, not_taken, b);
                return;
            }
            case OM_BC_JUMP_IF_TRUE_OR_POP:
            case OM_BC_JUMP_IF_FALSE_OR_POP:
                require(depth(s) >= 1 && is_value(top(s)));
                deliver(in.target, s, b);
                fall_through(in, take_values(s, b, 1), b);
                return;
            case OM_BC_SETUP_EXCEPT:
            case OM_BC_SETUP_FINALLY:
            case OM_BC_SETUP_WITH: {
                uint8_t kind = static_cast<uint8_t>(in.op - OM_BC_SETUP_WITH);
                if (kind == B_WITH) {
                    // The manager becomes its __exit__ method and self.
                    s = take_values(s, b, 1);
                    s = push(push(s, mk(K_VALUE)), mk(K_VALUE_OR_NULL));
                }
                require(bnodes[b].count < BLOCKS_MAX && bnodes[b].count < pre.sig.n_exc_stack);
                require(in.target > off);
                uint32_t e = new_block(b, in.target, s, kind);
                kind_t entry = kind == B_EXCEPT ? mk(K_EXC) : mk(K_TOKEN, e);
                deliver(in.target, push(s, entry), bnodes[e].twin);
                fall_through(in, kind == B_WITH ? push(s, mk(K_VALUE)) : s, e);
                return;
            }
            case OM_BC_POP_EXCEPT_JUMP:
                require(b != 0);
                b = bnodes[b].parent;
                require(depth(s) >= bnodes[b].floor);
                deliver(in.target, s, b);
                return;
            case OM_BC_END_FINALLY:
                step_end_finally(off, in, s, b);
                return;
            case OM_BC_WITH_CLEANUP: {
                require(depth(s) >= 3);
                kind_t t = top(s);
                kind_t result;
                if (tag(t) == K_NONE) {
                    result = t;
                } else if (tag(t) == K_EXC || tag(t) == K_EXC_OR_NONE) {
                    result = mk(K_EXC_OR_NONE);
                } else {
                    require(is_token(t));
                    result = t;
                }
                s = pop(s);
                require(is_value_or_null(top(s)) && is_value(peek(s, 1)));
                s = take(s, b, 2, is_value_or_null);
                fall_through(in, push(s, result), b);
                return;
            }
            case OM_BC_UNWIND_JUMP:
                walk_unwind(s, b, in.extra & OM_BC_UNWIND_DEPTH_MASK, (in.extra & OM_BC_UNWIND_FOR_ITER) != 0,
                            in.target);
                return;
            case OM_BC_GET_ITER_STACK:
                s = take_values(s, b, 1);
                s = push(push(push(push(s, mk(K_ITER0)), mk(K_ITER1)), mk(K_ITER2)), mk(K_ITER3));
                fall_through(in, s, b);
                return;
            case OM_BC_FOR_ITER: {
                require(depth(s) >= ITER_SLOTS);
                kind_t k3 = top(s), k2 = peek(s, 1), k1 = peek(s, 2), k0 = peek(s, 3);
                bool buffer = k0 == mk(K_ITER0) && k1 == mk(K_ITER1) && k2 == mk(K_ITER2) && k3 == mk(K_ITER3);
                // Or an iterator object in the second slot below a null.
                bool object = tag(k0) == K_NULL && is_value(k1) && is_poppable(k2) && is_poppable(k3);
                require(buffer || object);
                deliver(in.target, take(s, b, ITER_SLOTS, is_poppable), b);
                fall_through(in, push(s, mk(K_VALUE)), b);
                return;
            }
            default:
                reject();
        }
    }

    void step_end_finally(uint32_t off, const insn_t &in, uint32_t s, uint32_t b) {
        require(b != 0 && depth(s) >= 1);
        kind_t k = top(s);
        uint32_t below_blocks = bnodes[b].parent;
        switch (tag(k)) {
            case K_NONE:
            case K_EXC_OR_NONE:
                s = pop(s);
                require(depth(s) >= bnodes[below_blocks].floor);
                fall_through(in, s, below_blocks);
                return;
            case K_EXC:
                return;  // raised again
            case K_TOKEN:
            case K_TOKEN_N: {
                require(param(k) == block_name(b) && bnodes[b].running && is_finally_kind(b));
                s = pop(s);
                require(depth(s) >= bnodes[below_blocks].floor);
                end_site(b, off, s);
                if (tag(k) == K_TOKEN_N) {
                    fall_through(in, s, below_blocks);
                }
                return;
            }
            case K_MARKER: {
                require(param(k) == block_name(b) && bnodes[b].running && is_finally_kind(b));
                require(depth(s) >= 2 && peek(s, 1) == mk(K_PAYLOAD, param(k)));
                s = pop(s, 2);
                require(depth(s) >= bnodes[below_blocks].floor);
                end_site(b, off, s);
                return;
            }
            default:
                reject();
        }
    }

    // ---- The pass ----

    void run() {
        // States start empty: stack node 0, block node 0.
        snodes.push(ws, {0, mk(K_ANY), 0, 0});
        shash_alloc = 64;
        shash = new_array<uint32_t>(ws, shash_alloc);
        bnode_t none = {};
        none.min_protected = NONE32;
        none.cont_head = NONE32;
        none.end_off = NONE32;
        bnodes.push(ws, none);

        flags[0] |= F_STATE;
        st_stack[0] = 0;
        st_blocks[0] = 0;
        for (cursor = 0; cursor < n_rpo; cursor++) {
            uint32_t off = rpo[cursor];
            if (flags[off] & F_STATE) {
                run_one(off);
            }
            while (late.len > 0) {
                uint32_t t = late[--late.len];
                flags[t] &= static_cast<uint8_t>(~F_LATE);
                if (!(flags[t] & F_DONE)) {
                    run_one(t);
                }
            }
        }
    }

    void run_one(uint32_t off) {
        flags[off] |= F_DONE;
        step(off);
        play_pending();
    }
};

// What the verifier needs for every function of the tree.
struct verify_item_t {
    const om_raw_code_t *rc;
    size_t n_closed;
};

void verify_function(workspace_t *ws, const om_raw_code_t *rc, size_t n_closed, const om_module_constants_t *consts,
                     size_t n_qstr, size_t n_obj, child_t *children) {
    require(rc->kind == OM_CODE_BYTECODE);
    flow_t f = {};
    f.ws = ws;
    f.rc = rc;
    f.consts = consts;
    f.n_qstr = n_qstr;
    f.n_obj = n_obj;
    f.n_closed = n_closed;
    f.children = children;
    decode_prelude(rc, n_qstr, &f.pre);
    const om_bc_signature_t &sig = f.pre.sig;
    require(sig.n_pos_args >= n_closed);
    require(f.pre.code_len <= 0x7fffffff);
    f.code = f.pre.code;
    f.len = static_cast<uint32_t>(f.pre.code_len);
    f.work_budget = m_size_add(m_size_mul(f.len, WORK_PER_BYTE), 1024);

    // Slots the function's start writes: parameters, then *args and **kwargs.
    size_t arg_slots = sig.n_pos_args + sig.n_kwonly_args + ((sig.scope_flags & SCOPE_FLAG_VARARGS) ? 1 : 0) +
                       ((sig.scope_flags & SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    require(arg_slots <= sig.n_state);
    f.max_slot = arg_slots;
    for (size_t i = 0; i < f.pre.n_cell; i++) {
        f.use_slot(f.pre.cells[i]);
        f.is_cell[f.pre.cells[i]] = 1;
    }

    f.flags = new_array<uint8_t>(ws, f.len);
    f.scan();
    size_t n_insns = 0;
    for (uint32_t i = 0; i < f.len; i++) {
        n_insns += f.flags[i] & F_START;
    }
    f.st_stack = new_array<uint32_t>(ws, f.len);
    f.st_blocks = new_array<uint32_t>(ws, f.len);
    f.order = new_array<uint32_t>(ws, f.len);
    f.rpo = new_array<uint32_t>(ws, n_insns);
    f.order_instructions(n_insns);
    f.run();

    // The value stack grows up from the bottom of the frame and the locals
    // down from its top: they must not meet.
    require(f.max_weight + f.max_slot <= sig.n_state);

    ws_free(ws, f.flags);
    ws_free(ws, f.st_stack);
    ws_free(ws, f.st_blocks);
    ws_free(ws, f.order);
    ws_free(ws, f.rpo);
    ws_free(ws, f.shash);
    f.snodes.release(ws);
    f.bnodes.release(ws);
    f.conts.release(ws);
    f.late.release(ws);
    f.pending_conts.release(ws);
}

}  // namespace

void om_bc_verify_module(const om_raw_code_t *rc, const om_module_constants_t *consts, size_t n_qstr,
                         size_t n_obj) {
    workspace_t space;
    space.blocks = nullptr;
    workspace_t *ws = &space;
    nlr_push_jump_callback(&space.node, ws_release);
    // Functions wait in a list with the number of cells their parent makes
    // them with; the outermost code is called with nothing.
    vec_t<verify_item_t> todo;
    todo.push(ws, {rc, 0});
    while (todo.len > 0) {
        verify_item_t item = todo[--todo.len];
        size_t n_children = item.rc->n_children;
        require(n_children == 0 || item.rc->children != nullptr);
        child_t *children = new_array<child_t>(ws, n_children);
        for (size_t i = 0; i < n_children; i++) {
            children[i].closed = CLOSED_UNSET;
        }
        verify_function(ws, item.rc, item.n_closed, consts, n_qstr, n_obj, children);
        for (size_t i = 0; i < n_children; i++) {
            size_t closed = children[i].closed == CLOSED_UNSET ? 0 : children[i].closed;
            todo.push(ws, {item.rc->children[i], closed});
        }
        ws_free(ws, children);
    }
    todo.release(ws);
    nlr_pop_jump_callback(true);  // frees the work space
}
