/*
 * Tests the disk baseline: record_disk_sample adds a sample's seconds per transfer to a bounded
 * history and sets dirty when it does, and disk_saturation derives a saturation latency from that
 * history. Only samples with a positive, finite transfer time and a queue of at most 1 are
 * learned. Once enough values exist, the middle value times ten becomes the saturation.
 */
#include "pressure/disk_saturation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace quorvane {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Sample with only the two disk counters set, the ones the baseline reads.
CounterSample disk_sample(double transfer, double queue) {
    CounterSample s;
    s.disk_sec_per_transfer = transfer;
    s.disk_queue_length = queue;
    return s;
}

TEST(DiskBaseline, LearnsOnlyQuietReadableSamples) {
    struct Case {
        std::string name;
        double transfer;
        double queue;
        bool learned;
    };
    const std::vector<Case> cases = {
        {"quiet transfer", 0.0004, 0.0, true},
        {"queue of exactly 1", 0.0004, 1.0, true},
        {"queue above 1", 0.0004, 1.5, false},
        {"unreadable counter reads 0", 0.0, 0.0, false},
        {"negative", -0.001, 0.0, false},
        {"infinite", inf, 0.0, false},
        {"NaN", nan, 0.0, false},
    };
    for (const auto &c : cases) {
        DiskBaseline baseline;
        record_disk_sample(baseline, disk_sample(c.transfer, c.queue));
        EXPECT_EQ(baseline.values.size(), c.learned ? 1U : 0U) << c.name;
        EXPECT_EQ(baseline.dirty, c.learned) << c.name;
    }
}

TEST(DiskBaseline, KeepsTheLast512) {
    DiskBaseline baseline;
    // 513 pushes overflow the 512 cap by one, so the oldest value, 1e-4, is dropped and 2e-4 is
    // now first.
    for (int i = 1; i <= 513; ++i) {
        record_disk_sample(baseline, disk_sample(i * 1e-4, 0.0));
    }
    ASSERT_EQ(baseline.values.size(), 512U);
    EXPECT_EQ(baseline.values.front(), 2e-4);
    EXPECT_EQ(baseline.values.back(), 513 * 1e-4);
}

// Values 1..n ms in shuffled order.
DiskBaseline shuffled_baseline(int n) {
    DiskBaseline baseline;
    for (int i = 1; i <= n; ++i) {
        baseline.values.push_back(i * 1e-3);
    }
    // A fixed seed keeps the shuffle repeatable while showing that the result does not depend on
    // insertion order.
    std::shuffle(baseline.values.begin(), baseline.values.end(), std::mt19937(42));
    return baseline;
}

TEST(DiskBaseline, SaturationIsTenTimesTheMiddleValue) {
    // 119 values are too few and 120 are enough. For 512 values, position 256 holds 257 ms, and
    // ten times 0.257 s is 2.57.
    EXPECT_EQ(disk_saturation(shuffled_baseline(119)), std::nullopt);
    // Position n / 2 from 0: the 61st smallest for both 120 and 121 values.
    EXPECT_DOUBLE_EQ(*disk_saturation(shuffled_baseline(120)), 0.61);
    EXPECT_DOUBLE_EQ(*disk_saturation(shuffled_baseline(121)), 0.61);
    EXPECT_DOUBLE_EQ(*disk_saturation(shuffled_baseline(512)), 2.57);
}

} // namespace
} // namespace quorvane
