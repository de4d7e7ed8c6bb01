#pragma once
// The process list of the sampling loop: each readable process with its name, description,
// memory (each page counted once, or by its share) and share of the whole machine's processor time
// since the previous sample.

#include "analysis_records.hpp"

#include <chrono>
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
    std::uint64_t cpu_time = 0;    // kernel plus user, 100 ns units
    std::uint64_t working_set = 0; // resident bytes, shared pages counted whole
    // The bytes that belong to this process alone, where the same read gives them (Windows
    // private bytes); absent where the proportional read of the source stands in.
    std::optional<std::uint64_t> private_bytes{};
    std::uint32_t parent = 0; // the parent's id, where the proportional read stands in
};

// The last proportional read of a process's memory, which walks the process's page tables at a
// cost that grows with its resident size (25-50 us per MiB).
struct MemoryShare {
    std::optional<std::uint64_t> bytes; // absent: unreadable, the resident size stands in
    std::uint64_t resident = 0;         // the resident size when it was read
    std::uint64_t read_ms = 0;
};

// The proportional reads are bounded by what they cost, counted in resident bytes walked: each
// sample adds `share_budget_per_process` per listed process to a credit that carries over, and
// spends it on one queue of reads, and no less than `least_share_budget` on a machine of few
// processes (about a millisecond each sample), so that a forked family's figure settles within
// seconds there too. A read of a small process still costs its open and its walk of the
// mappings: it counts as `least_share_cost` at least.
inline constexpr std::uint64_t share_budget_per_process = 128 * 1024;
inline constexpr std::uint64_t least_share_budget = 32 * 1024 * 1024;
inline constexpr std::uint64_t least_share_cost = 256 * 1024;

// The queue's order: a read is due when the process is new, when its resident size has moved by
// more than an eighth since its last read, or when that read is one renewal period old; new and
// moved reads go ahead of those that fell due up to `new_share_lead_ms` and `moved_share_lead_ms`
// after them; a read whose figure stands in for others never read (the first of a forked family)
// goes first of all, as it settles the whole family (leaders by their place plus the time the
// budget takes to pay for them, per process settled). A read that does not fit the credit lets
// later ones pass until its place in the queue is `share_pass_ms` behind the clock; from then on,
// at the head of the queue, it is saved for: with the whole budget of each sample when it was never
// read, else with half, the other half serving the reads behind it (its old read's share of its
// resident size stands meanwhile). So every process is read within a bounded number of samples: the
// pass window, then twice the cost of the reads ahead of it over a sample's budget.
inline constexpr std::int64_t new_share_lead_ms = 20'000;
inline constexpr std::int64_t moved_share_lead_ms = 10'000;
inline constexpr std::int64_t share_pass_ms = 40'000;

// What the sampler keeps of a live process between samples.
struct KnownProcess {
    std::uint64_t entry = 0;
    std::uint64_t started = 0;
    std::string short_name;
    std::optional<ProcessImage> image; // absent: not listed
    bool kernel_thread = false;        // never has an image: not read while its entry stays
    std::optional<MemoryShare> share;  // absent until the first proportional read
    // Its place in the queue of proportional reads, once one is due for being new or moved.
    std::optional<std::int64_t> share_turn;
};

struct ProcessSampler {
    std::optional<std::uint64_t> previous_tick_ms;
    std::unordered_map<std::uint32_t, std::uint64_t> cpu_times;
    // Outcomes of the description reads, for the executable paths of the last sample only.
    std::map<std::string, std::optional<std::string>> descriptions;
    // The processes of the last sample, by id.
    std::unordered_map<std::uint32_t, KnownProcess> known;
    std::uint32_t logical = 1;
    std::uint64_t share_period_ms = 0;                     // how old a proportional read is renewed
    std::uint64_t share_budget = share_budget_per_process; // per listed process and sample
    std::uint64_t least_budget = least_share_budget;       // per sample
    std::uint64_t share_credit = 0;                        // resident bytes the next reads may walk
    std::uint64_t share_saved = 0; // and those saved for the head of the queue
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

// SHARE_PERIOD: how old a proportional read may grow before it is renewed.
ProcessSampler new_process_sampler(std::uint32_t logical, std::chrono::milliseconds share_period);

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
