/*
 * Exercises the conversions that turn clock counters, the spec database entry and a helper reading
 * into snapshot and status fields. fill_hardware_fields builds a Snapshot, and
 * fill_processor_status then reads it together with the ProcessorInputs and a HelperOutcome, so
 * each status test fills the snapshot first. A NaN in a reading stands for an absent value. When
 * the reading has no TjMax, the spec's TjMax is used.
 */
#include "loop/hardware_figures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shared/helper_record.hpp"

namespace quorvane {
namespace {

// Fixed spec of 2400 MHz base, 65 W TDP and 35 W minimum cTDP; only TjMax varies between tests.
CpuSpec spec_with(std::optional<float> tjmax) {
    CpuSpec spec;
    spec.base_mhz = 2400;
    spec.tdp_watts = 65;
    spec.ctdp_min_watts = 35;
    spec.tjmax_c = tjmax;
    return spec;
}

// Two zones at 70 and 96 degrees, so against a TjMax of 100 they land in the two different bands
// the status test expects.
HelperRecord reading(float watts, float package, float tjmax) {
    HelperRecord r = fresh_helper_record();
    r.package_watts = watts;
    r.package_celsius = package;
    r.tjmax_celsius = tjmax;
    r.zone_count = 2;
    r.zone_celsius[0] = 70.0F;
    r.zone_celsius[1] = 96.0F;
    copy_zone_label(r.zone_label[0], "Core 0");
    copy_zone_label(r.zone_label[1], "Core 1");
    return r;
}

// Halves round away from zero (2499.5 gives 2500), negatives and NaN give 0, and anything past
// 4294967295, infinity included, holds at that maximum instead of wrapping.
TEST(HardwareFigures, RoundingHalvesAwayAndHoldsToTheU32Range) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value;
        std::uint32_t expected;
    } cases[] = {
        {2499.5, 2500},
        {2499.49, 2499},
        {0.5, 1},
        {-3.0, 0},
        {nan, 0},
        {4294967295.4, 4294967295U},
        {5e12, 4294967295U},
        {std::numeric_limits<double>::infinity(), 4294967295U},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rounded_u32(c.value), c.expected) << c.value;
    }
}

TEST(HardwareFigures, ClocksFromTheMedianCounters) {
    // The first argument is a percentage of the second: 120% of 2500 MHz is 3000, and 33.33% of
    // 3000 is 999.9, rounded to 1000. A zero base gives no clock at all.
    EXPECT_EQ(current_clock_mhz(120.0, 2500.0), 3000U);
    EXPECT_EQ(current_clock_mhz(33.33, 3000.0), 1000U);
    EXPECT_EQ(current_clock_mhz(0.0, 2500.0), 0U);
    EXPECT_EQ(current_clock_mhz(100.0, 0.0), std::nullopt);

    const std::optional<std::string> brand = "Intel(R) Core(TM) i5 CPU @ 2.40GHz";
    // With a brand naming 2.40 GHz, 2400.4 rounds to 2400 but 2600 gives none; without a brand any
    // nonzero value is taken and zero gives none.
    EXPECT_EQ(reported_base_clock_mhz(2400.4, brand), 2400U);
    EXPECT_EQ(reported_base_clock_mhz(2600.0, brand), std::nullopt);
    EXPECT_EQ(reported_base_clock_mhz(2600.0, std::nullopt), 2600U);
    EXPECT_EQ(reported_base_clock_mhz(0.0, std::nullopt), std::nullopt);
}

TEST(HardwareFigures, SnapshotTakesTheReadingAndFallsBackToTheSpecTjMax) {
    const float nan = record_nan();
    ProcessorInputs inputs;
    inputs.spec = spec_with(100.0F);

    Snapshot both;
    // throttle is set beforehand to show that the fill overwrites it with false and an unspecified
    // reason.
    both.throttle = true;
    fill_hardware_fields(both, 110.0, 2000.0, inputs, reading(28.5F, 64.0F, 95.0F));
    // 110% of 2000 MHz is 2200. Watts, package temperature and TjMax come straight from the
    // reading, whose 95 wins over the spec's 100.
    EXPECT_EQ(both.mhz, 2200U);
    EXPECT_EQ(both.reported_base_mhz, 2000U);
    EXPECT_EQ(both.watts, 28.5F);
    EXPECT_EQ(both.package_celsius, 64.0F);
    EXPECT_EQ(both.tjmax_celsius, 95.0F);
    EXPECT_FALSE(both.throttle);
    EXPECT_EQ(both.throttle_reason, ThrottleReason::Unspecified);

    Snapshot nans;
    // A zero base leaves both clocks empty. NaN watts and temperatures read as absent, and TjMax
    // falls back to the spec's 100.
    fill_hardware_fields(nans, 100.0, 0.0, inputs, reading(nan, nan, nan));
    EXPECT_EQ(nans.mhz, std::nullopt);
    EXPECT_EQ(nans.reported_base_mhz, std::nullopt);
    EXPECT_EQ(nans.watts, std::nullopt);
    EXPECT_EQ(nans.package_celsius, std::nullopt);
    EXPECT_EQ(nans.tjmax_celsius, 100.0F);

    Snapshot none;
    fill_hardware_fields(none, 100.0, 2000.0, inputs, std::nullopt);
    EXPECT_EQ(none.watts, std::nullopt);
    EXPECT_EQ(none.tjmax_celsius, 100.0F);

    // With neither a reading TjMax nor a spec TjMax the field ends empty; the snapshot is reused,
    // so this also shows the earlier 100 being overwritten.
    inputs.spec = spec_with(std::nullopt);
    fill_hardware_fields(none, 100.0, 2000.0, inputs, reading(nan, nan, nan));
    EXPECT_EQ(none.tjmax_celsius, std::nullopt);
}

TEST(HardwareFigures, StatusWithASpec) {
    ProcessorInputs inputs;
    inputs.brand = "Test CPU";
    // 300 logical processors against core counts of 128 and 256: cores and threads come from the
    // counts, and logical stays as given.
    inputs.logical = 300;
    inputs.core_counts = CoreCounts{128, 256};
    inputs.spec = spec_with(100.0F);
    inputs.total_mb = 65'536.0;
    const HelperReading r = reading(30.0F, 70.0F, record_nan());
    Snapshot snapshot;
    fill_hardware_fields(snapshot, 100.0, 2300.0, inputs, r);
    HelperOutcome outcome{r, true, true, std::string(helper_update_text)};

    Status status = status_default();
    fill_processor_status(status, inputs, snapshot, outcome);
    EXPECT_EQ(status.brand, "Test CPU");
    EXPECT_EQ(status.cores, 128U);
    EXPECT_EQ(status.threads, 256U);
    EXPECT_EQ(status.logical, 300U);
    // base_mhz comes from the spec's 2400, not from the reported 2300 that the snapshot's 2300 MHz
    // clock (100% of 2300) was computed from.
    EXPECT_EQ(status.base_mhz, 2400U);
    EXPECT_EQ(status.tdp_watts, 65U);
    EXPECT_EQ(status.ctdp_min_watts, 35U);
    EXPECT_EQ(status.mhz, 2300U);
    EXPECT_EQ(status.watts, 30.0F);
    EXPECT_EQ(status.total_mb, 65'536.0);
    EXPECT_TRUE(status.temp_available);
    EXPECT_TRUE(status.temp_offerable);
    EXPECT_EQ(status.temp_reason, helper_update_text);
    // The reading has no TjMax, so the database entry's TjMax bands the zones.
    EXPECT_EQ(status.temp_zones,
              (std::vector<TempZone>{{"Core 0", 70.0F, "normal"}, {"Core 1", 96.0F, "atlimit"}}));
}

TEST(HardwareFigures, StatusWithoutSpecCoreCountsOrReading) {
    ProcessorInputs inputs;
    inputs.logical = 12;
    Snapshot snapshot;
    fill_hardware_fields(snapshot, 100.0, 2600.0, inputs, std::nullopt);
    HelperOutcome outcome{std::nullopt, false, true, std::string(helper_prompt_text)};

    Status status = status_default();
    // A stale zone placed beforehand must be cleared when temperature is unavailable.
    status.temp_zones = {{"stale", 1.0F, std::nullopt}};
    fill_processor_status(status, inputs, snapshot, outcome);
    EXPECT_EQ(status.brand, std::nullopt);
    // Without core counts, cores is 0 and threads falls back to the 12 logical processors. Without
    // a spec, base_mhz comes from the reported 2600, tdp_watts is absent and ctdp_min_watts is 0.
    EXPECT_EQ(status.cores, 0U);
    EXPECT_EQ(status.threads, 12U);
    EXPECT_EQ(status.base_mhz, 2600U);
    EXPECT_EQ(status.tdp_watts, std::nullopt);
    EXPECT_EQ(status.ctdp_min_watts, 0U);
    EXPECT_EQ(status.watts, std::nullopt);
    EXPECT_FALSE(status.temp_available);
    EXPECT_TRUE(status.temp_zones.empty());

    // A reading without TjMax and no database entry: zones without bands.
    const HelperReading r = reading(record_nan(), 50.0F, record_nan());
    fill_hardware_fields(snapshot, 100.0, 0.0, inputs, r);
    fill_processor_status(status, inputs, snapshot, HelperOutcome{r, true, false, ""});
    // The zero reported clock now leaves base_mhz absent, as there is no spec to fall back on.
    EXPECT_EQ(status.base_mhz, std::nullopt);
    ASSERT_EQ(status.temp_zones.size(), 2U);
    EXPECT_EQ(status.temp_zones[0].band, std::nullopt);
}

} // namespace
} // namespace quorvane
