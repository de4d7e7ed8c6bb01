/*
 * Names who is responsible for a load or a finding. attribute_findings handles each finding in
 * turn. A PowerBelowFloor finding is blamed on the power supply. Any other finding uses the
 * resource with the highest stall if that stall reaches braced_stall, else cpu, and asks
 * attribute_load. attribute_load picks one culprit for that resource: cpu and memory from process
 * groups, disk from single samples. It names no culprit unless the culprit leads the runner-up
 * clearly. cause_of then turns the culprit into a Docker container or Docker itself, a known
 * background task with its advice, or a plain process.
 */
#include "attribution/attribution.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string_view>

#include "attribution/process_group.hpp"
#include "pressure/stall_thresholds.hpp"
#include "text/lower_case.hpp"
#include "text/shown_name.hpp"
#include "total_order.hpp"

namespace quorvane {
namespace {

// The summed per-process cpu must explain at least 60% of the overall utilization before any cpu
// culprit is named.
constexpr float coverage_floor = 0.6F;
// A cpu culprit group must reach at least 20 on the cpu figure.
constexpr float processor_floor = 20.0F;
// The leader must be at least 1.5 times the runner-up. For example, 30 against 20 leads, since 30
// < 30 is false, but 30 against 21 does not, since 30 < 31.5.
constexpr float dominance_factor = 1.5F;
// The memory leader must hold at least 30% of all grouped memory.
constexpr float memory_share_floor = 0.3F;
// A container using 95% or more of its limit counts as at its limit.
constexpr float container_limit_share = 0.95F;

// Virtual-machine hosts behind which Docker and WSL run their containers.
constexpr std::array<std::string_view, 5> host_prefixes = {"vmmem", "vmmemwsl", "vmmemdocker",
                                                           "docker desktop", "com.docker.backend"};

// Pairs a lower-case name prefix with the advice given when a culprit's lower-cased name starts
// with it.
struct BackgroundTask {
    std::string_view prefix;
    Advice advice;
};

// Prefixes are compared against the lower-cased name, so every entry must be written in lower
// case.
constexpr std::array<BackgroundTask, 6> background_tasks = {{
    {"msmpeng", Advice::AddExclusion},
    {"antimalware service executable", Advice::AddExclusion},
    {"searchindexer", Advice::PauseIt},
    {"searchprotocolhost", Advice::PauseIt},
    {"tiworker", Advice::PauseIt},
    {"trustedinstaller", Advice::PauseIt},
}};

// The leader stands out unless a runner-up with a positive figure has more than two thirds of it.
bool leads_clearly(float first, std::optional<float> second) {
    // The negated comparisons decide NaN cases in favour of the leader. A NaN runner-up fails > 0,
    // and a NaN leader fails <, so either way the leader counts as clear. For example, 30 against
    // 25 is not clear, since 30 < 37.5.
    return !second || !(*second > 0.0F) || !(first < dominance_factor * *second);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Checks b against the room left above a before adding, so a sum that would overflow clamps to
    // the maximum instead of wrapping.
    return b > max - a ? max : a + b;
}

// Items are already ordered highest first, so items[1] is the runner-up. With fewer than two items
// there is no runner-up, and the leader stands alone.
std::optional<float> second_figure(const auto &items, auto figure) {
    if (items.size() < 2) {
        return std::nullopt;
    }
    return figure(items[1]);
}

using GroupOrder = std::vector<const ProcessGroup *>;

// The groups highest first by KEY, as pointers: the groups themselves are not copied.
GroupOrder ordered_groups(std::span<const ProcessGroup> groups, auto key) {
    // The pointers point into the caller's span and stay valid only while those groups live.
    GroupOrder order;
    order.reserve(groups.size());
    for (const ProcessGroup &group : groups) {
        order.push_back(&group);
    }
    sort_highest_first(order, [&key](const ProcessGroup *g) { return key(*g); });
    return order;
}

std::optional<ProcessGroup> cpu_culprit(const Snapshot &snapshot,
                                        std::span<const ProcessGroup> groups) {
    // Without an overall utilization figure, no cpu culprit is named.
    if (!snapshot.utilization) {
        return std::nullopt;
    }
    const float utilization = *snapshot.utilization;
    // Coverage is checked only when utilization is not zero or below. For example, a utilization
    // of 50 with per-process cpu summing to 25 gives a coverage of 0.5, so no culprit is named. A
    // sum above the utilization clamps to 1.
    if (!(utilization <= 0.0F)) {
        float explained = 0.0F;
        for (const ProcessSample &sample : snapshot.processes) {
            explained += sample.cpu;
        }
        const float coverage = std::clamp(explained / utilization, 0.0F, 1.0F);
        if (coverage < coverage_floor) {
            return std::nullopt;
        }
    }
    const GroupOrder order =
        ordered_groups(groups, [](const ProcessGroup &g) { return total_order_key(g.cpu); });
    // A NaN cpu figure fails >= and is treated like a figure below the floor.
    if (order.empty() || !(order[0]->cpu >= processor_floor)) {
        return std::nullopt;
    }
    const auto cpu = [](const ProcessGroup *g) { return g->cpu; };
    if (!leads_clearly(order[0]->cpu, second_figure(order, cpu))) {
        return std::nullopt;
    }
    return *order[0];
}

std::optional<ProcessGroup> memory_culprit(std::span<const ProcessGroup> groups) {
    const GroupOrder order = ordered_groups(groups, [](const ProcessGroup &g) { return g.memory; });
    if (order.empty()) {
        return std::nullopt;
    }
    // The total covers every group, not only the leader, and saturates rather than wrapping.
    std::uint64_t total = 0;
    for (const ProcessGroup &group : groups) {
        total = saturating_add(total, group.memory);
    }
    // When every group reports zero memory there is no share to judge, so no culprit is named.
    if (total == 0) {
        return std::nullopt;
    }
    const auto first = static_cast<float>(order[0]->memory);
    // For example, 3 GB out of 8 GB gives 0.375, which reaches the 30% floor.
    if (!(first / static_cast<float>(total) >= memory_share_floor)) {
        return std::nullopt;
    }
    const auto memory = [](const ProcessGroup *g) { return static_cast<float>(g->memory); };
    if (!leads_clearly(first, second_figure(order, memory))) {
        return std::nullopt;
    }
    return *order[0];
}

std::optional<ProcessGroup> disk_culprit(const Snapshot &snapshot) {
    // Disk is judged per process, not per group, and only over samples that report a disk figure.
    std::vector<const ProcessSample *> candidates;
    for (const ProcessSample &sample : snapshot.processes) {
        if (sample.disk) {
            candidates.push_back(&sample);
        }
    }
    sort_highest_first(candidates,
                       [](const ProcessSample *s) { return total_order_key(*s->disk); });
    // The top disk figure must be positive, so an all-zero disk load names nobody.
    if (candidates.empty() || !(*candidates[0]->disk > 0.0F)) {
        return std::nullopt;
    }
    const auto disk = [](const ProcessSample *s) { return *s->disk; };
    if (!leads_clearly(*candidates[0]->disk, second_figure(candidates, disk))) {
        return std::nullopt;
    }
    const ProcessSample &top = *candidates[0];
    // Wraps the single sample as a one-member group, keeping its docker flag, so that cause_of
    // treats it like the cpu and memory culprits.
    return ProcessGroup{top.name, top.description, 1, top.memory, top.pid, top.cpu, top.docker};
}

bool starts_with_any(std::string_view name, const auto &prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

// A missing or zero limit never counts. For example, 980 MB against a 1000 MB limit reaches 950
// and counts as at the limit.
bool at_limit(const Container &container) {
    return container.limit && *container.limit != 0 &&
           static_cast<float>(container.memory) >=
               container_limit_share * static_cast<float>(*container.limit);
}

Cause docker_cause(const ProcessGroup &host) {
    return {"Docker", cause_target::Process{host.pid}, Advice::LimitDockerMemory};
}

// The container that dominates inside a Docker or WSL host, else Docker itself.
Cause host_cause(const Snapshot &snapshot, const ProcessGroup &host, Resource resource) {
    // When no containers are listed, Docker itself is blamed, with the host group's pid as target.
    if (snapshot.containers.empty()) {
        return docker_cause(host);
    }
    std::vector<const Container *> containers;
    for (const Container &container : snapshot.containers) {
        containers.push_back(&container);
    }
    const auto figure = [resource](const Container *c) {
        return resource == Resource::Cpu ? c->cpu : static_cast<float>(c->memory);
    };
    // Every resource other than cpu, disk included, ranks containers by memory.
    if (resource == Resource::Cpu) {
        sort_highest_first(containers, [](const Container *c) { return total_order_key(c->cpu); });
    } else {
        sort_highest_first(containers, [](const Container *c) { return c->memory; });
    }
    // Without a clear leading container, the blame falls back on Docker as a whole.
    if (!leads_clearly(figure(containers[0]), second_figure(containers, figure))) {
        return docker_cause(host);
    }
    const Container &chosen = *containers[0];
    // A container at its limit gets memory-limit advice, and any other container gets CloseIt.
    return {text::shown_name(chosen.name), cause_target::Container{chosen.id},
            at_limit(chosen) ? Advice::LimitDockerMemory : Advice::CloseIt};
}

Cause cause_of(const Snapshot &snapshot, const ProcessGroup &culprit, Resource resource) {
    // The name is lower-cased once, and both prefix lists are matched against that copy.
    const std::string name = text::lower_case(culprit.name);
    // The docker flag or a virtual-machine host name sends the culprit to container attribution.
    if (culprit.docker || starts_with_any(name, host_prefixes)) {
        return host_cause(snapshot, culprit, resource);
    }
    for (const BackgroundTask &task : background_tasks) {
        if (name.starts_with(task.prefix)) {
            // The first matching prefix decides the advice. The target carries no pid.
            return {group_display_name(culprit), cause_target::BackgroundTask{}, task.advice};
        }
    }
    return {group_display_name(culprit), cause_target::Process{culprit.pid}, Advice::CloseIt};
}

} // namespace

DominantResource dominant_resource(const Stalls &stalls) {
    // Comparisons with NaN are false, so a NaN never takes over and a NaN cpu stays dominant.
    DominantResource dominant{Resource::Cpu, stalls.cpu};
    // Strict > keeps an equal stall with the earlier resource, so ties go to cpu, then memory.
    if (stalls.memory > dominant.stall) {
        dominant = {Resource::Memory, stalls.memory};
    }
    // An absent io stall leaves disk out of the comparison.
    if (stalls.io && *stalls.io > dominant.stall) {
        dominant = {Resource::Disk, *stalls.io};
    }
    return dominant;
}

std::optional<Cause> attribute_load(const Snapshot &snapshot, Resource resource) {
    // Groups the processes again on every call.
    return attribute_load(snapshot, group_processes(snapshot.processes), resource);
}

std::optional<Cause> attribute_load(const Snapshot &snapshot, std::span<const ProcessGroup> groups,
                                    Resource resource) {
    std::optional<ProcessGroup> culprit;
    switch (resource) {
    case Resource::Cpu: culprit = cpu_culprit(snapshot, groups); break;
    case Resource::Memory: culprit = memory_culprit(groups); break;
    case Resource::Disk: culprit = disk_culprit(snapshot); break;
    }
    if (!culprit) {
        return std::nullopt;
    }
    return cause_of(snapshot, *culprit, resource);
}

std::vector<Verdict> attribute_findings(const Snapshot &snapshot,
                                        std::vector<CoreFinding> findings) {
    return attribute_findings(snapshot, group_processes(snapshot.processes), std::move(findings));
}

std::vector<Verdict> attribute_findings(const Snapshot &snapshot,
                                        std::span<const ProcessGroup> groups,
                                        std::vector<CoreFinding> findings) {
    std::vector<Verdict> verdicts;
    verdicts.reserve(findings.size());
    for (CoreFinding &finding : findings) {
        std::optional<Cause> cause;
        // PowerBelowFloor is blamed on the supply whatever the processes are doing.
        if (finding.kind == FindingKind::PowerBelowFloor) {
            cause = Cause{"The power being supplied to this machine", cause_target::PowerSupply{},
                          Advice::CheckCharger};
        } else {
            const DominantResource dominant = dominant_resource(snapshot.stalls);
            const Resource resource =
                dominant.stall >= braced_stall ? dominant.resource : Resource::Cpu;
            cause = attribute_load(snapshot, groups, resource);
        }
        // The finding moves into the verdict unchanged. The cause fields stay empty and the advice
        // stays None when no culprit stands out.
        Verdict verdict{std::move(finding), std::nullopt, std::nullopt, Advice::None};
        if (cause) {
            verdict.cause_label = std::move(cause->label);
            verdict.cause_target = std::move(cause->target);
            verdict.advice = cause->advice;
        }
        verdicts.push_back(std::move(verdict));
    }
    return verdicts;
}

} // namespace quorvane
