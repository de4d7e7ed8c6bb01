/*
 * Builds the ranked running list. Groups are sorted as pointers, highest first: by memory when the
 * shown cause is a non-processor pressure, otherwise by processor use and then memory. Only the
 * first 14 become rows. Each row that counts as Docker is named "Docker" and is followed by up to
 * four container rows, sorted the same way; these are worked out once and repeated under every
 * Docker row.
 */
#include "texts/running_list.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "attribution/process_group.hpp"
#include "text/lower_case.hpp"
#include "text/shown_name.hpp"
#include "total_order.hpp"

namespace quorvane {
namespace {

// This caps only the group rows; container rows come on top of it.
constexpr std::size_t most_groups = 14;
constexpr std::size_t most_containers_per_host = 4;
// 2^20, so for example 536870912 bytes read as 512.0.
constexpr double bytes_per_mib = 1048576.0;

// Wider than the attribution's host prefixes: every com.docker helper counts as Docker here.
constexpr std::array<std::string_view, 3> docker_prefixes = {"vmmem", "docker desktop",
                                                             "com.docker"};

// The flag set by the grouping counts first. Otherwise the name is lower-cased before the prefix
// test, so "Docker Desktop Backend" matches through "docker desktop".
bool is_docker_group(const ProcessGroup &group) {
    if (group.docker) {
        return true;
    }
    const std::string name = text::lower_case(group.name);
    for (const std::string_view prefix : docker_prefixes) {
        if (name.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

double to_mib(std::uint64_t bytes) { return static_cast<double>(bytes) / bytes_per_mib; }

// True for a pressure cause on Memory, Disk or any resource code other than Cpu; a finding cause
// or no cause keeps the processor order.
bool memory_order(const Classification &shown) {
    return shown.cause_kind == cause_pressure &&
           shown.cause_index != static_cast<std::uint8_t>(Resource::Cpu);
}

// The groups in their order, as pointers: only the few listed are ever copied.
std::vector<const ProcessGroup *> sorted_groups(std::span<const ProcessGroup> groups,
                                                bool by_memory) {
    std::vector<const ProcessGroup *> order;
    order.reserve(groups.size());
    for (const ProcessGroup &group : groups) {
        order.push_back(&group);
    }
    if (by_memory) {
        // The pointers point into groups, so they hold only while that span's storage lives.
        sort_highest_first(order, [](const ProcessGroup *g) { return g->memory; });
    } else {
        sort_highest_first(order, [](const ProcessGroup *g) {
            // total_order_key makes the processor value sortable; memory breaks ties between equal
            // processor use.
            return std::pair(total_order_key(g->cpu), g->memory);
        });
    }
    return order;
}

// The containers shown under a Docker row, with no second key: ties keep the engine's order.
std::vector<Culprit> container_rows(std::vector<Container> containers, bool by_memory) {
    if (by_memory) {
        sort_highest_first(containers, [](const Container &c) { return c.memory; });
    } else {
        sort_highest_first(containers, [](const Container &c) { return total_order_key(c.cpu); });
    }
    // The cut comes after sorting, so the four highest remain.
    if (containers.size() > most_containers_per_host) {
        containers.resize(most_containers_per_host);
    }
    std::vector<Culprit> rows;
    rows.reserve(containers.size());
    for (const Container &c : containers) {
        std::optional<double> limit_mb;
        if (c.limit) {
            limit_mb = to_mib(*c.limit);
        }
        // Sizes become MiB and names pass through shown_name; the fourth field is true for
        // container rows and false for the group rows below.
        rows.push_back({text::shown_name(c.name), c.cpu, to_mib(c.memory), true, limit_mb});
    }
    return rows;
}

} // namespace

std::vector<Culprit> build_running_list(const Snapshot &snapshot, const Classification &shown) {
    // The grouped temporary lives until this full expression ends, which covers every use of the
    // pointers into it.
    return build_running_list(snapshot, group_processes(snapshot.processes), shown);
}

std::vector<Culprit> build_running_list(const Snapshot &snapshot,
                                        std::span<const ProcessGroup> groups,
                                        const Classification &shown) {
    const bool by_memory = memory_order(shown);
    const std::vector<const ProcessGroup *> order = sorted_groups(groups, by_memory);
    std::vector<Culprit> list;
    // Computed at most once: when several groups count as Docker, for example vmmem and a
    // com.docker helper, each is followed by the same container rows.
    std::optional<std::vector<Culprit>> containers; // worked out at the first Docker row
    // Example: 20 groups, one of them Docker with 6 containers, give 14 group rows plus 4
    // container rows, which makes 18.
    const std::size_t shown_groups = std::min(order.size(), most_groups);
    for (std::size_t i = 0; i < shown_groups; ++i) {
        const ProcessGroup &group = *order[i];
        const bool docker = is_docker_group(group);
        list.push_back({docker ? std::string("Docker") : group_display_name(group), group.cpu,
                        to_mib(group.memory), false, std::nullopt});
        if (!docker) {
            continue;
        }
        if (!containers) {
            containers = container_rows(snapshot.containers, by_memory);
        }
        list.insert(list.end(), containers->begin(), containers->end());
    }
    return list;
}

} // namespace quorvane
