/*
 * Checks the power probe's text output in three ways: the formatter for one sample line, the
 * shortest-text rendering of a temperature, and whole probe runs of the service as a child
 * process. One run uses a fake framework that supplies fixed register values and a counter that
 * never grows. The other runs with no framework at all. The process tests compare the complete
 * output, including the header and closing note, and also the exit code.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "probe/power_probe.hpp"
#include "support/child_process.hpp"
#include "support/test_environment.hpp"

namespace quorvane {
namespace {

TEST(PowerProbe, SampleLines) {
    struct Case {
        int sample;
        std::optional<float> watts;
        std::optional<float> celsius;
        const char *expected;
    };
    // Power prints as two spaces and then a field of at least seven characters with two decimals,
    // so 12345.68 widens the line by one character instead of being cut. An absent power prints
    // "-", with spaces in place of " W", which keeps "temp" in the same column. 999.996 rounds up
    // to 1000.00. 1.005F prints 1.00 because the stored single-precision value lies just below
    // 1.005.
    const Case cases[] = {
        {1, 35.27F, 48.5F, "   1    35.27 W   temp Some(48.5)\n"},
        {0, std::nullopt, std::nullopt, "   0        -     temp None\n"},
        {7, 0.0F, 65.0F, "   7     0.00 W   temp Some(65.0)\n"},
        {2, 999.996F, 47.125F, "   2  1000.00 W   temp Some(47.125)\n"},
        {3, 1.005F, 65.125F, "   3     1.00 W   temp Some(65.125)\n"},
        {4, 12345.678F, 5.0F, "   4  12345.68 W   temp Some(5.0)\n"},
        {5, std::nullopt, 100.1F, "   5        -     temp Some(100.1)\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(format_probe_sample(c.sample, c.watts, c.celsius), c.expected) << c.expected;
    }
}

TEST(PowerProbe, ShortestSinglePrecisionText) {
    // A temperature prints as the shortest text that gives back the same float, so 0.1F stays 0.1
    // rather than its longer exact expansion. Whole values keep ".0", and even a large one like
    // 16777216 prints in full rather than in exponent form.
    EXPECT_EQ(format_optional_celsius(0.1F), "Some(0.1)");
    EXPECT_EQ(format_optional_celsius(36.0F), "Some(36.0)");
    EXPECT_EQ(format_optional_celsius(-3.0F), "Some(-3.0)");
    EXPECT_EQ(format_optional_celsius(16777216.0F), "Some(16777216.0)");
}

// Both process runs start with this same header, whether or not readings follow.
const std::string header = "package power from the RAPL energy counters\n"
                           "first reading is absent by design: power is a difference, not a "
                           "level\n\n";

// The probe as a process, the way "--probe-power" runs it. Each run takes eight seconds.
TEST(PowerProbe, WithTheFakeFramework) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    // The same package temperature whichever vendor this machine has: 100 - 35 on Intel, 520
    // steps of Tctl on AMD. The counter does not grow: exactly 0 W whatever the sample times.
    const testing::FakeFramework fake("msr 0x1A2 0x640000\nmsr 0x1B1 0x80230000\n"
                                      "smn 0x59800 0x41000000\n"
                                      "msr 0xC0010299 0x1000\nenergy 0x5000 0\n");
    const auto result = testing::run_child(SERVICE_UNDER_TEST, {"--probe-power"});
    ASSERT_TRUE(result);
    // Sample 0 has no earlier counter value, so its power is absent even when the temperature
    // reads.
    std::string expected = header + "   0        -     temp Some(65.0)\n";
    for (int sample = 1; sample < 8; ++sample) {
        expected += "   " + std::to_string(sample) + "     0.00 W   temp Some(65.0)\n";
    }
    expected += "\n"
                "This probe reads the sensor. It does not exercise publishing, which is\n"
                "where package power was once lost on its way into shared memory, so a\n"
                "healthy probe alongside no power in the interface means look at the\n"
                "writer rather than the sensor.\n";
    EXPECT_EQ(result->output, expected);
    EXPECT_EQ(result->exit_code, 0);
}

TEST(PowerProbe, WithoutTheFramework) {
    const testing::NoFramework none;
    // The flag still selects the probe when it comes after another argument.
    const auto result = testing::run_child(SERVICE_UNDER_TEST, {"x", "--probe-power"});
    ASSERT_TRUE(result);
    std::string expected = header;
    for (int sample = 0; sample < 8; ++sample) {
        expected += "   " + std::to_string(sample) + "        -     temp None\n";
    }
    expected += "\nNo readings. Either this part has no RAPL counters or the driver refused.\n";
    EXPECT_EQ(result->output, expected);
    // When no reading is ever present, the probe exits with 1 instead of 0.
    EXPECT_EQ(result->exit_code, 1);
}

} // namespace
} // namespace quorvane
