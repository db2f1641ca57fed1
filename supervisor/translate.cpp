// supervisor/translate.cpp: expanding stored messages (interim: records hold
// their text uncompressed).
#include "supervisor/translate.h"

#include <cstring>

size_t decompress_length(om_rom_error_text_t compressed) { return compressed->data + 1u; }

char *decompress(om_rom_error_text_t compressed, char *buffer) {
    memcpy(buffer, compressed->tail, compressed->data);
    buffer[compressed->data] = '\0';
    return buffer;
}
