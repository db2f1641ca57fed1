// lib/zephyr/spi_sim.cpp: the board's SPI controller (spi1) and the memory
// chip on it (zephyr/sim/bus_sim.h). Transfers are asynchronous, as with the
// RTOS's driver: spi_transceive_signal hands the job to the controller's own
// thread and returns; that thread clocks the bytes through the selected chip
// (MISO reads 0xFF when no chip drives it), takes the wire time (8 clocks
// per byte at the configured frequency), fills the receive buffers and
// raises the signal as an interrupt.
// The controller applies a configuration record's settings only when the
// record's address differs from the one it applied last, as the RTOS's
// drivers do; sim_spi_config_loads counts how often it did.
// Chips watch their select lines through the pin model, so a select that
// rises between two transfers ends a chip's command as on the board.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <zephyr/drivers/spi.h>
#include <zephyr/sim/bus_sim.h>
#include <zephyr/sim/gpio_irq_sim.h>
#include <zephyr/sim/gpio_sim.h>
#include <zephyr/sim/irq.h>

#include "py/errno.h"

// ---- The board's memory chip ---------------------------------------------------

struct sim_spi_memory final : sim_spi_target {
    static constexpr unsigned SIZE = 4096;
    static constexpr unsigned PAGE = 32;
    static constexpr uint32_t MAX_HZ = 10000000;
    enum : uint8_t { READ = 0x03, WRITE = 0x02, WRDI = 0x04, RDSR = 0x05, WREN = 0x06 };

    std::mutex lock;
    uint8_t cells[SIZE];
    bool write_enabled = false;
    // The command in progress since the select line fell.
    unsigned count = 0;  // bytes clocked in since select
    uint8_t command = 0;
    uint16_t addr = 0;
    uint8_t page_buf[PAGE];
    bool page_dirty[PAGE] = {};

    sim_spi_memory() {
        for (uint8_t &c : cells) {
            c = 0xff;
        }
    }
    bool accepts(const sim_spi_settings &s) const override {
        return (s.mode == 0 || s.mode == 3) && s.word_bits == 8 && s.frequency <= MAX_HZ;
    }
    void select() override {
        std::lock_guard<std::mutex> g(lock);
        count = 0;
    }
    void deselect() override {
        std::lock_guard<std::mutex> g(lock);
        bool wrote = false;
        unsigned base = addr & ~(PAGE - 1) & (SIZE - 1);
        for (unsigned i = 0; i < PAGE; i++) {
            if (page_dirty[i]) {
                cells[base + i] = page_buf[i];
                page_dirty[i] = false;
                wrote = true;
            }
        }
        if (wrote) {
            write_enabled = false;
        }
        count = 0;
    }
    uint8_t exchange(uint8_t mosi) override {
        std::lock_guard<std::mutex> g(lock);
        unsigned n = count++;
        if (n == 0) {
            command = mosi;
            if (command == WREN) {
                write_enabled = true;
            } else if (command == WRDI) {
                write_enabled = false;
            }
            return 0xff;
        }
        switch (command) {
        case RDSR:
            return write_enabled ? 0x02 : 0x00;
        case READ:
        case WRITE:
            if (n <= 2) {
                addr = static_cast<uint16_t>(n == 1 ? mosi << 8 : addr | mosi);
                return 0xff;
            }
            if (command == READ) {
                return cells[addr++ & (SIZE - 1)];
            }
            if (write_enabled) {
                unsigned at = addr % PAGE;
                page_buf[at] = mosi;
                page_dirty[at] = true;
                addr = static_cast<uint16_t>((addr & ~(PAGE - 1)) | ((addr + 1) % PAGE));
            }
            return 0xff;
        default:
            return 0xff;
        }
    }
};

// ---- The controller ------------------------------------------------------------

namespace {

struct attached_chip {
    sim_spi_target *target;
    const device *cs_port;
    unsigned cs_pin;
    int watch_id;
};

struct job {
    const spi_config *config;
    std::vector<spi_buf> tx;
    std::vector<spi_buf> rx;
    k_poll_signal *sig;
};

struct spi_bus {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<attached_chip> chips;
    const spi_config *applied_record = nullptr;
    sim_spi_settings applied{0, 0, 8};
    unsigned loads = 0;
    unsigned extra_us = 0;
    bool busy = false;
    bool has_job = false;
    job pending;
    bool thread_started = false;
};

sim_spi_memory board_memory;

const device *cs_port_of_board() { return DEVICE_DT_GET(DT_NODELABEL(ioport4)); }

void attach_locked(spi_bus &bus, const device *cs_port, unsigned cs_pin, sim_spi_target *target);

spi_bus &bus_of(const device *) {
    static spi_bus *bus = [] {
        auto *b = new spi_bus;
        attach_locked(*b, cs_port_of_board(), 13, &board_memory);
        return b;
    }();
    return *bus;
}

void attach_locked(spi_bus &bus, const device *cs_port, unsigned cs_pin, sim_spi_target *target) {
    for (auto it = bus.chips.begin(); it != bus.chips.end(); ++it) {
        if (it->cs_port == cs_port && it->cs_pin == cs_pin) {
            sim_gpio_unwatch(it->watch_id);
            bus.chips.erase(it);
            break;
        }
    }
    if (target == nullptr) {
        return;
    }
    int id = sim_gpio_watch(cs_port, cs_pin, [target](int level) {
        if (level == 0) {
            target->select();
        } else {
            target->deselect();
        }
    });
    bus.chips.push_back({target, cs_port, cs_pin, id});
}

// The board pulls every select line up, so a chip is selected only while
// its line is driven low (an output at 0), not while the pin floats (which
// the pin model reads as low).
bool driven_low(const device *port, unsigned pin) {
    sim_pin_view v = sim_gpio_view(port, pin);
    return v.level == 0 && (v.what.rfind("output", 0) == 0 || v.what.rfind("open-drain", 0) == 0);
}

// The chip whose select line is low and that takes these settings, or null.
sim_spi_target *selected_chip(spi_bus &bus, const sim_spi_settings &s) {
    for (const attached_chip &c : bus.chips) {
        if (driven_low(c.cs_port, c.cs_pin)) {
            return c.target->accepts(s) ? c.target : nullptr;
        }
    }
    return nullptr;
}

// Byte `i` of a buffer set viewed as one stream; null buffers read as 0.
uint8_t *byte_of(std::vector<spi_buf> &set, size_t i, bool *has) {
    for (spi_buf &b : set) {
        if (i < b.len) {
            *has = b.buf != nullptr;
            return b.buf != nullptr ? static_cast<uint8_t *>(b.buf) + i : nullptr;
        }
        i -= b.len;
    }
    *has = false;
    return nullptr;
}

size_t total(const std::vector<spi_buf> &set) {
    size_t n = 0;
    for (const spi_buf &b : set) {
        n += b.len;
    }
    return n;
}

struct raise_args {
    k_poll_signal *sig;
};

void raise_done(void *arg) { k_poll_signal_raise(static_cast<raise_args *>(arg)->sig, 0); }

void run_job(spi_bus &bus, job &j) {
    sim_spi_settings s;
    unsigned extra;
    {
        std::lock_guard<std::mutex> g(bus.lock);
        s = bus.applied;
        extra = bus.extra_us;
    }
    size_t len = std::max(total(j.tx), total(j.rx));
    std::vector<uint8_t> in(len, 0xff);
    sim_spi_target *chip = selected_chip(bus, s);
    for (size_t i = 0; i < len; i++) {
        bool has = false;
        uint8_t *out = byte_of(j.tx, i, &has);
        uint8_t mosi = has ? *out : 0;  // no transmit buffer: the idle level, low
        in[i] = chip != nullptr ? chip->exchange(mosi) : 0xff;
    }
    uint64_t wire_us = s.frequency > 0 ? (static_cast<uint64_t>(len) * 8 * 1000000 + s.frequency - 1) / s.frequency : 0;
    std::this_thread::sleep_for(std::chrono::microseconds(wire_us + extra));
    for (size_t i = 0; i < len; i++) {
        bool has = false;
        uint8_t *dst = byte_of(j.rx, i, &has);
        if (has) {
            *dst = in[i];
        }
    }
    {
        std::lock_guard<std::mutex> g(bus.lock);
        bus.busy = false;
    }
    raise_args a{j.sig};
    sim_irq_run(raise_done, &a);
}

void controller_thread(spi_bus *bus) {
    for (;;) {
        job j;
        {
            std::unique_lock<std::mutex> g(bus->lock);
            bus->wake.wait(g, [bus] { return bus->has_job; });
            j = bus->pending;
            bus->has_job = false;
        }
        run_job(*bus, j);
    }
}

std::vector<spi_buf> copy_set(const spi_buf_set *set) {
    std::vector<spi_buf> v;
    if (set != nullptr) {
        v.assign(set->buffers, set->buffers + set->count);
    }
    return v;
}

int transceive_async(const device *dev, const spi_config *config, const spi_buf_set *tx_bufs,
                     const spi_buf_set *rx_bufs, k_poll_signal *sig) {
    unsigned bits = SPI_WORD_SIZE_GET(config->operation);
    if (bits < 1 || bits > 32 || config->frequency == 0 || (config->operation & SPI_TRANSFER_LSB) != 0 ||
        sig == nullptr) {
        return -OM_EINVAL;
    }
    spi_bus &bus = bus_of(dev);
    std::lock_guard<std::mutex> g(bus.lock);
    if (bus.busy) {
        return -OM_EBUSY;
    }
    if (config != bus.applied_record) {
        bus.applied_record = config;
        bus.applied = {config->frequency,
                       ((config->operation & SPI_MODE_CPOL) ? 2u : 0u) | ((config->operation & SPI_MODE_CPHA) ? 1u : 0u),
                       bits};
        bus.loads++;
    }
    bus.busy = true;
    bus.pending = job{config, copy_set(tx_bufs), copy_set(rx_bufs), sig};
    bus.has_job = true;
    if (!bus.thread_started) {
        std::thread(controller_thread, &bus).detach();
        bus.thread_started = true;
    }
    bus.wake.notify_all();
    return 0;
}

const spi_driver_api sim_spi_api = {transceive_async};

}  // namespace

extern const device DEVICE_DT_NAME_GET(DT_NODELABEL(spi1)) = {"spi1", &sim_spi_api, nullptr, nullptr};

int spi_transceive_signal(const device *dev, const spi_config *config, const spi_buf_set *tx_bufs,
                          const spi_buf_set *rx_bufs, k_poll_signal *sig) {
    const auto *api = static_cast<const spi_driver_api *>(dev->api);
    return api != nullptr && api->transceive_async != nullptr ? api->transceive_async(dev, config, tx_bufs, rx_bufs, sig)
                                                              : -OM_ENOSYS;
}

void sim_spi_attach(const device *dev, const device *cs_port, unsigned cs_pin, sim_spi_target *target) {
    spi_bus &bus = bus_of(dev);
    std::lock_guard<std::mutex> g(bus.lock);
    attach_locked(bus, cs_port, cs_pin, target);
}

sim_spi_settings sim_spi_applied(const device *dev) {
    spi_bus &bus = bus_of(dev);
    std::lock_guard<std::mutex> g(bus.lock);
    return bus.applied;
}

unsigned sim_spi_config_loads(const device *dev) {
    spi_bus &bus = bus_of(dev);
    std::lock_guard<std::mutex> g(bus.lock);
    return bus.loads;
}

void sim_spi_set_extra_delay(const device *dev, unsigned us) {
    spi_bus &bus = bus_of(dev);
    std::lock_guard<std::mutex> g(bus.lock);
    bus.extra_us = us;
}

sim_spi_memory *sim_board_spi_memory() { return &board_memory; }

uint8_t sim_spi_memory_peek(sim_spi_memory *chip, uint16_t addr) {
    std::lock_guard<std::mutex> g(chip->lock);
    return chip->cells[addr % sim_spi_memory::SIZE];
}
