// tests/unit/bus_sim_chips.cpp: the simulated board's buses as the RTOS
// drivers see them: I2C transactions against the EEPROM (page wrap, the
// write landing at the stop, reads running on) and the sensor (refused
// bytes end the transfer), injected controller faults; SPI transfers that
// end by a raised signal, the controller taking a configuration record's
// settings only when the record changes, the memory chip's commands across
// its select line, a chip that refuses the bus's mode; and pin interrupts
// that fire for the enabled edges only and never after removal.
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include <zephyr/drivers/gpio.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/sim/bus_sim.h>
#include <zephyr/sim/gpio_sim.h>

#include "py/errno.h"

namespace {

const device *i2c() { return DEVICE_DT_GET(DT_NODELABEL(iic1)); }
const device *spi() { return DEVICE_DT_GET(DT_NODELABEL(spi1)); }
const device *port4() { return DEVICE_DT_GET(DT_NODELABEL(ioport4)); }
const device *port9() { return DEVICE_DT_GET(DT_NODELABEL(ioport9)); }

int write_bytes(uint16_t addr, std::vector<uint8_t> bytes) {
    i2c_msg m{bytes.data(), static_cast<uint32_t>(bytes.size()), I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(i2c(), &m, 1, addr);
}

std::vector<uint8_t> write_read(uint16_t addr, std::vector<uint8_t> out, size_t n, int *err = nullptr) {
    std::vector<uint8_t> in(n);
    i2c_msg m[2] = {{out.data(), static_cast<uint32_t>(out.size()), I2C_MSG_WRITE},
                    {in.data(), static_cast<uint32_t>(n), I2C_MSG_READ | I2C_MSG_RESTART | I2C_MSG_STOP}};
    int e = i2c_transfer(i2c(), m, 2, addr);
    if (err != nullptr) {
        *err = e;
    }
    return in;
}

TEST(BusSimI2c, EepromPagesWrapAndReadsRunOn) {
    sim_i2c_eeprom *chip = sim_board_eeprom();
    for (unsigned a = 0; a < 256; a++) {
        sim_eeprom_poke(chip, static_cast<uint8_t>(a), 0xff);
    }
    // 0x1E starts two bytes before its page's end: the rest wraps to 0x18.
    ASSERT_EQ(write_bytes(0x50, {0x1e, 1, 2, 3, 4}), 0);
    EXPECT_EQ(sim_eeprom_peek(chip, 0x1e), 1);
    EXPECT_EQ(sim_eeprom_peek(chip, 0x1f), 2);
    EXPECT_EQ(sim_eeprom_peek(chip, 0x18), 3);
    EXPECT_EQ(sim_eeprom_peek(chip, 0x19), 4);
    EXPECT_EQ(sim_eeprom_peek(chip, 0x20), 0xff);
    // Reads cross pages and the end of the chip.
    sim_eeprom_poke(chip, 0xff, 0xaa);
    sim_eeprom_poke(chip, 0x00, 0xbb);
    EXPECT_EQ(write_read(0x50, {0xff}, 2), (std::vector<uint8_t>{0xaa, 0xbb}));
    EXPECT_EQ(write_read(0x50, {0x1e}, 4), (std::vector<uint8_t>{1, 2, 0xff, 0xff}));
}

TEST(BusSimI2c, SensorRefusesAndTransactionsEndCleanly) {
    sim_temp_sensor *chip = sim_board_temp_sensor();
    sim_temp_sensor_set(chip, -5 * 256 - 128);  // -5.5 degrees
    EXPECT_EQ(write_read(0x48, {0x00}, 4), (std::vector<uint8_t>{0xfa, 0x80, 0x00, 0xa1}));
    struct refused_case {
        std::vector<uint8_t> bytes;
        int result;
    };
    const refused_case CASES[] = {
        {{0x01, 0x00}, 0},          // configuration is writable
        {{0x00, 0x12}, -OM_EIO},    // the temperature is not
        {{0x0f, 0x00}, -OM_EIO},    // nor the identity
        {{0x05}, -OM_EIO},          // no such register
        {{}, 0},                    // an address-only write is acknowledged
    };
    for (const refused_case &c : CASES) {
        EXPECT_EQ(write_bytes(0x48, c.bytes), c.result) << c.bytes.size();
    }
    // Shut down, the register keeps the last conversion.
    ASSERT_EQ(write_bytes(0x48, {0x01, 0x01}), 0);
    sim_temp_sensor_set(chip, 30 * 256);
    EXPECT_EQ(write_read(0x48, {0x00}, 2), (std::vector<uint8_t>{0xfa, 0x80}));
    ASSERT_EQ(write_bytes(0x48, {0x01, 0x00}), 0);
    EXPECT_EQ(write_read(0x48, {0x00}, 2), (std::vector<uint8_t>{0x1e, 0x00}));
    sim_temp_sensor_set(chip, 25 * 256);
}

TEST(BusSimI2c, NobodyAnswersAndInjectedFaults) {
    EXPECT_EQ(write_bytes(0x33, {1}), -OM_EIO);
    EXPECT_EQ(write_bytes(0xd0, {}), -OM_EIO);  // no 10-bit addresses
    EXPECT_EQ(i2c_transfer(i2c(), nullptr, 0, 0x50), -OM_EINVAL);
    for (int err : {-OM_EBUSY, -OM_ENOTSUP, -OM_EAGAIN}) {
        sim_i2c_fail(i2c(), err);
        EXPECT_EQ(write_bytes(0x50, {0}), err);
    }
    sim_i2c_fail(i2c(), 0);
    EXPECT_EQ(write_bytes(0x50, {0}), 0);
}

// A chip that records what it sees and answers with the byte it got, plus one.
struct echo_chip final : sim_i2c_target {
    std::vector<std::string> events;
    void start(bool read) override { events.push_back(read ? "start read" : "start write"); }
    bool write(uint8_t b) override {
        events.push_back("w" + std::to_string(b));
        last = b;
        return true;
    }
    uint8_t read() override { return ++last; }
    void stop() override { events.push_back("stop"); }
    uint8_t last = 0;
};

TEST(BusSimI2c, TransactionShapes) {
    echo_chip chip;
    sim_i2c_attach(i2c(), 0x21, &chip);
    uint8_t out[1] = {7};
    uint8_t in[2] = {};
    i2c_msg msgs[2] = {{out, 1, I2C_MSG_WRITE}, {in, 2, I2C_MSG_READ | I2C_MSG_RESTART | I2C_MSG_STOP}};
    ASSERT_EQ(i2c_transfer(i2c(), msgs, 2, 0x21), 0);
    EXPECT_EQ(chip.events, (std::vector<std::string>{"start write", "w7", "start read", "stop"}));
    EXPECT_EQ(in[0], 8);
    EXPECT_EQ(in[1], 9);
    sim_i2c_attach(i2c(), 0x21, nullptr);
    EXPECT_EQ(i2c_transfer(i2c(), msgs, 2, 0x21), -OM_EIO);
}

// ---- SPI -----------------------------------------------------------------------


// Starts a transfer and waits for its signal; the result it raised.
int transfer(const spi_config *cfg, std::vector<uint8_t> *tx, std::vector<uint8_t> *rx) {
    k_poll_signal sig;
    k_poll_signal_init(&sig);
    spi_buf tb{tx != nullptr ? tx->data() : nullptr, tx != nullptr ? tx->size() : 0};
    spi_buf rb{rx != nullptr ? rx->data() : nullptr, rx != nullptr ? rx->size() : 0};
    spi_buf_set ts{&tb, 1};
    spi_buf_set rs{&rb, 1};
    int err = spi_transceive_signal(spi(), cfg, tx != nullptr ? &ts : nullptr, rx != nullptr ? &rs : nullptr, &sig);
    if (err != 0) {
        return err;
    }
    unsigned signaled = 0;
    int result = 0;
    while (!signaled) {
        k_poll_signal_check(&sig, &signaled, &result);
        std::this_thread::yield();
    }
    return result;
}

spi_config config_of(uint32_t hz, spi_operation_t op) {
    spi_config c{};
    c.frequency = hz;
    c.operation = op;
    return c;
}

void select_memory(bool on) { ASSERT_EQ(gpio_pin_configure(port4(), 13, on ? GPIO_OUTPUT_LOW : GPIO_OUTPUT_HIGH), 0); }

TEST(BusSimSpi, MemoryCommandsAcrossTheSelectLine) {
    spi_config cfg = config_of(1000000, SPI_WORD_SET(8));
    auto command = [&](std::vector<uint8_t> out, size_t n_in) {
        out.resize(out.size() + n_in, 0);
        std::vector<uint8_t> in(out.size());
        select_memory(true);
        EXPECT_EQ(transfer(&cfg, &out, &in), 0);
        select_memory(false);
        return std::vector<uint8_t>(in.end() - static_cast<long>(n_in), in.end());
    };
    command({0x06}, 0);
    EXPECT_EQ(command({0x05}, 1), (std::vector<uint8_t>{0x02}));
    command({0x02, 0x00, 0x3e, 'a', 'b', 'c'}, 0);  // wraps within the 32-byte page
    EXPECT_EQ(sim_spi_memory_peek(sim_board_spi_memory(), 0x3e), 'a');
    EXPECT_EQ(sim_spi_memory_peek(sim_board_spi_memory(), 0x3f), 'b');
    EXPECT_EQ(sim_spi_memory_peek(sim_board_spi_memory(), 0x20), 'c');
    EXPECT_EQ(command({0x05}, 1), (std::vector<uint8_t>{0x00}));  // the write used up WREN
    // A command split over two transfers with the line held low goes on...
    select_memory(true);
    std::vector<uint8_t> part1{0x03, 0x00};
    std::vector<uint8_t> part2{0x3e, 0, 0};
    std::vector<uint8_t> in(3);
    EXPECT_EQ(transfer(&cfg, &part1, nullptr), 0);
    EXPECT_EQ(transfer(&cfg, &part2, &in), 0);
    EXPECT_EQ(in[1], 'a');
    EXPECT_EQ(in[2], 'b');
    // ...but a rise of the line in between starts a new command.
    select_memory(false);
    select_memory(true);
    std::vector<uint8_t> more{0, 0};
    EXPECT_EQ(transfer(&cfg, &more, &in), 0);
    select_memory(false);
    EXPECT_EQ(in[0], 0xff);
    // Not selected: MISO idles high.
    std::vector<uint8_t> idle(2, 0);
    EXPECT_EQ(transfer(&cfg, nullptr, &idle), 0);
    EXPECT_EQ(idle, (std::vector<uint8_t>{0xff, 0xff}));
}

TEST(BusSimSpi, SettingsComeFromANewRecordOnly) {
    spi_config a = config_of(1000000, SPI_WORD_SET(8));
    spi_config b = config_of(2000000, SPI_WORD_SET(8) | SPI_MODE_CPOL | SPI_MODE_CPHA);
    std::vector<uint8_t> byte{0};
    ASSERT_EQ(transfer(&a, &byte, nullptr), 0);
    unsigned loads = sim_spi_config_loads(spi());
    EXPECT_EQ(sim_spi_applied(spi()).frequency, 1000000u);
    // The same record changed in place: the controller keeps what it had.
    a.frequency = 5000000;
    ASSERT_EQ(transfer(&a, &byte, nullptr), 0);
    EXPECT_EQ(sim_spi_applied(spi()).frequency, 1000000u);
    EXPECT_EQ(sim_spi_config_loads(spi()), loads);
    ASSERT_EQ(transfer(&b, &byte, nullptr), 0);
    sim_spi_settings s = sim_spi_applied(spi());
    EXPECT_EQ(s.frequency, 2000000u);
    EXPECT_EQ(s.mode, 3u);
    EXPECT_EQ(sim_spi_config_loads(spi()), loads + 1);
}

TEST(BusSimSpi, RefusedConfigurationsAndBusyController) {
    std::vector<uint8_t> byte{0};
    spi_config zero = config_of(0, SPI_WORD_SET(8));
    spi_config lsb = config_of(1000, SPI_WORD_SET(8) | SPI_TRANSFER_LSB);
    EXPECT_EQ(transfer(&zero, &byte, nullptr), -OM_EINVAL);
    EXPECT_EQ(transfer(&lsb, &byte, nullptr), -OM_EINVAL);
    // While one transfer runs, another cannot start.
    spi_config slow = config_of(1000000, SPI_WORD_SET(8));
    sim_spi_set_extra_delay(spi(), 50000);
    k_poll_signal sig;
    k_poll_signal_init(&sig);
    spi_buf tb{byte.data(), 1};
    spi_buf_set ts{&tb, 1};
    ASSERT_EQ(spi_transceive_signal(spi(), &slow, &ts, nullptr, &sig), 0);
    unsigned signaled = 1;
    int result = 0;
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 0u);  // asynchronous: not done yet
    EXPECT_EQ(transfer(&slow, &byte, nullptr), -OM_EBUSY);
    while (!signaled) {
        k_poll_signal_check(&sig, &signaled, &result);
        std::this_thread::yield();
    }
    EXPECT_EQ(result, 0);
    sim_spi_set_extra_delay(spi(), 0);
}

TEST(BusSimSpi, MemoryIgnoresModesAndSpeedsItCannotTake) {
    struct mode_case {
        spi_operation_t op;
        uint32_t hz;
        bool answers;
    };
    const mode_case CASES[] = {
        {SPI_WORD_SET(8), 1000000, true},
        {SPI_WORD_SET(8) | SPI_MODE_CPOL | SPI_MODE_CPHA, 1000000, true},
        {SPI_WORD_SET(8) | SPI_MODE_CPHA, 1000000, false},
        {SPI_WORD_SET(8) | SPI_MODE_CPOL, 1000000, false},
        {SPI_WORD_SET(9), 1000000, false},
        {SPI_WORD_SET(8), 20000000, false},
    };
    // One record per case: the controller would take a record at a reused
    // address for the one it already applied.
    spi_config configs[std::size(CASES)];
    for (size_t i = 0; i < std::size(CASES); i++) {
        const mode_case &c = CASES[i];
        spi_config &cfg = configs[i];
        cfg = config_of(c.hz, c.op);
        std::vector<uint8_t> out{0x05, 0};
        std::vector<uint8_t> in(2);
        select_memory(true);
        ASSERT_EQ(transfer(&cfg, &out, &in), 0);
        select_memory(false);
        EXPECT_EQ(in[1] != 0xff, c.answers) << c.op << " " << c.hz;
    }
}

// ---- Pin interrupts --------------------------------------------------------------

struct counting_callback {
    gpio_callback cb;
    std::atomic<int> calls{0};
    std::atomic<uint32_t> pins{0};
};

void on_edge(const device *, gpio_callback *cb, gpio_port_pins_t pins) {
    auto *c = reinterpret_cast<counting_callback *>(cb);
    c->calls++;
    c->pins |= pins;
}

TEST(GpioSimInterrupts, EdgesThatAreEnabledOnly) {
    counting_callback c;
    gpio_init_callback(&c.cb, on_edge, 1u << 3);
    ASSERT_EQ(gpio_pin_configure(port9(), 3, GPIO_INPUT | GPIO_PULL_UP), 0);
    ASSERT_EQ(gpio_add_callback(port9(), &c.cb), 0);
    struct edge_case {
        gpio_flags_t mode;
        int falls;  // calls for drive 0 then release (a rise through the pull-up)
        int total;
    };
    const edge_case CASES[] = {
        {GPIO_INT_EDGE_BOTH, 1, 2},
        {GPIO_INT_EDGE_FALLING, 1, 1},
        {GPIO_INT_EDGE_RISING, 0, 1},
        {GPIO_INT_DISABLE, 0, 0},
    };
    for (const edge_case &e : CASES) {
        ASSERT_EQ(gpio_pin_interrupt_configure(port9(), 3, e.mode), 0);
        c.calls = 0;
        sim_gpio_drive_input(port9(), 3, 0);
        EXPECT_EQ(c.calls.load(), e.falls) << e.mode;
        sim_gpio_release_input(port9(), 3);
        EXPECT_EQ(c.calls.load(), e.total) << e.mode;
    }
    // A pin outside the callback's mask does not call it.
    ASSERT_EQ(gpio_pin_interrupt_configure(port9(), 4, GPIO_INT_EDGE_BOTH), 0);
    ASSERT_EQ(gpio_pin_configure(port9(), 4, GPIO_INPUT | GPIO_PULL_UP), 0);
    c.calls = 0;
    sim_gpio_drive_input(port9(), 4, 0);
    sim_gpio_release_input(port9(), 4);
    EXPECT_EQ(c.calls.load(), 0);
    // After removal nothing more arrives, and removing twice is refused.
    ASSERT_EQ(gpio_pin_interrupt_configure(port9(), 3, GPIO_INT_EDGE_BOTH), 0);
    ASSERT_EQ(gpio_remove_callback(port9(), &c.cb), 0);
    EXPECT_EQ(gpio_remove_callback(port9(), &c.cb), -OM_EINVAL);
    sim_gpio_drive_input(port9(), 3, 0);
    sim_gpio_release_input(port9(), 3);
    EXPECT_EQ(c.calls.load(), 0);
    EXPECT_EQ(c.pins.load(), 1u << 3);
    EXPECT_EQ(gpio_pin_interrupt_configure(port9(), 16, GPIO_INT_EDGE_BOTH), -OM_EINVAL);
}

}  // namespace
