#include "counter_set.hpp"

#include <thread>

namespace quorvane {

std::expected<CounterSet, CounterError> open_counters(const CounterQueryOpener &open) {
    CounterSet set;
    set.query = open();
    if (!set.query) {
        return std::unexpected(CounterError{CounterErrorKind::QueryOpenFailed, {}});
    }
    for (const std::string_view path : counter_paths) {
        const auto counter = set.query->add_counter(path);
        if (!counter) {
            // Dropping the set closes the query with the counters already added.
            return std::unexpected(
                CounterError{CounterErrorKind::CounterAddFailed, std::string(path)});
        }
        set.counters.emplace_back(path, *counter);
    }
    // Rate and average counters need a previous collection to answer the first sample.
    set.query->collect();
    return set;
}

std::expected<CounterSet, CounterError> open_counters() {
    return open_counters(open_counter_query);
}

std::expected<CounterSample, CounterError> sample_counters(CounterSet &set,
                                                           std::chrono::nanoseconds wait) {
    std::this_thread::sleep_for(wait);
    if (!set.query->collect()) {
        return std::unexpected(CounterError{CounterErrorKind::CollectFailed, {}});
    }
    CounterSample sample;
    for (const auto &[path, counter] : set.counters) {
        const auto index = counter_index(path);
        const auto value = set.query->formatted_value(counter);
        if (index && value) {
            sample.*counter_fields[*index] = *value;
        }
    }
    return sample;
}

} // namespace quorvane
