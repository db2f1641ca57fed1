// extmod/vfs_reader.cpp: the compiler's file reader. Without a mounted drive
// every file is missing.
#include "py/reader.h"
#include "py/errno.h"
#include "py/runtime.h"

void om_reader_new_file(om_reader_t *, qstr) { om_raise_OSError(OM_ENOENT); }
