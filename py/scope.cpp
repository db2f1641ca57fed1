// py/scope.cpp: scope records and their identifier lists.
#include "py/scope.h"

#include "py/misc.h"

// Names of the scopes that have no name of their own, by kind.
static constexpr uint16_t scope_simple_name_table[] = {
    OM_QSTR__lt_module_gt_,   // SCOPE_MODULE
    OM_QSTRnull,              // SCOPE_CLASS: set by the compiler
    OM_QSTR__lt_lambda_gt_,   // SCOPE_LAMBDA
    OM_QSTR__lt_listcomp_gt_, // SCOPE_LIST_COMP
    OM_QSTR__lt_dictcomp_gt_, // SCOPE_DICT_COMP
    OM_QSTR__lt_setcomp_gt_,  // SCOPE_SET_COMP
    OM_QSTR__lt_genexpr_gt_,  // SCOPE_GEN_EXPR
    OM_QSTRnull,              // SCOPE_FUNCTION: set by the compiler
};
// scope_new indexes this table by kind, so entries must stay in enum order. The assert catches a
// missing or extra entry but not two that are swapped, and it relies on SCOPE_FUNCTION staying the
// last kind.
static_assert(om_array_len(scope_simple_name_table) == SCOPE_FUNCTION + 1);

constexpr size_t ID_INFO_FIRST_ALLOC = 4;
constexpr size_t ID_INFO_GROW = 6;

scope_t *scope_new(scope_kind_t kind, om_parse_node_t pn, uint8_t emit_options) {
    scope_t *scope = m_new<scope_t>(1);
    scope->kind = kind;
    scope->pn = pn;
    scope->raw_code = om_emit_glue_new_raw_code();
    scope->simple_name = scope_simple_name_table[kind];
    scope->emit_options = emit_options;
    scope->id_info_alloc = ID_INFO_FIRST_ALLOC;
    scope->id_info = m_new<id_info_t>(ID_INFO_FIRST_ALLOC);
    return scope;
}

void scope_free(scope_t *scope) {
    // The array goes first, since its address is only reachable through the record. The raw-code
    // record is left alone here.
    m_free(scope->id_info);
    m_free(scope);
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    // The result points into the id_info array, so it holds only until scope_find_or_add_id next
    // grows that array.
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        *added = false;
        return id;
    }
    // Capacity goes 4, 10, 16 and so on; the fifth name causes the first growth. The array may
    // move, so pointers taken earlier into this scope's identifiers must not be used after an add.
    if (scope->id_info_len >= scope->id_info_alloc) {
        size_t alloc = m_size_add(scope->id_info_alloc, ID_INFO_GROW);
        scope->id_info = m_renew<id_info_t>(scope->id_info, alloc);
        scope->id_info_alloc = alloc;
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    *added = true;
    return id;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// Threads qst from scope's parent outward to the scope that binds it: scopes
// in between gain it as free, the binder's local becomes a cell.
static void close_over_in_parents(scope_t *scope, qstr qst) {
    // If f binds x, g inside f does not mention it and h inside g uses it, a call for h adds x to
    // g as FREE, goes on to f, turns its LOCAL into CELL and stops.
    for (scope_t *s = scope->parent; s != nullptr; s = s->parent) {
        bool added;
        id_info_t *id = scope_find_or_add_id(s, qst, ID_INFO_KIND_FREE, &added);
        if (added) {
            continue;
        }
        if (id->kind == ID_INFO_KIND_LOCAL) {
            id->kind = ID_INFO_KIND_CELL;
        }
        // The caller has already found the nearest scope that knows the name and checked that it
        // has one of the three binding kinds, so another kind here means the two walks disagree.
        om_assert(id->kind == ID_INFO_KIND_CELL || id->kind == ID_INFO_KIND_FREE);
        return;
    }
    om_assert(!"close_over_in_parents: no binder");
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (scope->parent == nullptr) {
        return;
    }
    // The loop stops before the scope without a parent, so module names are never captured and
    // stay globals.
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        id_info_t *outer = scope_find(s, id->qst);
        if (outer == nullptr) {
            continue;
        }
        if (outer->kind == ID_INFO_KIND_LOCAL || outer->kind == ID_INFO_KIND_CELL ||
            outer->kind == ID_INFO_KIND_FREE) {
            // The change through id comes before the threading, which adds names only to the
            // parents' arrays and so cannot move id's own.
            id->kind = ID_INFO_KIND_FREE;
            close_over_in_parents(scope, id->qst);
        }
        return;
    }
}
