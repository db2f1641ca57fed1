// tests/unit/messages_marker_unit.cpp: the second translation unit of
// tests/unit/messages_marker.cpp, naming the same texts on its own.
#include "supervisor/translate.h"

om_rom_error_text_t messages_marker_from_other_unit() { return OM_ERROR_TEXT("soft reboot\r\n"); }

extern om_rom_error_text_t const messages_marker_table_of_other_unit[2];
constinit om_rom_error_text_t const messages_marker_table_of_other_unit[2] = {
    OM_ERROR_TEXT("soft reboot\r\n"),
    OM_ERROR_TEXT("Done"),
};
