/*
 * Turns one counter sample into cpu, memory and io stall ratios, each clamped to 0..1; io is set
 * only when a positive disk saturation is given.
 */
#include "pressure/stalls.hpp"

#include <algorithm>

namespace quorvane {
namespace {

constexpr double memory_saturation_pages_per_sec = 20000.0;

// Clamped in double before narrowing; a NaN passes through.
float stall(double ratio) { return static_cast<float>(std::clamp(ratio, 0.0, 1.0)); }

} // namespace

Stalls compute_stalls(const CounterSample &sample, std::uint32_t logical_processors,
                      std::optional<double> disk_saturation) {
    Stalls stalls;
    // max keeps a zero processor count from dividing by zero; queue 6 on 4 processors gives 1.5,
    // clamped to 1.
    stalls.cpu = stall(sample.queue_length / std::max(logical_processors, 1U));
    stalls.memory = stall(sample.pages_input_per_sec / memory_saturation_pages_per_sec);
    if (disk_saturation && *disk_saturation > 0.0) {
        stalls.io = stall(sample.disk_sec_per_transfer / *disk_saturation);
    }
    return stalls;
}

} // namespace quorvane
