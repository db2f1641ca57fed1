// py/vstr.cpp: vstr_t, the growable byte buffer. Heap buffers grow to
// ((needed + 16) & ~7) + 8 bytes, so each growth leaves 17 to 24 bytes spare;
// fixed buffers never grow and refuse with RuntimeError.
// Invariant: len <= alloc; the contents are terminated only on request.
#include <cstring>

#include "py/misc.h"
#include "py/print.h"
#include "py/runtime.h"

// A request for zero bytes still allocates one, so buf refers to real storage even for an empty
// buffer.
void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = static_cast<char *>(m_malloc_without_collect(alloc));
    vstr->fixed_buf = false;
}

// Starts with len bytes already counted as content, which the caller fills in through buf. The
// extra byte lets vstr_null_terminated_str add its terminator without reallocating.
void vstr_init_len(vstr_t *vstr, size_t len) {
    // len + 1 would wrap to 0 here, leaving a one-byte buffer that claims a huge length.
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

// The storage stays the caller's: it is never reallocated or freed here, so it must outlive the
// vstr.
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

static void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), str, len);
}

// Connects print to the buffer, so text printed through it is appended by vstr_add_strn. print
// keeps a pointer to vstr, which must stay in place while print is in use.
void vstr_init_print(vstr_t *vstr, size_t alloc, om_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

// Only buf is reset; alloc and len keep their old values, so initialise the vstr again before
// reuse.
void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = static_cast<vstr_t *>(m_malloc(sizeof(vstr_t)));
    vstr_init(vstr, alloc);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        if (!vstr->fixed_buf) {
            m_free(vstr->buf);
        }
        m_free(vstr);
    }
}

OM_NORETURN static void fixed_buffer_full() { om_raise_type_arg(&om_type_RuntimeError, OM_NO_OBJ); }

// Grows by exactly size bytes, without slack, and returns the start of the new space. That is the
// old alloc, not len, and len is unchanged.
char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        fixed_buffer_full();
    }
    size_t alloc = m_size_add(vstr->alloc, size);
    vstr->buf = static_cast<char *>(m_realloc(vstr->buf, alloc));
    char *p = vstr->buf + vstr->alloc;
    vstr->alloc = alloc;
    return p;
}

void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    // Checked arithmetic: a wrapped sum would pass the test and overrun the buffer.
    size_t needed = m_size_add(vstr->len, size);
    // Tested before fixed_buf, so a fixed buffer accepts writes until its capacity is really
    // exceeded.
    if (needed <= vstr->alloc) {
        return;
    }
    if (vstr->fixed_buf) {
        fixed_buffer_full();
    }
    // For example, needed = 10 gives 26 & ~7 = 24, then 32 after the 8 is added.
    size_t alloc = (m_size_add(needed, 16) & ~static_cast<size_t>(7));
    alloc = m_size_add(alloc, 8);
    vstr->buf = static_cast<char *>(m_realloc(vstr->buf, alloc));
    vstr->alloc = alloc;
}

// Reserves len bytes at the end, counts them as content at once and returns where to write them.
// The pointer goes stale when a later append reallocates buf.
char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *p = vstr->buf + vstr->len;
    vstr->len += len;
    return p;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    // The terminator lies outside len, so a later append overwrites it. A fixed buffer with no
    // spare byte raises here.
    if (vstr->alloc == vstr->len) {
        vstr_extend(vstr, 1);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, uint8_t b) { *vstr_add_len(vstr, 1) = static_cast<char>(b); }

// Appends c as UTF-8 in one to four bytes. For example, 0x20ac takes the three-byte branch and
// becomes e2 82 ac.
void vstr_add_char(vstr_t *vstr, uint32_t c) {
    om_assert(c <= 0x10ffff);
    if (c < 0x80) {
        vstr_add_byte(vstr, static_cast<uint8_t>(c));
    } else if (c < 0x800) {
        char *p = vstr_add_len(vstr, 2);
        p[0] = static_cast<char>(0xc0 | (c >> 6));
        p[1] = static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        char *p = vstr_add_len(vstr, 3);
        p[0] = static_cast<char>(0xe0 | (c >> 12));
        p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        p[2] = static_cast<char>(0x80 | (c & 0x3f));
    } else {
        char *p = vstr_add_len(vstr, 4);
        p[0] = static_cast<char>(0xf0 | (c >> 18));
        p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        p[3] = static_cast<char>(0x80 | (c & 0x3f));
    }
}

void vstr_add_str(vstr_t *vstr, const char *str) { vstr_add_strn(vstr, str, strlen(str)); }

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    vstr_ensure_extra(vstr, len);
    memmove(vstr->buf + vstr->len, str, len);
    vstr->len += len;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b) {
    if (byte_pos > vstr->len) {
        byte_pos = vstr->len;
    }
    // Must come before the memmove, as growing may move buf and the shift needs one byte past len.
    vstr_ensure_extra(vstr, 1);
    memmove(vstr->buf + byte_pos + 1, vstr->buf + byte_pos, vstr->len - byte_pos);
    vstr->buf[byte_pos] = static_cast<char>(b);
    vstr->len++;
}

void vstr_ins_char(vstr_t *vstr, size_t char_pos, uint32_t chr) {
    vstr_ins_byte(vstr, char_pos, static_cast<uint8_t>(chr));
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr->len = bytes_to_cut > vstr->len ? 0 : vstr->len - bytes_to_cut;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    // Comparing with the remaining length avoids computing byte_pos + bytes_to_cut, which could
    // wrap for a huge count.
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
        return;
    }
    // With len 10, byte_pos 3 and bytes_to_cut 4, the 3 bytes at offset 7 move down to 3 and len
    // becomes 7.
    memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}

// Formats straight into the buffer through a temporary printer, appending after the existing
// content.
void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    om_print_t print = {vstr, vstr_print_strn};
    va_list ap;
    va_start(ap, fmt);
    om_vprintf(&print, fmt, ap);
    va_end(ap);
}
