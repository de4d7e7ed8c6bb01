#pragma once
// The processor's clock, power and temperature figures of one tick, for the analysis Snapshot and
// for the Status the page receives.

#include <cstdint>
#include <optional>

#include "analysis_records.hpp"
#include "loop/helper_record_step.hpp"
#include "loop/processor_inputs.hpp"
#include "status/status.hpp"

namespace quorvane {

// Rounded to the nearest whole number (halves away from zero) and held to the u32 range; NaN
// reads 0.
std::uint32_t rounded_u32(double value);

// perf_pct x frequency_mhz / 100 when the nominal clock is above 0.
std::optional<std::uint32_t> current_clock_mhz(double perf_pct, double frequency_mhz);

// The nominal clock when it is a believable base clock for the brand.
std::optional<std::uint32_t> reported_base_clock_mhz(double frequency_mhz,
                                                     const std::optional<std::string> &brand);

// The Snapshot's clock, power and temperature fields from the median's clock counters and the
// tick's reading. The system has no source for a hardware throttle signal, so the throttle is
// always off with no reason.
void fill_hardware_fields(Snapshot &snapshot, double median_perf_pct, double median_frequency_mhz,
                          const ProcessorInputs &inputs, const HelperReading &reading);

// The Status fields that come from the processor inputs, the Snapshot and the helper outcome.
void fill_processor_status(Status &status, const ProcessorInputs &inputs, const Snapshot &snapshot,
                           const HelperOutcome &outcome);

} // namespace quorvane
