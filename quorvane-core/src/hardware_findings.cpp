/*
 * Builds the hardware findings for one snapshot and an optional database spec. Five checks each
 * return a finding or nothing: throttle signal, TjMax headroom, clock below base, power above
 * ceiling and power below floor. build_thermal_findings runs all five and keeps the present ones
 * in that fixed order. An absent measurement yields no finding, never a finding based on zero.
 */
#include "hardware_findings.hpp"

#include <string>

#include "text/format.hpp"

namespace quorvane {
namespace {

using text::fill;
using text::one_decimal;
using text::whole;

// Utilization of 80 percent or more counts as busy.
constexpr float busy_utilization = 80.0F;
// A headroom of 5 degrees C or less below TjMax raises a finding.
constexpr float near_tjmax_headroom = 5.0F;

bool is_busy(const Snapshot &snapshot) {
    // An absent utilization never counts as busy.
    return snapshot.utilization && *snapshot.utilization >= busy_utilization;
}

std::optional<CoreFinding> throttle_finding(const Snapshot &snapshot) {
    if (!snapshot.throttle) {
        return std::nullopt;
    }
    return CoreFinding{fill("The hardware is asserting a throttle signal. Reason: {}.",
                            {throttle_reason_text(snapshot.throttle_reason)}),
                       "Hardware status bit, read directly. Not inferred from temperature.",
                       Severity::OutOfSpec, FindingKind::ThrottleSignal};
}

std::optional<CoreFinding> headroom_finding(const Snapshot &snapshot) {
    if (!snapshot.package_celsius || !snapshot.tjmax_celsius) {
        return std::nullopt;
    }
    const float headroom = *snapshot.tjmax_celsius - *snapshot.package_celsius;
    // Written as a negation so that a NaN headroom gives no finding. For example, a TjMax of 100
    // and a package temperature of 96 leave 4 degrees and raise a finding.
    if (!(headroom <= near_tjmax_headroom)) {
        return std::nullopt;
    }
    return CoreFinding{fill("{} degrees C of headroom below the limit of {}.",
                            {one_decimal(headroom), whole(*snapshot.tjmax_celsius)}),
                       "TjMax as reported by the processor or the specification database. "
                       "Running at the limit is by design on modern parts.",
                       Severity::Degraded, FindingKind::NearTjMax};
}

std::optional<CoreFinding> clock_finding(const Snapshot &snapshot,
                                         const std::optional<CpuSpec> &spec) {
    std::uint32_t base = 0;
    std::string source;
    // The database base clock takes precedence over the one the processor reports.
    if (spec) {
        base = spec->base_mhz;
        source = fill("{} publishes", {spec->name});
    } else if (snapshot.reported_base_mhz) {
        base = *snapshot.reported_base_mhz;
        source = "This processor reports";
    } else {
        return std::nullopt;
    }
    // For example, a base of 2400 MHz, a clock of 1800 MHz and 95% utilization raise the finding.
    // A clock equal to the base does not.
    if (!is_busy(snapshot) || !snapshot.mhz || *snapshot.mhz >= base) {
        return std::nullopt;
    }
    const std::string base_text = std::to_string(base);
    return CoreFinding{
        fill("Every processor is busy, and the clock is {} MHz against a guaranteed {} MHz. Busy "
             "and slow at the same time means something is holding the clock down rather than "
             "the machine running out of work.",
             {std::to_string(*snapshot.mhz), base_text}),
        fill("{} {} MHz as its base clock, which is guaranteed at the rated TDP. Measured at {} "
             "percent utilization, so the processor is being asked for it.",
             {source, base_text, whole(*snapshot.utilization)}),
        Severity::OutOfSpec, FindingKind::ClockBelowBase};
}

std::optional<CoreFinding> ceiling_finding(const Snapshot &snapshot,
                                           const std::optional<CpuSpec> &spec) {
    if (!spec || !snapshot.watts) {
        return std::nullopt;
    }
    // The cTDP ceiling is used when published, else the TDP. For example, a TDP of 15, a cTDP
    // maximum of 25 and 27.3 W give "27.3 W against a ceiling of 25 W".
    const auto ceiling = static_cast<float>(spec->ctdp_max_watts.value_or(spec->tdp_watts));
    if (!(*snapshot.watts > ceiling)) {
        return std::nullopt;
    }
    return CoreFinding{fill("Package power is {} W against a ceiling of {} W.",
                            {one_decimal(*snapshot.watts), whole(ceiling)}),
                       "Rated TDP and configurable TDP band as published for this model.",
                       Severity::Degraded, FindingKind::PowerAboveCeiling};
}

std::optional<CoreFinding> floor_finding(const Snapshot &snapshot,
                                         const std::optional<CpuSpec> &spec) {
    if (!spec || !snapshot.watts) {
        return std::nullopt;
    }
    // The cTDP floor is used when published, else the TDP. The finding needs a busy processor
    // drawing strictly less than that floor. For example, a floor of 10 and 6.2 W while busy raise
    // it.
    const auto floor = static_cast<float>(spec->ctdp_min_watts.value_or(spec->tdp_watts));
    if (!is_busy(snapshot) || !(floor > *snapshot.watts)) {
        return std::nullopt;
    }
    return CoreFinding{
        fill("Every processor is busy and the package is drawing {} W, below the {} W this "
             "processor is rated to draw. It is being supplied less power than it is built to "
             "use.",
             {one_decimal(*snapshot.watts), whole(floor)}),
        fill("{} publishes a configurable TDP floor of {} W. Package power read from the "
             "processor's own energy counters.",
             {spec->name, whole(floor)}),
        Severity::Degraded, FindingKind::PowerBelowFloor};
}

} // namespace

std::vector<CoreFinding> build_thermal_findings(const Snapshot &snapshot,
                                                const std::optional<CpuSpec> &spec) {
    std::vector<CoreFinding> findings;
    // Every check runs, and the list fixes the order of the returned findings.
    for (std::optional<CoreFinding> finding :
         {throttle_finding(snapshot), headroom_finding(snapshot), clock_finding(snapshot, spec),
          ceiling_finding(snapshot, spec), floor_finding(snapshot, spec)}) {
        if (finding) {
            findings.push_back(std::move(*finding));
        }
    }
    return findings;
}

} // namespace quorvane
