#pragma once
// One reading of the eight load counters, in their fixed order.

#include <array>
#include <cstddef>

namespace quorvane {

struct CounterSample {
    double perf_pct = 0.0;              // percent of the nominal clock (may exceed 100)
    double frequency_mhz = 0.0;         // nominal clock
    double processor_time_pct = 0.0;    // percent busy
    double queue_length = 0.0;          // threads waiting for a processor
    double pages_input_per_sec = 0.0;   // pages read back from disk per second
    double available_mb = 0.0;          // available memory
    double disk_sec_per_transfer = 0.0; // seconds per disk transfer
    double disk_queue_length = 0.0;     // disk requests in flight

    friend bool operator==(const CounterSample &, const CounterSample &) = default;
};

inline constexpr std::size_t counter_count = 8;

// The sample's fields, in the fixed counter order.
inline constexpr std::array<double CounterSample::*, counter_count> counter_fields = {
    &CounterSample::perf_pct,
    &CounterSample::frequency_mhz,
    &CounterSample::processor_time_pct,
    &CounterSample::queue_length,
    &CounterSample::pages_input_per_sec,
    &CounterSample::available_mb,
    &CounterSample::disk_sec_per_transfer,
    &CounterSample::disk_queue_length,
};

} // namespace quorvane
