#include "processes/process_sampler.hpp"

#include <algorithm>

namespace quorvane {

namespace {

using Descriptions = decltype(ProcessSampler::descriptions);

// A path's description: already taken in this sample, else carried over from the previous one,
// else read now; the outcome is kept in `current` either way.
const std::optional<std::string> &description_of(const std::string &path, Descriptions &previous,
                                                 Descriptions &current,
                                                 const ProcessSource &source) {
    if (const auto found = current.find(path); found != current.end())
        return found->second;
    if (auto carried = previous.extract(path))
        return current.insert(std::move(carried)).position->second;
    return current.emplace(path, source.describe(path)).first->second;
}

using Known = decltype(ProcessSampler::known);

// What the previous sample knew of the process under this entry, if it is the same entry.
const KnownProcess *known_entry(const Known &known, const ProcessEntry &entry) {
    const auto found = known.find(entry.pid);
    return found != known.end() && found->second.entry == entry.entry ? &found->second : nullptr;
}

bool same_process(const KnownProcess &known, const ProcessFigures &figures) {
    return known.started == figures.started && known.short_name == figures.short_name;
}

// One enumerated process this sample: its listing, if any, and what the next sample keeps of it.
struct EntryReading {
    std::optional<RawProcess> listed;
    std::optional<KnownProcess> kept;
};

// Nothing is read for a known kernel thread; the image only for a process seen for the first
// time, or when its start time or short name says the id now holds another program.
EntryReading read_entry(const ProcessEntry &entry, const KnownProcess *before,
                        const ProcessSource &source) {
    if (before != nullptr && before->kernel_thread && entry.entry != 0)
        return {std::nullopt, *before};
    std::optional<ProcessFigures> figures;
    std::optional<ProcessImage> image;
    if (before != nullptr && before->image) {
        figures = source.measure(entry.pid);
        if (!figures)
            return {};
        if (same_process(*before, *figures))
            image = before->image;
    }
    if (!image) {
        image = source.identify(entry.pid);
        if (!image) {
            // Asked once per entry: a refused process is tried again, a kernel thread is not.
            const bool kernel = before != nullptr && !before->image
                                    ? before->kernel_thread
                                    : source.kernel_thread(entry.pid);
            return {std::nullopt, KnownProcess{entry.entry, 0, {}, std::nullopt, kernel}};
        }
    }
    if (!figures) {
        figures = source.measure(entry.pid);
        if (!figures)
            return {};
    }
    RawProcess raw{image->name,          image->path, figures->cpu_time,
                   figures->working_set, entry.pid,   image->docker};
    KnownProcess kept{entry.entry, figures->started, std::move(figures->short_name),
                      std::move(image), false};
    return {std::move(raw), std::move(kept)};
}

} // namespace

std::vector<std::uint32_t> enumerate_growing(const IdEnumeration &enumerate) {
    constexpr std::size_t first_ids = 4096;
    std::vector<std::uint32_t> ids(first_ids);
    for (;;) {
        const std::optional<std::size_t> bytes = enumerate(ids);
        if (!bytes) {
            return {};
        }
        const std::size_t capacity = ids.size() * sizeof(std::uint32_t);
        // A full buffer may have cut the list short: only a larger one tells.
        if (*bytes < capacity || ids.size() >= most_process_ids) {
            ids.resize(std::min(*bytes, capacity) / sizeof(std::uint32_t));
            return ids;
        }
        ids.assign(std::min(ids.size() * 2, most_process_ids), 0);
    }
}

ProcessSampler new_process_sampler(std::uint32_t logical) {
    ProcessSampler sampler;
    sampler.logical = std::max<std::uint32_t>(logical, 1);
    return sampler;
}

float processor_percentage(std::uint64_t previous, std::uint64_t current, std::uint64_t elapsed_ms,
                           std::uint32_t logical) {
    if (elapsed_ms == 0)
        return 0.0F;
    const std::uint64_t delta = current > previous ? current - previous : 0;
    // Milliseconds times 10,000 are units of 100 ns: delta over that is processors kept busy.
    const double busy = static_cast<double>(delta) / (static_cast<double>(elapsed_ms) * 10'000.0);
    const double percent = busy / static_cast<double>(std::max<std::uint32_t>(logical, 1)) * 100.0;
    return static_cast<float>(std::min(percent, 100.0));
}

ProcessSource system_process_source() {
    return {enumerate_processes, identify_process, measure_process, is_kernel_thread,
            file_description};
}

std::vector<ProcessSample> sample_processes(ProcessSampler &sampler, std::uint64_t now_ms) {
    return sample_processes(sampler, now_ms, system_process_source());
}

std::vector<ProcessSample> sample_processes(ProcessSampler &sampler, std::uint64_t now_ms,
                                            const ProcessSource &source) {
    const std::vector<ProcessEntry> entries = source.enumerate();
    std::vector<RawProcess> listed;
    listed.reserve(entries.size());
    // Only the processes of this sample stay known: the cache never outlives a process.
    Known known;
    known.reserve(entries.size());
    for (const ProcessEntry &entry : entries) {
        EntryReading reading = read_entry(entry, known_entry(sampler.known, entry), source);
        if (reading.kept)
            known.insert_or_assign(entry.pid, std::move(*reading.kept));
        if (reading.listed)
            listed.push_back(std::move(*reading.listed));
    }
    sampler.known = std::move(known);

    const std::uint64_t elapsed = sampler.previous_tick_ms && *sampler.previous_tick_ms <= now_ms
                                      ? now_ms - *sampler.previous_tick_ms
                                      : 0;

    Descriptions previous = std::move(sampler.descriptions);
    Descriptions descriptions;
    std::vector<ProcessSample> samples;
    samples.reserve(listed.size());
    for (const RawProcess &process : listed) {
        float cpu = 0.0F;
        if (elapsed != 0) {
            if (const auto stored = sampler.cpu_times.find(process.pid);
                stored != sampler.cpu_times.end()) {
                cpu = processor_percentage(stored->second, process.cpu_time, elapsed,
                                           sampler.logical);
            }
        }
        samples.push_back({process.name,
                           description_of(process.path, previous, descriptions, source),
                           std::nullopt, process.working_set, process.pid, cpu, process.docker});
    }
    // Only the paths of this sample stay: short-lived programs would otherwise fill the cache
    // for as long as the sampler lives.
    sampler.descriptions = std::move(descriptions);

    std::unordered_map<std::uint32_t, std::uint64_t> cpu_times;
    cpu_times.reserve(listed.size());
    for (const RawProcess &process : listed)
        cpu_times[process.pid] = process.cpu_time;
    sampler.cpu_times = std::move(cpu_times);
    sampler.previous_tick_ms = now_ms;
    return samples;
}

} // namespace quorvane
