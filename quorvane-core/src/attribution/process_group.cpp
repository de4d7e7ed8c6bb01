#include "attribution/process_group.hpp"

#include <limits>

#include "text/bidi_controls.hpp"
#include "text/lower_case.hpp"

namespace quorvane {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    return b > max - a ? max : a + b;
}

void add_member(ProcessGroup &group, const ProcessSample &sample) {
    group.count += 1;
    if (!group.description && sample.description) {
        group.description = sample.description;
    }
    group.cpu += sample.cpu;
    group.memory = saturating_add(group.memory, sample.memory);
    if (group.memory / group.count < sample.memory) {
        group.pid = sample.pid;
    }
}

} // namespace

std::vector<ProcessGroup> group_processes(std::span<const ProcessSample> processes) {
    std::vector<ProcessGroup> groups;
    // The lower-cased name of each group, kept beside it so each name is folded once.
    // The Docker group has no key, so that no process name can join it.
    std::vector<std::optional<std::string>> keys;
    for (const ProcessSample &sample : processes) {
        std::optional<std::string> key;
        if (!sample.docker) {
            key = text::lower_case(sample.name);
        }
        std::size_t i = 0;
        while (i < keys.size() && keys[i] != key) {
            ++i;
        }
        if (i < keys.size()) {
            add_member(groups[i], sample);
            continue;
        }
        if (sample.docker) {
            groups.push_back({"Docker", std::nullopt, 1, sample.memory, sample.pid, sample.cpu, true});
        } else {
            groups.push_back(
                {sample.name, sample.description, 1, sample.memory, sample.pid, sample.cpu});
        }
        keys.push_back(std::move(key));
    }
    return groups;
}

std::string group_display_name(const ProcessGroup &group) {
    std::string label = text::without_bidi_controls(group.description.value_or(group.name));
    if (group.count > 1) {
        label += " (" + std::to_string(group.count) + " processes)";
    }
    return label;
}

} // namespace quorvane
