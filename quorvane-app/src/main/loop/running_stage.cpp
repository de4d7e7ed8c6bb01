/*
 * Keeps the process list on its own cadence and fills the Status fields that name what drives the
 * load, from the tick's verdicts, candidate, snapshot and groups.
 */
#include "loop/running_stage.hpp"

#include "cadences.hpp"
#include "texts/finding_texts.hpp"
#include "texts/running_list.hpp"

namespace quorvane {

bool process_sample_due(std::uint32_t counted_tick, bool kept_empty) {
    // Ticks that are multiples of cadences::process_ticks are due, and an empty kept list makes
    // every tick due.
    return kept_empty || counted_tick % cadences::process_ticks == 0;
}

void refresh_kept_processes(KeptProcesses &kept, std::uint32_t counted_tick, std::uint64_t now_ms,
                            const ProcessSampling &sample) {
    if (process_sample_due(counted_tick, kept.processes.empty())) {
        kept.processes = sample(now_ms);
        kept.groups = group_processes(kept.processes);
    }
}

std::string_view driver_word(const Classification &candidate) {
    switch (candidate.cause_kind) {
    case cause_finding: return "cpu";
    case cause_pressure:
        // For pressure causes the index is read as a Resource; a value outside Cpu, Memory and
        // Disk, like any other cause kind, gives an empty word.
        switch (static_cast<Resource>(candidate.cause_index)) {
        case Resource::Cpu: return "cpu";
        case Resource::Memory: return "memory";
        case Resource::Disk: return "disk";
        }
        return "";
    default: return "";
    }
}

void fill_running_status(Status &status, std::span<const Verdict> verdicts,
                         const Classification &candidate, const Snapshot &snapshot,
                         std::span<const ProcessGroup> groups, const Classification &shown) {
    status.verdicts = verdicts_to_findings(verdicts);
    status.driver = driver_word(candidate);
    status.running = build_running_list(snapshot, groups, shown);
}

} // namespace quorvane
