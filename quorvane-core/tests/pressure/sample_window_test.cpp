#include "pressure/sample_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// A sample whose every field holds the value, except the queue length, which holds QUEUE.
CounterSample sample_of(double value, double queue) {
    CounterSample s;
    for (const auto field : counter_fields) {
        s.*field = value;
    }
    s.queue_length = queue;
    return s;
}

SampleWindow window_of(const std::vector<double> &queues) {
    SampleWindow window = new_sample_window();
    for (const double q : queues) {
        push_sample(window, sample_of(1.0, q));
    }
    return window;
}

TEST(SampleWindow, EmptyWindowHasNoMedianOrMean) {
    const SampleWindow window = new_sample_window();
    EXPECT_FALSE(median_sample(window).has_value());
    EXPECT_FALSE(mean_sample(window).has_value());
}

struct WindowCase {
    std::string name;
    std::vector<double> pushed;
    double median;
    double mean;
};

TEST(SampleWindow, MedianAndMeanPerField) {
    const std::vector<WindowCase> cases = {
        {"one sample gives itself", {7.0}, 7.0, 7.0},
        {"two give their mean", {2.0, 5.0}, 3.5, 3.5},
        {"odd count takes the middle", {5.0, 1.0, 3.0}, 3.0, 3.0},
        {"even count averages the middle pair", {1.0, 4.0, 2.0, 3.0}, 2.5, 2.5},
        {"a fifth push drops the first", {100.0, 1.0, 4.0, 2.0, 3.0}, 2.5, 2.5},
        {"the ring keeps rolling", {9.0, 9.0, 9.0, 9.0, 9.0, 9.0, 1.0, 1.0, 1.0}, 1.0, 3.0},
        {"unsorted with a high outlier", {10.0, 0.0, 0.0, 0.0}, 0.0, 2.5},
    };
    for (const auto &c : cases) {
        const SampleWindow window = window_of(c.pushed);
        const auto median = median_sample(window);
        const auto mean = mean_sample(window);
        ASSERT_TRUE(median && mean) << c.name;
        EXPECT_EQ(median->queue_length, c.median) << c.name;
        EXPECT_EQ(mean->queue_length, c.mean) << c.name;
        // The other fields are taken independently of the queue's order.
        EXPECT_EQ(median->perf_pct, 1.0) << c.name;
        EXPECT_EQ(mean->disk_queue_length, 1.0) << c.name;
    }
}

TEST(SampleWindow, MedianSortsByTotalOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // -0 sorts before +0: the odd middle of {+0, -0, +0} is +0 and of {-0, +0, -0} is -0.
    EXPECT_FALSE(std::signbit(median_sample(window_of({0.0, -0.0, 0.0}))->queue_length));
    EXPECT_TRUE(std::signbit(median_sample(window_of({-0.0, 0.0, -0.0}))->queue_length));
    // A positive NaN sorts above every number, so it stays out of the middle of three.
    EXPECT_EQ(median_sample(window_of({nan, 2.0, 1.0}))->queue_length, 2.0);
    EXPECT_EQ(median_sample(window_of({-nan, 2.0, 1.0}))->queue_length, 1.0);
}

} // namespace
} // namespace quorvane
