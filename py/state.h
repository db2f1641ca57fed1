// py/state.h: om_state_ctx_t, the whole interpreter state: a thread part
// (stacks, heap lock, name spaces, non-local-return chain, pending
// exception), a VM part (qstr pools, preallocated exceptions, modules, sys,
// mounts) and a memory part (heap areas).
// The collector scans this record as roots from thread.dict_locals up to (not
// including) vm.qstr_last_chunk, then the four words from vm.vfs_mount_table;
// the static_asserts below keep that layout honest. Everything between those
// bounds is either an object word, a pointer or a record of them.
#pragma once

#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"

// ---- Memory part ------------------------------------------------------------

struct om_state_mem_area_t {
    om_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index;
    size_t gc_last_used_block;
};
static_assert(sizeof(om_state_mem_area_t) == 36, "nine words: area sizes depend on it");

constexpr size_t OM_GC_STACK_SIZE = 64;

struct om_state_mem_t {
    om_state_mem_area_t area;
    int gc_stack_overflow;
    size_t gc_block_stack[OM_GC_STACK_SIZE];
    om_state_mem_area_t *gc_area_stack[OM_GC_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    om_state_mem_area_t *gc_last_free_area;
};

// ---- Thread part ------------------------------------------------------------

struct om_state_thread_t {
    char *stack_top;
    size_t stack_limit;
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth;
    // Roots of the collector start here.
    om_obj_dict_t *dict_locals;
    om_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    // Written from interrupt context (Ctrl-C, reload requests).
    om_obj_t volatile om_pending_exception;
    om_obj_t stop_iteration_arg;
    om_obj_t warnings_action;
};

// ---- VM part ----------------------------------------------------------------

constexpr size_t OM_READLINE_HIST_SIZE = 8;
constexpr size_t OM_EMERGENCY_TRACEBACK_WORDS = 3 * 3;

// Mutable attributes of the sys module, first sys.path.
enum {
    OM_SYS_MUTABLE_PATH,
    OM_SYS_MUTABLE_NUM,
};

struct om_vfs_mount_t;

// One remembered result of a search through a class and its bases
// (py/objinstance.cpp); it holds while `epoch` equals the state's epoch,
// which every change to a class dictionary and every new class moves on.
struct om_class_cache_entry_t {
    const om_obj_type_t *type;
    uint16_t attr;
    uint8_t slot;
    bool saw_native;  // a native base was searched: its sub-object may answer too
    uint32_t epoch;
    om_obj_t member;  // OM_NO_OBJ, OM_MARKER_OBJ or the member as stored
    const om_obj_type_t *found_in;
};
constexpr size_t OM_CLASS_CACHE_SIZE = 64;  // a power of two

struct om_state_vm_t {
    const qstr_pool_t *last_pool;
    om_obj_exception_t om_emergency_exception_obj;
    om_obj_traceback_t om_emergency_traceback_obj;
    size_t om_emergency_traceback_data[OM_EMERGENCY_TRACEBACK_WORDS];
    om_obj_exception_t om_kbd_exception;
    om_obj_exception_t om_reload_exception;
    om_obj_exception_t om_generator_exit_obj;
    om_obj_dict_t om_loaded_modules_dict;
    om_obj_dict_t dict_main;
    om_obj_dict_t *om_module_builtins_override_dict;
    char *cwd_path;
    const char *readline_hist[OM_READLINE_HIST_SIZE];
    om_obj_list_t om_sys_path_obj;
    om_obj_list_t om_sys_argv_obj;
    om_obj_t sys_mutable[OM_SYS_MUTABLE_NUM];
    om_vfs_mount_t *vfs_cur;
    // These four words are scanned together as roots.
    om_vfs_mount_t *vfs_mount_table;
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    // Not roots.
    uint8_t om_optimise_value;
    // Cached qstr numbers of the one-character strings of ASCII bytes (0:
    // none); users check an entry before trusting it, since run-time qstr
    // numbers are reused once a run's interned strings are forgotten.
    qstr_short_t ascii_char_qstr[128];
    // Entries are only trusted when their epoch is current, so stale ones
    // may point at freed memory.
    uint32_t class_cache_epoch;
    om_class_cache_entry_t class_cache[OM_CLASS_CACHE_SIZE];
};

struct om_state_ctx_t {
    om_state_thread_t thread;
    om_state_vm_t vm;
    om_state_mem_t mem;
};

extern om_state_ctx_t om_state_ctx;

#define OM_STATE_THREAD(x) (om_state_ctx.thread.x)
#define OM_STATE_VM(x) (om_state_ctx.vm.x)
#define OM_STATE_MEM(x) (om_state_ctx.mem.x)

static_assert(offsetof(om_state_ctx_t, vm) > offsetof(om_state_ctx_t, thread));
static_assert(offsetof(om_state_vm_t, qstr_last_chunk) ==
              offsetof(om_state_vm_t, vfs_mount_table) + sizeof(void *));
static_assert(offsetof(om_state_vm_t, qstr_last_used) ==
              offsetof(om_state_vm_t, vfs_mount_table) + 3 * sizeof(void *));
