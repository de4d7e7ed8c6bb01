#pragma once
// Who is responsible for a finding: the application, Docker container or known background task
// that clearly dominates the resource whose stall dominates, or nobody when none stands out.

#include <optional>
#include <vector>

#include "analysis_records.hpp"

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

} // namespace quorvane
