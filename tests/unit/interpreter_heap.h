// tests/unit/interpreter_heap.h: a fresh interpreter for each test: a
// collected heap over the test's own buffer, the qstr pools and runtime
// state (om_init), and the native-stack bounds the collector scans.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "py/gc.h"
#include "py/runtime.h"

class InterpreterHeap : public ::testing::Test {
protected:
    explicit InterpreterHeap(size_t heap_bytes = 8u << 20) : heap_(heap_bytes) {}

    void SetUp() override {
        // The collector scans the native stack from its own frame up to the
        // top. The test body is called from the same frame as SetUp, so a
        // little above this frame covers the body's locals too.
        om_stack_set_top(static_cast<char *>(__builtin_frame_address(0)) + 1024);
        om_stack_set_limit(4u << 20);
        gc_init(heap_.data(), heap_.data() + heap_.size());
        om_init();
    }

    void TearDown() override { gc_deinit(); }

private:
    std::vector<uint8_t> heap_;
};
