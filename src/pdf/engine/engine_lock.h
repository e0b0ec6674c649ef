#pragma once
// The lock the engine takes around its shared state.

#include <atomic>

namespace quarnel::engine::detail {

// A lock that costs one exchange to take and one to give back while no other thread wants it,
// as nearly always here: the engine takes a lock for every allocation, reference count, glyph
// and font access, about once per few hundred instructions of a page's reading. A thread that
// finds it taken sleeps until it is given back. (0: free, 1: taken, 2: taken and perhaps waited
// for.)
class EngineLock {
public:
    void lock() {
        int state = 0;
        if (state_.compare_exchange_strong(state, 1, std::memory_order_acquire)) return;
        // Taken: mark it waited for, and sleep until it is free when marked.
        if (state != 2) state = state_.exchange(2, std::memory_order_acquire);
        while (state != 0) {
            state_.wait(2, std::memory_order_relaxed);
            state = state_.exchange(2, std::memory_order_acquire);
        }
    }
    void unlock() {
        if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
    }

private:
    std::atomic<int> state_{0};
};

}  // namespace quarnel::engine::detail
