/*
 * Checks WorkerThreads and StopSignal together: each started function receives a StopSignal whose
 * wait_for returns true after a full pause and false once a stop is requested, so a loop on it
 * ends at the stop. stop_and_join(bound) requests the stop and joins every thread, returning false
 * when one outlasts the bound.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "worker_threads.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(WorkerThreads, TheStopEndsTheirPausesAndTheyAreJoined) {
    WorkerThreads threads;
    std::atomic<int> ended{0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(threads.start([&ended](const StopSignal &stop) {
            // A pause far longer than the test: only the stop ends it.
            while (stop.wait_for(1h)) {
            }
            ++ended;
        }));
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(threads.stop_and_join(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(ended.load(), 3);
}

TEST(WorkerThreads, AThreadThatOverrunsTheBoundIsReported) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    WorkerThreads threads;
    // This thread ignores its StopSignal, so it is still running when the 50 ms bound runs out;
    // release is shared so the thread can still read it once the test has returned.
    ASSERT_TRUE(threads.start([release](const StopSignal &) {
        while (!release->load()) {
            std::this_thread::sleep_for(1ms);
        }
    }));
    EXPECT_FALSE(threads.stop_and_join(50ms));
    release->store(true);
}

TEST(StopSignal, WaitsTheWholePeriodWithoutAStop) {
    StopSignal stop;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(stop.wait_for(20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 20ms);
    stop.request_stop();
    EXPECT_TRUE(stop.stopped());
    EXPECT_FALSE(stop.wait_for(1h));
}

} // namespace
} // namespace quorvane
