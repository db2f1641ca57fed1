// tests/unit/digitalinout_pins.cpp: DigitalInOut on the simulated ports, as
// the pin trace shows it: becoming an output drives only the new level (no
// moment at the old latch level, which a chip select would see as a
// transfer), a drive-mode change keeps the level, pulls reach the pin, an
// output reads back what was written, deinit leaves the pin as it was, and
// what each operation reports when the port's driver fails.
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <zephyr/sim/gpio_sim.h>

#include "ports/zephyr/common-hal/digitalio/DigitalInOut.h"
#include "py/errno.h"
#include "tests/unit/rtos_console_capture.h"

namespace {

// What the trace says of the pin while `body` runs (the events only).
std::vector<std::string> events(const std::function<void()> &body) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0);
    sim_gpio_trace_to(fds[1]);
    body();
    sim_gpio_trace_to(-1);
    close(fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    std::vector<std::string> out;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        size_t pin_end = line.find(' ', line.find(' ') + 1);
        out.push_back(line.substr(pin_end + 1));
    }
    return out;
}

class DigitalInOutPins : public ::testing::Test {
protected:
    void SetUp() override {
        pin_ = mcu_pin_find(9, 7);
        ASSERT_NE(pin_, nullptr);
        io_.base.type = nullptr;
        ASSERT_EQ(common_hal_digitalio_digitalinout_construct(&io_, pin_), DIGITALINOUT_OK);
        sim_gpio_release_input(pin_->port, pin_->number);
    }
    void TearDown() override {
        sim_gpio_fail(pin_->port, 0);
        sim_gpio_set_ready(pin_->port, true);
        sim_gpio_release_input(pin_->port, pin_->number);
    }

    // Leaves the pin's output latch at `level`, then makes it an input.
    void latch(bool level) {
        common_hal_digitalio_digitalinout_switch_to_output(&io_, level, DRIVE_MODE_PUSH_PULL);
        common_hal_digitalio_digitalinout_switch_to_input(&io_, PULL_NONE);
    }

    const mcu_pin_obj_t *pin_ = nullptr;
    digitalio_digitalinout_obj_t io_{};
};

TEST_F(DigitalInOutPins, BecomingAnOutputDrivesOnlyTheNewLevel) {
    struct output_case {
        bool old_latch;
        bool value;
        digitalio_drive_mode_t mode;
        const char *event;
    };
    constexpr output_case CASES[] = {
        {true, false, DRIVE_MODE_PUSH_PULL, "output 0"},
        {false, true, DRIVE_MODE_PUSH_PULL, "output 1"},
        {true, false, DRIVE_MODE_OPEN_DRAIN, "open-drain 0"},
        {false, true, DRIVE_MODE_OPEN_DRAIN, "open-drain 1"},
    };
    for (const output_case &c : CASES) {
        latch(c.old_latch);
        std::vector<std::string> seen = events([&] {
            EXPECT_EQ(common_hal_digitalio_digitalinout_switch_to_output(&io_, c.value, c.mode), DIGITALINOUT_OK);
        });
        EXPECT_EQ(seen, std::vector<std::string>{c.event}) << c.event << " after a latch of " << c.old_latch;
        EXPECT_EQ(common_hal_digitalio_digitalinout_get_drive_mode(&io_), c.mode);
        EXPECT_EQ(common_hal_digitalio_digitalinout_get_value(&io_), c.value);
    }
}

TEST_F(DigitalInOutPins, DriveModeChangesKeepTheLevel) {
    common_hal_digitalio_digitalinout_switch_to_output(&io_, true, DRIVE_MODE_PUSH_PULL);
    std::vector<std::string> seen = events([&] {
        EXPECT_EQ(common_hal_digitalio_digitalinout_set_drive_mode(&io_, DRIVE_MODE_OPEN_DRAIN), DIGITALINOUT_OK);
        common_hal_digitalio_digitalinout_set_value(&io_, false);
        EXPECT_EQ(common_hal_digitalio_digitalinout_set_drive_mode(&io_, DRIVE_MODE_PUSH_PULL), DIGITALINOUT_OK);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"open-drain 1", "open-drain 0", "output 0"}));
}

TEST_F(DigitalInOutPins, InputsReadTheLineOutputsWhatWasWritten) {
    struct read_case {
        digitalio_pull_t pull;
        int outside;  // -1: nothing drives the pin
        bool reads;
        const char *what;
    };
    constexpr read_case CASES[] = {
        {PULL_NONE, -1, false, "input"},      {PULL_UP, -1, true, "input pull-up"},
        {PULL_UP, 0, false, "input pull-up"}, {PULL_DOWN, -1, false, "input pull-down"},
        {PULL_DOWN, 1, true, "input pull-down"},
    };
    for (const read_case &c : CASES) {
        if (c.outside < 0) {
            sim_gpio_release_input(pin_->port, pin_->number);
        } else {
            sim_gpio_drive_input(pin_->port, pin_->number, c.outside);
        }
        EXPECT_EQ(common_hal_digitalio_digitalinout_switch_to_input(&io_, c.pull), DIGITALINOUT_OK);
        EXPECT_EQ(common_hal_digitalio_digitalinout_get_pull(&io_), c.pull);
        EXPECT_EQ(common_hal_digitalio_digitalinout_get_value(&io_), c.reads) << c.what << " " << c.outside;
        EXPECT_EQ(sim_gpio_view(pin_->port, pin_->number).what, c.what);
    }
    // An open-drain output let go reads as written even while the line is
    // held low outside.
    sim_gpio_drive_input(pin_->port, pin_->number, 0);
    common_hal_digitalio_digitalinout_switch_to_output(&io_, true, DRIVE_MODE_OPEN_DRAIN);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_get_value(&io_));
    EXPECT_EQ(sim_gpio_view(pin_->port, pin_->number).level, 0);
}

TEST_F(DigitalInOutPins, DeinitLeavesThePinAsItWas) {
    common_hal_digitalio_digitalinout_switch_to_output(&io_, true, DRIVE_MODE_PUSH_PULL);
    std::vector<std::string> seen = events([&] { common_hal_digitalio_digitalinout_deinit(&io_); });
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(common_hal_digitalio_digitalinout_deinited(&io_));
    EXPECT_EQ(sim_gpio_view(pin_->port, pin_->number).what, "output 1");
}

TEST_F(DigitalInOutPins, ConstructionOnAPortThatFailsReportsTheBusyPin) {
    digitalio_digitalinout_obj_t other{};
    {
        rtos_console_capture console;
        sim_gpio_set_ready(pin_->port, false);
        EXPECT_EQ(common_hal_digitalio_digitalinout_construct(&other, pin_), DIGITALINOUT_PIN_BUSY);
        EXPECT_EQ(console.text(), "Port device not ready\n");
    }
    // The object holds the pin anyway: the program gets a DigitalInOut.
    EXPECT_FALSE(common_hal_digitalio_digitalinout_deinited(&other));
    sim_gpio_set_ready(pin_->port, true);
    sim_gpio_fail(pin_->port, -OM_EIO);
    EXPECT_EQ(common_hal_digitalio_digitalinout_construct(&other, pin_), DIGITALINOUT_PIN_BUSY);
    EXPECT_EQ(common_hal_digitalio_digitalinout_get_direction(&other), DIRECTION_INPUT);
}

TEST_F(DigitalInOutPins, DriverFaultsKeepTheLastGoodSettings) {
    common_hal_digitalio_digitalinout_switch_to_output(&io_, true, DRIVE_MODE_PUSH_PULL);
    rtos_console_capture console;
    sim_gpio_fail(pin_->port, -OM_EIO);
    // A drive-mode change fails; the mode stays.
    EXPECT_EQ(common_hal_digitalio_digitalinout_set_drive_mode(&io_, DRIVE_MODE_OPEN_DRAIN), DIGITALINOUT_PIN_BUSY);
    EXPECT_EQ(common_hal_digitalio_digitalinout_get_drive_mode(&io_), DRIVE_MODE_PUSH_PULL);
    // A failed write is only printed; the written value is kept.
    common_hal_digitalio_digitalinout_set_value(&io_, false);
    EXPECT_FALSE(common_hal_digitalio_digitalinout_get_value(&io_));
    // switch_to_output reports success even when both of its steps fail.
    EXPECT_EQ(common_hal_digitalio_digitalinout_switch_to_output(&io_, true, DRIVE_MODE_OPEN_DRAIN), DIGITALINOUT_OK);
    EXPECT_EQ(common_hal_digitalio_digitalinout_get_drive_mode(&io_), DRIVE_MODE_PUSH_PULL);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_get_value(&io_));
    EXPECT_EQ(console.text(), "Failed to set drive mode -5\nFailed to set value -5\n"
                              "Failed to set drive mode -5\nFailed to set value -5\n");
    // The pin itself still drives what it last could.
    EXPECT_EQ(sim_gpio_view(pin_->port, pin_->number).what, "output 1");

    // A pull change fails and the pull stays; switch_to_input reports
    // success all the same. A failed read of an input reads low.
    sim_gpio_fail(pin_->port, 0);
    common_hal_digitalio_digitalinout_switch_to_input(&io_, PULL_UP);
    sim_gpio_drive_input(pin_->port, pin_->number, 1);
    sim_gpio_fail(pin_->port, -OM_EIO);
    EXPECT_EQ(common_hal_digitalio_digitalinout_set_pull(&io_, PULL_DOWN), DIGITALINOUT_INVALID_PULL);
    EXPECT_EQ(common_hal_digitalio_digitalinout_get_pull(&io_), PULL_UP);
    EXPECT_EQ(common_hal_digitalio_digitalinout_switch_to_input(&io_, PULL_NONE), DIGITALINOUT_OK);
    EXPECT_EQ(common_hal_digitalio_digitalinout_get_pull(&io_), PULL_UP);
    EXPECT_FALSE(common_hal_digitalio_digitalinout_get_value(&io_));
    sim_gpio_fail(pin_->port, 0);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_get_value(&io_));
}

}  // namespace
