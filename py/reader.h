// py/reader.h: om_reader_t, the byte source the lexer reads from: a memory
// buffer (py/reader.cpp), a file on a mounted filesystem (implemented with the
// filesystem), or the console for the REPL.
// Invariant: once readbyte has returned OM_READER_EOF it keeps returning it.
#pragma once

#include "py/qstr.h"

// A character of source text: a byte 0..255, or the end-of-input value.
typedef uint32_t unichar;

// What readbyte returns at the end of input: the all-ones 32-bit value.
constexpr unichar OM_READER_EOF = 0xffffffffu;

struct om_reader_t {
    void *data;                       // the reader's own state
    unichar (*readbyte)(void *data);  // next byte, or OM_READER_EOF
    void (*close)(void *data);        // releases the state (closes a file)
};

// State of the memory reader, on the collected heap. The buffer belongs to the
// caller unless free_len is neither 0 nor SIZE_MAX, in which case close frees
// it as a block of that length.
struct om_reader_mem_t {
    size_t free_len;
    const uint8_t *beg;
    const uint8_t *cur;
    const uint8_t *end;
};

void om_reader_new_mem(om_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len);

// Opens `filename` through the virtual filesystem in binary read mode; close
// closes the file. Filesystem errors raise OSError. Defined with the
// filesystem.
void om_reader_new_file(om_reader_t *reader, qstr filename);
