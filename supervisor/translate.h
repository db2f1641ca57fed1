// supervisor/translate.h: stored messages. Every human-readable message text
// is written in the sources as OM_ERROR_TEXT("text") and stored compressed in
// flash; code passes the om_rom_error_text_t handle around and expands it only
// when printing it or putting it into an exception.
#pragma once

#include <cstddef>
#include <cstdint>

// A compressed record: the expanded length (0..255), then the bit stream.
struct compressed_string_t {
    uint8_t data;
    uint8_t tail[];
};
typedef const compressed_string_t *om_rom_error_text_t;

// Buffer size needed to expand the message, terminating zero included.
size_t decompress_length(om_rom_error_text_t compressed);
// Expands into `buffer` (at least decompress_length bytes) and returns it.
char *decompress(om_rom_error_text_t compressed, char *buffer);
