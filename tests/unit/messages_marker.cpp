// tests/unit/messages_marker.cpp: OM_ERROR_TEXT is a constant expression that
// names one record per text: the same pointer in every translation unit
// (tests/unit/messages_marker_unit.cpp is the other one), whatever the literal
// is split into, usable in constinit tables and ordinary expressions alike.
#include <gtest/gtest.h>

#include <string>

#include "supervisor/translate.h"

om_rom_error_text_t messages_marker_from_other_unit();
extern om_rom_error_text_t const messages_marker_table_of_other_unit[2];

namespace {

constinit const om_rom_error_text_t table[] = {
    OM_ERROR_TEXT("soft reboot\r\n"),
    OM_ERROR_TEXT("soft " "reboot"
                  "\r\n"),
    OM_ERROR_TEXT("\x73oft reboot\015\012"),
    OM_ERROR_TEXT("Done"),
};

TEST(MessagesMarker, SameTextSameRecordEverywhere) {
    EXPECT_EQ(table[0], messages_marker_from_other_unit());
    EXPECT_EQ(table[0], messages_marker_table_of_other_unit[0]);
    EXPECT_EQ(table[3], messages_marker_table_of_other_unit[1]);
    EXPECT_EQ(table[0], table[1]) << "adjacent literals";
    EXPECT_EQ(table[0], table[2]) << "escapes";
    EXPECT_NE(table[0], table[3]);
}

TEST(MessagesMarker, UsableInAnyExpression) {
    for (bool pick : {false, true}) {
        om_rom_error_text_t m = pick ? OM_ERROR_TEXT("Done") : OM_ERROR_TEXT("empty");
        char buffer[8];
        EXPECT_EQ(std::string(decompress(m, buffer)), pick ? "Done" : "empty");
    }
    constexpr om_rom_error_text_t full = OM_ERROR_TEXT("full");
    EXPECT_EQ(decompress_length(full), 5u);
}

} // namespace
