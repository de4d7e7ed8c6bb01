/*
 * Keeps the last four counter samples in a fixed ring and reduces them per field to a median or a
 * mean. push_sample overwrites the oldest slot once the ring is full. median_sample and
 * mean_sample copy each field's values out oldest first through counter_fields, then sort or sum
 * them, without allocating.
 */
#include "pressure/sample_window.hpp"

#include <compare>

namespace quorvane {
namespace {

// One field's values from oldest to newest.
std::array<double, sample_window_size> field_values(const SampleWindow &window,
                                                    double CounterSample::*field) {
    std::array<double, sample_window_size> values{};
    for (std::size_t i = 0; i < window.count; ++i) {
        // The index wraps: with first 3 and count 4, slots 3, 0, 1, 2 are read in that order.
        values[i] = window.ring[(window.first + i) % sample_window_size].*field;
    }
    return values;
}

// A stable insertion sort under the total order: four values at most, and no allocation.
void sort_total_order(std::array<double, sample_window_size> &values, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i) {
        const double value = values[i];
        std::size_t j = i;
        // strong_order places every value, so -0.0 sorts before 0.0 and a positive NaN after
        // infinity.
        for (; j > 0 && std::is_lt(std::strong_order(value, values[j - 1])); --j) {
            values[j] = values[j - 1];
        }
        values[j] = value;
    }
}

} // namespace

SampleWindow new_sample_window() { return {}; }

void push_sample(SampleWindow &window, const CounterSample &sample) {
    if (window.count == sample_window_size) {
        // When the ring is full, moving first forward drops the oldest, and the new sample lands
        // in the freed slot.
        window.first = (window.first + 1) % sample_window_size;
        --window.count;
    }
    window.ring[(window.first + window.count) % sample_window_size] = sample;
    ++window.count;
}

std::optional<CounterSample> median_sample(const SampleWindow &window) {
    if (window.count == 0) {
        return std::nullopt;
    }
    CounterSample median;
    const std::size_t mid = window.count / 2;
    for (const auto field : counter_fields) {
        auto values = field_values(window, field);
        sort_total_order(values, window.count);
        // Example: values 1, 2, 5, 9 (count 4, mid 2) give (2 + 5) * 0.5 = 3.5; with three values
        // mid is 1 and the single middle value is taken.
        median.*field = window.count % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) * 0.5;
    }
    return median;
}

std::optional<CounterSample> mean_sample(const SampleWindow &window) {
    if (window.count == 0) {
        return std::nullopt;
    }
    CounterSample mean;
    for (const auto field : counter_fields) {
        const auto values = field_values(window, field);
        double sum = 0.0;
        for (std::size_t i = 0; i < window.count; ++i) {
            sum += values[i];
        }
        mean.*field = sum / static_cast<double>(window.count);
    }
    return mean;
}

} // namespace quorvane
