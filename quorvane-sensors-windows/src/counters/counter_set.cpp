/*
 * Paces the sampling loop: sleeps for the wait, then takes one reading from the source.
 */
#include "counter_set.hpp"

#include <thread>

namespace quorvane {

std::expected<CounterSample, CounterError> sample_counters(CounterSource &source,
                                                           std::chrono::nanoseconds wait) {
    // A zero or negative wait returns at once.
    std::this_thread::sleep_for(wait);
    return source.sample();
}

} // namespace quorvane
