#include "processes/process_sampler.hpp"

#include <algorithm>
#include <tuple>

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

// A listed process whose memory is its proportional read, or the best estimate of it.
struct ShareReading {
    std::size_t listed = 0; // its place in the sample's list
    std::uint64_t resident = 0;
    std::uint32_t parent = 0;
};

// One enumerated process this sample: its listing, if any, and what the next sample keeps of it.
struct EntryReading {
    std::optional<RawProcess> listed;
    std::optional<KnownProcess> kept;
    std::optional<ShareReading> share; // its memory waits for the proportional reads
};

bool share_moved(const MemoryShare &share, std::uint64_t resident) {
    const std::uint64_t moved =
        resident > share.resident ? resident - share.resident : share.resident - resident;
    return moved > share.resident / 8;
}

// Nothing is read for a known kernel thread; the image only for a process seen for the first
// time, or when its start time or short name says the id now holds another program, which also
// forgets the memory read of the one before.
EntryReading read_entry(const ProcessEntry &entry, const KnownProcess *before,
                        const ProcessSource &source) {
    if (before != nullptr && before->kernel_thread && entry.entry != 0)
        return {std::nullopt, *before, std::nullopt};
    std::optional<ProcessFigures> figures;
    std::optional<ProcessImage> image;
    KnownProcess kept{entry.entry, 0, {}, std::nullopt, false, std::nullopt, std::nullopt};
    if (before != nullptr && before->image) {
        figures = source.measure(entry.pid);
        if (!figures)
            return {};
        if (same_process(*before, *figures)) {
            image = before->image;
            kept.share = before->share;
            kept.share_turn = before->share_turn;
        }
    }
    if (!image) {
        image = source.identify(entry.pid);
        if (!image) {
            // Asked once per entry: a refused process is tried again, a kernel thread is not.
            kept.kernel_thread = before != nullptr && !before->image
                                     ? before->kernel_thread
                                     : source.kernel_thread(entry.pid);
            return {std::nullopt, std::move(kept), std::nullopt};
        }
    }
    if (!figures) {
        figures = source.measure(entry.pid);
        if (!figures)
            return {};
    }
    // Private bytes need no other read; without a proportional read the resident size stands.
    const bool proportional = !figures->private_bytes && source.proportional_memory;
    RawProcess raw{image->name,       image->path,
                   figures->cpu_time, figures->private_bytes.value_or(figures->working_set),
                   entry.pid,         image->docker};
    kept.started = figures->started;
    kept.short_name = std::move(figures->short_name);
    kept.image = std::move(image);
    return {std::move(raw), std::move(kept),
            proportional ? std::optional(ShareReading{0, figures->working_set, figures->parent})
                         : std::nullopt};
}

// The process's place in the queue of reads, where one is due: kept while it waits, moved ahead
// when a new cause comes.
std::optional<std::int64_t> share_turn(const KnownProcess &known, std::uint64_t resident,
                                       std::uint64_t now_ms, std::uint64_t period_ms) {
    const auto now = static_cast<std::int64_t>(now_ms);
    std::optional<std::int64_t> turn = known.share_turn;
    const auto sooner = [&turn](std::int64_t place) {
        turn = turn ? std::min(*turn, place) : place;
    };
    if (!known.share) {
        sooner(now - new_share_lead_ms);
        return turn;
    }
    if (share_moved(*known.share, resident))
        sooner(now - moved_share_lead_ms);
    // A clock that went back makes every read old.
    if (now_ms < known.share->read_ms)
        sooner(now);
    else if (now_ms - known.share->read_ms >= period_ms)
        sooner(static_cast<std::int64_t>(known.share->read_ms + period_ms));
    return turn;
}

std::uint64_t share_cost(std::uint64_t resident) { return std::max(resident, least_share_cost); }

// The processes never read whose read would give the estimate of others that have none: the
// first of a family (the same image and parent) with no member read, and a parent whose forks
// (its children of the same image) are not read; for each, the processes its read settles (0:
// none). One read then settles a whole forked family.
std::vector<std::size_t> leaders(const std::vector<ShareReading> &shares,
                                 const std::vector<RawProcess> &listed, const Known &known) {
    struct Family {
        bool read = false;
        std::optional<std::size_t> first_unread;
        std::size_t unread = 0;
    };
    std::map<std::pair<std::string_view, std::uint32_t>, Family> families;
    std::unordered_map<std::uint32_t, std::size_t> unread_by_pid;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        const RawProcess &process = listed[shares[i].listed];
        Family &family = families[{process.path, shares[i].parent}];
        if (known.at(process.pid).share) {
            family.read = true;
            continue;
        }
        if (!family.first_unread)
            family.first_unread = i;
        ++family.unread;
        unread_by_pid.emplace(process.pid, i);
    }
    std::vector<std::size_t> leading(shares.size(), 0);
    for (const auto &[key, family] : families) {
        if (family.read || family.unread == 0)
            continue;
        // The parent's read settles its forks too.
        const auto parent = unread_by_pid.find(key.second);
        if (parent != unread_by_pid.end() &&
            listed[shares[parent->second].listed].path == key.first)
            leading[parent->second] += family.unread + 1;
        else if (family.unread >= 2)
            leading[*family.first_unread] += family.unread;
    }
    return leading;
}

// Spends the credit on the due reads in the queue's order. One that does not fit lets the next
// pass until its place is `share_pass_ms` old, and is then saved for; the credit left carries
// over, up to what the first other read still waiting needs, or one sample's budget.
void read_due_shares(ProcessSampler &sampler, const std::vector<ShareReading> &shares,
                     const std::vector<RawProcess> &listed, Known &known, std::uint64_t now_ms,
                     const ProcessSource &source) {
    struct Due {
        bool follows = true; // false: a leader, which goes first of all
        std::int64_t turn = 0;
        std::size_t share = 0;
        std::size_t settles = 0; // a leader's: the processes its read settles
    };
    const std::vector<std::size_t> leading = leaders(shares, listed, known);
    std::vector<Due> due;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        KnownProcess &process = known[listed[shares[i].listed].pid];
        process.share_turn =
            share_turn(process, shares[i].resident, now_ms, sampler.share_period_ms);
        if (process.share_turn)
            due.push_back({leading[i] == 0, *process.share_turn, i, leading[i]});
    }
    const std::uint64_t budget =
        std::max(sampler.share_budget * listed.size(), sampler.least_budget);
    // Leaders by their place plus the time the budget takes to pay for them, per process their
    // read settles: a large family, or a cheap one, that came later settles before a large lone
    // process, and no later one passes a leader for ever.
    const double spacing_ms = sampler.previous_tick_ms && *sampler.previous_tick_ms < now_ms
                                  ? static_cast<double>(now_ms - *sampler.previous_tick_ms)
                                  : 1000.0;
    const auto leader_place = [&](const Due &d) {
        const double paid = static_cast<double>(share_cost(shares[d.share].resident)) /
                            static_cast<double>(std::max<std::uint64_t>(budget, 1)) * spacing_ms /
                            static_cast<double>(std::max<std::size_t>(d.settles, 1));
        return static_cast<double>(d.turn) + (d.follows ? 0.0 : paid);
    };
    std::ranges::sort(due, {}, [&](const Due &d) {
        return std::tuple(d.follows, leader_place(d), d.turn, d.share);
    });

    // The head of the queue, once nothing may pass it any more, is saved for: with the whole
    // budget when it was never read, as no other figure is as far from the truth; else with half
    // of it, the other half serving the reads behind it.
    const bool saving =
        !due.empty() && (!due.front().follows ||
                         static_cast<std::int64_t>(now_ms) - due.front().turn >= share_pass_ms);
    const bool saving_all =
        saving && !known.at(listed[shares[due.front().share].listed].pid).share.has_value();
    std::uint64_t saved = 0;
    std::uint64_t credit = sampler.share_credit + budget + sampler.share_saved;
    if (saving_all) {
        saved = credit;
        credit = 0;
    } else if (saving) {
        saved = sampler.share_saved + budget / 2;
        credit = sampler.share_credit + (budget - budget / 2);
    }
    std::optional<std::uint64_t> waiting; // the cost of the first read left for later
    for (std::size_t i = 0; i < due.size(); ++i) {
        const ShareReading &share = shares[due[i].share];
        const std::uint64_t cost = share_cost(share.resident);
        const bool head = saving && i == 0;
        if (head && cost <= saved + credit) {
            credit = credit + saved - cost;
            saved = 0;
        } else if (!head && cost <= credit) {
            credit -= cost;
        } else {
            if (head && saving_all)
                break;
            if (!waiting && !head)
                waiting = cost;
            continue;
        }
        const std::uint32_t pid = listed[share.listed].pid;
        KnownProcess &process = known[pid];
        process.share = MemoryShare{source.proportional_memory(pid), share.resident, now_ms};
        process.share_turn.reset();
    }
    sampler.share_saved = saved;
    sampler.share_credit = std::min(credit, std::max(budget, waiting.value_or(0)));
}

// Bytes over resident bytes of a readable proportional read, at most 1.
std::optional<double> share_ratio(const std::optional<MemoryShare> &share) {
    if (!share || !share->bytes || share->resident == 0)
        return std::nullopt;
    return std::min(1.0, static_cast<double>(*share->bytes) / static_cast<double>(share->resident));
}

std::uint64_t scaled(std::uint64_t resident, double ratio) {
    return static_cast<std::uint64_t>(static_cast<double>(resident) * ratio + 0.5);
}

// The memory each process is listed with: shared pages must count once across the processes that
// map them, or a group of forked processes weighs more than the machine holds. A read process
// weighs its last read's share of its resident size now; one never read, the share of a read
// process of the same image and parent, else of its parent where that runs the same image (a
// fork), else its whole resident size.
void estimate_shares(const std::vector<ShareReading> &shares, std::vector<RawProcess> &listed,
                     const Known &known) {
    std::map<std::pair<std::string_view, std::uint32_t>, double> siblings;
    std::unordered_map<std::uint32_t, std::pair<std::string_view, double>> parents;
    for (const ShareReading &share : shares) {
        const RawProcess &process = listed[share.listed];
        if (const auto ratio = share_ratio(known.at(process.pid).share)) {
            siblings.try_emplace({process.path, share.parent}, *ratio);
            parents.try_emplace(process.pid, process.path, *ratio);
        }
    }
    for (const ShareReading &share : shares) {
        RawProcess &process = listed[share.listed];
        const std::optional<MemoryShare> &read = known.at(process.pid).share;
        if (read && !read->bytes) {
            process.memory = share.resident;
        } else if (const auto ratio = share_ratio(read)) {
            process.memory = scaled(share.resident, *ratio);
        } else if (const auto sibling = siblings.find({process.path, share.parent});
                   sibling != siblings.end()) {
            process.memory = scaled(share.resident, sibling->second);
        } else if (const auto parent = parents.find(share.parent);
                   parent != parents.end() && parent->second.first == process.path) {
            process.memory = scaled(share.resident, parent->second.second);
        } else {
            process.memory = share.resident;
        }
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

ProcessSampler new_process_sampler(std::uint32_t logical, std::chrono::milliseconds share_period) {
    ProcessSampler sampler;
    sampler.logical = std::max<std::uint32_t>(logical, 1);
    sampler.share_period_ms =
        static_cast<std::uint64_t>(std::max<std::int64_t>(share_period.count(), 0));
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
    std::vector<ShareReading> shares;
    for (const ProcessEntry &entry : entries) {
        EntryReading reading = read_entry(entry, known_entry(sampler.known, entry), source);
        if (reading.kept)
            known.insert_or_assign(entry.pid, std::move(*reading.kept));
        if (reading.listed) {
            if (reading.share) {
                reading.share->listed = listed.size();
                shares.push_back(*reading.share);
            }
            listed.push_back(std::move(*reading.listed));
        }
    }
    read_due_shares(sampler, shares, listed, known, now_ms, source);
    estimate_shares(shares, listed, known);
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
