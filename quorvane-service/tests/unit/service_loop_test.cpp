/*
 * Checks the parts of the service that need no process of their own. These are
 * build_helper_record's mapping of a sample into the shared record, service_control_handler's
 * answers and what they do to the stop flag, and run_sampling_loop running on a thread of this
 * test. The loop test publishes under a unique name, so it cannot meet another test's section. It
 * waits for the section to appear, reads until the second publication, then sets the stop flag and
 * times the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "cpu/cpu_identification.hpp"
#include "service/service_dispatcher.hpp"
#include "service/service_loop.hpp"
#include "support/record_waits.hpp"
#include "support/test_environment.hpp"

namespace quorvane {
namespace {

// NaN compares unequal to everything, so the bit patterns are compared instead; this also demands
// the exact record_nan pattern rather than any NaN.
bool is_record_nan(float value) {
    return std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(record_nan());
}

// Reads a label slot up to its first zero byte, or the whole slot if it holds none.
std::string label(const HelperRecord &record, std::size_t slot) {
    const auto &bytes = record.zone_label[slot];
    return std::string(reinterpret_cast<const char *>(bytes.data()),
                       std::find(bytes.begin(), bytes.end(), 0) - bytes.begin());
}

// Twenty-four zones go in but only the first sixteen are kept: slot 15 holds Core 15 at 40 + 15 =
// 55 degrees.
TEST(HelperRecordOfASample, ValuesAndTheFirstSixteenZones) {
    TemperatureReadings readings;
    for (int i = 0; i < 24; ++i) {
        readings.zones.push_back({"Core " + std::to_string(i), 40.0F + static_cast<float>(i)});
    }
    readings.package = 61.5F;
    const HelperRecord record = build_helper_record(123456, readings, 17.25F, 100.0F);
    EXPECT_EQ(record.layout_version, 4U);
    EXPECT_EQ(record.helper_revision, 5U);
    EXPECT_EQ(record.published_ms, 123456U);
    EXPECT_EQ(record.package_celsius, 61.5F);
    EXPECT_EQ(record.package_watts, 17.25F);
    EXPECT_EQ(record.tjmax_celsius, 100.0F);
    EXPECT_EQ(record.zone_count, 16U);
    EXPECT_EQ(record.zone_celsius[15], 55.0F);
    EXPECT_EQ(label(record, 0), "Core 0");
    EXPECT_EQ(label(record, 15), "Core 15");
}

TEST(HelperRecordOfASample, AbsentValuesAreTheQuietNan) {
    TemperatureReadings readings;
    readings.zones = {{"CCD0", 36.0F}, {"a label of twelve", 37.0F}};
    const HelperRecord record = build_helper_record(5, readings, std::nullopt, std::nullopt);
    EXPECT_TRUE(is_record_nan(record.package_celsius));
    EXPECT_TRUE(is_record_nan(record.package_watts));
    EXPECT_TRUE(is_record_nan(record.tjmax_celsius));
    EXPECT_EQ(record.zone_count, 2U);
    // The seventeen-character label comes back as its first seven characters.
    EXPECT_EQ(label(record, 1), "a label");
    // Every slot past the two zones holds record_nan and an all-zero label, byte 7 included.
    for (std::size_t slot = 2; slot < record_zone_slots; ++slot) {
        EXPECT_TRUE(is_record_nan(record.zone_celsius[slot]));
        EXPECT_EQ(label(record, slot), "");
        EXPECT_EQ(record.zone_label[slot][7], 0);
    }
}

TEST(ServiceControlHandler, StopShutdownInterrogateAndTheRest) {
    StopFlag flag = std::make_shared<std::atomic<bool>>(false);
    // Interrogate is answered with 0 and does not request a stop.
    EXPECT_EQ(service_control_handler(service_control_interrogate, 0, nullptr, &flag), 0U);
    EXPECT_FALSE(flag->load());
    // Pause and an unknown code with event data both get 120 and leave the flag untouched.
    EXPECT_EQ(service_control_handler(2, 0, nullptr, &flag), 120U); // pause
    EXPECT_EQ(service_control_handler(0xFFFF, 7, nullptr, &flag), 120U);
    EXPECT_FALSE(flag->load());
    EXPECT_EQ(service_control_handler(service_control_stop, 0, nullptr, &flag), 0U);
    EXPECT_TRUE(flag->load());
    // Reset, so that shutdown is shown to set the flag on its own.
    flag->store(false);
    EXPECT_EQ(service_control_handler(service_control_shutdown, 0, nullptr, &flag), 0U);
    EXPECT_TRUE(flag->load());
    // With no context a stop is still answered with 0 rather than failing.
    EXPECT_EQ(service_control_handler(service_control_stop, 0, nullptr, nullptr), 0U);
}

// The sampling loop in this process, publishing to a section of its own name, with the fake
// framework behind it. Runs under Wine too.
TEST(SamplingLoop, PublishesUntilStopped) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const testing::FakeFramework fake(
        "msr 0x1A2 0x640000\nmsr 0x1B1 0x80230000\nmsr 0x19C 0x80230000\n"
        "smn 0x59800 0x41000000\nsmn 0x59954 0xAA8\n"
        "msr 0xC0010299 0x1000\nenergy 0x10000 0x10000\n");
    const std::string name = testing::unique_name("QuorvaneLoopTest");
    std::atomic<bool> stop{false};
    std::atomic<bool> created{false};
    // created is true only if run_sampling_loop returned a value when it ended.
    std::thread loop([&] { created = run_sampling_loop(stop, name).has_value(); });

    std::optional<SharedRecordView> view;
    // Up to 30 s for each step, a loaded machine's limit: they take a few ms and 1.5 s here.
    for (int i = 0; i < 1500 && !view; ++i) {
        if (auto opened = open_shared_record(name)) {
            view.emplace(std::move(*opened));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_TRUE(view);
    // The second publication carries power.
    HelperReading reading;
    // 600 reads 50 ms apart make the same 30 s; with the sequence rising by 2 per publication, 4
    // marks the second one.
    for (int i = 0; i < 600; ++i) {
        reading = read_shared_record(*view);
        if (reading && reading->sequence >= 4) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The clock starts just after a publication was seen, so the time to join measures how soon
    // the waiting loop notices the flag.
    const auto stop_requested = std::chrono::steady_clock::now();
    stop = true;
    loop.join();
    const auto stopped_after = std::chrono::steady_clock::now() - stop_requested;
    EXPECT_TRUE(created);
    // Stopped just after a publication: the stop is seen at the next 100 ms slice of the wait,
    // where the whole wait would take 1.5 s.
    EXPECT_LT(stopped_after, std::chrono::milliseconds(1000));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->sequence, 4U);
    EXPECT_EQ(reading->package_celsius, 65.0F);
    EXPECT_FALSE(std::isnan(reading->package_watts));
    EXPECT_GT(reading->package_watts, 0.0F);
    EXPECT_GT(reading->zone_count, 0U);
    // Zone names and tjmax depend on the CPU running the test; on any other vendor, or when none
    // is identified, only the checks above apply.
    const auto identity = identify_cpu();
    if (identity && identity->vendor == CpuVendor::Amd) {
        EXPECT_EQ(shared_record_entries(*reading), (std::vector<ZoneEntry>{{"CCD0", 36.0F}}));
        EXPECT_TRUE(std::isnan(reading->tjmax_celsius));
    } else if (identity && identity->vendor == CpuVendor::Intel) {
        EXPECT_EQ(shared_record_entries(*reading).front(),
                  (ZoneEntry{testing::first_core_zone(), 65.0F}));
        EXPECT_EQ(reading->tjmax_celsius, 100.0F);
    }
}

} // namespace
} // namespace quorvane
