#pragma once
// The ranked running list: one row per application, the Docker host's rows followed by the
// containers inside it.

#include <span>
#include <vector>

#include "analysis_records.hpp"
#include "attribution/process_group.hpp"
#include "status/status.hpp"

namespace quorvane {

// Ordered by memory when the shown cause is memory or disk pressure, otherwise by processor use.
std::vector<Culprit> build_running_list(const Snapshot &snapshot, const Classification &shown);

// The same over the snapshot's processes as `group_processes` grouped them.
std::vector<Culprit> build_running_list(const Snapshot &snapshot,
                                        std::span<const ProcessGroup> groups,
                                        const Classification &shown);

} // namespace quorvane
