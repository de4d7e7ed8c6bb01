#pragma once
// Who is responsible for a finding: the application, Docker container or known background task
// that clearly dominates the resource whose stall dominates, or nobody when none stands out.

#include <optional>
#include <span>
#include <vector>

#include "analysis_records.hpp"
#include "attribution/process_group.hpp"

namespace quorvane {

struct DominantResource {
    Resource resource = Resource::Cpu;
    float stall = 0.0F;
};

// The resource with the highest stall; ties favour cpu, then memory.
DominantResource dominant_resource(const Stalls &stalls);

// One verdict per finding, in the same order, each finding carried unchanged.
std::vector<Verdict> attribute_findings(const Snapshot &snapshot,
                                        std::vector<CoreFinding> findings);

// The cause of the load on one resource, when one culprit clearly dominates it.
std::optional<Cause> attribute_load(const Snapshot &snapshot, Resource resource);

// The same two over the snapshot's processes as `group_processes` grouped them, for a caller that
// keeps the groups of one process list for as long as the list.
std::vector<Verdict> attribute_findings(const Snapshot &snapshot,
                                        std::span<const ProcessGroup> groups,
                                        std::vector<CoreFinding> findings);
std::optional<Cause> attribute_load(const Snapshot &snapshot, std::span<const ProcessGroup> groups,
                                    Resource resource);

} // namespace quorvane
