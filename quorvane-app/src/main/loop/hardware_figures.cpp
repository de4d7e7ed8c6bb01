/*
 * Turns one tick's median clock counters and the helper's reading into the Snapshot's hardware
 * fields, then copies those and the processor inputs into the Status; fill_hardware_fields must
 * run first, since fill_processor_status reads its results.
 */
#include "loop/hardware_figures.hpp"

#include <cmath>
#include <limits>

#include "cpu_spec_lookup.hpp"
#include "texts/temp_zones.hpp"

namespace quorvane {
namespace {

// Reads one float field through a member pointer; no reading and a NaN field both give nothing.
std::optional<float> unless_nan(const HelperReading &reading, float HelperRecord::*field) {
    if (!reading || std::isnan((*reading).*field)) {
        return std::nullopt;
    }
    return (*reading).*field;
}

} // namespace

std::uint32_t rounded_u32(double value) {
    constexpr double highest = std::numeric_limits<std::uint32_t>::max();
    // Zero and negatives read 0, as NaN does.
    if (std::isnan(value) || value <= 0.0) {
        return 0;
    }
    const double rounded = std::round(value);
    // Anything at or above 4294967295 is held there instead of overflowing the cast; 2400.5 rounds
    // to 2401.
    return rounded >= highest ? std::numeric_limits<std::uint32_t>::max()
                              : static_cast<std::uint32_t>(rounded);
}

std::optional<std::uint32_t> current_clock_mhz(double perf_pct, double frequency_mhz) {
    // Written as not-greater-than so that a NaN frequency also gives nothing. Example: 112.5% of
    // 2400 MHz gives 2700.
    if (!(frequency_mhz > 0.0)) {
        return std::nullopt;
    }
    return rounded_u32(perf_pct * frequency_mhz / 100.0);
}

std::optional<std::uint32_t> reported_base_clock_mhz(double frequency_mhz,
                                                     const std::optional<std::string> &brand) {
    std::optional<std::string_view> brand_text;
    if (brand) {
        brand_text = *brand;
    }
    return plausible_base_mhz(rounded_u32(frequency_mhz), brand_text);
}

void fill_hardware_fields(Snapshot &snapshot, double median_perf_pct, double median_frequency_mhz,
                          const ProcessorInputs &inputs, const HelperReading &reading) {
    snapshot.mhz = current_clock_mhz(median_perf_pct, median_frequency_mhz);
    snapshot.reported_base_mhz = reported_base_clock_mhz(median_frequency_mhz, inputs.brand);
    snapshot.watts = unless_nan(reading, &HelperRecord::package_watts);
    snapshot.package_celsius = unless_nan(reading, &HelperRecord::package_celsius);
    snapshot.tjmax_celsius = unless_nan(reading, &HelperRecord::tjmax_celsius);
    // The helper's own TjMax wins; the spec's figure fills in only when that one is absent.
    if (!snapshot.tjmax_celsius && inputs.spec) {
        snapshot.tjmax_celsius = inputs.spec->tjmax_c;
    }
    snapshot.throttle = false;
    snapshot.throttle_reason = ThrottleReason::Unspecified;
}

void fill_processor_status(Status &status, const ProcessorInputs &inputs, const Snapshot &snapshot,
                           const HelperOutcome &outcome) {
    status.brand = inputs.brand;
    // Without core counts, cores read 0 and threads fall back to the logical count.
    status.cores = inputs.core_counts ? inputs.core_counts->cores : 0;
    status.threads = inputs.core_counts ? inputs.core_counts->threads : inputs.logical;
    if (inputs.spec) {
        status.base_mhz = inputs.spec->base_mhz;
        status.tdp_watts = inputs.spec->tdp_watts;
        status.ctdp_min_watts = inputs.spec->ctdp_min_watts.value_or(0);
    } else {
        status.base_mhz = snapshot.reported_base_mhz;
        status.tdp_watts = std::nullopt;
        status.ctdp_min_watts = 0;
    }
    status.mhz = snapshot.mhz;
    status.logical = inputs.logical;
    status.watts = snapshot.watts;
    status.total_mb = inputs.total_mb;
    status.temp_available = outcome.temp_available;
    status.temp_offerable = outcome.temp_offerable;
    status.temp_reason = outcome.temp_reason;
    // Cleared first so that a tick without a reading does not keep the zones of an earlier one.
    status.temp_zones.clear();
    if (outcome.reading) {
        status.temp_zones =
            zones_with_bands(shared_record_entries(*outcome.reading), snapshot.tjmax_celsius);
    }
}

} // namespace quorvane
