/*
 * Learns how long a disk transfer takes when the disk is quiet and derives a saturation latency
 * from it. Only samples with a finite, positive transfer time and a disk queue of at most 1 are
 * kept; the median of the kept values times ten is the saturation.
 */
#include "pressure/disk_saturation.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane {
namespace {

constexpr std::size_t min_values_for_saturation = 120;
constexpr double saturation_factor = 10.0;
constexpr double max_quiet_queue = 1.0;

} // namespace

bool learnable_transfer_time(double seconds) { return std::isfinite(seconds) && seconds > 0.0; }

void record_disk_sample(DiskBaseline &baseline, const CounterSample &sample) {
    if (!learnable_transfer_time(sample.disk_sec_per_transfer) ||
        sample.disk_queue_length > max_quiet_queue) {
        return;
    }
    // Cuts to the newest 511 values before the push, so the baseline never holds more than 512,
    // even one loaded larger.
    if (baseline.values.size() >= disk_baseline_capacity) {
        baseline.values.erase(baseline.values.begin(),
                              baseline.values.end() - (disk_baseline_capacity - 1));
    }
    baseline.values.push_back(sample.disk_sec_per_transfer);
    baseline.dirty = true;
}

std::optional<double> disk_saturation(const DiskBaseline &baseline) {
    const std::size_t n = baseline.values.size();
    if (n < min_values_for_saturation) {
        return std::nullopt;
    }
    std::vector<double> sorted = baseline.values;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(n / 2);
    // nth_element works on a copy so the baseline keeps its order; for even n it takes the upper
    // middle, e.g. index 60 of 120.
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle * saturation_factor;
}

} // namespace quorvane
