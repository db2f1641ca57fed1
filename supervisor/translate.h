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

// Interim form until the generated message tables land: the record holds the
// text uncompressed after its length byte.
#ifndef OM_ERROR_TEXT
template <size_t N> struct om_plain_message_t {
    uint8_t len;
    char text[N];
};
template <size_t N> constexpr om_plain_message_t<N> om_plain_message(const char (&s)[N]) {
    static_assert(N - 1 <= 255, "messages are at most 255 bytes");
    om_plain_message_t<N> m{};
    m.len = static_cast<uint8_t>(N - 1);
    for (size_t i = 0; i < N; i++) {
        m.text[i] = s[i];
    }
    return m;
}
#define OM_ERROR_TEXT(s)                                                                  \
    ([]() -> om_rom_error_text_t {                                                       \
        static constexpr auto om_message_record = om_plain_message(s);                   \
        return reinterpret_cast<om_rom_error_text_t>(&om_message_record);                \
    }())
#endif
