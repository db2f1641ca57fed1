// tests/unit/pin_table.cpp: the board's pins as Python sees them: every
// name of microcontroller.pin names the port and pin it says, pins print
// as their first board name that still resolves to them, a pin the
// supervisor holds is refused with its name, the helper that gives
// display buses a DigitalInOut of their own, and the errors a program sees
// when a port's driver fails.
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include <zephyr/sim/gpio_sim.h>

#include "interp_fixture.h"
#include "py/gc.h"
#include "py/objstr.h"
#include "shared-bindings/board/__init__.h"
#include "ports/zephyr/port.h"
#include "py/errno.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/digitalio/DriveMode.h"
#include "shared-bindings/digitalio/Pull.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/status_led_pin.h"

namespace {

using PinTable = InterpTest;

// Looks a pin up by port and number. A missing pin is recorded as a failure but does not stop the
// test, and null is still returned, so callers pass only pins the board table has.
const mcu_pin_obj_t *pin_of(unsigned port_number, unsigned number) {
    const mcu_pin_obj_t *pin = mcu_pin_find(port_number, number);
    EXPECT_NE(pin, nullptr) << port_number << "_" << number;
    return pin;
}

TEST_F(PinTable, EveryNameOfMicrocontrollerPinNamesItsPortAndPin) {
    const om_map_t &map = mcu_pin_globals.map;
    size_t pins = 0;
    // Slots are read in order with no test for empty ones, which relies on the map being packed
    // from the start.
    for (size_t i = 0; i < map.used; i++) {
        std::string name = qstr_str(om_obj_qstr_value(map.table[i].key));
        // The module's own name is the one entry that is not a pin. Skipping it before the counter
        // moves keeps pins in step with the pin table and not with the map slot.
        if (name == "__name__") {
            continue;
        }
        ASSERT_TRUE(om_obj_is_type(map.table[i].value, &mcu_pin_type)) << name;
        auto *pin = om_obj_to_ptr<mcu_pin_obj_t>(map.table[i].value);
        const device *port;
        unsigned number;
        // The simulator works out port and number from the name by itself, which gives a second
        // source to check the pin object against.
        ASSERT_TRUE(sim_gpio_pin_by_name(name, &port, &number)) << name;
        EXPECT_EQ(pin->port, port) << name;
        EXPECT_EQ(pin->number, number) << name;
        EXPECT_EQ(mcu_pin_find(mcu_pin_port_number(pin), number), pin) << name;
        // Names and table must be in the same order: the first pin name belongs to pins[0], the
        // next to pins[1]. Anyone adding a pin has to insert it at the same place in both.
        EXPECT_EQ(pin, &mcu_pin_table.pins[pins]) << name << " out of table order";
        pins++;
    }
    // Together with the order check this shows that no pin in the table lacks a name.
    EXPECT_EQ(pins, MCU_PIN_COUNT);
    // Ports the chip has but the board does not wire out.
    for (unsigned port : {2u, 3u, 8u, 12u}) {
        EXPECT_EQ(mcu_pin_find(port, 0), nullptr) << port;
    }
    // Port 0 does have pins in the table, so null here is due to the number alone.
    EXPECT_EQ(mcu_pin_find(0, 16), nullptr);
}

TEST_F(PinTable, PinsPrintAsTheirFirstBoardNameThatResolvesToThem) {
    struct name_case {
        // The port is a plain number here but a hexadecimal digit in the printed name, so port 11,
        // pin 15 prints as PB_15.
        unsigned port, number;
        const char *printed;
    };
    constexpr name_case CASES[] = {
        {6, 0, "board.LED1"},                 // also LED and LED0, later
        {4, 0, "board.SCL"},
        {7, 4, "microcontroller.pin.P7_04"},  // its board name SCL is shadowed by P4_00
        {7, 5, "microcontroller.pin.P7_05"},
        {10, 1, "board.DISP_RST"},            // listed twice, both times for this pin
        {0, 9, "board.PUSH_BUTTON_SWITCH_1"},
        {0, 0, "microcontroller.pin.P0_00"},
        {11, 15, "microcontroller.pin.PB_15"},
    };
    for (const name_case &c : CASES) {
        EXPECT_EQ(printed(om_obj_from_ptr(pin_of(c.port, c.number)), PRINT_REPR), c.printed);
    }
    // And the first board entry of a name is what attribute lookup returns.
    om_map_elem_t *scl = om_map_lookup(const_cast<om_map_t *>(&board_module_globals.map),
                                       om_obj_new_qstr(qstr_from_str("SCL")), OM_MAP_LOOKUP);
    ASSERT_NE(scl, nullptr);
    // SCL is listed for two pins and the lookup gives P4_00. That is why P7_04 must not print as
    // board.SCL above: the name would lead back to the other pin.
    EXPECT_EQ(scl->value, om_obj_from_ptr(pin_of(4, 0)));
}

TEST_F(PinTable, APinTheSupervisorHoldsIsRefusedWithItsName) {
    const mcu_pin_obj_t *led = pin_of(6, 0);
    om_obj_t led_obj = om_obj_from_ptr(led);
    // The claim marks the LED pin P6_00 as held by the supervisor, and the checks up to the
    // release depend on it.
    ASSERT_TRUE(status_led_pin_claim());
    EXPECT_FALSE(common_hal_mcu_pin_is_free(led));
    // A neighbour on the same port stays free, so the hold is for one pin and not for the port.
    EXPECT_TRUE(common_hal_mcu_pin_is_free(pin_of(6, 1)));
    om_obj_t exc = raised_by([&] { validate_obj_is_free_pin(led_obj, OM_QSTR_pin); });
    EXPECT_EQ(exception_text(exc), "ValueError: LED1 in use");
    // Constructing a DigitalInOut from Python has to give the same refusal as the validator called
    // directly.
    exc = raised_by([&] { om_call_function_1(om_obj_from_ptr(&digitalio_digitalinout_type), led_obj); });
    EXPECT_EQ(exception_text(exc), "ValueError: LED1 in use");
    status_led_pin_release();
    EXPECT_TRUE(common_hal_mcu_pin_is_free(led));
    // The validator accepts the very same object once it is released, so the refusals above came
    // from the claim alone.
    EXPECT_EQ(validate_obj_is_free_pin(led_obj, OM_QSTR_pin), led);
}

TEST_F(PinTable, PinArgumentChecks) {
    om_obj_t exc = raised_by([] { validate_obj_is_pin(om_obj_new_small_int(3), OM_QSTR_pin); });
    EXPECT_EQ(exception_text(exc), "TypeError: pin must be of type Pin, not int");
    exc = raised_by([] { validate_obj_is_free_pin(OM_NONE, OM_QSTR_pin); });
    EXPECT_EQ(exception_text(exc), "TypeError: pin must be of type Pin, not NoneType");
    EXPECT_EQ(validate_obj_is_free_pin_or_none(OM_NONE, OM_QSTR_pin), nullptr);
    // There is no result to check. The call passes by returning, with null standing for an
    // optional pin that was not given.
    assert_pin_free(nullptr);
}

TEST_F(PinTable, BusControlLinesFromPinArguments) {
    // Starts as true so that the check below proves the helper wrote false, and did not just leave
    // it alone.
    bool owns = true;
    EXPECT_EQ(digitalinout_protocol_from_pin(OM_NONE, OM_QSTR_pin, true, false, &owns), OM_NONE);
    EXPECT_FALSE(owns);
    struct refused_case {
        om_obj_t arg;
        const char *error;
    };
    // None is listed again because the third argument is now false, which makes the pin mandatory.
    const refused_case REFUSED[] = {
        {OM_NONE, "TypeError: 'NoneType' object does not support 'DigitalInOut'"},
        {om_obj_new_small_int(1), "TypeError: 'int' object does not support 'DigitalInOut'"},
    };
    for (const refused_case &c : REFUSED) {
        om_obj_t exc = raised_by([&] { digitalinout_protocol_from_pin(c.arg, OM_QSTR_pin, false, false, &owns); });
        EXPECT_EQ(exception_text(exc), c.error);
    }
    for (bool port_heap : {false, true}) {
        const mcu_pin_obj_t *pin = pin_of(9, 7);
        // The pin is first driven high, so finding it as an input afterwards shows that the helper
        // really configured it.
        gpio_pin_configure(pin->port, pin->number, GPIO_OUTPUT_HIGH);
        om_obj_t line = digitalinout_protocol_from_pin(om_obj_from_ptr(pin), OM_QSTR_pin, false, port_heap, &owns);
        ASSERT_TRUE(om_obj_is_type(line, &digitalio_digitalinout_type));
        EXPECT_TRUE(owns);
        // The flag picks the memory: with false the object is on the collected heap, with true it
        // is outside it.
        EXPECT_EQ(gc_ptr_on_heap(line), !port_heap);
        EXPECT_EQ(sim_gpio_view(pin->port, pin->number).what, "input");
        // The collector does not manage the port heap, so that object is freed by hand.
        if (port_heap) {
            port_free(line);
        }
    }
}

TEST_F(PinTable, DriverFaultsAsTheProgramSeesThem) {
    const mcu_pin_obj_t *pin = pin_of(9, 7);
    om_obj_t pin_obj = om_obj_from_ptr(pin);
    om_obj_t pull_up = om_obj_from_ptr(&digitalio_pull_up_obj);
    om_obj_t open_drain = om_obj_from_ptr(&digitalio_drive_mode_open_drain_obj);
    om_obj_t type = om_obj_from_ptr(&digitalio_digitalinout_type);

    // A DigitalInOut is made even on a port that cannot be configured.
    sim_gpio_fail(pin->port, -OM_EIO);
    om_obj_t d = OM_NONE;
    EXPECT_EQ(raised_by([&] { d = om_call_function_1(type, pin_obj); }), OM_NO_OBJ);
    EXPECT_TRUE(om_obj_is_type(d, &digitalio_digitalinout_type));

    struct fault_case {
        bool as_output;
        std::function<void()> use;
        const char *error;  // nullptr: nothing raised
    };
    // Setting the pull or the drive mode reports the fault as a ValueError, while writing the
    // value and switching to input with a pull raise nothing.
    const fault_case CASES[] = {
        {false, [&] { om_store_attr(d, OM_QSTR_pull, pull_up); }, "ValueError: Invalid pull"},
        {true, [&] { om_store_attr(d, OM_QSTR_drive_mode, open_drain); }, "ValueError: Pin in use"},
        {true, [&] { om_store_attr(d, OM_QSTR_value, OM_TRUE); }, nullptr},
        {false, [&] {
             // om_load_method fills the first two slots with the method and its object, so the
             // single positional argument goes in the third.
             om_obj_t call[3];
             om_load_method(d, OM_QSTR_switch_to_input, call);
             call[2] = pull_up;
             om_call_method_n_kw(1, 0, call);
         },
         nullptr},
    };
    for (const fault_case &c : CASES) {
        // The fault is lifted while the pin is put in the direction the case needs and set again
        // just before the use. Only the use meets it, and no case depends on the one before.
        sim_gpio_fail(pin->port, 0);
        auto *io = om_obj_to_ptr<digitalio_digitalinout_obj_t>(d);
        if (c.as_output) {
            common_hal_digitalio_digitalinout_switch_to_output(io, false, DRIVE_MODE_PUSH_PULL);
        } else {
            common_hal_digitalio_digitalinout_switch_to_input(io, PULL_NONE);
        }
        sim_gpio_fail(pin->port, -OM_EIO);
        om_obj_t exc = raised_by(c.use);
        // Both sides turn the absence of an error into the word nothing, so one string comparison
        // covers both kinds of case.
        EXPECT_EQ(exc == OM_NO_OBJ ? std::string("nothing") : exception_text(exc),
                  c.error != nullptr ? c.error : "nothing");
    }

    // The helper for bus control lines refuses such a pin, and gives back
    // the port-heap record it had taken.
    for (bool port_heap : {false, true}) {
        // An unchanged largest free block after the failure shows that the record was returned.
        // The size is taken anew for each pass.
        size_t free_before = port_heap_get_largest_free_size();
        bool owns = true;
        om_obj_t exc = raised_by([&] { digitalinout_protocol_from_pin(pin_obj, OM_QSTR_reset, false, port_heap, &owns); });
        EXPECT_EQ(exception_text(exc), "ValueError: reset init failed");
        EXPECT_FALSE(owns);
        EXPECT_EQ(port_heap_get_largest_free_size(), free_before);
    }
    sim_gpio_fail(pin->port, 0);
}

}  // namespace
