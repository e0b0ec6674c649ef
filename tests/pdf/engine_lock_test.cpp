// The lock the engine takes around its shared state.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "pdf/engine/engine_lock.h"

namespace {

using quarnel::engine::detail::EngineLock;

// Threads that all want the lock at once take turns: no two are ever inside together, no
// update made inside is lost, and each waiting thread is woken when the lock comes free (a lost
// wake-up would hang the test).
TEST(EngineLock, ThreadsTakeTurns) {
    struct Case {
        int threads;
        int rounds;
        bool hold_long;  // sleep inside, so that the others queue and sleep
    };
    for (const Case& c : {Case{2, 20000, false}, Case{8, 5000, false}, Case{4, 200, true}}) {
        EngineLock lock;
        long counter = 0;  // updated only while the lock is held
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < c.threads; ++t) {
            workers.emplace_back([&] {
                for (int r = 0; r < c.rounds; ++r) {
                    lock.lock();
                    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                    const long seen = counter;
                    if (c.hold_long) std::this_thread::sleep_for(std::chrono::microseconds(20));
                    counter = seen + 1;
                    inside.fetch_sub(1);
                    lock.unlock();
                }
            });
        }
        for (auto& w : workers) w.join();
        EXPECT_EQ(overlaps.load(), 0) << c.threads << " threads";
        EXPECT_EQ(counter, static_cast<long>(c.threads) * c.rounds) << c.threads << " threads";
    }
}

}  // namespace
