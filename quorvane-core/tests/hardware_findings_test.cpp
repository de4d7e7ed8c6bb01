/*
 * Tests build_thermal_findings, which turns a Snapshot of live readings and an optional CpuSpec
 * into an ordered list of CoreFinding records. One test checks the exact sentences, and the table
 * test checks only the sequence of FindingKind values through kinds(). The expected order is
 * throttle signal, near TjMax, clock below base, power above ceiling, then power below floor.
 * tiger_lake() supplies the one spec used throughout, and some tests edit copies of it to drop or
 * invert the configurable TDP band.
 */
#include "hardware_findings.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Quiet NaN, used to show that a NaN reading produces no finding.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Spec with a TDP of 28 W and a band of 12 to 28 W, so the ceiling equals the TDP. A base of 3000
// MHz and a TjMax of 100 are the thresholds the cases are built around.
CpuSpec tiger_lake() {
    CpuSpec spec;
    spec.vendor = CpuVendor::Intel;
    spec.family = 6;
    spec.model = 140;
    spec.name = "Intel Core i7-1185G7";
    spec.base_mhz = 3000;
    spec.tdp_watts = 28;
    spec.ctdp_min_watts = 12;
    spec.ctdp_max_watts = 28;
    spec.tjmax_c = 100.0F;
    spec.cores = 4;
    spec.threads = 8;
    return spec;
}

// Reduces findings to their kinds so table rows compare which findings appear and in what order,
// ignoring the wording.
std::vector<FindingKind> kinds(const std::vector<CoreFinding> &findings) {
    std::vector<FindingKind> out;
    for (const CoreFinding &finding : findings) {
        out.push_back(finding.kind);
    }
    return out;
}

TEST(HardwareFindings, QuietInputGivesNothing) {
    // A default Snapshot leaves every reading empty, so nothing fires with or without a spec.
    EXPECT_TRUE(build_thermal_findings(Snapshot{}, std::nullopt).empty());
    EXPECT_TRUE(build_thermal_findings(Snapshot{}, tiger_lake()).empty());
}

TEST(HardwareFindings, SentencesWordForWord) {
    Snapshot snapshot;
    snapshot.throttle = true;
    snapshot.throttle_reason = ThrottleReason::Power;
    snapshot.package_celsius = 96.54F;
    snapshot.tjmax_celsius = 100.0F;
    snapshot.utilization = 97.4F;
    snapshot.mhz = 1800;
    snapshot.watts = 9.96F;
    // Worked values: headroom is 100 - 96.54 = 3.46, printed as 3.5. The 1800 MHz clock at 97.4
    // percent load is under the 3000 MHz base, and the load prints as 97. The 9.96 W reading
    // prints as 10.0 and is under the 12 W cTDP floor.
    const std::vector<CoreFinding> findings = build_thermal_findings(snapshot, tiger_lake());
    const std::vector<CoreFinding> expected = {
        {"The hardware is asserting a throttle signal. Reason: Power.",
         "Hardware status bit, read directly. Not inferred from temperature.", Severity::OutOfSpec,
         FindingKind::ThrottleSignal},
        {"3.5 degrees C of headroom below the limit of 100.",
         "TjMax as reported by the processor or the specification database. Running at the "
         "limit is by design on modern parts.",
         Severity::Degraded, FindingKind::NearTjMax},
        {"Every processor is busy, and the clock is 1800 MHz against a guaranteed 3000 MHz. Busy "
         "and slow at the same time means something is holding the clock down rather than the "
         "machine running out of work.",
         "Intel Core i7-1185G7 publishes 3000 MHz as its base clock, which is guaranteed at the "
         "rated TDP. Measured at 97 percent utilization, so the processor is being asked for it.",
         Severity::OutOfSpec, FindingKind::ClockBelowBase},
        {"Every processor is busy and the package is drawing 10.0 W, below the 12 W this "
         "processor is rated to draw. It is being supplied less power than it is built to use.",
         "Intel Core i7-1185G7 publishes a configurable TDP floor of 12 W. Package power read "
         "from the processor's own energy counters.",
         Severity::Degraded, FindingKind::PowerBelowFloor},
    };
    EXPECT_EQ(findings, expected);

    // 28.07 W passes the 28 W ceiling and clears the floor, so the fourth finding changes from
    // floor to ceiling and prints as 28.1.
    snapshot.watts = 28.07F;
    const std::vector<CoreFinding> ceiling = build_thermal_findings(snapshot, tiger_lake());
    ASSERT_EQ(ceiling.size(), 4U);
    EXPECT_EQ(ceiling[3],
              (CoreFinding{"Package power is 28.1 W against a ceiling of 28 W.",
                           "Rated TDP and configurable TDP band as published for this model.",
                           Severity::Degraded, FindingKind::PowerAboveCeiling}));
}

TEST(HardwareFindings, ThrottleReasonTexts) {
    Snapshot snapshot;
    snapshot.throttle = true;
    // Without a throttle_reason the sentence says unspecified, and no spec is needed for this
    // finding.
    EXPECT_EQ(build_thermal_findings(snapshot, std::nullopt).at(0).detail,
              "The hardware is asserting a throttle signal. Reason: unspecified.");
    snapshot.throttle_reason = ThrottleReason::Thermal;
    EXPECT_EQ(build_thermal_findings(snapshot, std::nullopt).at(0).detail,
              "The hardware is asserting a throttle signal. Reason: Thermal.");
}

// One table row: the kinds expected, in order, for a snapshot and an optional spec.
struct Case {
    std::string name;
    Snapshot snapshot;
    std::optional<CpuSpec> spec;
    std::vector<FindingKind> expected;
};

// Builds a snapshot with only load, clock and power filled in, for the busy-gated clock and power
// checks.
Snapshot busy(float utilization, std::optional<std::uint32_t> mhz,
              std::optional<float> watts = std::nullopt) {
    Snapshot snapshot;
    snapshot.utilization = utilization;
    snapshot.mhz = mhz;
    snapshot.watts = watts;
    return snapshot;
}

// Builds a snapshot with only the package temperature and TjMax, for the headroom check.
Snapshot hot(std::optional<float> package, std::optional<float> tjmax) {
    Snapshot snapshot;
    snapshot.package_celsius = package;
    snapshot.tjmax_celsius = tjmax;
    return snapshot;
}

TEST(HardwareFindings, Conditions) {
    // no_band has no cTDP band, so both floor and ceiling fall back to the 28 W TDP. inverted puts
    // the floor at 30 W, above the 20 W ceiling.
    CpuSpec no_band = tiger_lake();
    no_band.ctdp_min_watts.reset();
    no_band.ctdp_max_watts.reset();
    CpuSpec inverted = tiger_lake();
    inverted.ctdp_min_watts = 30;
    inverted.ctdp_max_watts = 20;
    Snapshot reported = busy(90.0F, 1800);
    reported.reported_base_mhz = 2400;
    Snapshot reported_fast = busy(90.0F, 2400);
    reported_fast.reported_base_mhz = 2400;
    // Above the reported base, below the specification's.
    Snapshot between = busy(90.0F, 2600);
    between.reported_base_mhz = 2400;

    using K = FindingKind;
    // Boundaries traced: headroom of exactly 5 fires and 5.1 does not, and a temperature past the
    // limit still fires. A load of 80.0 counts as busy while 79.9 does not, and a clock equal to
    // the base gives nothing. The ceiling fires at any load, but the floor fires only when busy.
    // The spec's base of 3000 outranks a reported 2400, so 2600 is flagged only when the spec is
    // given. With no spec, power is not judged at all, even at 500 W.
    const std::vector<Case> cases = {
        {"headroom exactly 5", hot(95.0F, 100.0F), std::nullopt, {K::NearTjMax}},
        {"headroom 5.1", hot(94.9F, 100.0F), std::nullopt, {}},
        {"above the limit", hot(104.0F, 100.0F), std::nullopt, {K::NearTjMax}},
        {"headroom not a number", hot(nan, 100.0F), std::nullopt, {}},
        {"no TjMax", hot(99.0F, std::nullopt), std::nullopt, {}},
        {"no package temperature", hot(std::nullopt, 100.0F), std::nullopt, {}},
        {"79.9 is not busy", busy(79.9F, 800, 1.0F), tiger_lake(), {}},
        {"80.0 is busy",
         busy(80.0F, 800, 1.0F),
         tiger_lake(),
         {K::ClockBelowBase, K::PowerBelowFloor}},
        {"utilization not a number", busy(nan, 800, 1.0F), tiger_lake(), {}},
        {"at the base clock", busy(97.4F, 3000), tiger_lake(), {}},
        {"no clock reading", busy(97.4F, std::nullopt), tiger_lake(), {}},
        {"no spec, no reported base", busy(97.4F, 100), std::nullopt, {}},
        {"reported base stands in", reported, std::nullopt, {K::ClockBelowBase}},
        {"at the reported base", reported_fast, std::nullopt, {}},
        {"spec wins over reported base", between, tiger_lake(), {K::ClockBelowBase}},
        {"reported base alone", between, std::nullopt, {}},
        {"power without a spec", busy(97.4F, 3000, 500.0F), std::nullopt, {}},
        {"ceiling reached, not passed", busy(10.0F, 3000, 28.0F), tiger_lake(), {}},
        {"ceiling falls back to TDP", busy(10.0F, 3000, 28.5F), no_band, {K::PowerAboveCeiling}},
        {"floor falls back to TDP", busy(90.0F, 3000, 27.9F), no_band, {K::PowerBelowFloor}},
        {"idle machine below the floor", busy(50.0F, 3000, 9.96F), tiger_lake(), {}},
        {"watts not a number", busy(90.0F, 3000, nan), tiger_lake(), {}},
        {"floor above ceiling gives both",
         busy(90.0F, 3000, 25.0F),
         inverted,
         {K::PowerAboveCeiling, K::PowerBelowFloor}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kinds(build_thermal_findings(c.snapshot, c.spec)), c.expected) << c.name;
    }
}

TEST(HardwareFindings, ReportedBaseBasisAndFallbackFloorWording) {
    Snapshot reported = busy(90.0F, 1800);
    reported.reported_base_mhz = 2400;
    // With no spec, the basis names the reported base instead of a model and prints 90.0 as 90.
    EXPECT_EQ(build_thermal_findings(reported, std::nullopt).at(0).basis,
              "This processor reports 2400 MHz as its base clock, which is guaranteed at the "
              "rated TDP. Measured at 90 percent utilization, so the processor is being asked "
              "for it.");

    // Only the floor is removed, so it falls back to the 28 W TDP, and 20 W at 90 percent load
    // gives a floor finding at index 0. Its wording still calls 28 a configurable TDP floor.
    CpuSpec no_band = tiger_lake();
    no_band.ctdp_min_watts.reset();
    EXPECT_EQ(build_thermal_findings(busy(90.0F, 3000, 20.0F), no_band).at(0).basis,
              "Intel Core i7-1185G7 publishes a configurable TDP floor of 28 W. Package power "
              "read from the processor's own energy counters.");
}

} // namespace
} // namespace quorvane
