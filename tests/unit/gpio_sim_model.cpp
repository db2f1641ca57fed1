// tests/unit/gpio_sim_model.cpp: the simulated I/O ports as the firmware and
// a test see them: the level on a pin for each way the pin and the outside
// circuit can drive it, the configurations the driver refuses, the trace's
// lines, pin names, and the control socket's commands and answers.
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <zephyr/drivers/gpio.h>
#include <zephyr/sim/gpio_sim.h>

#include "py/errno.h"

namespace {

// Most tests below share this port, and nothing resets it between them, so a pin keeps its
// configuration and latch from one test to the next. A test that reads a pin configures it first.
const device *port3() { return DEVICE_DT_GET(DT_NODELABEL(ioport3)); }

// `none` is not the same as `low`: with a pull-up, an unconnected pin reads 1 but one held low
// from outside reads 0.
enum class outside : uint8_t { none, low, high };

void apply(outside o, unsigned pin) {
    if (o == outside::none) {
        sim_gpio_release_input(port3(), pin);
    } else {
        sim_gpio_drive_input(port3(), pin, o == outside::high);
    }
}

// Reads the whole port and picks out one bit: with v = 0x08, pin 3 gives 1 and pin 2 gives 0. The
// raw call returns physical levels, whatever the active-low flag. It uses EXPECT because ASSERT
// cannot be used in a function that returns a value.
int read_level(unsigned pin) {
    gpio_port_value_t v = 0;
    EXPECT_EQ(gpio_port_get_raw(port3(), &v), 0);
    return static_cast<int>((v >> pin) & 1u);
}

TEST(GpioSimModel, LevelOnThePinForEachDriver) {
    struct level_case {
        gpio_flags_t flags;
        outside circuit;
        int level;
        // Serves both as the label on a failure and as the description expected from
        // sim_gpio_view. It names the pin's own setup, not the outside circuit, so cases that
        // differ only in the circuit share it.
        const char *what;
    };
    // A push-pull output beats the circuit, while an input follows the circuit first and its pull
    // second. Open-drain 1 lets go of the pin, so it behaves like an input: 0 when floating, 1
    // with a pull-up, and 0 again when the circuit pulls that low. A pin with nothing to set its
    // level is expected to read 0.
    const level_case CASES[] = {
        {GPIO_INPUT, outside::none, 0, "input"},
        {GPIO_INPUT, outside::high, 1, "input"},
        {GPIO_INPUT | GPIO_PULL_UP, outside::none, 1, "input pull-up"},
        {GPIO_INPUT | GPIO_PULL_UP, outside::low, 0, "input pull-up"},
        {GPIO_INPUT | GPIO_PULL_DOWN, outside::none, 0, "input pull-down"},
        {GPIO_INPUT | GPIO_PULL_DOWN, outside::high, 1, "input pull-down"},
        {GPIO_OUTPUT_HIGH, outside::none, 1, "output 1"},
        {GPIO_OUTPUT_HIGH, outside::low, 1, "output 1"},  // the pin wins a short
        {GPIO_OUTPUT_LOW | GPIO_PULL_UP, outside::none, 0, "output 0 pull-up"},
        {GPIO_OUTPUT_LOW | GPIO_OPEN_DRAIN, outside::high, 0, "open-drain 0"},
        {GPIO_OUTPUT_HIGH | GPIO_OPEN_DRAIN, outside::none, 0, "open-drain 1"},
        {GPIO_OUTPUT_HIGH | GPIO_OPEN_DRAIN | GPIO_PULL_UP, outside::none, 1, "open-drain 1 pull-up"},
        {GPIO_OUTPUT_HIGH | GPIO_OPEN_DRAIN | GPIO_PULL_UP, outside::low, 0, "open-drain 1 pull-up"},
        {GPIO_OUTPUT_HIGH | GPIO_OPEN_DRAIN, outside::high, 1, "open-drain 1"},
        {GPIO_DISCONNECTED, outside::high, 1, "disconnected"},
        {GPIO_DISCONNECTED, outside::none, 0, "disconnected"},
    };
    unsigned pin = 0;
    for (const level_case &c : CASES) {
        SCOPED_TRACE(c.what);
        // The 16 cases land on pins 1 to 15 and then 0, so no case inherits a latch or pull left
        // by an earlier one.
        pin = (pin + 1) % 16;
        ASSERT_EQ(gpio_pin_configure(port3(), pin, c.flags), 0);
        apply(c.circuit, pin);
        EXPECT_EQ(read_level(pin), c.level);
        sim_pin_view v = sim_gpio_view(port3(), pin);
        EXPECT_EQ(v.level, c.level);
        EXPECT_EQ(v.what, c.what);
        // The outside drive belongs to the port, not to this test, and would otherwise still be
        // there for later tests using the pin.
        sim_gpio_release_input(port3(), pin);
    }
}

TEST(GpioSimModel, OutputWithoutInitialLevelDrivesTheOldLatch) {
    ASSERT_EQ(gpio_pin_configure(port3(), 7, GPIO_OUTPUT_HIGH), 0);
    ASSERT_EQ(gpio_pin_configure(port3(), 7, GPIO_INPUT), 0);
    // GPIO_OUTPUT names no initial level, so the 1 latched by the first call must survive the
    // spell as an input. Nothing outside drives pin 7 here, so the latch is what explains reading
    // 1.
    ASSERT_EQ(gpio_pin_configure(port3(), 7, GPIO_OUTPUT), 0);
    EXPECT_EQ(read_level(7), 1);
    ASSERT_EQ(gpio_port_clear_bits_raw(port3(), 1u << 7), 0);
    EXPECT_EQ(read_level(7), 0);
    ASSERT_EQ(gpio_port_set_bits_raw(port3(), 1u << 7), 0);
    EXPECT_EQ(read_level(7), 1);
}

TEST(GpioSimModel, ConfigurationsTheDriverRefuses) {
    struct refused_case {
        gpio_pin_t pin;
        gpio_flags_t flags;
        int err;
    };
    // The first three are contradictory requests and pin 16 is one past the last pin, so they give
    // EINVAL. Open-source is a meaningful request that this driver does not offer, hence ENOTSUP.
    constexpr refused_case CASES[] = {
        {1, GPIO_INPUT | GPIO_OUTPUT, -OM_EINVAL},
        {1, GPIO_INPUT | GPIO_PULL_UP | GPIO_PULL_DOWN, -OM_EINVAL},
        {1, GPIO_INPUT | GPIO_OPEN_DRAIN, -OM_EINVAL},
        {1, GPIO_OUTPUT | GPIO_OPEN_SOURCE, -OM_ENOTSUP},
        {16, GPIO_INPUT, -OM_EINVAL},
    };
    for (const refused_case &c : CASES) {
        // The unary plus makes the 8-bit pin print as a number instead of a character; std::hex
        // still applies, so pin 16 shows as 10.
        EXPECT_EQ(gpio_pin_configure(port3(), c.pin, c.flags), c.err) << std::hex << c.flags << " pin " << +c.pin;
    }
}

// The trace lines written while `body` runs.
std::vector<std::string> traced(const std::function<void()> &body) {
    int fds[2];
    // Nothing reads the pipe until `body` has returned, so its whole trace has to fit in the
    // pipe's buffer. Non-blocking mode keeps a full or empty pipe from hanging the test.
    EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0);
    sim_gpio_trace_to(fds[1]);
    body();
    // Tracing stops before the descriptor is closed, so that no later event is written to a closed
    // or reused number. Closing the write end then lets the read loop meet end of file.
    sim_gpio_trace_to(-1);
    close(fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    std::vector<std::string> lines;
    // Splits at newlines and drops an unterminated tail: "a\nb\nc" gives "a" and "b".
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST(GpioSimModel, TraceHasOneTimedLinePerChange) {
    std::vector<std::string> lines = traced([] {
        gpio_pin_configure(port3(), 5, GPIO_OUTPUT_LOW);
        gpio_port_set_bits_raw(port3(), 1u << 5);
        gpio_port_set_bits_raw(port3(), 1u << 5);   // no change: no line
        gpio_port_set_bits_raw(port3(), 1u << 6);   // pin 6 is no output: no line
        // Pin 5 is still output 1, which wins a short, so its level does not move; the change in
        // the outside drive gets a line all the same.
        sim_gpio_drive_input(port3(), 5, 0);
        sim_gpio_release_input(port3(), 5);
        gpio_pin_configure(port3(), 5, GPIO_INPUT | GPIO_PULL_DOWN);
    });
    const char *const EVENTS[] = {"output 0", "output 1", "driven 0", "released", "input pull-down"};
    // Must stop the test on a mismatch, because the loop indexes EVENTS by line number.
    ASSERT_EQ(lines.size(), std::size(EVENTS));
    double last = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        // "<seconds>.<6 digits> P3_05 <event>"
        const std::string &line = lines[i];
        size_t dot = line.find('.');
        size_t space = line.find(' ');
        ASSERT_NE(dot, std::string::npos) << line;
        // For "0.001234 P3_05 output 0" the dot is at 1 and the space at 8, so six digits lie
        // between; " P3_05 " takes 7 characters and the event starts at 15.
        ASSERT_EQ(space, dot + 7) << line;
        EXPECT_EQ(line.find_first_not_of("0123456789"), dot) << line;
        EXPECT_EQ(line.find_first_not_of("0123456789", dot + 1), space) << line;
        ASSERT_EQ(line.substr(space, 7), " P3_05 ") << line;
        EXPECT_EQ(line.substr(space + 7), EVENTS[i]);
        double t = std::stod(line.substr(0, space));
        // Equal times are allowed, since two events can fall within the same microsecond.
        EXPECT_GE(t, last);
        last = t;
    }
}

TEST(GpioSimModel, PinNames) {
    struct name_case {
        const char *name;
        const device *port;
        unsigned pin;
    };
    const name_case GOOD[] = {
        {"P0_00", DEVICE_DT_GET(DT_NODELABEL(ioport0)), 0},
        {"p6_0", DEVICE_DT_GET(DT_NODELABEL(ioport6)), 0},
        {"PA_01", DEVICE_DT_GET(DT_NODELABEL(ioporta)), 1},
        {"Pb_15", DEVICE_DT_GET(DT_NODELABEL(ioportb)), 15},
    };
    for (const name_case &c : GOOD) {
        const device *port = nullptr;
        // 99 and the null port match no expected answer, so a lookup that returns true without
        // filling them in is caught.
        unsigned pin = 99;
        EXPECT_TRUE(sim_gpio_pin_by_name(c.name, &port, &pin)) << c.name;
        EXPECT_EQ(port, c.port) << c.name;
        EXPECT_EQ(pin, c.pin) << c.name;
    }
    // In turn: pin above 15, no such port, wrong separator, three digits, no digits, wrong first
    // letter, trailing character, empty name.
    for (const char *bad : {"P2_16", "PC_00", "P0-00", "P0_000", "P0_", "Q0_00", "P0_1x", ""}) {
        const device *port;
        unsigned pin;
        EXPECT_FALSE(sim_gpio_pin_by_name(bad, &port, &pin)) << bad;
    }
}

TEST(GpioSimControl, CommandsAndTheirAnswers) {
    ASSERT_EQ(gpio_pin_configure(port3(), 9, GPIO_INPUT | GPIO_PULL_UP), 0);
    struct command_case {
        const char *line;
        const char *answer;
    };
    // Order matters, as the commands act on one pin in sequence: the reads give 1 from the
    // pull-up, 0 once driven low, then 1 once driven high. The malformed commands come after the
    // release.
    const command_case CASES[] = {
        {"read P3_09", "ok 1 input pull-up"},
        {"drive P3_09 0", "ok"},
        {"read P3_09", "ok 0 input pull-up"},
        {"  drive   p3_9   1  ", "ok"},
        {"read P3_09", "ok 1 input pull-up"},
        {"release P3_09", "ok"},
        {"", "error empty command"},
        {"fly P3_09", "error unknown command fly"},
        {"drive", "error no pin given"},
        {"drive PZ_01 1", "error no pin PZ_01"},
        {"drive P3_09 2", "error drive takes a pin and 0 or 1"},
        {"drive P3_09", "error drive takes a pin and 0 or 1"},
        {"release P3_09 1", "error release takes a pin"},
        {"read P3_09 now", "error read takes a pin"},
    };
    for (const command_case &c : CASES) {
        EXPECT_EQ(sim_gpio_control_command(c.line), c.answer) << "'" << c.line << "'";
    }
    // With the pin released, the pull-up gives 1; a rejected command that had still driven the pin
    // low would show here.
    EXPECT_EQ(read_level(9), 1);
}

TEST(GpioSimControl, ServesLinesAsTheyArriveOverAStream) {
    ASSERT_EQ(gpio_pin_configure(port3(), 10, GPIO_INPUT), 0);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread server(sim_gpio_control_serve, fds[1]);
    auto send = [&](const std::string &s) { ASSERT_EQ(write(fds[0], s.data(), s.size()), (ssize_t)s.size()); };
    // Reads a byte at a time so as not to swallow anything past the n-th newline. It blocks until
    // n answers arrive and returns early if the server closes the stream.
    auto answers = [&](size_t n) {
        std::string got;
        char c;
        while (std::count(got.begin(), got.end(), '\n') < static_cast<long>(n) && read(fds[0], &c, 1) == 1) {
            got += c;
        }
        return got;
    };
    // Two commands in one write, then one split across writes with CR LF.
    send("drive P3_10 1\nread P3_10\n");
    EXPECT_EQ(answers(2), "ok\nok 1 input\n");
    // No newline yet, so the server has to keep this fragment and join it to the next write.
    send("rea");
    send("d P3_10\r\n");
    EXPECT_EQ(answers(1), "ok 1 input\n");
    // A line that never ends is cut off.
    send(std::string(300, 'x'));
    EXPECT_EQ(answers(1), "error line too long\n");
    server.join();  // the server closed its end
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), 0);
    close(fds[0]);
    // The level set by the drive command outlives the connection, so it is removed here.
    sim_gpio_release_input(port3(), 10);
}

}  // namespace
