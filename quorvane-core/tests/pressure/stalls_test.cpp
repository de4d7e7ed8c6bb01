/*
 * Tests compute_stalls, which maps one CounterSample, a logical processor count and an optional
 * disk saturation to cpu, memory and optional io pressures, each clamped to the range 0 to 1.
 */
#include "pressure/stalls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// One row: the three inputs read from the sample, the processor count, the saturation, and the
// expected pressures.
struct StallCase {
    std::string name;
    double queue;
    std::uint32_t logical;
    double pages;
    double transfer;
    std::optional<double> saturation;
    float cpu;
    float memory;
    std::optional<float> io;
};

TEST(ComputeStalls, Table) {
    // Traced: cpu is the queue divided by the processors, so 2 over 4 gives 0.5, 0 processors are
    // treated as 1, and 9 over 4 is clamped to 1. 5000 pages per second gives 0.25 memory
    // pressure. io is the transfer time over the saturation, so 0.005 over 0.01 gives 0.5, and io
    // is empty unless the saturation is positive.
    const std::vector<StallCase> cases = {
        {"queue of 2 on 4 processors", 2.0, 4, 0.0, 0.0, {}, 0.5F, 0.0F, {}},
        {"no processors divides by 1", 0.5, 0, 0.0, 0.0, {}, 0.5F, 0.0F, {}},
        {"cpu clamped to 1", 9.0, 4, 0.0, 0.0, {}, 1.0F, 0.0F, {}},
        {"5000 pages per second", 0.0, 4, 5000.0, 0.0, {}, 0.0F, 0.25F, {}},
        {"30000 pages clamped", 0.0, 4, 30000.0, 0.0, {}, 0.0F, 1.0F, {}},
        {"negative input clamped to 0", -3.0, 4, -10.0, -1.0, 0.01, 0.0F, 0.0F, 0.0F},
        {"half the saturation", 0.0, 4, 0.0, 0.005, 0.01, 0.0F, 0.0F, 0.5F},
        {"twice the saturation", 0.0, 4, 0.0, 0.02, 0.01, 0.0F, 0.0F, 1.0F},
        {"zero saturation gives no io", 0.0, 4, 0.0, 0.02, 0.0, 0.0F, 0.0F, {}},
        {"negative saturation gives no io", 0.0, 4, 0.0, 0.02, -0.01, 0.0F, 0.0F, {}},
    };
    for (const auto &c : cases) {
        CounterSample sample;
        sample.queue_length = c.queue;
        sample.pages_input_per_sec = c.pages;
        sample.disk_sec_per_transfer = c.transfer;
        const Stalls stalls = compute_stalls(sample, c.logical, c.saturation);
        EXPECT_EQ(stalls.cpu, c.cpu) << c.name;
        EXPECT_EQ(stalls.memory, c.memory) << c.name;
        EXPECT_EQ(stalls.io, c.io) << c.name;
    }
}

TEST(ComputeStalls, NanPassesThroughTheClamp) {
    CounterSample sample;
    sample.queue_length = std::numeric_limits<double>::quiet_NaN();
    // A NaN queue length comes out as a NaN cpu pressure, not 0 or 1, so the clamp does not
    // replace NaN.
    EXPECT_TRUE(std::isnan(compute_stalls(sample, 4, {}).cpu));
}

} // namespace
} // namespace quorvane
