/*
 * Turns the kernel's text files under a root folder into the eight counters of a CounterSample.
 * read_proc_reading gathers one raw ProcReading from stat, vmstat, meminfo, diskstats and the
 * cpufreq and cpuinfo files, and carries the disk listing and the brand clock across readings in
 * ProcListings. proc_counter_sample derives each counter from the current reading and, for rates
 * and percentages, from the previous one; any missing input reads 0.0. ProcCounterSource takes the
 * priming reading when it is built and swaps in each new reading after sampling, so every sample
 * spans the time since the one before.
 */
#include "proc_counters.hpp"

#include <algorithm>
#include <vector>

#include "cpu/online_processors.hpp"
#include "cpu_spec_lookup.hpp"
#include "text/fields.hpp"
#include "text_file.hpp"

namespace quorvane {
namespace {

// meminfo reports kB and cpufreq reports kHz; these two bring them to MiB and MHz.
constexpr double kib_per_mib = 1024.0;
constexpr double khz_per_mhz = 1000.0;

// Calls VISIT with each line of TEXT, without its line end, until it returns false.
template <typename Visit> void for_each_line(std::string_view text, Visit visit) {
    // A last line without a line end is still visited, and a trailing \n leaves empty text that
    // ends the loop, so no empty last line is seen. Empty lines in the middle are visited as empty
    // views.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (!visit(text.substr(0, end)) || end == std::string_view::npos) {
            return;
        }
        text.remove_prefix(end + 1);
    }
}

// Blanks between and around the fields of the kernel's text files.
constexpr std::string_view blanks = " \t\r";

std::vector<std::string_view> fields(std::string_view line) {
    return text::split_fields(line, blanks);
}

std::optional<std::string> read_file(const std::filesystem::path &root, std::string_view name) {
    return read_text_file(root / "proc" / name);
}

// For cpu 3 and scaling_cur_freq this is the sysfs cpu folder's cpu3/cpufreq/scaling_cur_freq.
std::filesystem::path cpufreq_file(const std::filesystem::path &root, std::uint32_t cpu,
                                   std::string_view name) {
    return sysfs_cpu_folder(root) / ("cpu" + std::to_string(cpu)) / "cpufreq" / name;
}

// Mean scaling_cur_freq of the online processors that have one, in MHz.
std::optional<double> mean_scaling_mhz(const std::filesystem::path &root,
                                       const std::vector<std::uint32_t> &online) {
    double sum = 0.0;
    std::size_t count = 0;
    // A processor whose file is missing or unreadable is left out of the mean rather than counted
    // as zero: 2400000 and 3000000 kHz give 2700 MHz.
    for (const std::uint32_t cpu : online) {
        if (const auto khz = read_number<double>(cpufreq_file(root, cpu, "scaling_cur_freq"))) {
            sum += *khz / khz_per_mhz;
            ++count;
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    return sum / static_cast<double>(count);
}

template <typename T>
std::optional<double> delta(const std::optional<T> &before, const std::optional<T> &now) {
    // A counter that went down gives nothing rather than a huge unsigned difference.
    if (!before || !now || *now < *before) {
        return std::nullopt;
    }
    return static_cast<double>(*now - *before);
}

std::optional<double> processor_time_pct(const std::optional<ProcReading> &previous,
                                         const ProcReading &current) {
    if (!previous || !previous->stat.cpu || !current.stat.cpu) {
        return std::nullopt;
    }
    const CpuTimes &before = *previous->stat.cpu;
    const CpuTimes &now = *current.stat.cpu;
    // No elapsed jiffies, or a step back, gives nothing instead of a division by zero.
    if (now.total <= before.total) {
        return std::nullopt;
    }
    const double total = static_cast<double>(now.total - before.total);
    // iowait may step back on Linux, so the idle share is bounded rather than trusted.
    const double idle = now.idle >= before.idle ? static_cast<double>(now.idle - before.idle) : 0.0;
    // 1000 elapsed jiffies with 250 of them idle read 75 percent.
    return std::clamp(100.0 * (total - idle) / total, 0.0, 100.0);
}

// Counts the running processes beyond one per online processor: 10 running on 8 processors read 2,
// and 6 running read 0.
std::optional<double> queue_length(const ProcReading &current) {
    if (!current.stat.procs_running || !current.online_processors) {
        return std::nullopt;
    }
    const auto running = static_cast<double>(*current.stat.procs_running);
    return std::max(0.0, running - static_cast<double>(*current.online_processors));
}

std::optional<double> pages_input_per_sec(const std::optional<ProcReading> &previous,
                                          const ProcReading &current) {
    // Needs a stamp later than the previous reading's; an equal or earlier stamp gives nothing.
    if (!previous || current.at <= previous->at) {
        return std::nullopt;
    }
    const auto faults = delta(previous->major_faults, current.major_faults);
    if (!faults) {
        return std::nullopt;
    }
    // 500 major faults over 2 seconds read 250 per second.
    return *faults / std::chrono::duration<double>(current.at - previous->at).count();
}

// With no previous reading this gives nothing, while no new transfers or a sum that went down
// gives 0.0.
std::optional<double> disk_sec_per_transfer(const std::optional<ProcReading> &previous,
                                            const ProcReading &current) {
    if (!previous) {
        return std::nullopt;
    }
    const DiskTotals &before = previous->disks;
    const DiskTotals &now = current.disks;
    // The set of disks can change between readings; a sum that went down reads as no transfers.
    if (now.transfers <= before.transfers || now.transfer_ms < before.transfer_ms) {
        return 0.0;
    }
    const auto transfers = static_cast<double>(now.transfers - before.transfers);
    // 40 transfers taking 200 ms in all read 200 / 40 / 1000 = 0.005 seconds per transfer.
    return static_cast<double>(now.transfer_ms - before.transfer_ms) / transfers / 1000.0;
}

std::optional<double> available_mb(const ProcReading &current) {
    if (!current.available_kb) {
        return std::nullopt;
    }
    // 2097152 kB reads as 2048 MiB.
    return static_cast<double>(*current.available_kb) / kib_per_mib;
}

std::optional<double> perf_pct(const ProcReading &current) {
    // Current over nominal clock: 3600 MHz on a 3000 MHz base reads 120, so a clock above the base
    // shows above 100.
    if (!current.current_mhz || !current.nominal_mhz || *current.nominal_mhz <= 0.0) {
        return std::nullopt;
    }
    return 100.0 * *current.current_mhz / *current.nominal_mhz;
}

} // namespace

ProcStat parse_proc_stat(std::string_view text) {
    ProcStat stat;
    for_each_line(text, [&](std::string_view line) {
        const auto parts = fields(line);
        if (parts.empty()) {
            return true;
        }
        // Only a line named exactly "cpu" with at least four values is used, and only the first
        // such line; the per-processor lines such as cpu0 do not match.
        if (parts[0] == "cpu" && !stat.cpu && parts.size() >= 5) {
            // user nice system idle iowait irq softirq steal; guest time is inside user and nice.
            CpuTimes times;
            // Takes at most eight values, parts 1 to 8, or fewer when the line is shorter; values
            // 4 and 5 (idle and iowait) make up idle, and all of them make up the total.
            const std::size_t last = std::min<std::size_t>(parts.size(), 9);
            for (std::size_t i = 1; i < last; ++i) {
                const auto value = parse_whole<std::uint64_t>(parts[i]);
                // One value that does not parse drops the whole line and leaves stat.cpu empty.
                if (!value) {
                    return true;
                }
                times.total += *value;
                if (i == 4 || i == 5) {
                    times.idle += *value;
                }
            }
            stat.cpu = times;
        } else if (parts[0] == "procs_running" && parts.size() >= 2) {
            // A count that does not parse leaves procs_running empty.
            stat.procs_running = parse_whole<std::uint64_t>(parts[1]);
        }
        return true;
    });
    return stat;
}

std::optional<std::uint64_t> parse_vmstat_value(std::string_view text, std::string_view key) {
    std::optional<std::uint64_t> value;
    for_each_line(text, [&](std::string_view line) {
        const auto parts = fields(line);
        // The search stops at the first line with the key, even when its value does not parse.
        if (parts.size() >= 2 && parts[0] == key) {
            value = parse_whole<std::uint64_t>(parts[1]);
            return false;
        }
        return true;
    });
    return value;
}

std::optional<std::uint64_t> parse_meminfo_kb(std::string_view text, std::string_view key) {
    std::optional<std::uint64_t> value;
    for_each_line(text, [&](std::string_view line) {
        const std::size_t colon = line.find(':');
        // The key must equal the whole text before the colon, so MemAvailable does not match a
        // line that merely begins with it.
        if (colon == std::string_view::npos || line.substr(0, colon) != key) {
            return true;
        }
        const auto parts = fields(line.substr(colon + 1));
        if (!parts.empty()) {
            value = parse_whole<std::uint64_t>(parts[0]);
        }
        // The search stops at the first match; a match with nothing after its colon leaves no
        // value.
        return false;
    });
    return value;
}

DiskTotals parse_diskstats(std::string_view text, const std::set<std::string, std::less<>> &disks) {
    // major minor name reads merged sectors ms-reading writes merged sectors ms-writing
    // in-progress ...
    DiskTotals totals;
    for_each_line(text, [&](std::string_view line) {
        const auto parts = fields(line);
        // Part 2 is the device name; short lines and devices outside the set are skipped.
        if (parts.size() < 12 || !disks.contains(parts[2])) {
            return true;
        }
        const auto reads = parse_whole<std::uint64_t>(parts[3]);
        const auto ms_reading = parse_whole<std::uint64_t>(parts[6]);
        const auto writes = parse_whole<std::uint64_t>(parts[7]);
        const auto ms_writing = parse_whole<std::uint64_t>(parts[10]);
        const auto in_progress = parse_whole<std::uint64_t>(parts[11]);
        // A line with any field that does not parse adds nothing to any of the three sums.
        if (reads && ms_reading && writes && ms_writing && in_progress) {
            totals.transfers += *reads + *writes;
            totals.transfer_ms += *ms_reading + *ms_writing;
            totals.in_progress += *in_progress;
        }
        return true;
    });
    return totals;
}

// Every "cpu MHz" line joins the mean, and a line whose value does not parse is left out of it.
CpuInfo parse_cpuinfo(std::string_view text) {
    CpuInfo info;
    bool brand_seen = false;
    double sum = 0.0;
    std::size_t count = 0;
    for_each_line(text, [&](std::string_view line) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return true;
        }
        const std::string_view key = text::trim(line.substr(0, colon), blanks);
        const std::string_view value = text::trim(line.substr(colon + 1), blanks);
        if (key == "cpu MHz") {
            if (const auto mhz = parse_whole<double>(value)) {
                sum += *mhz;
                ++count;
            }
        } else if (key == "model name" && !brand_seen) {
            brand_seen = true;
            if (const auto mhz = brand_clock_mhz(value)) {
                info.brand_mhz = *mhz;
            }
        }
        return true;
    });
    if (count > 0) {
        info.mean_mhz = sum / static_cast<double>(count);
    }
    return info;
}

std::set<std::string, std::less<>> whole_disks(const std::filesystem::path &root) {
    std::set<std::string, std::less<>> disks;
    std::error_code error;
    // An unreadable folder or a failing step ends the listing with the disks found so far.
    for (std::filesystem::directory_iterator it(root / "sys" / "block", error), end;
         !error && it != end; it.increment(error)) {
        std::error_code link_error;
        // symlink_status looks at the link itself, so an entry whose device link dangles is still
        // listed; a status error counts as no link.
        if (std::filesystem::exists(
                std::filesystem::symlink_status(it->path() / "device", link_error))) {
            disks.insert(it->path().filename().string());
        }
    }
    return disks;
}

namespace {

const std::set<std::string, std::less<>> &listed_disks(const std::filesystem::path &root,
                                                       std::chrono::nanoseconds at,
                                                       ProcListings &listings) {
    // A clock that went back lists again too.
    if (!listings.disks_listed_at || at < *listings.disks_listed_at ||
        at - *listings.disks_listed_at >= listings.disks_period) {
        listings.disks = whole_disks(root);
        listings.disks_listed_at = at;
    }
    return listings.disks;
}

} // namespace

ProcReading read_proc_reading(const std::filesystem::path &root, std::chrono::nanoseconds at,
                              ProcListings &listings) {
    ProcReading reading;
    reading.at = at;
    // A file that cannot be read leaves its fields empty, and those counters read 0.0.
    if (const auto text = read_file(root, "stat")) {
        reading.stat = parse_proc_stat(*text);
    }
    if (const auto text = read_file(root, "vmstat")) {
        reading.major_faults = parse_vmstat_value(*text, "pgmajfault");
    }
    if (const auto text = read_file(root, "meminfo")) {
        reading.available_kb = parse_meminfo_kb(*text, "MemAvailable");
    }
    if (const auto text = read_file(root, "diskstats")) {
        // The disk listing is refreshed only when diskstats could be read.
        reading.disks = parse_diskstats(*text, listed_disks(root, at, listings));
    }
    const auto online = read_online_processors(root);
    if (online) {
        reading.online_processors = online->size();
    }
    // Without the online list, cpus is empty: there is no scaling mean and no base_frequency, so
    // both fall back to cpuinfo.
    const std::vector<std::uint32_t> cpus = online.value_or(std::vector<std::uint32_t>{});
    reading.current_mhz = mean_scaling_mhz(root, cpus);
    if (!cpus.empty()) {
        // Only the first online processor's base_frequency is read.
        if (const auto khz =
                read_number<double>(cpufreq_file(root, cpus.front(), "base_frequency"))) {
            reading.nominal_mhz = *khz / khz_per_mhz;
        }
    }
    // cpuinfo is long on a machine with many processors: read at most once, and only when needed.
    std::optional<CpuInfo> cpuinfo;
    // The lambda reads and parses cpuinfo on its first call only; a file that cannot be read is
    // parsed as an empty CpuInfo.
    const auto info = [&]() -> const CpuInfo & {
        if (!cpuinfo) {
            const auto text = read_file(root, "cpuinfo");
            cpuinfo = text ? parse_cpuinfo(*text) : CpuInfo{};
        }
        return *cpuinfo;
    };
    if (!reading.current_mhz) {
        reading.current_mhz = info().mean_mhz;
    }
    if (!reading.nominal_mhz) {
        // The brand clock is looked up once per ProcListings, by the first reading that needs it,
        // and is then kept even when it was found empty.
        if (!listings.brand_mhz) {
            listings.brand_mhz = info().brand_mhz;
        }
        // The test is whether the inner optional holds a clock; without one, this reading's mean
        // cpu MHz stands in.
        reading.nominal_mhz = *listings.brand_mhz ? *listings.brand_mhz : info().mean_mhz;
    }
    return reading;
}

// A fresh ProcListings on each call, so the disks are listed, and cpuinfo read, whenever the
// reading needs them.
ProcReading read_proc_reading(const std::filesystem::path &root, std::chrono::nanoseconds at) {
    ProcListings fresh;
    return read_proc_reading(root, at, fresh);
}

CounterSample proc_counter_sample(const std::optional<ProcReading> &previous,
                                  const ProcReading &current) {
    // frequency_mhz is the nominal clock, not the current one, and the disk queue length needs no
    // previous reading.
    return CounterSample{
        .perf_pct = perf_pct(current).value_or(0.0),
        .frequency_mhz = current.nominal_mhz.value_or(0.0),
        .processor_time_pct = processor_time_pct(previous, current).value_or(0.0),
        .queue_length = queue_length(current).value_or(0.0),
        .pages_input_per_sec = pages_input_per_sec(previous, current).value_or(0.0),
        .available_mb = available_mb(current).value_or(0.0),
        .disk_sec_per_transfer = disk_sec_per_transfer(previous, current).value_or(0.0),
        .disk_queue_length = static_cast<double>(current.disks.in_progress),
    };
}

// previous_ is declared last, so root_, clock_ and listings_ are set before the priming reading
// uses them.
ProcCounterSource::ProcCounterSource(std::filesystem::path root, Clock clock,
                                     std::chrono::nanoseconds disk_listing_period)
    : root_(std::move(root)),
      clock_(std::move(clock)), listings_{.disks_period = disk_listing_period},
      previous_(read_proc_reading(root_, clock_(), listings_)) {}

std::expected<CounterSample, CounterError> ProcCounterSource::sample() {
    ProcReading current = read_proc_reading(root_, clock_(), listings_);
    // The sample is taken before previous_ is replaced, so each rate spans the time since the last
    // sample or the priming reading.
    const CounterSample sample = proc_counter_sample(previous_, current);
    previous_ = std::move(current);
    return sample;
}

// Gives nothing when meminfo or its MemTotal line is missing or does not parse.
std::optional<double> proc_total_memory_mb(const std::filesystem::path &root) {
    const auto text = read_file(root, "meminfo");
    if (!text) {
        return std::nullopt;
    }
    const auto kb = parse_meminfo_kb(*text, "MemTotal");
    if (!kb) {
        return std::nullopt;
    }
    return static_cast<double>(*kb) / kib_per_mib;
}

} // namespace quorvane
