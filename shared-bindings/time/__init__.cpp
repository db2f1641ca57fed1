// shared-bindings/time/__init__.cpp: the time module: the monotonic clocks,
// sleep, and conversions between seconds since 1970 and struct_time. The
// board has no real-time clock, so time() and localtime() without an
// argument refuse; localtime(secs) and mktime(t) work from 2000 onwards.
#include <cmath>
#include <cstring>

#include "py/misc.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-module/time/time.h"
#include "shared/timeutils.h"

namespace {

// Serves Python's clock, sleep and calendar calls. The clock calls and sleep go straight to the
// common_hal layer, and no state is kept here. The calendar calls meet in one nine-item tuple
// layout: localtime checks its argument with timestamp_arg, lets timeutils split the seconds and
// hands nine objects to new_struct_time, the allocator that the struct_time constructor also uses,
// while mktime reads the first six items back. The globals table at the end ties the functions to
// their Python names.
constexpr size_t STRUCT_TIME_FIELDS = 9;
// 2000-01-01 00:00:00: localtime refuses earlier times.
constexpr int64_t FIRST_SECOND_2000 = 946684800;

// A constant named tuple type, laid out as om_obj_namedtuple_type_t.
struct struct_time_type_t {
    // The size 8 matches the eight om_slot entries given in the initializer below; a further slot
    // needs a larger size here, which also moves the members that follow.
    om_obj_type_def_t<8> type;
    size_t n_fields;
    qstr fields[STRUCT_TIME_FIELDS];
};
// The namedtuple print and attr handlers are used with this type, so the field count and names
// must lie where om_obj_namedtuple_type_t has them. A shifted member stops the build here instead
// of giving wrong names at run time.
static_assert(offsetof(struct_time_type_t, n_fields) == offsetof(om_obj_namedtuple_type_t, n_fields));
static_assert(offsetof(struct_time_type_t, fields) == offsetof(om_obj_namedtuple_type_t, fields));

// Declared ahead because the type's initializer names the constructor, while the constructor needs
// the finished type through new_struct_time.
om_obj_t struct_time_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args);

// The order of the names is the order of the items: tm_year is item 0 and tm_isdst item 8.
// time_localtime fills its array and time_mktime reads its items by these positions, so the three
// must change together.
constinit const struct_time_type_t struct_time_type = {
    om_type_def(OM_QSTR_struct_time, OM_TYPE_FLAG_EQ_ANY_TYPE, om_slot_make_new(struct_time_make_new),
                om_slot_print(om_obj_namedtuple_print), om_slot_unary_op(om_obj_tuple_unary_op),
                om_slot_binary_op(om_obj_tuple_binary_op), om_slot_attr(om_obj_namedtuple_attr),
                om_slot_subscr(om_obj_tuple_subscr), om_slot_getiter(om_obj_tuple_getiter),
                om_slot_parent(&om_type_tuple)),
    STRUCT_TIME_FIELDS,
    {OM_QSTR_tm_year, OM_QSTR_tm_mon, OM_QSTR_tm_mday, OM_QSTR_tm_hour, OM_QSTR_tm_min, OM_QSTR_tm_sec,
     OM_QSTR_tm_wday, OM_QSTR_tm_yday, OM_QSTR_tm_isdst},
};

const om_obj_type_t *struct_time() { return reinterpret_cast<const om_obj_type_t *>(&struct_time_type.type); }

// Header and items share one allocation, and the items are copied, so the caller's array may be a
// local one, as in time_localtime. Nine objects are read without a check: the caller must have
// made sure of the length.
om_obj_t new_struct_time(const om_obj_t *items) {
    auto *t = static_cast<om_obj_tuple_t *>(om_obj_malloc_helper(
        sizeof(om_obj_tuple_t) + STRUCT_TIME_FIELDS * sizeof(om_obj_t), struct_time()));
    t->len = STRUCT_TIME_FIELDS;
    memcpy(t->items, items, STRUCT_TIME_FIELDS * sizeof(om_obj_t));
    return t;
}

om_obj_t struct_time_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 1, 1, false);
    // Calling the tuple type turns an iterable such as a list into a tuple, so the code below
    // handles one kind of sequence.
    om_obj_t seq = om_call_function_1(om_obj_from_ptr(&om_type_tuple), args[0]);
    size_t len;
    om_obj_t *items;
    om_obj_get_array(seq, &len, &items);
    // Has to come before new_struct_time, which copies nine items whatever the sequence holds.
    om_arg_validate_length(static_cast<om_int_t>(len), STRUCT_TIME_FIELDS, OM_QSTR_value);
    return new_struct_time(items);
}

OM_NORETURN void raise_no_rtc() { om_raise_RuntimeError(OM_ERROR_TEXT("RTC is not supported on this board")); }

// ---- Clocks and sleep ------------------------------------------------------------------

om_obj_t time_monotonic() {
    // A reading of 12345 ms gives 12.345. A float has a fixed number of digits, so the finest
    // steps are lost as the count grows; monotonic_ns returns an integer and has no such loss.
    return om_obj_new_float(static_cast<om_float_t>(common_hal_time_monotonic_ms()) / 1000.0f);
}

om_obj_t time_monotonic_ns() { return om_obj_new_int_from_ull(common_hal_time_monotonic_ns()); }

om_obj_t time_sleep(om_obj_t seconds_in) {
    om_float_t seconds = om_obj_get_float(seconds_in);
    // NaN compares false with everything, so it would pass the negative test below and reach the
    // integer cast, which is undefined for it.
    if (std::isnan(seconds)) {
        om_arg_error_invalid(OM_QSTR_seconds);
    }
    if (seconds < 0) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q must be >= %d"), OM_QSTR_seconds, 0);
    }
    // Rounded to whole milliseconds; beyond 2^63 ms (and for inf) a sleep
    // lasts until something interrupts it.
    om_float_t ms = seconds * 1000.0f + 0.5f;
    // The added half makes the truncating cast round to nearest: 0.0006 s becomes 1.1 and sleeps 1
    // ms, 0.0004 s becomes 0.9 and sleeps 0 ms. The limit is tested before the cast because
    // converting a float too large for the integer type is undefined.
    uint64_t whole_ms = ms >= 9.2e18f ? UINT64_MAX : static_cast<uint64_t>(ms);
    // When the delay reports false, pending callbacks run and a pending exception is raised out of
    // sleep. If nothing is raised, sleep returns None without waiting out the rest.
    if (!common_hal_time_delay_ms(whole_ms)) {
        om_handle_pending_internal(OM_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    return OM_NONE;
}

om_obj_t time_time() { raise_no_rtc(); }

// ---- Calendar ------------------------------------------------------------------------------

OM_NORETURN void raise_timestamp_range() {
    om_raise_msg(&om_type_OverflowError, OM_ERROR_TEXT("timestamp out of range for platform time_t"));
}

// Whole seconds of an int or a float (truncated), within the calendar's range.
int64_t timestamp_arg(om_obj_t secs) {
    if (om_obj_is_float(secs)) {
        om_float_t f = std::trunc(om_obj_float_get(secs));
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too. Truncation comes first, so -0.5 counts as 0 and passes here.
        if (!(f >= 0 && f <= static_cast<om_float_t>(TIMEUTILS_MAX_SECONDS))) {
            raise_timestamp_range();
        }
        return static_cast<int64_t>(f);
    }
    // True and False become 1 and 0 and take the small-int path, instead of failing the exact type
    // test further down.
    if (om_obj_is_bool(secs)) {
        secs = om_obj_new_small_int(secs == OM_TRUE);
    }
    if (om_obj_is_small_int(secs)) {
        if (om_obj_small_int_value(secs) < 0) {
            raise_timestamp_range();
        }
        return om_obj_small_int_value(secs);
    }
    if (!om_obj_is_type(secs, &om_type_int)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("can't convert %s to int"), om_obj_get_type_str(secs));
    }
    // A larger integer may not fit a C type, so it is compared as an object. Only after both
    // bounds hold are eight bytes known to be enough for it.
    om_obj_t low = om_obj_new_int_from_ll(0);
    om_obj_t high = om_obj_new_int_from_ll(TIMEUTILS_MAX_SECONDS);
    if (om_binary_op(OM_BINARY_OP_LESS, secs, low) == OM_TRUE || om_binary_op(OM_BINARY_OP_MORE, secs, high) == OM_TRUE) {
        raise_timestamp_range();
    }
    uint8_t bytes[8];
    om_obj_int_to_bytes_impl(secs, false, sizeof bytes, bytes);
    int64_t value = 0;
    // The bytes were written lowest first (the false argument above), so they are joined from the
    // last down: with bytes[1] at 1 and the rest 0, value goes from 1 to 256 in the final step.
    for (size_t i = sizeof bytes; i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

om_obj_t time_localtime(size_t n_args, const om_obj_t *args) {
    // The count is tested first because args[0] exists only when an argument was passed. An
    // explicit None counts as no argument.
    if (n_args == 0 || args[0] == OM_NONE) {
        raise_no_rtc();
    }
    int64_t seconds = timestamp_arg(args[0]);
    // timestamp_arg accepts everything from 0 up, so 0 to 946684799 is turned away here.
    if (seconds < FIRST_SECOND_2000) {
        raise_timestamp_range();
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(seconds, &tm);
    // Same order as the type's field names. The closing -1 is tm_isdst, the usual mark for
    // daylight saving not known.
    om_obj_t items[STRUCT_TIME_FIELDS] = {
        om_obj_new_small_int(tm.tm_year), om_obj_new_small_int(tm.tm_mon),  om_obj_new_small_int(tm.tm_mday),
        om_obj_new_small_int(tm.tm_hour), om_obj_new_small_int(tm.tm_min),  om_obj_new_small_int(tm.tm_sec),
        om_obj_new_small_int(tm.tm_wday), om_obj_new_small_int(tm.tm_yday), om_obj_new_small_int(-1),
    };
    return new_struct_time(items);
}

om_obj_t time_mktime(om_obj_t t) {
    // The type test is exact and does not look at parents, so struct_time has to be named beside
    // tuple. A list is refused.
    if (!om_obj_is_type(t, &om_type_tuple) && !om_obj_is_type(t, struct_time())) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), OM_QSTR_value, OM_QSTR_tuple,
                                om_obj_get_type_qstr(t));
    }
    size_t len;
    om_obj_t *items;
    om_obj_get_array(t, &len, &items);
    // A struct_time has nine items by construction; a plain tuple can have any number, and items
    // is indexed below.
    if (len != STRUCT_TIME_FIELDS) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                static_cast<int>(STRUCT_TIME_FIELDS), static_cast<int>(len));
    }
    om_int_t year = om_obj_get_int(items[0]);
    if (year < 2000) {
        om_raise_msg_varg(&om_type_OverflowError, OM_ERROR_TEXT("%q out of range"), OM_QSTR_tm_year);
    }
    // Only items 0 to 5 count. Weekday, day of the year and the daylight saving flag are not read,
    // so their contents do not change the result.
    int64_t seconds = timeutils_mktime_1970(year, om_obj_get_int(items[1]), om_obj_get_int(items[2]),
                                            om_obj_get_int(items[3]), om_obj_get_int(items[4]),
                                            om_obj_get_int(items[5]));
    return om_obj_new_int_from_ll(seconds);
}

constinit const om_obj_fun_builtin_fixed_t monotonic_obj = om_fun_0(time_monotonic);
constinit const om_obj_fun_builtin_fixed_t monotonic_ns_obj = om_fun_0(time_monotonic_ns);
constinit const om_obj_fun_builtin_fixed_t sleep_obj = om_fun_1(time_sleep);
constinit const om_obj_fun_builtin_fixed_t time_obj = om_fun_0(time_time);
constinit const om_obj_fun_builtin_var_t localtime_obj = om_fun_var(0, 1, time_localtime);
constinit const om_obj_fun_builtin_fixed_t mktime_obj = om_fun_1(time_mktime);

constinit const om_rom_map_elem_t time_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_time)},
    {om_rom_qstr(OM_QSTR_localtime), om_rom_ptr(&localtime_obj)},
    {om_rom_qstr(OM_QSTR_mktime), om_rom_ptr(&mktime_obj)},
    {om_rom_qstr(OM_QSTR_monotonic), om_rom_ptr(&monotonic_obj)},
    {om_rom_qstr(OM_QSTR_monotonic_ns), om_rom_ptr(&monotonic_ns_obj)},
    {om_rom_qstr(OM_QSTR_sleep), om_rom_ptr(&sleep_obj)},
    {om_rom_qstr(OM_QSTR_struct_time), om_rom_ptr(&struct_time_type)},
    {om_rom_qstr(OM_QSTR_time), om_rom_ptr(&time_obj)},
};
constinit const om_obj_dict_t time_module_globals = om_rom_dict(time_module_globals_table);

}  // namespace

extern const om_obj_module_t om_module_time;
constinit const om_obj_module_t om_module_time = om_rom_module(&time_module_globals);
