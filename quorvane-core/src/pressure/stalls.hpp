#pragma once
// The three stall figures of one counter sample.

#include <cstdint>
#include <optional>

#include "analysis_records.hpp"
#include "pressure/counter_sample.hpp"

namespace quorvane {

// cpu: queue per logical processor; memory: pages read per second against 20000; io: transfer
// time against the disk baseline's saturation, absent without a positive saturation. Each in 0..1.
Stalls compute_stalls(const CounterSample &sample, std::uint32_t logical_processors,
                      std::optional<double> disk_saturation);

} // namespace quorvane
