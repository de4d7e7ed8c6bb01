#pragma once
// Stand-ins for the sampling loop's machine, helper and process sources in tests and benchmarks.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "icons/tier_icon.hpp"
#include "loop/helper_record_step.hpp"
#include "loop/processor_inputs.hpp"
#include "loop/sampler_loop.hpp"
#include "processes/process_sampler.hpp"

namespace quorvane::testing {

// A processor that CPUID cannot name: no identity, brand, core counts or memory figure.
inline ProcessorSources anonymous_processor(std::uint32_t logical) {
    return ProcessorSources{
        .identify = [] { return std::optional<CpuIdentity>{}; },
        .brand = [] { return std::optional<std::string>{}; },
        .reported_logical = [logical] { return logical; },
        .core_counts = [] { return std::optional<CoreCounts>{}; },
        .total_memory_mb = [] { return std::optional<double>{}; },
    };
}

// No helper installed: the section never opens and the service does not run.
inline HelperSources no_helper() {
    return HelperSources{
        .open = []() -> std::unique_ptr<RecordView> { return nullptr; },
        .helper_running = [] { return false; },
        .now_ms = [] { return std::uint64_t{0}; },
    };
}

// A helper that has just published `record`: every copy is consistent and fresh.
inline HelperSources published_helper(HelperRecord record) {
    class Held final : public RecordView {
      public:
        explicit Held(HelperRecord record) : record_(record) {}
        std::optional<std::uint32_t> direct_word() const override { return record_.layout_version; }
        HelperReading consistent_copy() const override { return record_; }

      private:
        HelperRecord record_;
    };
    return HelperSources{
        .open = [record]() -> std::unique_ptr<RecordView> {
            return std::make_unique<Held>(record);
        },
        .helper_running = [] { return true; },
        .now_ms = [record] { return record.published_ms; },
    };
}

// The processes of a table, read as they stand on every sample; each sample adds `step` of
// processor time (100 ns units) to every process, so shares are steady.
struct RecordedProcesses {
    std::map<std::uint32_t, RawProcess> table;
    std::uint64_t step = 0;
    int samples = 0;
};

inline ProcessSource recorded_process_source(std::shared_ptr<RecordedProcesses> recorded) {
    const auto find = [recorded](std::uint32_t pid) -> const RawProcess * {
        const auto found = recorded->table.find(pid);
        return found == recorded->table.end() ? nullptr : &found->second;
    };
    return ProcessSource{
        .enumerate =
            [recorded] {
                ++recorded->samples;
                std::vector<ProcessEntry> entries;
                for (auto &[pid, process] : recorded->table) {
                    process.cpu_time += recorded->step;
                    entries.push_back({pid, 0});
                }
                return entries;
            },
        .identify = [find](std::uint32_t pid) -> std::optional<ProcessImage> {
            const RawProcess *process = find(pid);
            if (process == nullptr) {
                return std::nullopt;
            }
            return ProcessImage{process->name, process->path, process->docker};
        },
        .measure = [find](std::uint32_t pid) -> std::optional<ProcessFigures> {
            const RawProcess *process = find(pid);
            if (process == nullptr) {
                return std::nullopt;
            }
            return ProcessFigures{0, {}, process->cpu_time, process->memory};
        },
        .kernel_thread = [](std::uint32_t) { return false; },
        .describe = [](const std::string &) { return std::optional<std::string>{}; },
    };
}

inline ProcessSource no_processes() {
    return recorded_process_source(std::make_shared<RecordedProcesses>());
}

// Seams of a sampler on the given counters and clock, with no pause, one anonymous logical
// processor, an empty baseline that is never saved, and no helper or processes.
inline SamplerSeams offline_seams(CounterSourceOpener open_counters,
                                  std::function<std::uint64_t()> now_ms) {
    return SamplerSeams{
        .open_counters = std::move(open_counters),
        .wait = std::chrono::nanoseconds(0),
        .now_ms = std::move(now_ms),
        .load_baseline = [] { return DiskBaseline{}; },
        .save_baseline = [](DiskBaseline &) {},
        .icon = tier_icon,
        .processor = anonymous_processor(1),
        .helper = no_helper(),
        .processes = no_processes(),
    };
}

} // namespace quorvane::testing
