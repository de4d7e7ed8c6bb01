#pragma once
// The eight counters over /proc and /sys, each with the meaning of its Windows counter: rates and
// averages come from the previous raw reading, which the priming reading takes. What Linux
// cannot tell reads 0.0, like an unformattable counter.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "counter_set.hpp"
#include "pressure/counter_sample.hpp"

namespace quorvane {

// Jiffies of the aggregate "cpu" line; idle counts idle and iowait.
struct CpuTimes {
    std::uint64_t idle = 0;
    std::uint64_t total = 0;
};

struct ProcStat {
    std::optional<CpuTimes> cpu;
    std::optional<std::uint64_t> procs_running;
};

ProcStat parse_proc_stat(std::string_view text);

// The value of a "key value" line of /proc/vmstat.
std::optional<std::uint64_t> parse_vmstat_value(std::string_view text, std::string_view key);

// The kB figure of a "Key:   value kB" line of /proc/meminfo.
std::optional<std::uint64_t> parse_meminfo_kb(std::string_view text, std::string_view key);

// Sums of /proc/diskstats over a set of devices.
struct DiskTotals {
    std::uint64_t transfers = 0;   // reads and writes completed
    std::uint64_t transfer_ms = 0; // ms spent reading and writing
    std::uint64_t in_progress = 0; // I/Os currently in flight

    friend bool operator==(const DiskTotals &, const DiskTotals &) = default;
};

DiskTotals parse_diskstats(std::string_view text, const std::set<std::string, std::less<>> &disks);

struct CpuInfo {
    std::optional<double> mean_mhz;  // mean of the "cpu MHz" lines
    std::optional<double> brand_mhz; // the clock written in the first "model name"
};

CpuInfo parse_cpuinfo(std::string_view text);

// Whole physical disks: the entries of ROOT/sys/block with a device link (no loop, ram, zram or
// device-mapper devices, and partitions are not listed there).
std::set<std::string, std::less<>> whole_disks(const std::filesystem::path &root);

// What a reading takes over from the readings before it: the whole disks, listed again once
// disks_period has passed (a disk plugged in counts from the next listing on), and the brand's
// clock, which never changes.
struct ProcListings {
    std::chrono::nanoseconds disks_period{};
    std::set<std::string, std::less<>> disks{};
    std::optional<std::chrono::nanoseconds> disks_listed_at{};
    std::optional<std::optional<double>> brand_mhz{}; // outer: cpuinfo was read for it
};

// One raw reading of every source under ROOT, taken at AT.
struct ProcReading {
    std::chrono::nanoseconds at{};
    ProcStat stat;
    std::optional<std::uint64_t> major_faults;
    std::optional<std::uint64_t> available_kb;
    DiskTotals disks;
    std::optional<std::size_t> online_processors;
    std::optional<double> current_mhz;
    std::optional<double> nominal_mhz;
};

// /proc/cpuinfo is read only when cpufreq lacks the current clock, or lacks the base clock while
// the brand's clock is absent or not yet known.
ProcReading read_proc_reading(const std::filesystem::path &root, std::chrono::nanoseconds at,
                              ProcListings &listings);
ProcReading read_proc_reading(const std::filesystem::path &root, std::chrono::nanoseconds at);

// The sample, field by field, from the current reading and the one before it.
CounterSample proc_counter_sample(const std::optional<ProcReading> &previous,
                                  const ProcReading &current);

using Clock = std::function<std::chrono::nanoseconds()>;

// The counters over the /proc and /sys under a root folder.
class ProcCounterSource final : public CounterSource {
  public:
    // Takes the priming reading; the whole disks are listed again each disk_listing_period.
    ProcCounterSource(std::filesystem::path root, Clock clock,
                      std::chrono::nanoseconds disk_listing_period);

    // Never fails: every source is a file that may be missing, and a missing one reads 0.0.
    std::expected<CounterSample, CounterError> sample() override;

  private:
    std::filesystem::path root_;
    Clock clock_;
    ProcListings listings_;
    ProcReading previous_;
};

// MemTotal of ROOT/proc/meminfo in MiB.
std::optional<double> proc_total_memory_mb(const std::filesystem::path &root);

} // namespace quorvane
