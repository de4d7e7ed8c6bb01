#pragma once
// One reading of the eight load counters, in their fixed order.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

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

// The counters' English paths, in field order.
inline constexpr std::array<std::string_view, counter_count> counter_paths = {
    "\\Processor Information(_Total)\\% Processor Performance",
    "\\Processor Information(_Total)\\Processor Frequency",
    "\\Processor Information(_Total)\\% Processor Time",
    "\\System\\Processor Queue Length",
    "\\Memory\\Pages Input/sec",
    "\\Memory\\Available MBytes",
    "\\PhysicalDisk(_Total)\\Avg. Disk sec/Transfer",
    "\\PhysicalDisk(_Total)\\Current Disk Queue Length",
};

// The sample's fields, in the same order as the paths.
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

// The position of a counter path in the fixed order, or nothing for a path not among the eight.
std::optional<std::size_t> counter_index(std::string_view path);

} // namespace quorvane
