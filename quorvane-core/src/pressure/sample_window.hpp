#pragma once
// The last four counter samples and their per-field median and mean.

#include <array>
#include <cstddef>
#include <optional>

#include "pressure/counter_sample.hpp"

namespace quorvane {

inline constexpr std::size_t sample_window_size = 4;

// A ring of the most recent samples; `first` is the oldest of the `count` held.
struct SampleWindow {
    std::array<CounterSample, sample_window_size> ring{};
    std::size_t first = 0;
    std::size_t count = 0;
};

SampleWindow new_sample_window();

// Appends a copy of the sample, dropping the oldest when four are held.
void push_sample(SampleWindow &window, const CounterSample &sample);

// Per field, the middle value (or the mean of the two middle values) under the IEEE 754 total
// order. Nothing for an empty window.
std::optional<CounterSample> median_sample(const SampleWindow &window);

// Per field, the sum from oldest to newest divided by the count. Nothing for an empty window.
std::optional<CounterSample> mean_sample(const SampleWindow &window);

} // namespace quorvane
