#pragma once
// The hardware findings of one tick: a throttle signal, temperature close to TjMax, a busy
// processor held below its guaranteed base clock, and package power outside the rated band.

#include <optional>
#include <vector>

#include "analysis_records.hpp"
#include "spec_database.hpp"

namespace quorvane {

// At most one finding of each kind, in the order throttle, headroom, clock, ceiling, floor. spec
// is the matched database entry, when the lookup found one.
std::vector<CoreFinding> build_thermal_findings(const Snapshot &snapshot,
                                                const std::optional<CpuSpec> &spec);

} // namespace quorvane
