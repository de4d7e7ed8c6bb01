#include "counters/proc_counters.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_tools.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(ProcParsers, ProcStat) {
    const auto stat = parse_proc_stat("cpu  10 2 3 40 5 6 7 8 100 200\n"
                                      "cpu0 1 1 1 1 1 1 1 1 1 1\n"
                                      "procs_running 3\nprocs_blocked 1\n");
    ASSERT_TRUE(stat.cpu.has_value());
    EXPECT_EQ(stat.cpu->total, 81U); // guest and guest_nice are already inside user and nice
    EXPECT_EQ(stat.cpu->idle, 45U);
    EXPECT_EQ(stat.procs_running, 3U);

    const auto old_kernel = parse_proc_stat("cpu 1 2 3 4\nprocs_running 1");
    ASSERT_TRUE(old_kernel.cpu.has_value());
    EXPECT_EQ(old_kernel.cpu->total, 10U);

    const auto broken = parse_proc_stat("cpu 1 x 3 4 5\ncpu\nprocs_running\n");
    EXPECT_FALSE(broken.cpu.has_value());
    EXPECT_FALSE(broken.procs_running.has_value());
}

TEST(ProcParsers, VmstatAndMeminfo) {
    const std::string vmstat = "pgfault 900\npgmajfault 12\npgmajfault_extra 5\n";
    EXPECT_EQ(parse_vmstat_value(vmstat, "pgmajfault"), 12U);
    EXPECT_EQ(parse_vmstat_value("pgfault 900\n", "pgmajfault"), std::nullopt);

    const std::string meminfo =
        "MemTotal:  2048 kB\nMemAvailableX: 1 kB\nMemAvailable:   1536 kB\n";
    EXPECT_EQ(parse_meminfo_kb(meminfo, "MemTotal"), 2048U);
    EXPECT_EQ(parse_meminfo_kb(meminfo, "MemAvailable"), 1536U);
    EXPECT_EQ(parse_meminfo_kb("MemFree: 1 kB\n", "MemAvailable"), std::nullopt);
}

TEST(ProcParsers, DiskstatsSumsOnlyTheNamedDisks) {
    const std::string text = " 8 0 sda 10 0 0 20 5 0 0 30 1 0 0\n"
                             " 8 1 sda1 10 0 0 20 5 0 0 30 1 0 0\n"
                             " 8 16 sdb 1 0 0 2 1 0 0 2 3 0 0 0 0 0 0 0 0 0 0\n"
                             " 8 32 sdc 1 0 0 2\n"
                             " 7 0 loop0 99 0 0 99 99 0 0 99 9 0 0\n";
    EXPECT_EQ(parse_diskstats(text, {"sda", "sdb", "sdc"}), (DiskTotals{17, 54, 4}));
    EXPECT_EQ(parse_diskstats(text, {}), DiskTotals{});
}

TEST(ProcParsers, Clocks) {
    const std::vector<std::pair<std::string, std::optional<double>>> brands = {
        {"Intel(R) Xeon(R) CPU E5-2690 v4 @ 2.60GHz", 2600.0},
        {"Some CPU @ 1800MHz", 1800.0},
        {"Odd @ name @ 3GHz", std::nullopt}, // only the segment after the first '@' is read
        {"AMD EPYC 7B13 64-Core Processor", std::nullopt},
        {"Broken @ GHz", std::nullopt},
        {"Broken @ 2.6 THz", std::nullopt},
        {"Broken @ nanGHz", std::nullopt},
    };
    for (const auto &[brand, mhz] : brands) {
        EXPECT_EQ(parse_cpuinfo("model name\t: " + brand + "\n").brand_mhz, mhz) << brand;
    }
    const auto info =
        parse_cpuinfo("processor\t: 0\nmodel name\t: X @ 2.00GHz\ncpu MHz\t\t: 1000.5\n"
                      "\nprocessor\t: 1\nmodel name\t: Y @ 9.00GHz\ncpu MHz\t\t: 2000.5\n");
    EXPECT_EQ(info.mean_mhz, 1500.5);
    EXPECT_EQ(info.brand_mhz, 2000.0);
    EXPECT_EQ(parse_cpuinfo("processor : 0\n").mean_mhz, std::nullopt);
}

// A root folder that takes one recorded reading after another: each later reading holds only
// the files that changed and is laid over the tree.
class RecordedRoot {
  public:
    explicit RecordedRoot(const std::string &name)
        : root_(fs::temp_directory_path() / testing::unique_test_name("quorvane-proc-" + name)) {
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~RecordedRoot() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    void take(const std::string &reading) {
        fs::copy(fs::path("fixtures/proc") / reading, root_,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    const fs::path &path() const { return root_; }

  private:
    fs::path root_;
};

// The application's listing period.
constexpr std::chrono::seconds disk_listing_period{30};

// Half a second between collections.
Clock ticking_clock() {
    return [t = std::chrono::nanoseconds(0)]() mutable {
        const auto now = t;
        t += std::chrono::milliseconds(500);
        return now;
    };
}

struct TwoReadings {
    std::optional<CounterSample> first;
    std::optional<CounterSample> second;
};

// Opens the source over the recorded root (the priming reading takes FIRST), samples once on the
// same reading and once after SECOND is laid over it.
TwoReadings sample_recorded(const std::string &name) {
    RecordedRoot root(name);
    root.take(name + "/first");
    ProcCounterSource source(root.path(), ticking_clock(), disk_listing_period);
    TwoReadings out;
    if (auto sample = source.sample()) {
        out.first = *sample;
    }
    root.take(name + "/second");
    if (auto sample = source.sample()) {
        out.second = *sample;
    }
    return out;
}

TEST(ProcCounterSource, BusyMachineWithDisks) {
    const TwoReadings readings = sample_recorded("busy_disks");
    ASSERT_TRUE(readings.second.has_value());
    const CounterSample &s = *readings.second;
    // Mean scaling_cur_freq (3400 and 3560 MHz) against base_frequency (2900 MHz); the brand's
    // 3.20GHz and cpuinfo's 3192 MHz are not used while cpufreq answers.
    EXPECT_DOUBLE_EQ(s.perf_pct, 120.0);
    EXPECT_DOUBLE_EQ(s.frequency_mhz, 2900.0);
    EXPECT_DOUBLE_EQ(s.processor_time_pct, 80.0);    // 1000 jiffies, 200 of them idle or iowait
    EXPECT_DOUBLE_EQ(s.queue_length, 3.0);           // 5 running on 2 online processors
    EXPECT_DOUBLE_EQ(s.pages_input_per_sec, 1200.0); // 600 major faults in 0.5 s
    EXPECT_DOUBLE_EQ(s.available_mb, 8000.0);
    // vda and nvme0n1 only: 500 transfers taking 1200 ms; partitions, loop, zram and dm left out.
    EXPECT_DOUBLE_EQ(s.disk_sec_per_transfer, 0.0024);
    EXPECT_DOUBLE_EQ(s.disk_queue_length, 4.0);

    // Unchanged counters between two readings: no disk transfers, no faults, no busy time.
    ASSERT_TRUE(readings.first.has_value());
    EXPECT_EQ(readings.first->disk_sec_per_transfer, 0.0);
    EXPECT_EQ(readings.first->pages_input_per_sec, 0.0);
    EXPECT_EQ(readings.first->processor_time_pct, 0.0);
    EXPECT_DOUBLE_EQ(readings.first->perf_pct, 3300.0 / 2900.0 * 100.0);
}

TEST(ProcCounterSource, MachineWithoutDisksOrCpufreq) {
    const TwoReadings readings = sample_recorded("no_disks");
    ASSERT_TRUE(readings.first && readings.second);
    // The brand's clock is the nominal one; cpuinfo's mean clock is the current one.
    EXPECT_DOUBLE_EQ(readings.first->perf_pct, 1900.0 / 2600.0 * 100.0);
    const CounterSample &s = *readings.second;
    EXPECT_DOUBLE_EQ(s.perf_pct, 100.0);
    EXPECT_DOUBLE_EQ(s.frequency_mhz, 2600.0);
    EXPECT_DOUBLE_EQ(s.processor_time_pct, 25.0);
    EXPECT_EQ(s.queue_length, 0.0); // one running on four processors is no queue
    EXPECT_EQ(s.pages_input_per_sec, 0.0);
    EXPECT_DOUBLE_EQ(s.available_mb, 1024.0);
    EXPECT_EQ(s.disk_sec_per_transfer, 0.0); // only loop and zram devices moved
    EXPECT_EQ(s.disk_queue_length, 0.0);
}

// The disks are listed at the priming reading and again once their period has passed, not on
// every reading: a disk that appears counts from the next listing on.
TEST(ProcCounterSource, DisksAreListedAgainOnceTheirPeriodHasPassed) {
    RecordedRoot root("relisted_disks");
    root.take("busy_disks/first");
    std::chrono::nanoseconds now{0};
    ProcCounterSource source(
        root.path(), [&now] { return now; }, disk_listing_period);
    // dm-0 (5 in flight in the second reading) turns into a whole disk.
    fs::create_directory(root.path() / "sys" / "block" / "dm-0" / "device");
    root.take("busy_disks/second");
    const struct {
        std::chrono::milliseconds at;
        double in_flight;
    } steps[] = {{std::chrono::milliseconds(500), 4.0},
                 {std::chrono::milliseconds(29'999), 4.0},
                 {std::chrono::milliseconds(30'000), 9.0},
                 {std::chrono::milliseconds(30'500), 9.0}};
    for (const auto &step : steps) {
        now = step.at;
        const auto sample = source.sample();
        ASSERT_TRUE(sample.has_value());
        EXPECT_EQ(sample->disk_queue_length, step.in_flight) << step.at.count();
    }
}

TEST(ProcCounterSource, RatesNeedAPreviousReading) {
    const ProcReading reading =
        read_proc_reading("fixtures/proc/busy_disks/first", std::chrono::nanoseconds(0));
    const CounterSample sample = proc_counter_sample(std::nullopt, reading);
    EXPECT_EQ(sample.available_mb, 8192.0);
    EXPECT_EQ(sample.pages_input_per_sec, 0.0);
}

TEST(ProcCounterSource, EmptyRootReadsNothing) {
    RecordedRoot root("empty");
    ProcCounterSource source(root.path(), ticking_clock(), disk_listing_period);
    const auto sample = source.sample();
    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ(*sample, CounterSample{});
    EXPECT_EQ(proc_total_memory_mb(root.path()), std::nullopt);
}

TEST(ProcCounterSource, TotalMemory) {
    EXPECT_EQ(proc_total_memory_mb("fixtures/proc/busy_disks/first"), 16318480.0 / 1024.0);
}

} // namespace
} // namespace quorvane
