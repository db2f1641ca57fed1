// lib/zephyr/i2c_sim.cpp: the board's I2C controller (i2c1) and the chips on
// it (zephyr/sim/bus_sim.h). A transfer runs message by message against the
// addressed target under the bus's lock, as the wire would: a start (or
// repeated start) before the first message and wherever a message asks for
// one or turns the direction round, a stop after a message that asks for
// one and always after the last. A target that does not acknowledge a byte
// ends the transfer with a stop and -EIO.
#include <map>
#include <mutex>

#include <zephyr/drivers/i2c.h>
#include <zephyr/sim/bus_sim.h>

#include "py/errno.h"

// ---- The board's chips -------------------------------------------------------

struct sim_i2c_eeprom final : sim_i2c_target {
    static constexpr unsigned SIZE = 256;
    static constexpr unsigned PAGE = 8;

    std::mutex lock;
    uint8_t cells[SIZE];
    uint8_t pointer = 0;
    bool addressed = false;  // the word address of this write came
    bool writing = false;
    uint8_t page_buf[PAGE];
    bool page_dirty[PAGE] = {};

    sim_i2c_eeprom() {
        for (uint8_t &c : cells) {
            c = 0xff;  // an erased chip
        }
    }
    void start(bool read) override {
        std::lock_guard<std::mutex> g(lock);
        writing = !read;
        addressed = false;
    }
    bool write(uint8_t byte) override {
        std::lock_guard<std::mutex> g(lock);
        if (!addressed) {
            pointer = byte;
            addressed = true;
            return true;
        }
        unsigned at = pointer % PAGE;
        page_buf[at] = byte;
        page_dirty[at] = true;
        // The address counter wraps within the page.
        pointer = static_cast<uint8_t>((pointer & ~(PAGE - 1)) | ((pointer + 1) % PAGE));
        return true;
    }
    uint8_t read() override {
        std::lock_guard<std::mutex> g(lock);
        return cells[pointer++];
    }
    void stop() override {
        std::lock_guard<std::mutex> g(lock);
        unsigned base = pointer & ~(PAGE - 1);
        for (unsigned i = 0; i < PAGE; i++) {
            if (page_dirty[i]) {
                cells[base + i] = page_buf[i];
                page_dirty[i] = false;
            }
        }
        writing = false;
    }
};

struct sim_temp_sensor final : sim_i2c_target {
    static constexpr uint8_t REG_TEMP = 0x00;
    static constexpr uint8_t REG_CONFIG = 0x01;
    static constexpr uint8_t REG_ID = 0x0f;
    static constexpr uint8_t IDENTITY = 0xa1;

    std::mutex lock;
    int16_t measured = 25 * 256;  // what the room is
    int16_t latched = 25 * 256;   // what the temperature register holds
    uint8_t config = 0;
    uint8_t pointer = 0;
    unsigned offset = 0;          // byte within a two-byte register
    bool pointer_written = false;

    // The register bytes in reading order from `reg`: temperature high, low,
    // then configuration, then identity.
    uint8_t byte_at(uint8_t reg, unsigned off) const {
        switch (reg) {
        case REG_TEMP:
            return off == 0 ? static_cast<uint8_t>(static_cast<uint16_t>(latched) >> 8)
                            : static_cast<uint8_t>(latched & 0xff);
        case REG_CONFIG:
            return config;
        case REG_ID:
            return IDENTITY;
        default:
            return 0;
        }
    }
    void advance() {
        if (pointer == REG_TEMP && offset == 0) {
            offset = 1;
            return;
        }
        offset = 0;
        pointer = pointer == REG_TEMP ? REG_CONFIG : pointer == REG_CONFIG ? REG_ID : REG_TEMP;
    }
    void start(bool) override {
        std::lock_guard<std::mutex> g(lock);
        pointer_written = false;
        offset = 0;
        if ((config & 1) == 0) {
            latched = measured;  // a conversion per transaction
        }
    }
    bool write(uint8_t byte) override {
        std::lock_guard<std::mutex> g(lock);
        if (!pointer_written) {
            if (byte != REG_TEMP && byte != REG_CONFIG && byte != REG_ID) {
                return false;
            }
            pointer = byte;
            pointer_written = true;
            return true;
        }
        if (pointer != REG_CONFIG) {
            return false;  // read-only
        }
        config = byte;
        return true;
    }
    uint8_t read() override {
        std::lock_guard<std::mutex> g(lock);
        uint8_t b = byte_at(pointer, offset);
        advance();
        return b;
    }
    void stop() override {}
};

// ---- The controller ------------------------------------------------------------

namespace {

struct i2c_bus {
    std::mutex lock;
    std::map<uint16_t, sim_i2c_target *> targets;
    int fault = 0;
};

sim_i2c_eeprom board_eeprom;
sim_temp_sensor board_sensor;

i2c_bus &bus_of(const device *dev) {
    // The board's chips are soldered on: they are there at first use.
    static i2c_bus *bus = [] {
        auto *b = new i2c_bus;
        b->targets[0x50] = &board_eeprom;
        b->targets[0x48] = &board_sensor;
        return b;
    }();
    (void)dev;
    return *bus;
}

int transfer(const device *dev, i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    if (num_msgs == 0) {
        return -OM_EINVAL;
    }
    i2c_bus &bus = bus_of(dev);
    std::lock_guard<std::mutex> guard(bus.lock);
    if (bus.fault != 0) {
        return bus.fault;
    }
    auto found = bus.targets.find(addr);
    if (addr > 0x7f || found == bus.targets.end()) {
        return -OM_EIO;  // nobody acknowledged the address
    }
    sim_i2c_target *t = found->second;
    bool in_transaction = false;
    bool last_read = false;
    for (uint8_t m = 0; m < num_msgs; m++) {
        bool read = (msgs[m].flags & I2C_MSG_RW_MASK) == I2C_MSG_READ;
        if (!in_transaction || (msgs[m].flags & I2C_MSG_RESTART) || read != last_read) {
            t->start(read);
            in_transaction = true;
        }
        last_read = read;
        for (uint32_t i = 0; i < msgs[m].len; i++) {
            if (read) {
                msgs[m].buf[i] = t->read();
            } else if (!t->write(msgs[m].buf[i])) {
                t->stop();
                return -OM_EIO;
            }
        }
        if ((msgs[m].flags & I2C_MSG_STOP) || m + 1 == num_msgs) {
            t->stop();
            in_transaction = false;
        }
    }
    return 0;
}

const i2c_driver_api sim_i2c_api = {transfer};

}  // namespace

extern const device DEVICE_DT_NAME_GET(DT_NODELABEL(iic1)) = {"iic1", &sim_i2c_api, nullptr, nullptr};

int i2c_transfer(const device *dev, i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    const auto *api = static_cast<const i2c_driver_api *>(dev->api);
    return api != nullptr && api->transfer != nullptr ? api->transfer(dev, msgs, num_msgs, addr) : -OM_ENOSYS;
}

void sim_i2c_attach(const device *dev, uint16_t addr, sim_i2c_target *target) {
    i2c_bus &bus = bus_of(dev);
    std::lock_guard<std::mutex> guard(bus.lock);
    if (target == nullptr) {
        bus.targets.erase(addr);
    } else {
        bus.targets[addr] = target;
    }
}

void sim_i2c_fail(const device *dev, int err) {
    i2c_bus &bus = bus_of(dev);
    std::lock_guard<std::mutex> guard(bus.lock);
    bus.fault = err;
}

sim_i2c_eeprom *sim_board_eeprom() { return &board_eeprom; }

uint8_t sim_eeprom_peek(sim_i2c_eeprom *chip, uint8_t addr) {
    std::lock_guard<std::mutex> g(chip->lock);
    return chip->cells[addr];
}

void sim_eeprom_poke(sim_i2c_eeprom *chip, uint8_t addr, uint8_t value) {
    std::lock_guard<std::mutex> g(chip->lock);
    chip->cells[addr] = value;
}

sim_temp_sensor *sim_board_temp_sensor() { return &board_sensor; }

void sim_temp_sensor_set(sim_temp_sensor *chip, int16_t raw_256ths) {
    std::lock_guard<std::mutex> g(chip->lock);
    chip->measured = raw_256ths;
}
