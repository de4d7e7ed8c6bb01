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
    std::optional<std::uint64_t> aged_resident; // its proportional read is old; resident bytes
};

bool share_moved(const MemoryShare &share, std::uint64_t resident) {
    const std::uint64_t moved =
        resident > share.resident ? resident - share.resident : share.resident - resident;
    return moved > share.resident / 8;
}

bool share_aged(const MemoryShare &share, std::uint64_t now_ms) {
    return now_ms < share.read_ms || now_ms - share.read_ms >= share_refresh_ms;
}

struct CountedMemory {
    std::uint64_t bytes = 0;
    bool aged = false; // the proportional read is old: renewed when a sample has room for it
};

// The memory a process is listed with: shared pages must count once across the processes that
// map them, or a group of forked processes weighs more than the machine holds. SHARE is the
// process's last proportional read, renewed here for a new process or a resident size that has
// moved by more than an eighth since.
CountedMemory counted_memory(const ProcessFigures &figures, std::optional<MemoryShare> &share,
                             std::uint32_t pid, std::uint64_t now_ms, const ProcessSource &source) {
    if (figures.private_bytes)
        return {*figures.private_bytes};
    if (!source.proportional_memory)
        return {figures.working_set};
    if (!share || share_moved(*share, figures.working_set))
        share = MemoryShare{source.proportional_memory(pid), figures.working_set, now_ms};
    return {share->bytes.value_or(figures.working_set), share_aged(*share, now_ms)};
}

// Nothing is read for a known kernel thread; the image only for a process seen for the first
// time, or when its start time or short name says the id now holds another program.
EntryReading read_entry(const ProcessEntry &entry, const KnownProcess *before, std::uint64_t now_ms,
                        const ProcessSource &source) {
    if (before != nullptr && before->kernel_thread && entry.entry != 0)
        return {std::nullopt, *before, std::nullopt};
    std::optional<ProcessFigures> figures;
    std::optional<ProcessImage> image;
    std::optional<MemoryShare> share;
    if (before != nullptr && before->image) {
        figures = source.measure(entry.pid);
        if (!figures)
            return {};
        if (same_process(*before, *figures)) {
            image = before->image;
            share = before->share;
        }
    }
    if (!image) {
        image = source.identify(entry.pid);
        if (!image) {
            // Asked once per entry: a refused process is tried again, a kernel thread is not.
            const bool kernel = before != nullptr && !before->image
                                    ? before->kernel_thread
                                    : source.kernel_thread(entry.pid);
            return {std::nullopt, KnownProcess{entry.entry, 0, {}, std::nullopt, kernel, {}},
                    std::nullopt};
        }
    }
    if (!figures) {
        figures = source.measure(entry.pid);
        if (!figures)
            return {};
    }
    const CountedMemory memory = counted_memory(*figures, share, entry.pid, now_ms, source);
    RawProcess raw{image->name,  image->path, figures->cpu_time,
                   memory.bytes, entry.pid,   image->docker};
    KnownProcess kept{
        entry.entry, figures->started, std::move(figures->short_name), std::move(image), false,
        share};
    return {std::move(raw), std::move(kept),
            memory.aged ? std::optional(figures->working_set) : std::nullopt};
}

// A listed process whose proportional read is old.
struct AgedShare {
    std::uint64_t read_ms = 0;
    std::size_t listed = 0; // its place in the sample's list
    std::uint64_t resident = 0;
};

// Renews the oldest ROOM of the AGED reads, the earlier listed first among equals; the others
// keep their figures until a later sample has room.
void renew_oldest_shares(std::vector<AgedShare> &aged, std::size_t room,
                         std::vector<RawProcess> &listed, Known &known, std::uint64_t now_ms,
                         const ProcessSource &source) {
    const auto age_order = [](const AgedShare &share) {
        return std::pair(share.read_ms, share.listed);
    };
    if (aged.size() > room) {
        std::ranges::nth_element(aged, aged.begin() + static_cast<std::ptrdiff_t>(room), {},
                                 age_order);
        aged.resize(room);
    }
    for (const AgedShare &share : aged) {
        RawProcess &process = listed[share.listed];
        const MemoryShare renewed{source.proportional_memory(process.pid), share.resident, now_ms};
        process.memory = renewed.bytes.value_or(share.resident);
        known[process.pid].share = renewed;
    }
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
    return {enumerate_processes, identify_process, measure_process,
            is_kernel_thread,    file_description, proportional_memory};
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
    std::vector<AgedShare> aged;
    for (const ProcessEntry &entry : entries) {
        EntryReading reading = read_entry(entry, known_entry(sampler.known, entry), now_ms, source);
        if (reading.kept) {
            if (reading.aged_resident)
                aged.push_back(
                    {reading.kept->share->read_ms, listed.size(), *reading.aged_resident});
            known.insert_or_assign(entry.pid, std::move(*reading.kept));
        }
        if (reading.listed)
            listed.push_back(std::move(*reading.listed));
    }
    renew_oldest_shares(aged, std::max(aged_share_reads, entries.size() / aged_share_divisor),
                        listed, known, now_ms, source);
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
                           std::nullopt, process.memory, process.pid, cpu, process.docker});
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
