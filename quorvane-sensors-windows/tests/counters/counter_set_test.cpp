#include "counters/counter_set.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace quorvane {
namespace {

// This platform's own counters: on Linux the set over /proc and /sys, under Wine the stand-in
// pdh.dll beside the test executable with a desktop's values.
TEST(OpenCounters, ThisPlatform) {
    const auto total = total_memory_mb();
    ASSERT_TRUE(total.has_value());
    EXPECT_GT(*total, 0.0);

    auto counters = open_counters(std::chrono::seconds(30));
    ASSERT_TRUE(counters.has_value()) << "cannot add " << counters.error().path;
    const auto sample = sample_counters(**counters, std::chrono::milliseconds(20));
    ASSERT_TRUE(sample.has_value());
    EXPECT_GT(sample->available_mb, 0.0);
    EXPECT_LE(sample->available_mb, *total);
    EXPECT_GE(sample->processor_time_pct, 0.0);
    EXPECT_LE(sample->processor_time_pct, 100.0);
}

} // namespace
} // namespace quorvane
