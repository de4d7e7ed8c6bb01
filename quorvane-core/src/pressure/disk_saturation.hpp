#pragma once
// The learned quiet disk latency: the last 512 transfer times of quiet samples and the saturation
// latency derived from them, against which the io stall is judged.

#include <cstddef>
#include <optional>
#include <vector>

#include "pressure/counter_sample.hpp"

namespace quorvane {

inline constexpr std::size_t disk_baseline_capacity = 512;

struct DiskBaseline {
    std::vector<double> values; // seconds per transfer, oldest first; finite and above 0
    bool dirty = false;         // changed since loaded or last saved
};

// A transfer time the baseline holds: finite and above 0 (an unreadable counter reads 0.0).
bool learnable_transfer_time(double seconds);

// Learns the sample's transfer time when it is learnable and the disk queue is not above 1.
void record_disk_sample(DiskBaseline &baseline, const CounterSample &sample);

// Ten times the middle learned value, or nothing while fewer than 120 are held.
std::optional<double> disk_saturation(const DiskBaseline &baseline);

} // namespace quorvane
