#pragma once
// Processes grouped by name without regard to letter case: one application, however many
// processes it runs; the Docker engine with its containers' processes counts as one.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis_records.hpp"

namespace quorvane {

struct ProcessGroup {
    std::string name;
    std::optional<std::string> description;
    std::uint64_t count = 1;
    std::uint64_t memory = 0;
    std::uint32_t pid = 0;
    float cpu = 0.0F;
    bool docker = false;

    friend bool operator==(const ProcessGroup &, const ProcessGroup &) = default;
};

// Groups in order of first appearance. A group's pid is the latest member that used more memory
// than the group's mean at the time it was added. The processes known to belong to the Docker
// engine, whatever their names, form the one group "Docker".
std::vector<ProcessGroup> group_processes(std::span<const ProcessSample> processes);

// The description (else the name) without bidirectional and control characters, with
// "(N processes)" when the group has several members.
std::string group_display_name(const ProcessGroup &group);

} // namespace quorvane
