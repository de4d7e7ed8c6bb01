#pragma once
// The process list of the sampling loop: each readable process with its name, description,
// memory (each page counted once, or by its share) and share of the whole machine's processor time
// since the previous sample.

#include "analysis_records.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvane {

struct RawProcess {
    std::string name;
    std::string path;
    std::uint64_t cpu_time = 0; // kernel plus user, 100 ns units
    std::uint64_t memory = 0;   // the figure of the sample (see `ProcessSample::memory`)
    std::uint32_t pid = 0;
    bool docker = false; // a container's process or the engine's own
};

// One enumerated process id, with the system's cheap mark of the process behind it where it has
// one: on Linux the inode of its /proc entry, which a later process under a reused id does not
// share. 0: no mark.
struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint64_t entry = 0;

    friend bool operator==(const ProcessEntry &, const ProcessEntry &) = default;
};

// What cannot change while one process lives: read when it is first seen.
struct ProcessImage {
    std::string name;
    std::string path;
    bool docker = false;
};

// What every sample reads again. `started` and `short_name` tell one process from a later one
// under the same id, and an exec (which keeps the id and the start time) by the short name the
// system keeps for it (Linux comm; empty where a process never changes its image).
struct ProcessFigures {
    std::uint64_t started = 0;
    std::string short_name;
    std::uint64_t cpu_time = 0; // kernel plus user, 100 ns units
    std::uint64_t working_set = 0; // resident bytes, shared pages counted whole
    // The bytes that belong to this process alone, where the same read gives them (Windows
    // private bytes); absent where the proportional read of the source stands in.
    std::optional<std::uint64_t> private_bytes{};
};

// The last proportional read of a process's memory. A figure that moves little is read again at
// most every `share_refresh_ms`: the read walks the process's page tables.
struct MemoryShare {
    std::optional<std::uint64_t> bytes; // absent: unreadable, the resident size stands in
    std::uint64_t resident = 0;         // the resident size when it was read
    std::uint64_t read_ms = 0;
};

inline constexpr std::uint64_t share_refresh_ms = 10'000;

// A sample renews at most `aged_share_reads` reads that are only old, or one per
// `aged_share_divisor` enumerated ids where that is more, the oldest first: with thousands of
// processes, renewing every read each 10 s would cost several times the rest of the sample. New
// processes and moved figures are always read.
inline constexpr std::size_t aged_share_reads = 32;
inline constexpr std::size_t aged_share_divisor = 256;

// What the sampler keeps of a live process between samples.
struct KnownProcess {
    std::uint64_t entry = 0;
    std::uint64_t started = 0;
    std::string short_name;
    std::optional<ProcessImage> image; // absent: not listed
    bool kernel_thread = false;        // never has an image: not read while its entry stays
    std::optional<MemoryShare> share;  // absent until the first proportional read
};

struct ProcessSampler {
    std::optional<std::uint64_t> previous_tick_ms;
    std::unordered_map<std::uint32_t, std::uint64_t> cpu_times;
    // Outcomes of the description reads, for the executable paths of the last sample only.
    std::map<std::string, std::optional<std::string>> descriptions;
    // The processes of the last sample, by id.
    std::unordered_map<std::uint32_t, KnownProcess> known;
    std::uint32_t logical = 1;
};

// Where the sampler's readings come from: the system, or a fake in the tests.
struct ProcessSource {
    std::function<std::vector<ProcessEntry>()> enumerate; // empty when enumeration fails
    std::function<std::optional<ProcessImage>(std::uint32_t)> identify;
    std::function<std::optional<ProcessFigures>(std::uint32_t)> measure;
    // Whether a process that could not be identified is one that never has an image.
    std::function<bool(std::uint32_t)> kernel_thread;
    std::function<std::optional<std::string>(const std::string &)> describe;
    // Bytes of the process's memory with each shared page divided among the processes that map
    // it (Linux Pss); absent when unreadable. Not asked for figures with private bytes.
    std::function<std::optional<std::uint64_t>(std::uint32_t)> proportional_memory{};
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

// The most process ids one enumeration holds, a bound on the memory a sample takes (4 MiB of
// ids on Windows) that no machine reaches: every process is enumerated below it.
inline constexpr std::size_t most_process_ids = 1'048'576;

// Fills BUFFER with process ids and gives the bytes it wrote, or nothing when it fails.
using IdEnumeration = std::function<std::optional<std::size_t>(std::span<std::uint32_t> buffer)>;

// Every id ENUMERATE gives: asked again with a buffer twice as large while the ids fill it, up to
// `most_process_ids`; exactly the ids it wrote are kept. Empty when it fails.
std::vector<std::uint32_t> enumerate_growing(const IdEnumeration &enumerate);

// The system's backends.
std::vector<ProcessEntry> enumerate_processes();
std::optional<ProcessImage> identify_process(std::uint32_t pid);
std::optional<ProcessFigures> measure_process(std::uint32_t pid);
bool is_kernel_thread(std::uint32_t pid);
std::optional<std::uint64_t> proportional_memory(std::uint32_t pid);
std::optional<std::string> file_description(const std::string &path);
ProcessSource system_process_source();

} // namespace quorvane
