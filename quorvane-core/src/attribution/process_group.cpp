/*
 * Folds process samples into groups by lower-cased name. A map from name to index in the group
 * vector finds the group, and a sample whose index is the current group count starts a new group.
 * Samples flagged docker skip the map and share a single index, forming the one group "Docker".
 * Later members are merged in by add_member.
 */
#include "attribution/process_group.hpp"

#include <limits>
#include <unordered_map>

#include "text/lower_case.hpp"
#include "text/shown_name.hpp"

namespace quorvane {
namespace {

// Clamps at the maximum instead of wrapping when the sum would overflow.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    return b > max - a ? max : a + b;
}

// The count is raised before the mean is taken, so the mean already includes the new member. For
// example, a group of one using 100 MB gains a member of 300 MB: the mean becomes 200 and is below
// 300, so the pid moves to the new member. The first description present is kept.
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
    // Each group's index under its lower-cased name, so that thousands of distinct names cost
    // one lookup each. The Docker group has its own index, so that no process name can join it.
    std::unordered_map<std::string, std::size_t> by_name;
    by_name.reserve(processes.size());
    std::optional<std::size_t> docker;
    for (const ProcessSample &sample : processes) {
        const std::size_t fresh = groups.size();
        std::size_t index = fresh;
        if (sample.docker) {
            // The first docker sample takes the fresh index, and every later one reuses it.
            index = docker.value_or(fresh);
            docker = index;
        } else {
            // try_emplace stores the fresh index only for an unseen name. Otherwise it returns the
            // index already stored.
            index = by_name.try_emplace(text::lower_case(sample.name), fresh).first->second;
        }
        // An index below the group count means the group already exists.
        if (index < groups.size()) {
            add_member(groups[index], sample);
        } else if (sample.docker) {
            groups.push_back(
                {"Docker", std::nullopt, 1, sample.memory, sample.pid, sample.cpu, true});
        } else {
            groups.push_back(
                {sample.name, sample.description, 1, sample.memory, sample.pid, sample.cpu});
        }
    }
    return groups;
}

std::string group_display_name(const ProcessGroup &group) {
    std::string label = text::shown_name(group.description.value_or(group.name));
    if (group.count > 1) {
        // For example, a group of three becomes "Name (3 processes)".
        label += " (" + std::to_string(group.count) + " processes)";
    }
    return label;
}

} // namespace quorvane
