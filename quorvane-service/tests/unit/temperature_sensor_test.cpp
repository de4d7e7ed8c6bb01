/*
 * Tests the temperature sensor against the fake framework. Each test writes the fake's register
 * table, opens a sensor for a vendor identity, reads zones, the package value, TjMax and package
 * power, and checks the results or the fake's call log. Every test skips where the fake has no
 * place. The expected zones depend on which processors this run may pin and on the logical
 * processor count, so some expectations are computed at run time. Power is read at given
 * millisecond times, with the fake's energy counter growing by 1 J at each read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/core_counts.hpp"
#include "sensor/processor_affinity.hpp"
#include "sensor/temperature_sensor.hpp"
#include "support/test_environment.hpp"

// The sensor over the fake framework library: the modules that load, the registers it reads and
// the handles it releases.

namespace quorvane {
namespace {

using testing::FakeFramework;

const CpuIdentity intel{CpuVendor::Intel, 6, 140, 1};
const CpuIdentity amd{CpuVendor::Amd, 25, 33, 0};

// Energy unit 2^-16 J; the counter grows by 2^16 (1 J) per read.
constexpr const char *energy = "msr 0xC0010299 0x1000\nenergy 0x10000 0x10000\n";

std::uint32_t logical_processors() {
    // The thread count from core_counts is passed when available, else nothing, together with the
    // system's processor count.
    return sensor_logical_count(core_counts() ? std::optional(core_counts()->threads)
                                              : std::nullopt,
                                system_processor_count());
}

// The processors after the first that this process may run on: a run confined to some of them
// (Windows refuses a thread the others) reads those alone.
std::vector<std::uint32_t> pinnable_processors_after_the_first() {
    std::vector<std::uint32_t> found;
    ThreadAffinity affinity;
    // Processor 0 is skipped because the Intel test expects no zone for it. The search stops at
    // the logical count and at 64.
    for (std::uint32_t i = 1; i < logical_processors() && i < 64; ++i) {
        if (affinity.pin(i)) {
            found.push_back(i);
            affinity.restore();
        }
    }
    return found;
}

TEST(TemperatureSensor, IntelZonesPackageTjMaxAndPower) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const FakeFramework fake(std::string("msr 0x1A2 0x640000\n"
                                         "msr 0x1B1 0x80280000\n"
                                         "msr 0x19C 0x80230000\n"
                                         "msr 0x19C 0x00230000 0\n") +
                             energy);
    TemperatureSensor sensor = open_temperature_sensor(intel);
    ASSERT_TRUE(sensor.connection);
    EXPECT_FALSE(sensor.pm_table);
    const TemperatureReadings readings = read_temperatures(sensor);
    EXPECT_EQ(readings.package, 60.0F);
    // Processor 0 reports no valid reading; every other one 100 - 35.
    const std::vector<std::uint32_t> others = pinnable_processors_after_the_first();
    ASSERT_EQ(readings.zones.size(), others.size());
    for (std::size_t i = 0; i < others.size(); ++i) {
        EXPECT_EQ(readings.zones[i], (TemperatureZone{"Core " + std::to_string(others[i]), 65.0F}));
    }
    EXPECT_EQ(read_tjmax(sensor), 100.0F);
    // The first sample only sets the baseline, giving nothing. Then 1 J over 1000 ms gives 1.0,
    // and 1 J over the next 500 ms gives 2.0.
    EXPECT_EQ(read_package_power(sensor, 10000), std::nullopt);
    EXPECT_EQ(read_package_power(sensor, 11000), 1.0F);
    EXPECT_EQ(read_package_power(sensor, 11500), 2.0F);
    release_temperature_sensor(sensor);
    // Releasing must end with the fake's unload call.
    EXPECT_EQ(fake.log().back(), "unload");
}

TEST(TemperatureSensor, IntelWithTjMaxBelow85HasNoReadings) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    // The test expects no zones, no package reading and no TjMax from this table.
    const FakeFramework fake("msr 0x1A2 0x540000\nmsr 0x1B1 0x80280000\nmsr 0x19C 0x80230000\n");
    TemperatureSensor sensor = open_temperature_sensor(intel);
    const TemperatureReadings readings = read_temperatures(sensor);
    EXPECT_TRUE(readings.zones.empty());
    EXPECT_EQ(readings.package, std::nullopt);
    EXPECT_EQ(read_tjmax(sensor), std::nullopt);
}

TEST(TemperatureSensor, EnergyUnitRefusedIsTriedAgainAtEverySample) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    // The table holds no energy-unit register, so each power read fails to get the unit.
    const FakeFramework fake("msr 0x1A2 0x640000\n");
    TemperatureSensor sensor = open_temperature_sensor(intel);
    EXPECT_EQ(read_package_power(sensor, 1000), std::nullopt);
    EXPECT_EQ(read_package_power(sensor, 2000), std::nullopt);
    const auto log = fake.log();
    // Two samples cause two unit reads. A refusal is therefore not remembered, and the state stays
    // UnitUnknown.
    EXPECT_EQ(std::count(log.begin(), log.end(), "call ioctl_read_msr 0xc0010299"), 2);
    EXPECT_EQ(sensor.energy.state, EnergyCounterState::Stage::UnitUnknown);
}

std::string amd_table(const char *pm_version) {
    // The table core values 41.5, 200.0 and 43.0 follow the CCD registers, and the pm-version line
    // is what the sensor compares.
    return std::string("smn 0x59800 0x4B000000\n" // 600 steps: 75.0
                       "smn 0x59954 0xAA8\n"      // CCD0 36.0
                       "smn 0x59958 0x2A8\n"      // CCD1 not valid
                       "smn 0x5995C 0xAB0\n"      // CCD2 37.0
                       "pm-version ") +
           pm_version +
           "\n"
           "pm-f32 215 41.5\npm-f32 216 200.0\npm-f32 217 43.0\n" +
           energy;
}

TEST(TemperatureSensor, AmdCcdsThenPowerManagementTableCores) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const FakeFramework fake(amd_table("0x370005"));
    TemperatureSensor sensor = open_temperature_sensor(amd);
    ASSERT_TRUE(sensor.connection);
    ASSERT_TRUE(sensor.pm_table);
    const TemperatureReadings readings = read_temperatures(sensor);
    EXPECT_EQ(readings.package, 75.0F);
    std::vector<TemperatureZone> expected{{"CCD0", 36.0F}, {"CCD2", 37.0F}};
    // The table's core zones are expected only with at least three logical processors. Entries 215
    // and 217 become Core 0 and Core 1, and the 200.0 at entry 216 gives no zone.
    if (sensor.logical >= 3) {
        expected.push_back({"Core 0", 41.5F});
        expected.push_back({"Core 1", 43.0F});
    }
    EXPECT_EQ(readings.zones, expected);
    EXPECT_EQ(read_tjmax(sensor), std::nullopt);
    EXPECT_EQ(read_package_power(sensor, 5000), std::nullopt);
    // As on Intel, the first sample gives nothing and 1 J over 1000 ms gives 1.0.
    EXPECT_EQ(read_package_power(sensor, 6000), 1.0F);
    release_temperature_sensor(sensor);
    // Two connections, the vendor's released first.
    const auto log = fake.log();
    std::vector<std::string> lifecycle;
    for (const auto &line : log) {
        // Lines starting with "call" are register reads. The rest are opens, loads, closes and the
        // unload.
        if (line.rfind("call", 0) != 0) {
            lifecycle.push_back(line);
        }
    }
    EXPECT_EQ(lifecycle,
              (std::vector<std::string>{"open", "load fake-amd-module", "open",
                                        "load fake-pm-table-module", "close", "close", "unload"}));
}

TEST(TemperatureSensor, AmdWithAnotherTableVersionKeepsOnlyTheCcds) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    // A table version other than the one the sensor accepts leaves pm_table unset, so only CCD
    // zones appear.
    const FakeFramework fake(amd_table("0x380005"));
    TemperatureSensor sensor = open_temperature_sensor(amd);
    EXPECT_FALSE(sensor.pm_table);
    const TemperatureReadings readings = read_temperatures(sensor);
    EXPECT_EQ(readings.zones, (std::vector<TemperatureZone>{{"CCD0", 36.0F}, {"CCD2", 37.0F}}));
}

TEST(TemperatureSensor, AmdTctlFailureStillReadsTheTableCores) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    // The table has no Tctl register, so the package value is missing, while the table core is
    // still read.
    const FakeFramework fake("pm-version 0x370005\npm-f32 215 41.5\n");
    TemperatureSensor sensor = open_temperature_sensor(amd);
    const TemperatureReadings readings = read_temperatures(sensor);
    EXPECT_EQ(readings.package, std::nullopt);
    EXPECT_EQ(readings.zones, (std::vector<TemperatureZone>{{"Core 0", 41.5F}}));
}

TEST(TemperatureSensor, UnavailableSensors) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    {
        // With no framework installed, opening fails and every read returns nothing.
        const testing::NoFramework none;
        TemperatureSensor sensor = open_temperature_sensor(intel);
        EXPECT_FALSE(sensor.connection);
        EXPECT_TRUE(read_temperatures(sensor).zones.empty());
        EXPECT_EQ(read_package_power(sensor, 1000), std::nullopt);
    }
    {
        // Another vendor has no module; no identity counts as another vendor.
        const FakeFramework fake("msr 0x1A2 0x640000\n");
        EXPECT_FALSE(open_temperature_sensor(CpuIdentity{CpuVendor::Other, 6, 1, 0}).connection);
        EXPECT_FALSE(open_temperature_sensor(std::nullopt).connection);
    }
    {
        // This table line makes the fake's open fail with the given code, so the AMD sensor gets
        // no connection.
        const FakeFramework fake("open 0x80070005\n");
        EXPECT_FALSE(open_temperature_sensor(amd).connection);
    }
}

} // namespace
} // namespace quorvane
