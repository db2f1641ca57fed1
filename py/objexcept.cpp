// py/objexcept.cpp: exception objects, tracebacks, the exception type tree,
// the raise helpers and the printing of an uncaught exception.
// Creating an exception never raises: every allocation falls back to the
// emergency objects, the empty tuple, an empty message or a dropped entry.
#include <cstring>

#include "py/gc.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// An exception is a small native object with an argument tuple, a traceback pointer, chain links
// to other exceptions and a few flags. The om_raise_* helpers build one through the constructors
// and hand it to nlr_raise, after which om_obj_exception_add_traceback appends file, line and
// block entries to it. Code that starts from an arbitrary exception object first goes through
// om_obj_exception_get_native, because an instance of a user class keeps these fields in a
// sub-object. Printing walks the chain recursively and shows the earlier exception first. The
// shared state is the constant empty tuple and empty traceback, plus the emergency objects in the
// VM state that stand in when the heap gives nothing.
OM_DEFINE_TYPE(om_type_traceback, OM_QSTR_traceback, 0);

// The asm label gives this definition the linker symbol om_const_empty_traceback_obj, the name
// empty_traceback() uses, so both names denote one object.
extern constinit const om_obj_traceback_t om_const_empty_traceback_def __asm__("om_const_empty_traceback_obj");
// With a length of zero and no data, readers can take the length without testing for a null
// traceback first.
constinit const om_obj_traceback_t om_const_empty_traceback_def = {{&om_type_traceback}, 0, 0, nullptr};

// The address marks "no entries yet". The cast only fits the mutable field type: the object is
// constant, so code must compare against this pointer and install another traceback before
// writing.
static om_obj_traceback_t *empty_traceback() { return const_cast<om_obj_traceback_t *>(&om_const_empty_traceback_obj); }

// ---- Construction -----------------------------------------------------------------

static om_obj_tuple_t *args_tuple_maybe(size_t n_args, const om_obj_t *args) {
    // Sharing the constant empty tuple means exc->args is never null, and an exception without
    // arguments costs no second allocation.
    if (n_args == 0) {
        return const_cast<om_obj_tuple_t *>(&om_const_empty_tuple_obj);
    }
    // Header and items lie in one block, so there is a single allocation that can fail. On failure
    // the exception survives but loses its arguments.
    auto *tuple = static_cast<om_obj_tuple_t *>(m_malloc_maybe(sizeof(om_obj_tuple_t) + n_args * sizeof(om_obj_t)));
    if (tuple == nullptr) {
        return const_cast<om_obj_tuple_t *>(&om_const_empty_tuple_obj);
    }
    tuple->base.type = &om_type_tuple;
    tuple->len = n_args;
    // The caller's array may be a local variable, as in om_obj_new_exception_arg1, so the
    // references are copied out of it.
    memcpy(tuple->items, args, n_args * sizeof(om_obj_t));
    return tuple;
}

// Takes the object from the heap, or else the single emergency object of the VM state. Both then
// pass through the same initialisation, which wipes whatever the emergency object held from an
// earlier use.
static om_obj_exception_t *exception_alloc(const om_obj_type_t *type) {
    auto *exc = static_cast<om_obj_exception_t *>(m_malloc_maybe(sizeof(om_obj_exception_t)));
    if (exc == nullptr) {
        exc = &OM_STATE_VM(om_emergency_exception_obj);
    }
    om_obj_exception_initialize0(exc, type);
    return exc;
}

// The type has to be set first: om_obj_exception_clear_traceback finds the native part by reading
// the object's type. That type must be a native one, since a type with the user class flag would
// make the lookup follow a sub-object that is not there.
void om_obj_exception_initialize0(om_obj_exception_t *exc, const om_obj_type_t *type) {
    exc->base.type = type;
    exc->args = const_cast<om_obj_tuple_t *>(&om_const_empty_tuple_obj);
    om_obj_exception_clear_traceback(exc);
}

// Constructor shared by the exception types below. Positional arguments go into args uninterpreted
// and keywords are refused; meanings such as errno or value are worked out only when an attribute
// is read or the exception is printed.
om_obj_t om_obj_exception_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 0, OM_OBJ_FUN_ARGS_MAX, false);
    om_obj_exception_t *exc = exception_alloc(type);
    exc->args = args_tuple_maybe(n_args, args);
    return exc;
}

om_obj_t om_obj_new_exception(const om_obj_type_t *type) { return om_obj_new_exception_args(type, 0, nullptr); }

om_obj_t om_obj_new_exception_args(const om_obj_type_t *type, size_t n_args, const om_obj_t *args) {
    // The next call goes straight to om_obj_exception_make_new, so a type with a different
    // constructor would have that constructor skipped.
    om_assert(om_type_make_new(type) == om_obj_exception_make_new);
    return om_obj_exception_make_new(type, n_args, 0, args);
}

om_obj_t om_obj_new_exception_arg1(const om_obj_type_t *type, om_obj_t arg) {
    return om_obj_new_exception_args(type, 1, &arg);
}

// The message is used as a format string without arguments, so a percent sign in it is read as the
// start of a conversion. A null message gives an exception with no arguments.
om_obj_t om_obj_new_exception_msg(const om_obj_type_t *type, om_rom_error_text_t msg) {
    return om_obj_new_exception_msg_varg(type, msg);
}

om_obj_t om_obj_new_exception_msg_varg(const om_obj_type_t *type, om_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    om_obj_t exc = om_obj_new_exception_msg_vlist(type, fmt, args);
    va_end(args);
    return exc;
}

// A print sink over a heap buffer that grows without raising; text that does
// not fit is cut.
struct exc_msg_buf_t {
    // Start of the text; it changes when the buffer moves while growing.
    char *buf;
    // Bytes available in buf, the terminating zero included.
    size_t alloc;
    // Bytes written so far, without the terminator. len + 1 <= alloc holds after each write, which
    // leaves room for the final zero.
    size_t len;
};

static void exc_msg_add_strn(void *data, const char *str, size_t len) {
    auto *m = static_cast<exc_msg_buf_t *>(data);
    // The extra 1 reserves the terminator, and 16 spare bytes save a reallocation for each short
    // piece. With alloc 20 and len 15, adding 10 bytes needs 26, so 42 are requested.
    if (m->len + len + 1 > m->alloc) {
        size_t grown = m->len + len + 1 + 16;
        char *p = static_cast<char *>(m_realloc_maybe(m->buf, grown, true));
        if (p != nullptr) {
            m->buf = p;
            m->alloc = grown;
        } else {
            // The old buffer stays in use and takes only what fits before the terminator. With
            // alloc 20 and len 15 that is 4 bytes, and once the buffer is full later pieces shrink
            // to 0.
            len = m->alloc - 1 - m->len;
        }
    }
    memcpy(m->buf + m->len, str, len);
    m->len += len;
}

// Builds the exception first, then the string object, then its text, so that a failure at a later
// step still returns a usable exception with less in it.
om_obj_t om_obj_new_exception_msg_vlist(const om_obj_type_t *type, om_rom_error_text_t fmt, va_list args) {
    om_obj_exception_t *exc = exception_alloc(type);
    // When the heap cannot be used at all, formatting is not tried and the exception keeps the
    // empty args from its initialisation.
    if (fmt == nullptr || !gc_alloc_possible()) {
        return exc;
    }
    auto *str = static_cast<om_obj_str_t *>(m_malloc_maybe(sizeof(om_obj_str_t)));
    if (str == nullptr) {
        return exc;
    }
    str->base.type = &om_type_str;
    // The length of the format is only a first guess at the size; exc_msg_add_strn enlarges the
    // buffer when the inserted values make the text longer.
    size_t alloc = decompress_length(fmt);
    exc_msg_buf_t m = {static_cast<char *>(m_malloc_maybe_without_collect(alloc)), alloc, 0};
    // Without a buffer the exception still gets one argument, an empty string, whereas the early
    // returns above leave args empty.
    if (m.buf == nullptr) {
        str->data = reinterpret_cast<const uint8_t *>("");
        str->len = 0;
    } else {
        om_print_t print = {&m, exc_msg_add_strn};
        om_vcprintf(&print, fmt, args);
        m.buf[m.len] = '\0';
        str->data = reinterpret_cast<const uint8_t *>(m.buf);
        str->len = m.len;
    }
    // The string is assembled by hand instead of by a string constructor, so its hash must be
    // filled in here, after the text is final.
    str->hash = qstr_compute_hash(str->data, str->len);
    om_obj_t arg = str;
    exc->args = args_tuple_maybe(1, &arg);
    return exc;
}

// ---- Tracebacks -------------------------------------------------------------------

void om_obj_exception_clear_traceback(om_obj_t self_in) {
    // Resets more than the traceback: cause, context and both flags go too, so the exception loses
    // its chain. Type and arguments stay, which lets om_obj_exception_initialize0 use this for the
    // rest of the fields.
    om_obj_exception_t *exc = om_obj_exception_get_native(self_in);
    exc->traceback = empty_traceback();
    exc->cause = OM_NO_OBJ;
    exc->context = OM_NO_OBJ;
    exc->suppress_context = false;
    exc->marked = false;
}

// Appends one entry of three words. If memory runs out the entry is dropped and the traceback
// stays as it was, so an exception already in flight is not replaced by another.
void om_obj_exception_add_traceback(om_obj_t self_in, qstr file, size_t line, qstr block) {
    om_obj_exception_t *exc = om_obj_exception_get_native(self_in);
    om_obj_traceback_t *tb = exc->traceback;
    // The empty traceback is a shared constant, so the first entry needs a traceback belonging to
    // this exception.
    if (tb == empty_traceback()) {
        tb = static_cast<om_obj_traceback_t *>(m_malloc_maybe(sizeof(om_obj_traceback_t)));
        if (tb == nullptr) {
            // The emergency traceback has a fixed array as its data; it takes entries until that
            // is full and is never reallocated.
            tb = &OM_STATE_VM(om_emergency_traceback_obj);
            tb->data = OM_STATE_VM(om_emergency_traceback_data);
            tb->alloc = static_cast<uint16_t>(OM_EMERGENCY_TRACEBACK_WORDS);
        } else {
            tb->data = static_cast<size_t *>(m_malloc_maybe(3 * sizeof(size_t)));
            if (tb->data == nullptr) {
                // exc->traceback still points to the empty traceback here, so the next call starts
                // again from the beginning instead of finding a traceback without data.
                return;
            }
            tb->alloc = 3;
        }
        tb->base.type = &om_type_traceback;
        // Memory from either source may hold old contents, so the length is reset before the
        // traceback is attached to the exception.
        tb->len = 0;
        exc->traceback = tb;
    }
    if (tb->len + 3u > tb->alloc) {
        // The emergency array cannot be resized. For the others the capacity must stay within 16
        // bits: growing in steps of 3 from 3 it can reach 65535, which is 21845 entries, and
        // further entries are dropped.
        if (tb == &OM_STATE_VM(om_emergency_traceback_obj) || tb->alloc > 0xffff - 3) {
            return;
        }
        auto *data = static_cast<size_t *>(m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(size_t), true));
        if (data == nullptr) {
            return;
        }
        // Both fields change only after the reallocation succeeded, so a failure leaves the
        // existing entries readable.
        tb->data = data;
        tb->alloc += 3;
    }
    size_t *entry = &tb->data[tb->len];
    // print_traceback_entries and other readers depend on this order of file, line, block. File
    // and block are qstr numbers, and block 0 means that no name is shown.
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
    tb->len += 3;
}

// The count is in words, not entries: two entries answer 6. The array is the live one, so a later
// om_obj_exception_add_traceback may move it; for an empty traceback the pointer may be null.
void om_obj_exception_get_traceback(om_obj_t self_in, size_t *n, size_t **values) {
    om_obj_exception_t *exc = om_obj_exception_get_native(self_in);
    *n = exc->traceback->len;
    *values = exc->traceback->data;
}

// ---- Classification ---------------------------------------------------------------

om_obj_exception_t *om_obj_exception_get_native(om_obj_t self_in) {
    // Nothing here checks that the object is an exception; callers must know that or test it
    // first, since the result is a plain pointer conversion.
    const om_obj_type_t *type = om_obj_get_type(self_in);
    if (type->flags & OM_TYPE_FLAG_USER_CLASS) {
        // A user subclass instance keeps its native part as its sub-object.
        return om_obj_to_ptr<om_obj_exception_t>(om_obj_to_ptr<om_obj_instance_t>(self_in)->subobj[0]);
    }
    return om_obj_to_ptr<om_obj_exception_t>(self_in);
}

// Expects a type object and answers false for an instance. Comparing the constructor settles the
// native types without walking the tree; other types, such as user classes, need the subclass
// test.
bool om_obj_is_exception_type(om_obj_t self_in) {
    if (!om_obj_is_type(self_in, &om_type_type)) {
        return false;
    }
    auto *type = om_obj_to_ptr<om_obj_type_t>(self_in);
    if (om_type_make_new(type) == om_obj_exception_make_new) {
        return true;
    }
    return om_obj_is_subclass_fast(self_in, om_obj_from_ptr(&om_type_BaseException));
}

bool om_obj_is_exception_instance(om_obj_t self_in) {
    return om_obj_is_exception_type(om_obj_from_ptr(om_obj_get_type(self_in)));
}

// Narrower than om_obj_is_exception_instance: only the constructor of the object's own type
// counts, and base classes are not considered.
bool om_obj_is_native_exception_instance(om_obj_t self_in) {
    return om_type_make_new(om_obj_get_type(self_in)) == om_obj_exception_make_new;
}

// Accepts an instance or a class as exc. An instance is replaced by its type, so both forms end in
// the same subclass test.
bool om_obj_exception_match(om_obj_t exc, const om_obj_type_t *exc_type) {
    if (om_obj_is_exception_instance(exc)) {
        exc = om_obj_from_ptr(om_obj_get_type(exc));
    }
    return om_obj_is_subclass_fast(exc, om_obj_from_ptr(exc_type));
}

// The first argument is the value an exception carries: for StopIteration(7) this is 7, and
// without arguments it is None.
om_obj_t om_obj_exception_get_value(om_obj_t self_in) {
    om_obj_exception_t *exc = om_obj_exception_get_native(self_in);
    return exc->args->len == 0 ? OM_NONE : exc->args->items[0];
}

// ---- Errno texts ------------------------------------------------------------------

static constinit const om_rom_map_elem_t errorcode_table[] = {
    {om_rom_int(1), om_rom_qstr(OM_QSTR_EPERM)},         {om_rom_int(2), om_rom_qstr(OM_QSTR_ENOENT)},
    {om_rom_int(5), om_rom_qstr(OM_QSTR_EIO)},           {om_rom_int(9), om_rom_qstr(OM_QSTR_EBADF)},
    {om_rom_int(11), om_rom_qstr(OM_QSTR_EAGAIN)},       {om_rom_int(12), om_rom_qstr(OM_QSTR_ENOMEM)},
    {om_rom_int(13), om_rom_qstr(OM_QSTR_EACCES)},       {om_rom_int(17), om_rom_qstr(OM_QSTR_EEXIST)},
    {om_rom_int(19), om_rom_qstr(OM_QSTR_ENODEV)},       {om_rom_int(21), om_rom_qstr(OM_QSTR_EISDIR)},
    {om_rom_int(22), om_rom_qstr(OM_QSTR_EINVAL)},       {om_rom_int(28), om_rom_qstr(OM_QSTR_ENOSPC)},
    {om_rom_int(30), om_rom_qstr(OM_QSTR_EROFS)},        {om_rom_int(95), om_rom_qstr(OM_QSTR_EOPNOTSUPP)},
    {om_rom_int(112), om_rom_qstr(OM_QSTR_EADDRINUSE)},  {om_rom_int(113), om_rom_qstr(OM_QSTR_ECONNABORTED)},
    {om_rom_int(104), om_rom_qstr(OM_QSTR_ECONNRESET)},  {om_rom_int(105), om_rom_qstr(OM_QSTR_ENOBUFS)},
    {om_rom_int(128), om_rom_qstr(OM_QSTR_ENOTCONN)},    {om_rom_int(116), om_rom_qstr(OM_QSTR_ETIMEDOUT)},
    {om_rom_int(111), om_rom_qstr(OM_QSTR_ECONNREFUSED)}, {om_rom_int(118), om_rom_qstr(OM_QSTR_EHOSTUNREACH)},
    {om_rom_int(120), om_rom_qstr(OM_QSTR_EALREADY)},    {om_rom_int(119), om_rom_qstr(OM_QSTR_EINPROGRESS)},
};
// Maps numbers to symbolic names. om_errno_to_str falls back on it, so 12 gives ENOMEM while 2 has
// a sentence of its own.
constinit const om_obj_dict_t om_errno_errorcode_dict = om_rom_dict(errorcode_table);

// The text of an error number into buf (50 bytes), or null when it has none.
const char *om_errno_to_str(om_obj_t errno_val, char *buf, size_t len) {
    om_rom_error_text_t text = nullptr;
    // Objects that are not small integers become -1, which matches no case, and are then looked up
    // in the table unchanged.
    switch (om_obj_is_small_int(errno_val) ? om_obj_small_int_value(errno_val) : -1) {
        case 1: text = OM_ERROR_TEXT("Operation not permitted"); break;
        case 2: text = OM_ERROR_TEXT("No such file/directory"); break;
        case 5: text = OM_ERROR_TEXT("Input/output error"); break;
        case 13: text = OM_ERROR_TEXT("Permission denied"); break;
        case 17: text = OM_ERROR_TEXT("File exists"); break;
        case 19: text = OM_ERROR_TEXT("No such device"); break;
        case 22: text = OM_ERROR_TEXT("Invalid argument"); break;
        case 28: text = OM_ERROR_TEXT("No space left on device"); break;
        case 30: text = OM_ERROR_TEXT("Read-only filesystem"); break;
        default: break;
    }
    if (text != nullptr) {
        // A buffer that is too small answers null and does not fall back on the name. Callers must
        // use the returned pointer and not buf, because a name from the table is not written to
        // buf.
        return len >= decompress_length(text) ? decompress(text, buf) : nullptr;
    }
    om_map_elem_t *elem = om_map_lookup(const_cast<om_map_t *>(&om_errno_errorcode_dict.map), errno_val, OM_MAP_LOOKUP);
    return elem == nullptr ? nullptr : qstr_str(om_obj_qstr_value(elem->value));
}

// ---- Printing ---------------------------------------------------------------------

static void exception_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind) {
    om_obj_exception_t *exc = om_obj_exception_get_native(self_in);
    // The subclass flag is combined into the kind, so it has to be removed before the kind can be
    // compared. When it is set, the type name is left out here.
    om_print_kind_t k = static_cast<om_print_kind_t>(kind & ~PRINT_EXC_SUBCLASS);
    bool subclass = (kind & PRINT_EXC_SUBCLASS) != 0;
    if ((k == PRINT_REPR || k == PRINT_EXC) && !subclass) {
        om_printf(print, "%q", om_obj_get_type(self_in)->name);
    }
    // The repr form is the type name followed directly by the repr of the argument tuple, whose
    // parentheses complete it.
    if (k != PRINT_STR && k != PRINT_EXC) {
        om_obj_print_helper(print, exc->args, PRINT_REPR);
        return;
    }
    if (k == PRINT_EXC) {
        om_print_str(print, ": ");
    }
    size_t n = exc->args->len;
    // With PRINT_EXC the name and the colon are already printed at this point, even when there is
    // no argument to follow.
    if (n == 0) {
        return;
    }
    // Applies to OSError itself, not to its subclasses. OSError(2) prints "[Errno 2] No such
    // file/directory", and a second argument follows after a colon. A number without a text, such
    // as 4, falls through and prints as an ordinary argument.
    if (om_obj_get_type(self_in) == &om_type_OSError && n <= 2 && om_obj_is_small_int(exc->args->items[0])) {
        char buf[50];
        const char *text = om_errno_to_str(exc->args->items[0], buf, sizeof(buf));
        if (text != nullptr) {
            om_printf(print, "[Errno %d] %s", static_cast<int>(om_obj_small_int_value(exc->args->items[0])), text);
            if (n == 2) {
                om_print_str(print, ": ");
                om_obj_print_helper(print, exc->args->items[1], PRINT_STR);
            }
            return;
        }
    }
    // A single argument prints as itself, without tuple parentheses; two or more print as the
    // whole tuple.
    if (n == 1) {
        om_obj_print_helper(print, exc->args->items[0], PRINT_STR);
        return;
    }
    om_obj_print_helper(print, exc->args, PRINT_REPR);
}

// ---- Attributes -------------------------------------------------------------------

static om_obj_t none_if_null(om_obj_t o) { return o == OM_NO_OBJ ? OM_NONE : o; }

static om_obj_t exc_arg_or_none(om_obj_exception_t *exc, size_t i) {
    return exc->args->len > i ? exc->args->items[i] : OM_NONE;
}

// Answers through dest[0] and leaves it untouched for a name it does not know, so the caller can
// tell that nothing was found. It needs self_in beside the native part because subclass tests must
// see the object's real type.
static void exception_attr_load(om_obj_t self_in, om_obj_exception_t *exc, qstr attr, om_obj_t *dest) {
    const om_obj_type_t *type = om_obj_get_type(self_in);
    bool is_oserror = om_obj_is_subclass_fast(om_obj_from_ptr(type), om_obj_from_ptr(&om_type_OSError));
    if (attr == OM_QSTR_args) {
        dest[0] = exc->args;
    } else if (attr == OM_QSTR_value && om_obj_is_subclass_fast(om_obj_from_ptr(type),
                                                              om_obj_from_ptr(&om_type_StopIteration))) {
        dest[0] = exc_arg_or_none(exc, 0);
    } else if (attr == OM_QSTR___cause__) {
        dest[0] = none_if_null(exc->cause);
    } else if (attr == OM_QSTR___context__) {
        dest[0] = none_if_null(exc->context);
    } else if (attr == OM_QSTR___suppress_context__) {
        dest[0] = om_obj_new_bool(exc->suppress_context);
    } else if (attr == OM_QSTR___traceback__) {
        // The shared empty traceback is an internal marker, so Python code sees None in its place.
        dest[0] = exc->traceback == empty_traceback() ? OM_NONE : om_obj_from_ptr(exc->traceback);
    } else if (is_oserror && attr == OM_QSTR_errno) {
        dest[0] = exc_arg_or_none(exc, 0);
    } else if (is_oserror && attr == OM_QSTR_strerror) {
        // With only a number the text is worked out on each read, so OSError(2).strerror is "No
        // such file/directory". With two or more arguments the second is returned as given.
        if (exc->args->len == 1) {
            char buf[50];
            const char *text = om_errno_to_str(exc->args->items[0], buf, sizeof(buf));
            dest[0] = text != nullptr ? om_obj_new_str(text, strlen(text)) : OM_NONE;
        } else {
            dest[0] = exc_arg_or_none(exc, 1);
        }
    } else if (is_oserror && attr == OM_QSTR_filename) {
        // The positions follow Python's OSError(errno, strerror, filename, winerror, filename2):
        // index 2 is the first name and index 4 the second.
        dest[0] = exc->args->len >= 3 ? exc->args->items[2] : OM_NONE;
    } else if (is_oserror && attr == OM_QSTR_filename2) {
        dest[0] = exc->args->len >= 5 ? exc->args->items[4] : OM_NONE;
    }
}

static void exception_attr_store(om_obj_exception_t *exc, qstr attr, om_obj_t *dest) {
    om_obj_t value = dest[1];
    if (attr == OM_QSTR___cause__ || attr == OM_QSTR___context__) {
        if (value != OM_NONE && !om_obj_is_exception_instance(value)) {
            om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("%q must be of type %q or %q, not %q"), attr,
                              OM_QSTR_BaseException, OM_QSTR_None, om_obj_get_type_qstr(value));
        }
        // None is stored as OM_NO_OBJ, the same state a new exception has; none_if_null turns it
        // back when the attribute is read.
        om_obj_t stored = value == OM_NONE ? OM_NO_OBJ : value;
        if (attr == OM_QSTR___cause__) {
            exc->cause = stored;
            // As in Python, assigning a cause hides the context, and this holds for None too,
            // which is how a chain is cut off on purpose.
            exc->suppress_context = true;
        } else {
            exc->context = stored;
        }
    } else if (attr == OM_QSTR___suppress_context__) {
        exc->suppress_context = om_obj_is_true(value);
    } else if (attr == OM_QSTR___traceback__) {
        if (value == OM_NONE) {
            exc->traceback = empty_traceback();
        } else if (om_obj_is_type(value, &om_type_traceback)) {
            // The traceback is taken over by reference, so an entry added through one exception
            // also shows in any other that holds the same object.
            exc->traceback = om_obj_to_ptr<om_obj_traceback_t>(value);
        } else {
            om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                              OM_QSTR___traceback__, OM_QSTR_traceback, OM_QSTR_None, om_obj_get_type_qstr(value));
        }
    } else {
        // dest[0] is left set for an unknown name, which tells the caller that the store was not
        // handled; clearing it below reports success.
        return;
    }
    dest[0] = OM_NO_OBJ;
}

// The two slots encode the request: an empty dest[0] asks for a load, otherwise a filled dest[1]
// is the value to store. A delete has neither form and is left unhandled.
static void exception_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    om_obj_exception_t *exc = om_obj_exception_get_native(self_in);
    if (dest[0] == OM_NO_OBJ) {
        exception_attr_load(self_in, exc, attr, dest);
    } else if (dest[1] != OM_NO_OBJ) {
        exception_attr_store(exc, attr, dest);
    }
}

// ---- The type tree ------------------------------------------------------------------

// Every exception type has the same constructor, printer and attributes.
static constexpr auto exception_type(qstr name, const om_obj_type_t *base) {
    return om_type_def(name, 0, om_slot_make_new(om_obj_exception_make_new), om_slot_print(exception_print),
                       om_slot_attr(exception_attr), om_slot_parent(base));
}
// One name yields the type object, its qstr and the link to its parent, so a new exception needs a
// matching OM_QSTR_ entry and an existing om_type_ for its base.
#define OM_DEFINE_EXCEPTION(name, base) OM_DEFINE_TYPE_FROM(om_type_##name, exception_type(OM_QSTR_##name, &om_type_##base))

// Written out separately because the root has no parent to pass to exception_type.
OM_DEFINE_TYPE(om_type_BaseException, OM_QSTR_BaseException, 0, om_slot_make_new(om_obj_exception_make_new),
               om_slot_print(exception_print), om_slot_attr(exception_attr));
OM_DEFINE_EXCEPTION(Exception, BaseException);
// This group hangs directly on BaseException, so a handler for Exception lets these pass.
OM_DEFINE_EXCEPTION(GeneratorExit, BaseException);
OM_DEFINE_EXCEPTION(KeyboardInterrupt, BaseException);
OM_DEFINE_EXCEPTION(ReloadException, BaseException);
OM_DEFINE_EXCEPTION(SystemExit, BaseException);
OM_DEFINE_EXCEPTION(ArithmeticError, Exception);
OM_DEFINE_EXCEPTION(AssertionError, Exception);
OM_DEFINE_EXCEPTION(AttributeError, Exception);
OM_DEFINE_EXCEPTION(EOFError, Exception);
OM_DEFINE_EXCEPTION(ImportError, Exception);
OM_DEFINE_EXCEPTION(LookupError, Exception);
OM_DEFINE_EXCEPTION(MemoryError, Exception);
OM_DEFINE_EXCEPTION(NameError, Exception);
OM_DEFINE_EXCEPTION(OSError, Exception);
OM_DEFINE_EXCEPTION(RuntimeError, Exception);
OM_DEFINE_EXCEPTION(StopAsyncIteration, Exception);
OM_DEFINE_EXCEPTION(StopIteration, Exception);
OM_DEFINE_EXCEPTION(SyntaxError, Exception);
OM_DEFINE_EXCEPTION(TypeError, Exception);
OM_DEFINE_EXCEPTION(ValueError, Exception);
OM_DEFINE_EXCEPTION(Warning, Exception);
OM_DEFINE_EXCEPTION(OverflowError, ArithmeticError);
OM_DEFINE_EXCEPTION(ZeroDivisionError, ArithmeticError);
OM_DEFINE_EXCEPTION(IndexError, LookupError);
OM_DEFINE_EXCEPTION(KeyError, LookupError);
// Subclasses of OSError also answer errno, strerror and the file names, since the attribute code
// tests by subclass, but they print without the "[Errno n]" prefix, which is for the exact type.
OM_DEFINE_EXCEPTION(ConnectionError, OSError);
OM_DEFINE_EXCEPTION(TimeoutError, OSError);
OM_DEFINE_EXCEPTION(BrokenPipeError, ConnectionError);
OM_DEFINE_EXCEPTION(NotImplementedError, RuntimeError);
OM_DEFINE_EXCEPTION(IndentationError, SyntaxError);
OM_DEFINE_EXCEPTION(UnicodeError, ValueError);
OM_DEFINE_EXCEPTION(FutureWarning, Warning);

// ---- Raising ----------------------------------------------------------------------

void om_raise_msg(const om_obj_type_t *exc_type, om_rom_error_text_t msg) {
    // nlr_raise does not return; it jumps to the nearest handler pushed with nlr_push, so nothing
    // after it in a raise helper runs.
    if (msg == nullptr) {
        nlr_raise(om_obj_new_exception(exc_type));
    }
    nlr_raise(om_obj_new_exception_msg(exc_type, msg));
}

void om_raise_msg_vlist(const om_obj_type_t *exc_type, om_rom_error_text_t fmt, va_list args) {
    nlr_raise(om_obj_new_exception_msg_vlist(exc_type, fmt, args));
}

void om_raise_msg_varg(const om_obj_type_t *exc_type, om_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    om_raise_msg_vlist(exc_type, fmt, args);
}

// Takes ordinary run-time text, not an error text, and uses it as the argument directly, so
// percent signs in it have no special meaning.
void om_raise_msg_str(const om_obj_type_t *exc_type, const char *msg) {
    om_obj_t arg = om_obj_new_str(msg, strlen(msg));
    nlr_raise(om_obj_new_exception_args(exc_type, 1, &arg));
}

void om_raise_ValueError(om_rom_error_text_t msg) { om_raise_msg(&om_type_ValueError, msg); }
void om_raise_TypeError(om_rom_error_text_t msg) { om_raise_msg(&om_type_TypeError, msg); }
void om_raise_AttributeError(om_rom_error_text_t msg) { om_raise_msg(&om_type_AttributeError, msg); }
void om_raise_RuntimeError(om_rom_error_text_t msg) { om_raise_msg(&om_type_RuntimeError, msg); }
void om_raise_IndexError(om_rom_error_text_t msg) { om_raise_msg(&om_type_IndexError, msg); }
void om_raise_NotImplementedError(om_rom_error_text_t msg) { om_raise_msg(&om_type_NotImplementedError, msg); }
void om_raise_OSError_msg(om_rom_error_text_t msg) { om_raise_msg(&om_type_OSError, msg); }

void om_raise_ValueError_varg(om_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    om_raise_msg_vlist(&om_type_ValueError, fmt, args);
}

void om_raise_TypeError_varg(om_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    om_raise_msg_vlist(&om_type_TypeError, fmt, args);
}

void om_raise_RuntimeError_varg(om_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    om_raise_msg_vlist(&om_type_RuntimeError, fmt, args);
}

void om_raise_IndexError_varg(om_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    om_raise_msg_vlist(&om_type_IndexError, fmt, args);
}

void om_raise_NotImplementedError_varg(om_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    om_raise_msg_vlist(&om_type_NotImplementedError, fmt, args);
}

void om_raise_OverflowError_varg(om_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    om_raise_msg_vlist(&om_type_OverflowError, fmt, args);
}

// OM_NO_OBJ means no argument at all, while None counts as a real one: StopIteration raised with
// None has one argument, with OM_NO_OBJ none.
void om_raise_type_arg(const om_obj_type_t *exc_type, om_obj_t arg) {
    if (arg == OM_NO_OBJ) {
        nlr_raise(om_obj_new_exception(exc_type));
    }
    nlr_raise(om_obj_new_exception_args(exc_type, 1, &arg));
}

// Only the number is stored; its text is looked up when the exception is printed or strerror is
// read.
void om_raise_OSError(int errno_) { om_raise_type_arg(&om_type_OSError, om_obj_new_small_int(errno_)); }

// The string takes the second place, so it is what strerror returns and what is printed after the
// text of the number.
void om_raise_OSError_errno_str(int errno_, om_obj_t str) {
    om_obj_t args[2] = {om_obj_new_small_int(errno_), str};
    nlr_raise(om_obj_new_exception_args(&om_type_OSError, 2, args));
}

void om_raise_StopIteration(om_obj_t arg) { om_raise_type_arg(&om_type_StopIteration, arg); }

void om_raise_TypeError_int_conversion(om_const_obj_t arg) {
    om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("can't convert %s to int"), om_obj_get_type_str(arg));
}

void om_raise_ZeroDivisionError() { om_raise_msg(&om_type_ZeroDivisionError, OM_ERROR_TEXT("division by zero")); }

void om_raise_recursion_depth() {
    om_raise_msg(&om_type_RuntimeError, OM_ERROR_TEXT("maximum recursion depth exceeded"));
}

// Exits by raising SystemExit, so handlers on the way out still run; OM_NO_OBJ as the code leaves
// its args empty.
void om_sys_exit(om_obj_t code) { om_raise_type_arg(&om_type_SystemExit, code); }

// ---- Uncaught exceptions ------------------------------------------------------------

// Reads __context__ or __cause__ without letting a failing lookup escape.
static om_obj_t chained_exception(om_obj_t exc, qstr attr) {
    nlr_buf_t nlr;
    // nlr_push answers 0 on the first pass. A raise inside om_load_attr comes back here with a
    // nonzero result and ends in the None below, so a broken attribute costs only the chain and
    // not the printout.
    if (nlr_push(&nlr) == 0) {
        om_obj_t value = om_load_attr(exc, attr);
        nlr_pop();
        return value;
    }
    return OM_NONE;
}

// The entries of `tb` (appended innermost first), outermost first under the
// header. A positive limit keeps the `limit` outermost entries, a negative one
// the -limit innermost, still printed outermost first.
static void print_traceback_entries(const om_print_t *print, const om_obj_traceback_t *tb, int limit) {
    size_t entries = tb->len / 3;
    // An exception without entries prints no header either.
    if (entries == 0) {
        return;
    }
    om_cprintf(print, OM_ERROR_TEXT("Traceback (most recent call last):\r\n"));
    size_t first = 0;      // oldest entry printed, in append order
    size_t last = entries;  // one past the newest entry printed
    // The count as unsigned arithmetic: -limit would overflow for INT_MIN.
    size_t want = limit < 0 ? 0 - static_cast<size_t>(limit) : static_cast<size_t>(limit);
    // Entries are stored innermost first, so the outermost ones are at the end. With 5 entries,
    // limit 2 sets first to 3 and prints indexes 4 and 3; limit -2 sets last to 2 and prints 1 and
    // 0. Limit 0, or one that covers them all, changes nothing.
    if (limit > 0 && want < entries) {
        first = entries - want;
    } else if (limit < 0 && want < entries) {
        last = want;
    }
    // The test comes before the decrement, so the unsigned index can run down to 0 and stop
    // without the body seeing a wrapped value.
    for (size_t i = last; i-- > first;) {
        const size_t *e = &tb->data[3 * i];
        om_cprintf(print, OM_ERROR_TEXT("  File \"%q\", line %d"), static_cast<qstr>(e[0]), static_cast<int>(e[1]));
        if (e[2] != 0) {
            om_cprintf(print, OM_ERROR_TEXT(", in %q\r\n"), static_cast<qstr>(e[2]));
        } else {
            om_print_str(print, "\n");
        }
    }
}

// While an exception prints, it is marked, so that a chain that leads back
// to it (a cycle of contexts or causes) stops there: each exception prints
// once. The mark is put back even when printing raised (a print sink that
// is a Python stream can), so that a later print shows the whole chain.
struct print_mark_t {
    // Must stay the first member: the node's address is what gets registered, and
    // restore_print_mark converts the pointer it receives to the whole struct.
    nlr_jump_callback_node_t node;
    om_obj_exception_t *exc;
    // The earlier state is put back, not simply false, so a nested print of the same exception
    // does not remove the mark of the outer one.
    bool was_marked;
};

static void restore_print_mark(void *ctx) {
    auto *mark = static_cast<print_mark_t *>(ctx);
    mark->exc->marked = mark->was_marked;
}

// The exception exc was raised from or while handling, with the line that
// introduces exc after it; OM_NONE when there is none to print.
static om_obj_t chain_to_print(om_obj_t exc, const om_exception_print_opts_t *opts, om_rom_error_text_t *line) {
    if (!opts->chain) {
        return OM_NONE;
    }
    om_obj_t chained = OM_NONE;
    // The context comes first unless it is suppressed, and the cause is used when that gives
    // nothing. Assigning a cause suppresses the context, so such an exception gets the "direct
    // cause" line; with the context suppressed and no cause, there is no chain.
    if (!om_obj_exception_get_native(exc)->suppress_context) {
        chained = chained_exception(exc, OM_QSTR___context__);
        *line = OM_ERROR_TEXT("During handling of the above exception, another exception occurred:");
    }
    if (chained == OM_NONE) {
        chained = chained_exception(exc, OM_QSTR___cause__);
        *line = OM_ERROR_TEXT("The above exception was the direct cause of the following exception:");
    }
    // The instance test must come before the mark is read, because om_obj_exception_get_native
    // converts without checking. A marked exception is already being printed further up, so the
    // chain ends here.
    if (chained == OM_NONE || !om_obj_is_exception_instance(chained) ||
        om_obj_exception_get_native(chained)->marked) {
        return OM_NONE;
    }
    return chained;
}

void om_obj_print_exception_opts(const om_print_t *print, om_obj_t exc, const om_exception_print_opts_t *opts) {
    if (om_obj_is_exception_instance(exc)) {
        om_obj_exception_t *native = om_obj_exception_get_native(exc);
        print_mark_t mark = {{}, native, native->marked};
        native->marked = true;
        // Registered before anything that can raise, so there is no moment when the mark is set
        // without something to undo it.
        nlr_push_jump_callback(&mark.node, restore_print_mark);
        om_rom_error_text_t line = nullptr;
        om_obj_t chained = chain_to_print(exc, opts, &line);
        if (chained != OM_NONE) {
            om_exception_print_opts_t chained_opts = *opts;
            chained_opts.traceback = nullptr;  // a chained exception shows its own
            // The recursion prints the oldest exception first. Marks stay set on the way down: if
            // A has context B and B has context A, printing A prints B, finds A marked and stops,
            // then finishes A.
            om_obj_print_exception_opts(print, chained, &chained_opts);
            om_print_str(print, "\n");
            om_cprintf(print, line);
            om_print_str(print, "\n\n");
        }
        if (opts->entries) {
            // A traceback given in the options replaces the exception's own, for the outermost
            // exception only.
            print_traceback_entries(print, opts->traceback != nullptr ? opts->traceback : native->traceback,
                                    opts->limit);
        }
        nlr_pop_jump_callback(true);  // restore_print_mark
    }
    // An object that is not an exception skips all of the above and gets just this line.
    om_obj_print_helper(print, exc, PRINT_EXC);
    om_print_str(print, "\n");
}

void om_obj_print_exception_with_limit(const om_print_t *print, om_obj_t exc, int limit) {
    const om_exception_print_opts_t opts = {limit, true, true, nullptr};
    om_obj_print_exception_opts(print, exc, &opts);
}

// A limit of 0 prints every entry.
void om_obj_print_exception(const om_print_t *print, om_obj_t exc) { om_obj_print_exception_with_limit(print, exc, 0); }
