#pragma once
// The process list of the sampling loop: each readable process with its name, description,
// working set and share of the whole machine's processor time since the previous sample.

#include "analysis_records.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvane {

struct RawProcess {
    std::string name;
    std::string path;
    std::uint64_t cpu_time = 0; // kernel plus user, 100 ns units
    std::uint64_t working_set = 0;
    std::uint32_t pid = 0;
    bool docker = false; // a container's process or the engine's own
};

struct ProcessSampler {
    std::optional<std::uint64_t> previous_tick_ms;
    std::unordered_map<std::uint32_t, std::uint64_t> cpu_times;
    // Outcomes of the description reads, for the executable paths of the last sample only.
    std::map<std::string, std::optional<std::string>> descriptions;
    std::uint32_t logical = 1;
};

// Where the sampler's readings come from: the system, or a fake in the tests.
struct ProcessSource {
    std::function<std::vector<std::uint32_t>()> enumerate; // empty when enumeration fails
    std::function<std::optional<RawProcess>(std::uint32_t)> read;
    std::function<std::optional<std::string>(const std::string &)> describe;
};

ProcessSampler new_process_sampler(std::uint32_t logical);

// One full sample; `now_ms` comes from a clock that does not go back.
std::vector<ProcessSample> sample_processes(ProcessSampler &sampler, std::uint64_t now_ms);
std::vector<ProcessSample> sample_processes(ProcessSampler &sampler, std::uint64_t now_ms,
                                            const ProcessSource &source);

// Share of the whole machine's processor time, 0 to 100, from the growth of a process's
// processor time over `elapsed_ms`.
float processor_percentage(std::uint64_t previous, std::uint64_t current, std::uint64_t elapsed_ms,
                           std::uint32_t logical);

// The system's backends.
inline constexpr std::size_t max_process_ids = 4096;
std::vector<std::uint32_t> enumerate_processes();
std::optional<RawProcess> read_process(std::uint32_t pid);
std::optional<std::string> file_description(const std::string &path);
ProcessSource system_process_source();

} // namespace quorvane
