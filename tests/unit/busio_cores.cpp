// tests/unit/busio_cores.cpp: the bus cores and the encoder's decoder as
// the firmware's other parts call them: the RTOS's I2C errors mapped to
// the numbers Python sees, the counted lock that a second user can see,
// the SPI core's alternating configuration records (a change always reaches
// the controller, a repeat changes nothing), read fill bytes, and the
// quadrature table.
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include <zephyr/sim/bus_sim.h>

#include "ports/zephyr/common-hal/busio/I2C.h"
#include "ports/zephyr/common-hal/busio/SPI.h"
#include "py/errno.h"
#include "py/state.h"
#include "shared-module/rotaryio/IncrementalEncoder.h"
#include "shared/runtime/buffer_helper.h"

namespace {

TEST(BusioI2cCore, DriverErrorsAsPythonSeesThem) {
    busio_i2c_obj_t bus{};
    common_hal_busio_i2c_construct_from_device(&bus, DEVICE_DT_GET(DT_NODELABEL(iic1)));
    struct error_case {
        int driver;
        int seen;
    };
    const error_case CASES[] = {
        {0, 0},
        {-OM_ENOTSUP, -OM_EOPNOTSUPP},
        {-OM_EBUSY, -OM_EBUSY},
        {-OM_EIO, -OM_EIO},
        {-OM_EAGAIN, -OM_EIO},
        {-OM_EINVAL, -OM_EIO},
    };
    uint8_t byte = 0;
    for (const error_case &c : CASES) {
        sim_i2c_fail(DEVICE_DT_GET(DT_NODELABEL(iic1)), c.driver);
        EXPECT_EQ(common_hal_busio_i2c_write(&bus, 0x50, &byte, 1), c.seen) << c.driver;
        EXPECT_EQ(common_hal_busio_i2c_read(&bus, 0x50, &byte, 1), c.seen) << c.driver;
        EXPECT_EQ(common_hal_busio_i2c_probe(&bus, 0x50), c.driver == 0);
    }
    sim_i2c_fail(DEVICE_DT_GET(DT_NODELABEL(iic1)), 0);
    // An empty read never reaches the bus, so nobody at the address is no error.
    EXPECT_EQ(common_hal_busio_i2c_read(&bus, 0x33, &byte, 0), 0);
    EXPECT_EQ(common_hal_busio_i2c_write(&bus, 0x33, &byte, 0), -OM_EIO);
}

TEST(BusioI2cCore, LockLevelsAndTheFreeBus) {
    busio_i2c_obj_t bus{};
    common_hal_busio_i2c_construct_from_device(&bus, DEVICE_DT_GET(DT_NODELABEL(iic1)));
    EXPECT_TRUE(common_hal_busio_i2c_bus_free(&bus));
    EXPECT_TRUE(common_hal_busio_i2c_try_lock(&bus));  // a program
    EXPECT_TRUE(common_hal_busio_i2c_try_lock(&bus));  // a display refresh, same thread
    EXPECT_FALSE(common_hal_busio_i2c_bus_free(&bus));
    common_hal_busio_i2c_unlock(&bus);  // the refresh is done: the program still holds it
    EXPECT_TRUE(common_hal_busio_i2c_has_lock(&bus));
    EXPECT_FALSE(common_hal_busio_i2c_bus_free(&bus));
    common_hal_busio_i2c_unlock(&bus);
    EXPECT_TRUE(common_hal_busio_i2c_bus_free(&bus));
    common_hal_busio_i2c_unlock(&bus);  // one too many
    EXPECT_FALSE(common_hal_busio_i2c_has_lock(&bus));
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(common_hal_busio_i2c_try_lock(&bus));
    }
    common_hal_busio_i2c_release_all(&bus);
    EXPECT_TRUE(common_hal_busio_i2c_bus_free(&bus));
    EXPECT_EQ(bus.mutex.lock_count, 0u);
}

TEST(BusioSpiCore, ConfigurationRecordsTakeTurns) {
    const device *dev = DEVICE_DT_GET(DT_NODELABEL(spi1));
    busio_spi_obj_t bus{};
    common_hal_busio_spi_construct_from_device(&bus, dev);
    EXPECT_EQ(common_hal_busio_spi_get_frequency(&bus), 100000u);
    uint8_t byte = 0;
    struct config_case {
        uint32_t hz;
        uint8_t polarity, phase, bits;
        bool changes;
        unsigned mode;
    };
    const config_case CASES[] = {
        {100000, 0, 0, 8, false, 0},  // as constructed
        {1000000, 0, 0, 8, true, 0},
        {1000000, 0, 0, 8, false, 0},
        {1000000, 1, 1, 8, true, 3},
        {2000000, 1, 0, 9, true, 2},
        {2000000, 1, 0, 9, false, 2},
    };
    ASSERT_TRUE(common_hal_busio_spi_write(&bus, &byte, 1));
    for (const config_case &c : CASES) {
        uint8_t before = bus.active_config;
        unsigned loads = sim_spi_config_loads(dev);
        ASSERT_TRUE(common_hal_busio_spi_configure(&bus, c.hz, c.polarity, c.phase, c.bits));
        EXPECT_EQ(bus.active_config != before, c.changes) << c.hz;
        ASSERT_TRUE(common_hal_busio_spi_write(&bus, &byte, 1));
        sim_spi_settings s = sim_spi_applied(dev);
        EXPECT_EQ(s.frequency, c.hz);
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.word_bits, c.bits);
        EXPECT_EQ(sim_spi_config_loads(dev), loads + (c.changes ? 1u : 0u));
        EXPECT_EQ(common_hal_busio_spi_get_frequency(&bus), c.hz);
    }
    EXPECT_EQ(bus.config[bus.active_config].operation, SPI_WORD_SET(9) | SPI_MODE_CPOL);
    EXPECT_TRUE(common_hal_busio_spi_bus_free(&bus));
}

TEST(BusioSpiCore, ReadsSendTheirFillByte) {
    const device *dev = DEVICE_DT_GET(DT_NODELABEL(spi1));
    busio_spi_obj_t bus{};
    common_hal_busio_spi_construct_from_device(&bus, dev);
    // A chip that answers with what it was sent, selected on P9_10.
    struct mirror final : sim_spi_target {
        bool accepts(const sim_spi_settings &) const override { return true; }
        void select() override {}
        void deselect() override {}
        uint8_t exchange(uint8_t b) override { return b; }
    } chip;
    const device *port9 = DEVICE_DT_GET(DT_NODELABEL(ioport9));
    ASSERT_EQ(gpio_pin_configure(port9, 10, GPIO_OUTPUT_HIGH), 0);
    sim_spi_attach(dev, port9, 10, &chip);
    ASSERT_EQ(gpio_pin_configure(port9, 10, GPIO_OUTPUT_LOW), 0);
    for (uint8_t fill : {0x00, 0x5a, 0xff}) {
        std::vector<uint8_t> in(3, 0x11);
        ASSERT_TRUE(common_hal_busio_spi_read(&bus, in.data(), in.size(), fill));
        EXPECT_EQ(in, std::vector<uint8_t>(3, fill));
    }
    std::vector<uint8_t> out{1, 2, 3};
    std::vector<uint8_t> in(3);
    ASSERT_TRUE(common_hal_busio_spi_transfer(&bus, out.data(), in.data(), 3));
    EXPECT_EQ(in, out);
    ASSERT_EQ(gpio_pin_configure(port9, 10, GPIO_OUTPUT_HIGH), 0);
    sim_spi_attach(dev, port9, 10, nullptr);
}

TEST(BusioSpiCore, WaitForLockEndsOnTimeOrInterrupt) {
    busio_spi_obj_t bus{};
    common_hal_busio_spi_construct_from_device(&bus, DEVICE_DT_GET(DT_NODELABEL(spi1)));
    EXPECT_TRUE(common_hal_busio_spi_wait_for_lock(&bus, 250));
    common_hal_busio_spi_unlock(&bus);
    // A pending KeyboardInterrupt ends the wait before any try.
    OM_STATE_THREAD(om_pending_exception) = om_obj_from_ptr(&OM_STATE_VM(om_kbd_exception));
    EXPECT_FALSE(common_hal_busio_spi_wait_for_lock(&bus, 250));
    EXPECT_FALSE(common_hal_busio_spi_has_lock(&bus));
    OM_STATE_THREAD(om_pending_exception) = OM_NO_OBJ;
    // Held by another thread (as the mutex sees it) for longer than the wait.
    std::thread holder([&bus] {
        ASSERT_EQ(k_mutex_lock(&bus.mutex, K_NO_WAIT), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        k_mutex_unlock(&bus.mutex);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(common_hal_busio_spi_wait_for_lock(&bus, 100));
    // The supervisor clock counts 1/1024 s, a little short of real milliseconds.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_TRUE(common_hal_busio_spi_wait_for_lock(&bus, 1000));  // once it is let go
    common_hal_busio_spi_unlock(&bus);
    holder.join();
}

TEST(BufferBounds, SlicesOfAFiveElementBuffer) {
    struct bounds_case {
        int32_t start, end;
        int32_t first;
        size_t length;
    };
    const bounds_case CASES[] = {
        {0, 2147483647, 0, 5}, {-2, 2147483647, 3, 2}, {0, 100, 0, 5}, {4, 2, 4, 0},
        {-9, 3, 0, 3},         {1, -1, 1, 3},          {7, 9, 7, 0},   {0, -7, 0, 0},
    };
    for (const bounds_case &c : CASES) {
        int32_t start = c.start;
        size_t length = 5;
        normalize_buffer_bounds(&start, c.end, &length);
        EXPECT_EQ(length, c.length) << c.start << " " << c.end;
        if (length > 0) {
            EXPECT_EQ(start, c.first) << c.start << " " << c.end;
        }
    }
}

TEST(SoftEncoder, TransitionsAndSteps) {
    rotaryio_incrementalencoder_obj_t enc{};
    enc.divisor = 4;
    shared_module_softencoder_state_init(&enc, 3);
    // Every change of state with the direction it means; 0 is no change or a
    // skipped state (both lines at once).
    const int8_t EXPECTED[4][4] = {{0, -1, 1, 0}, {1, 0, 0, -1}, {-1, 0, 0, 1}, {0, 1, -1, 0}};
    enc.divisor = 1;
    for (uint8_t from = 0; from < 4; from++) {
        for (uint8_t to = 0; to < 4; to++) {
            shared_module_softencoder_state_init(&enc, from);
            shared_module_softencoder_state_update(&enc, to);
            EXPECT_EQ(enc.position, EXPECTED[from][to]) << int(from) << "->" << int(to);
            EXPECT_EQ(enc.state, to);
        }
    }
    enc.divisor = 4;
    shared_module_softencoder_state_init(&enc, 0);
    for (uint8_t s : {2, 3, 1, 0}) {
        shared_module_softencoder_state_update(&enc, s);
    }
    EXPECT_EQ(enc.position, 1);
    for (uint8_t s : {1, 3, 2, 0, 1, 3}) {  // one detent back, then half of one
        shared_module_softencoder_state_update(&enc, s);
    }
    EXPECT_EQ(enc.position, 0);
    EXPECT_EQ(enc.sub_count, -2);
}

}  // namespace
