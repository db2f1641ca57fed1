// py/scope.h: the compiler's scopes (module, class, function, lambda,
// comprehension) and the identifiers each one uses.
//
// Identifiers are classified during the scope pass and resolved to slots
// afterwards: locals and parameters get fast slots, captured locals become
// cells, names of enclosing function scopes used here become free variables
// (passed as leading hidden positional arguments), everything else is a
// global or a namespace name.
// Invariants: id_info holds each name once, in order of first appearance; a
// FREE identifier's name is a LOCAL, CELL or FREE identifier of the parent.
#pragma once

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/parse.h"

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};

inline bool scope_kind_is_function_like(scope_kind_t k) { return k >= SCOPE_LAMBDA; }

enum id_info_kind_t : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,           // used, never assigned here
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,  // assigned at module or class level
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,           // declared global (or resolved so)
    ID_INFO_KIND_LOCAL = 4,                     // a fast local slot
    ID_INFO_KIND_CELL = 5,                      // a local captured by an inner scope
    ID_INFO_KIND_FREE = 6,                      // an outer scope's variable used here
};

constexpr uint8_t ID_FLAG_IS_PARAM = 1;
constexpr uint8_t ID_FLAG_IS_STAR_PARAM = 2;
constexpr uint8_t ID_FLAG_IS_DBL_STAR_PARAM = 4;

struct id_info_t {
    uint8_t kind;        // id_info_kind_t
    uint8_t flags;       // ID_FLAG_*
    uint16_t local_num;  // slot, once resolved
    qstr qst;
};

enum : uint8_t {
    OM_EMIT_OPT_NONE = 0,
    OM_EMIT_OPT_BYTECODE = 1,  // @ombrel.bytecode: the same bytecode, recorded
};

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;
    scope_t *next;  // all scopes of a module, in discovery order
    om_parse_node_t pn;
    om_raw_code_t *raw_code;
    uint16_t simple_name;  // qstr
    uint16_t scope_flags;  // SCOPE_FLAG_*
    uint8_t emit_options;
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;
    uint16_t exc_stack_size;
    // The identifier array: counts are full words so that no source can
    // overflow them; the compiler refuses more than 65535 slots.
    size_t id_info_alloc;
    size_t id_info_len;
    id_info_t *id_info;
};

// A new scope with its raw-code record; the simple name follows the kind
// (the compiler sets function and class names). Raises MemoryError.
scope_t *scope_new(scope_kind_t kind, om_parse_node_t pn, uint8_t emit_options);
void scope_free(scope_t *scope);

// The identifier named qst, added with `kind` if absent (*added tells which).
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added);
// The identifier named qst, or null.
id_info_t *scope_find(scope_t *scope, qstr qst);
// The identifier named qst in the module scope at the root, or null.
id_info_t *scope_find_global(scope_t *scope, qstr qst);

// Makes `id` a free variable of `scope` if an enclosing function-like scope
// binds its name (as local, cell or free), threading it through every scope
// in between and turning the binder's local into a cell. The search stops
// at the first enclosing scope that knows the name in any other way, and
// before the module scope.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);
