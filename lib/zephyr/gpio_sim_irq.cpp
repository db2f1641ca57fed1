// lib/zephyr/gpio_sim_irq.cpp: edge detection and pin interrupts of the
// simulated I/O ports (zephyr/sim/gpio_irq_sim.h). Each port that has had an
// interrupt configured or a watcher added keeps the line levels it last saw;
// a change is found by reading all of the port's pins again, so callers need
// not say which pins moved, and two threads changing pins at once each see
// the levels after their own change.
// Lock order: the interrupt lock, then `edge_lock`, then a port's own lock
// (taken by sim_gpio_view). Callbacks and watchers run with `edge_lock`
// released.
#include <algorithm>
#include <mutex>
#include <vector>

#include <zephyr/kernel.h>
#include <zephyr/sim/gpio_irq_sim.h>
#include <zephyr/sim/gpio_sim.h>
#include <zephyr/sim/irq.h>

#include "py/errno.h"

namespace {

constexpr unsigned PINS = 16;

struct watcher {
    int id;
    unsigned pin;
    std::function<void(int)> on_change;
};

struct port_edges {
    const device *port = nullptr;
    bool primed = false;     // `levels` holds a reading
    uint32_t levels = 0;
    uint32_t rising = 0;     // pins with an interrupt on a rising edge
    uint32_t falling = 0;
    std::vector<gpio_callback *> callbacks;
    std::vector<watcher> watchers;
};

std::mutex edge_lock;
std::vector<port_edges> all_ports;
int next_watch_id = 1;

uint32_t read_levels(const device *port) {
    uint32_t v = 0;
    for (unsigned pin = 0; pin < PINS; pin++) {
        v |= static_cast<uint32_t>(sim_gpio_view(port, pin).level) << pin;
    }
    return v;
}

// With edge_lock held.
port_edges &edges_of(const device *port) {
    for (port_edges &e : all_ports) {
        if (e.port == port) {
            return e;
        }
    }
    all_ports.push_back(port_edges{});
    all_ports.back().port = port;
    return all_ports.back();
}

void prime(port_edges &e) {
    if (!e.primed) {
        e.levels = read_levels(e.port);
        e.primed = true;
    }
}

struct pending_irq {
    const device *port;
    gpio_callback *cb;
    uint32_t pins;
};

// Runs in interrupt context: the callback may have been removed, or its
// interrupts disabled, since the edge was seen.
void run_callback(void *arg) {
    auto *p = static_cast<pending_irq *>(arg);
    uint32_t pins;
    {
        std::lock_guard<std::mutex> guard(edge_lock);
        port_edges &e = edges_of(p->port);
        if (std::find(e.callbacks.begin(), e.callbacks.end(), p->cb) == e.callbacks.end()) {
            return;
        }
        pins = p->pins & (e.rising | e.falling);
    }
    if (pins != 0) {
        p->cb->handler(p->port, p->cb, pins);
    }
}

}  // namespace

int sim_gpio_irq_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags) {
    if (pin >= PINS) {
        return -OM_EINVAL;
    }
    unsigned key = irq_lock();
    {
        std::lock_guard<std::mutex> guard(edge_lock);
        port_edges &e = edges_of(port);
        prime(e);
        uint32_t bit = 1u << pin;
        bool on = (flags & GPIO_INT_ENABLE) != 0 && (flags & GPIO_INT_DISABLE) == 0;
        e.rising = on && (flags & GPIO_INT_HIGH_1) ? e.rising | bit : e.rising & ~bit;
        e.falling = on && (flags & GPIO_INT_LOW_0) ? e.falling | bit : e.falling & ~bit;
    }
    irq_unlock(key);
    return 0;
}

int sim_gpio_irq_manage(const device *port, gpio_callback *cb, bool set) {
    unsigned key = irq_lock();
    int result = 0;
    {
        std::lock_guard<std::mutex> guard(edge_lock);
        port_edges &e = edges_of(port);
        auto at = std::find(e.callbacks.begin(), e.callbacks.end(), cb);
        if (set && at == e.callbacks.end()) {
            e.callbacks.push_back(cb);
        } else if (!set && at != e.callbacks.end()) {
            e.callbacks.erase(at);
        } else if (!set) {
            result = -OM_EINVAL;
        }
    }
    irq_unlock(key);
    return result;
}

void sim_gpio_lines_changed(const device *port) {
    std::vector<pending_irq> irqs;
    std::vector<std::pair<std::function<void(int)>, int>> calls;
    {
        std::lock_guard<std::mutex> guard(edge_lock);
        port_edges *found = nullptr;
        for (port_edges &e : all_ports) {
            if (e.port == port) {
                found = &e;
            }
        }
        if (found == nullptr || !found->primed) {
            return;  // nothing has asked about this port
        }
        uint32_t now = read_levels(port);
        uint32_t rose = now & ~found->levels;
        uint32_t fell = found->levels & ~now;
        found->levels = now;
        uint32_t fired = (rose & found->rising) | (fell & found->falling);
        for (gpio_callback *cb : found->callbacks) {
            if ((cb->pin_mask & fired) != 0) {
                irqs.push_back({port, cb, cb->pin_mask & fired});
            }
        }
        for (const watcher &w : found->watchers) {
            if (((rose | fell) >> w.pin) & 1u) {
                calls.emplace_back(w.on_change, static_cast<int>((now >> w.pin) & 1u));
            }
        }
    }
    for (auto &[on_change, level] : calls) {
        on_change(level);
    }
    for (pending_irq &p : irqs) {
        sim_irq_run(run_callback, &p);
    }
}

int sim_gpio_watch(const device *port, unsigned pin, std::function<void(int level)> on_change) {
    std::lock_guard<std::mutex> guard(edge_lock);
    port_edges &e = edges_of(port);
    prime(e);
    int id = next_watch_id++;
    e.watchers.push_back({id, pin % PINS, std::move(on_change)});
    return id;
}

void sim_gpio_unwatch(int id) {
    std::lock_guard<std::mutex> guard(edge_lock);
    for (port_edges &e : all_ports) {
        std::erase_if(e.watchers, [id](const watcher &w) { return w.id == id; });
    }
}
