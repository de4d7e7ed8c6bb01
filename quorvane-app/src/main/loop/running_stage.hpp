#pragma once
// The sampling loop's view of what is running: the process cadence, and the Status fields that
// name who is responsible for the load.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "analysis_records.hpp"
#include "attribution/process_group.hpp"
#include "status/status.hpp"

namespace quorvane {

// Processes are sampled once per process period of counted ticks, and on any tick while none are
// kept (so a sample that found nothing is retried at once).
bool process_sample_due(std::uint32_t counted_tick, bool kept_empty);

// One process sample at the tick's time.
using ProcessSampling = std::function<std::vector<ProcessSample>(std::uint64_t now_ms)>;

// The kept process list and its groups: the list changes only at a process sample, so it is
// grouped once there rather than on every tick.
struct KeptProcesses {
    std::vector<ProcessSample> processes;
    std::vector<ProcessGroup> groups;
};

// Replaces the kept list with a fresh sample, and its groups, when one is due.
void refresh_kept_processes(KeptProcesses &kept, std::uint32_t counted_tick, std::uint64_t now_ms,
                            const ProcessSampling &sample);

// The one word the page heads its list with: the cause of the tick's candidate.
std::string_view driver_word(const Classification &candidate);

// verdicts, driver and running, in that order: the driver word follows the candidate, the
// running list the shown classification. GROUPS are the snapshot's processes grouped.
void fill_running_status(Status &status, std::span<const Verdict> verdicts,
                         const Classification &candidate, const Snapshot &snapshot,
                         std::span<const ProcessGroup> groups, const Classification &shown);

} // namespace quorvane
