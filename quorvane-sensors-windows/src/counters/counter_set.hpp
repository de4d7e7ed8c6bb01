#pragma once
// The open counter query: opened once, sampled every tick.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pressure/counter_sample.hpp"

namespace quorvane {

using CounterHandle = std::uintptr_t;

// The counter facility: PDH on Windows, a set over /proc and /sys on Linux. Destroying the query
// closes it and releases its counters.
class CounterQuery {
  public:
    CounterQuery() = default;
    CounterQuery(const CounterQuery &) = delete;
    CounterQuery &operator=(const CounterQuery &) = delete;
    virtual ~CounterQuery() = default;

    // Nothing when the counter cannot be added.
    virtual std::optional<CounterHandle> add_counter(std::string_view path) = 0;
    // Takes one reading of every counter; false when the collection failed.
    virtual bool collect() = 0;
    // The counter's value from the latest collections as a double, or nothing when it cannot
    // be formatted.
    virtual std::optional<double> formatted_value(CounterHandle counter) = 0;
};

// Opens a live query of this platform, or gives nothing when it cannot be opened.
std::unique_ptr<CounterQuery> open_counter_query();

using CounterQueryOpener = std::function<std::unique_ptr<CounterQuery>()>;

enum class CounterErrorKind : std::uint8_t { QueryOpenFailed, CounterAddFailed, CollectFailed };

struct CounterError {
    CounterErrorKind kind = CounterErrorKind::QueryOpenFailed;
    std::string path; // the counter that could not be added

    friend bool operator==(const CounterError &, const CounterError &) = default;
};

struct CounterSet {
    std::vector<std::pair<std::string_view, CounterHandle>> counters;
    std::unique_ptr<CounterQuery> query;
};

// Adds the eight counters in order and primes the query; the first counter that cannot be added
// closes the query and is named in the error.
std::expected<CounterSet, CounterError> open_counters(const CounterQueryOpener &open);
std::expected<CounterSet, CounterError> open_counters();

// Waits, collects and reads the eight values; a value that cannot be formatted reads 0.0.
std::expected<CounterSample, CounterError> sample_counters(CounterSet &set,
                                                           std::chrono::nanoseconds wait);

// Total physical memory in MiB, or nothing.
std::optional<double> total_memory_mb();

} // namespace quorvane
