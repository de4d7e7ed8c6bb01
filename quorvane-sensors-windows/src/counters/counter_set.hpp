#pragma once
// The eight load counters: opened once, sampled every tick.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pressure/counter_sample.hpp"

namespace quorvane {

enum class CounterErrorKind : std::uint8_t { QueryOpenFailed, CounterAddFailed, CollectFailed };

struct CounterError {
    CounterErrorKind kind = CounterErrorKind::QueryOpenFailed;
    std::string path; // the counter that could not be added

    friend bool operator==(const CounterError &, const CounterError &) = default;
};

// This platform's counters: PDH on Windows, a set over /proc and /sys on Linux. An open source
// has taken its priming reading, so that rates and averages answer the first sample; destroying
// it closes what it holds.
class CounterSource {
  public:
    CounterSource() = default;
    CounterSource(const CounterSource &) = delete;
    CounterSource &operator=(const CounterSource &) = delete;
    virtual ~CounterSource() = default;

    // One reading of the eight counters; a counter that cannot be read reads 0.0.
    virtual std::expected<CounterSample, CounterError> sample() = 0;
};

using CounterOpening = std::expected<std::unique_ptr<CounterSource>, CounterError>;
using CounterSourceOpener = std::function<CounterOpening()>;

// Opens and primes this platform's counters; the first counter that cannot be added closes what
// was opened and is named in the error. Where the counters add the disks up one by one (Linux),
// the whole disks are listed again each disk_listing_period; PDH's totals follow the disks
// themselves.
CounterOpening open_counters(std::chrono::milliseconds disk_listing_period);

// Waits, then samples: the wait paces the sampling loop.
std::expected<CounterSample, CounterError> sample_counters(CounterSource &source,
                                                           std::chrono::nanoseconds wait);

// Total physical memory in MiB, or nothing.
std::optional<double> total_memory_mb();

} // namespace quorvane
