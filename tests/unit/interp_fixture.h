// tests/unit/interp_fixture.h: a fresh interpreter for each test: a collected
// heap over a test-owned area, a Python stack, the runtime state, and helpers
// that run a piece of native code under a handler and report what it raised.
#pragma once

#include <pthread.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ports/zephyr/port.h"
#include "py/gc.h"
#include "py/print.h"
#include "py/runtime.h"

class InterpTest : public ::testing::Test {
protected:
    static constexpr size_t kHeapSize = 64 * 1024;
    static constexpr size_t kPystackSize = 4096;

    void SetUp() override {
        static bool port_heap_ready = false;
        if (!port_heap_ready) {
            port_heap_init();
            port_heap_ready = true;
        }
        // The whole native stack of this thread is scanned for roots.
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        void *stack_addr;
        size_t stack_size;
        pthread_attr_getstack(&attr, &stack_addr, &stack_size);
        pthread_attr_destroy(&attr);
        om_stack_set_top(static_cast<char *>(stack_addr) + stack_size);
        om_stack_set_limit(stack_size - 64 * 1024);
        // The area starts on a block boundary, as the layout figures assume.
        heap_block_ = static_cast<uint8_t *>(port_malloc(heap_size() + BYTES_PER_BLOCK, false));
        pystack_ = static_cast<uint8_t *>(port_malloc(kPystackSize, false));
        ASSERT_NE(heap_block_, nullptr);
        heap_ = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(heap_block_) + 15) & ~uintptr_t{15});
        ASSERT_NE(pystack_, nullptr);
        om_pystack_init(pystack_, pystack_ + kPystackSize);
        gc_init(heap_, heap_ + heap_size());
        om_init();
    }

    void TearDown() override {
        qstr_reset();
        gc_deinit();
        port_free(heap_block_);
        port_free(pystack_);
    }

    virtual size_t heap_size() const { return kHeapSize; }

    // Runs `body`; answers the exception it raised, or OM_NO_OBJ.
    static om_obj_t raised_by(const std::function<void()> &body) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            body();
            nlr_pop();
            return OM_NO_OBJ;
        }
        return static_cast<om_obj_t>(nlr.ret_val);
    }

    // The text an object prints with the given kind.
    static std::string printed(om_obj_t o, om_print_kind_t kind = PRINT_STR) {
        std::string out;
        om_print_t print = {&out, [](void *data, const char *str, size_t len) {
                                static_cast<std::string *>(data)->append(str, len);
                            }};
        om_obj_print_helper(&print, o, kind);
        return out;
    }

    // "Type: message" for an exception, as an uncaught one would end.
    static std::string exception_text(om_obj_t exc) { return printed(exc, PRINT_EXC); }

    // Zeroes the stack below the caller, so that dead frames hold no stale
    // pointers for the conservative scan to find.
    __attribute__((noinline)) static void clear_stack_below() {
        volatile uint8_t scratch[32 * 1024];
        for (size_t i = 0; i < sizeof(scratch); i++) {
            scratch[i] = 0;
        }
    }

    uint8_t *heap_block_ = nullptr;
    uint8_t *heap_ = nullptr;
    uint8_t *pystack_ = nullptr;
};
