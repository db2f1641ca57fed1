// py/modsys.cpp: the sys module (also importable as usys). The fixed table
// holds the values that never change: the version texts, the implementation
// record, the platform, the byte order, maxsize, exit, the console streams,
// and argv and modules, whose records live in the interpreter state (so they
// are fresh for every run). sys.path is not in the table: it is a mutable
// attribute, held in the state's sys_mutable words, which the module's
// attribute handler reaches through om_module_sys_attr for loads and stores.
// Invariant: every entry of the fixed table is read-only memory or state
// that the collector scans.
#include "gen/version.h"
#include "py/builtin.h"
#include "py/mpz.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "shared/sys_stdio.h"

namespace {

// exit([code]): SystemExit, with the code as its argument when one is given.
om_obj_t sys_exit(size_t n_args, const om_obj_t *args) { om_sys_exit(n_args == 0 ? OM_NO_OBJ : args[0]); }
constinit const om_obj_fun_builtin_var_t sys_exit_obj = om_fun_var(0, 1, sys_exit);

template <size_t N> constexpr om_obj_str_t rom_str(const char (&text)[N]) {
    return om_rom_str(&om_type_str, text, N - 1, 0);
}

// The language level this core implements, then the firmware's own version.
constexpr char VERSION_TEXT[] = "3.4.0; Tavelo " TAVELO_VERSION " on " TAVELO_BUILD_DATE;
constinit const om_obj_str_t sys_version = rom_str(VERSION_TEXT);

constinit const om_rom_obj_tuple_t<3> sys_version_info = {
    {&om_type_tuple}, 3, {om_rom_int(3), om_rom_int(4), om_rom_int(0)}};

// The board and chip of the banner line.
constexpr char MACHINE_TEXT[] = "RA8D1 Evaluation Kit with r7fa8d1bhecbd";
constinit const om_obj_str_t sys_machine = rom_str(MACHINE_TEXT);

// The implementation's own version, with an empty release level.
constinit const om_rom_obj_tuple_t<4> implementation_version = {
    {&om_type_tuple}, 4, {om_rom_int(10), om_rom_int(3), om_rom_int(0), om_rom_qstr(OM_QSTR_)}};

// The compiled-module files this firmware loads: the format version, and the
// sub-version in the second byte.
constexpr om_int_t OMB_FORMAT_WORD = OM_PERSISTENT_VERSION | OM_PERSISTENT_SUB_VERSION << 8;
static_assert(OMB_FORMAT_WORD == 774, "sys.implementation._omb names format 6.3");

constexpr size_t IMPLEMENTATION_FIELDS = 4;
constinit const qstr implementation_fields[IMPLEMENTATION_FIELDS] = {OM_QSTR_name, OM_QSTR_version,
                                                                     OM_QSTR__machine, OM_QSTR__omb};
// An attribute tuple: the items, then the field names in the word after them.
constinit const om_rom_obj_tuple_t<IMPLEMENTATION_FIELDS + 1> sys_implementation = {
    {&om_type_attrtuple},
    IMPLEMENTATION_FIELDS,
    {om_rom_qstr(OM_QSTR_tavelo), om_rom_ptr(&implementation_version), om_rom_ptr(&sys_machine),
     om_rom_int(OMB_FORMAT_WORD), om_rom_ptr(implementation_fields)}};

// 2**31 - 1, the largest machine word: beyond the small ints, so a heap int
// over two fixed digits (never grown or written).
constexpr mpz_dig_t MAXSIZE_DIGITS[2] = {0xffff, 0x7fff};
constinit const om_obj_int_t sys_maxsize = {{&om_type_int}, {0, 1, 2, 2, const_cast<mpz_dig_t *>(MAXSIZE_DIGITS)}};

constinit const om_rom_map_elem_t sys_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_sys)},
    {om_rom_qstr(OM_QSTR_argv), om_rom_ptr(&om_state_ctx.vm.om_sys_argv_obj)},
    {om_rom_qstr(OM_QSTR_byteorder), om_rom_qstr(OM_QSTR_little)},
    {om_rom_qstr(OM_QSTR_exit), om_rom_ptr(&sys_exit_obj)},
    {om_rom_qstr(OM_QSTR_implementation), om_rom_ptr(&sys_implementation)},
    {om_rom_qstr(OM_QSTR_maxsize), om_rom_ptr(&sys_maxsize)},
    {om_rom_qstr(OM_QSTR_modules), om_rom_ptr(&om_state_ctx.vm.om_loaded_modules_dict)},
    {om_rom_qstr(OM_QSTR_platform), om_rom_qstr(OM_QSTR_Zephyr)},
    {om_rom_qstr(OM_QSTR_stderr), om_rom_ptr(&om_sys_stderr_obj)},
    {om_rom_qstr(OM_QSTR_stdin), om_rom_ptr(&om_sys_stdin_obj)},
    {om_rom_qstr(OM_QSTR_stdout), om_rom_ptr(&om_sys_stdout_obj)},
    {om_rom_qstr(OM_QSTR_version), om_rom_ptr(&sys_version)},
    {om_rom_qstr(OM_QSTR_version_info), om_rom_ptr(&sys_version_info)},
};
constinit const om_obj_dict_t sys_globals = om_rom_dict(sys_globals_table);

// The mutable attributes, by their index in the state's sys_mutable words.
struct mutable_attr_t {
    uint16_t name;
    uint8_t index;
};
constexpr mutable_attr_t mutable_attrs[] = {
    {OM_QSTR_path, OM_SYS_MUTABLE_PATH},
};
static_assert(sizeof mutable_attrs / sizeof mutable_attrs[0] == OM_SYS_MUTABLE_NUM, "one name per mutable word");

}  // namespace

extern const om_obj_module_t om_module_sys;
constinit const om_obj_module_t om_module_sys = om_rom_module(&sys_globals);

void om_module_sys_attr(qstr attr, om_obj_t *dest) {
    for (const mutable_attr_t &m : mutable_attrs) {
        if (m.name != attr) {
            continue;
        }
        om_obj_t *word = &OM_STATE_VM(sys_mutable)[m.index];
        if (dest[0] == OM_NO_OBJ) {
            dest[0] = *word;
        } else if (dest[1] != OM_NO_OBJ) {
            // A store; deleting is refused (dest stays as it came), since
            // import and the run sequence need the attribute to exist.
            *word = dest[1];
            dest[0] = OM_NO_OBJ;
        }
        return;
    }
}
